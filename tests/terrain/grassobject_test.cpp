/*
 * Grows grass over small grounds and checks the blade quads, the clutter copies and the field of
 * springs that wind and disturbances push. The grounds hand out buffers in plain memory, so a test
 * can read back the vertices and offsets that were written and count the writes. A test loads or
 * paints a ground, has CreateGrass fill blocks with buffers from it, reads them through the
 * blocks, and gives them back with DestroyGrass while the ground still exists. Expected values are
 * largely worked out again here from the same grid walk and hash, so they depend on the same order
 * of float operations.
 */
#include "terrain/grassobject.h"

#include "lib/ddswriter.h"
#include "lib/terrainrtwriter.h"
#include "render/renderdevice.h"
#include "terrain/terrain.h"
#include "terrain/terrainrt.h"
#include "terrain/terraintype.h"
#include "terrainrecords.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace GAME
{
namespace
{

// A dynamic buffer that keeps what was last written to it.
class KeptBuffer : public RenderDynamicVertexBuffer
{
public:
    unsigned int GetSize() const override { return unsigned(bytes.size()); }
    void* Lock(unsigned int size) override
    {
        ++locks;
        // Each lock discards the old contents, and the fill value makes bytes that nobody wrote
        // differ from written zeros. The assignment may also move the storage, so pointers into it
        // have to be fetched again after a lock.
        bytes.assign(size, 0xCD);
        return bytes.data();
    }
    void Unlock() override {}
    void Bind(unsigned int, unsigned int) override {}

    std::vector<uint8_t> bytes;
    // Counts writes, which is how the tests tell whether offsets were streamed in an update.
    int locks = 0;
};

// A run-time ground whose quality the test picks and whose grass buffers it can read.
class GrassGround : public TerrainRT
{
public:
    GrassGround() : TerrainRT(nullptr) {}
    // Unloading happens here because a virtual call made from the base destructor would no longer
    // reach the overrides of this class, and the buffers are still alive at this point.
    ~GrassGround() override { Unload(); }
    int GetQuality() const override { return quality; }
    GrassObject::GrassGeometry CreateGrassGeometry(int, int vertices, int faces) override
    {
        // The buffers are held by pointer, so growing the vector does not move the ones that
        // earlier geometries refer to. They come in pairs, vertices first and offsets second.
        buffers.push_back(std::make_unique<KeptBuffer>());
        buffers.push_back(std::make_unique<KeptBuffer>());
        return {buffers[buffers.size() - 2].get(), buffers.back().get(), uint32_t(vertices), uint32_t(faces)};
    }
    void DestroyGrassGeometry(GrassObject::GrassGeometry& geometry) override
    {
        // Counts geometries handed back, not buffers. The memory itself stays with the ground
        // until the ground is destroyed; only the grass loses its pointers.
        ++returned;
        geometry = GrassObject::GrassGeometry();
    }

    int quality = 1;
    int returned = 0;
    std::vector<std::unique_ptr<KeptBuffer>> buffers;
};

// The editable ground with the same quality and buffers.
class EditableGrassGround : public Terrain
{
public:
    EditableGrassGround() : Terrain(nullptr) {}
    int GetQuality() const override { return 1; }
    GrassObject::GrassGeometry CreateGrassGeometry(int, int vertices, int faces) override
    {
        // Pairs the buffers as GrassGround does: the last two entries belong to the geometry being
        // returned.
        buffers.push_back(std::make_unique<KeptBuffer>());
        buffers.push_back(std::make_unique<KeptBuffer>());
        return {buffers[buffers.size() - 2].get(), buffers.back().get(), uint32_t(vertices), uint32_t(faces)};
    }
    void DestroyGrassGeometry(GrassObject::GrassGeometry& geometry) override
    {
        geometry = GrassObject::GrassGeometry();
    }

    std::vector<std::unique_ptr<KeptBuffer>> buffers;
};

const char* const kBlades = "records/terrain/blades.dbr";
// The short and tall types get 1.6 and 1.65 in the fixture, close on both sides of a limit: at
// quality 0 the tall one grows and the short one does not.
const char* const kShort = "records/terrain/short.dbr";
const char* const kTall = "records/terrain/tall.dbr";
const char* const kPicky = "records/terrain/picky.dbr";
const char* const kStill = "records/terrain/still.dbr";

const char* const kPebbles = "records/terrain/pebbles.dbr";
using test::BladeType;

// A pebble of three corners, each with its own position, texture coordinates and normal.
struct PebbleCorner
{
    Vec3 position;
    float u, v;
    Vec3 normal;
};
// The corners differ in their values, so a swapped corner or axis shows up. All u values lie below
// 0.5, which keeps them inside the half of the texture that belongs to one variation.
const PebbleCorner kPebble[3] = {{Vec3(1.0f, 0.0f, 0.0f), 0.1f, 0.2f, Vec3(1.0f, 0.0f, 0.0f)},
                                 {Vec3(0.0f, 2.0f, 0.0f), 0.3f, 0.4f, Vec3(0.0f, 1.0f, 0.0f)},
                                 {Vec3(0.5f, 0.0f, 1.0f), 0.05f, 0.6f, Vec3(0.0f, 0.0f, 1.0f)}};

std::string PebbleBytes()
{
    std::string bytes;
    for (const PebbleCorner& corner : kPebble)
    {
        // Eight floats are packed in the order position, texture coordinates, normal, which makes
        // 32 bytes a corner and 96 for the pebble. Packing them one by one keeps the bytes
        // independent of how the compiler lays out PebbleCorner.
        const float record[8] = {corner.position.x, corner.position.y, corner.position.z, corner.u,
                                 corner.v,          corner.normal.x,   corner.normal.y,   corner.normal.z};
        bytes.append(reinterpret_cast<const char*>(record), sizeof record);
    }
    return bytes;
}

// Holds the terrain types, one ground and the list of layers to grow. Load may be called again
// within a test, but grass grown on the previous contents has to be destroyed first, as the loops
// below do at the end of their bodies.
class GrassObjectTest : public test::TerrainEngine
{
protected:
    GrassObjectTest()
        : TerrainEngine(
              {{kBlades, BladeType("")},
               {kShort, BladeType("", "1.6")},
               {kTall, BladeType("", "1.65")},
               {kPicky, BladeType("MinimumBladeOpacity,50,")},
               {kStill, BladeType("affectedByWind,false,")},
               {kPebbles, "Class,TerrainType,BladeTextureFileName,textures/blade.dds,BladeSpacing,0,"
                          "BladeVariations,2,VariationProbability,1;3,VariationClumpiness,3;3,"
                          "clutterMesh,meshes/pebble.msh,"}})
    {
        // The pebble record names both files, so they are in place before a test loads a ground.
        WriteData("textures/blade.dds", BuildDds(DdsPixels::kBgra8, 4, 4));
        WriteData("meshes/pebble.msh", test::ClutterMesh(3, PebbleBytes()));
    }

    // A 17 x 17 ground sloping along x, its layers painted with the types, later ones at the
    // opacity.
    void Load(const std::vector<const char*>& types, uint8_t opacity = 255)
    {
        TerrainRTWriter writer(17, 17);
        for (uint32_t z = 0; z < 17; ++z)
        {
            for (uint32_t x = 0; x < 17; ++x)
            {
                // Heights run from 0 at x = 0 to 4 at x = 16, so a blade placed at the wrong x
                // also gets the wrong y.
                writer.SetHeight(x, z, 0.25f * float(x));
            }
        }
        for (const char* type : types)
        {
            const uint32_t layer = writer.AddLayer(type, opacity);
            for (uint32_t z = 0; z < 17; ++z)
            {
                for (uint32_t x = 0; x < 17; ++x)
                {
                    writer.SetCoverage(layer, x, z, true);
                }
            }
        }
        // A failed assertion here leaves only this helper; the calling test carries on after it.
        ASSERT_TRUE(test::LoadForm(ground, writer.Bytes()));
        ASSERT_TRUE(ground.LoadRenderData());
        // The list is rebuilt on each load. Its entries are the layer indexes in order, so block i
        // of the grass belongs to types[i].
        layers.clear();
        for (unsigned i = 0; i < types.size(); ++i)
        {
            layers.push_back(i);
        }
    }

    // Grass over the first block, a full one of 10 x 10 samples.
    void Grow(GrassObject& grass) { grass.CreateGrass(&ground, layers, 0, 0, 10, 10, nullptr); }

    // Only for a block in which something grew: an empty one has no buffer, and this would
    // dereference null. The cast holds because the ground under test creates nothing but
    // KeptBuffers.
    const GrassObject::GrassVertex* Vertices(const GrassObject& grass, int block) const
    {
        auto* buffer =
            static_cast<const KeptBuffer*>(grass.GetGrassBlockByIndex(block).geometry.instanceBuffer);
        return reinterpret_cast<const GrassObject::GrassVertex*>(buffer->bytes.data());
    }
    // Returns the buffer itself and not its bytes, so a caller can keep the reference and follow
    // the lock count over several updates.
    const KeptBuffer& Offsets(const GrassObject& grass, int block) const
    {
        return *static_cast<const KeptBuffer*>(grass.GetGrassBlockByIndex(block).geometry.offsetBuffer);
    }

    GrassGround ground;
    mem::vector<unsigned> layers;
};

TEST_F(GrassObjectTest, TheGridCapacityAndCellsFollowTheQuality)
{
    const struct
    {
        int quality;
        const char* type;
        // Ten samples span 9 units: 9 / 0.58 = 15.5 gives 16 points a side, and 9 / 1.16 = 7.8
        // gives 8. The cells are worked out from 10 units instead: 10 / 1.16 = 8.62 gives 8 to a
        // row, and its square, 74.3, is cut to 74 cells.
        uint32_t instances;
        uint32_t cells;
        float spacing;
        int row;
    } cases[] = {
        // 16 x 16 points 0.58 apart, cells addressed 17 to a row out of trunc(17.24^2).
        {1, kBlades, 256, 297, 0.58f, 17},
        {2, kBlades, 256, 297, 0.58f, 17},
        // 8 x 8 points 1.16 apart, 8 cells to a row; short blades grow only above quality 0.
        {0, kTall, 64, 74, 1.16f, 8},
        {0, kShort, 0, 0, 1.16f, 8},
        {1, kShort, 256, 297, 0.58f, 17},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.type) + " at quality " + std::to_string(c.quality));
        // The quality is set first, so that both loading and growing see it.
        ground.quality = c.quality;
        Load({c.type});
        GrassObject grass;
        Grow(grass);
        // The state takes the ground's quality even when the layer grows nothing.
        EXPECT_EQ(grass.GetGrassState(), c.quality);
        // A layer without blades still gets a block, with a count of 0 and no buffers, so block
        // indexes keep matching the layers.
        ASSERT_EQ(grass.GetNumGrassBlocks(), 1u);
        const GrassObject::GrassBlock& block = grass.GetGrassBlockByIndex(0);
        EXPECT_EQ(block.count, c.instances);
        EXPECT_EQ(grass.GetNumOffsetCells(), c.cells);
        if (c.instances > 0)
        {
            // The capacity is the fixed maximum, whether 64 or 256 blades grew.
            EXPECT_EQ(block.capacity, TerrainBase::maxNumGrassPlanes);
            // The last point's cell: its coordinates as the grid walk sums them.
            const uint32_t perRow = uint32_t(std::sqrt(float(c.instances)));
            // Adding the spacing step by step repeats the rounding of the grid walk. A single
            // product may differ in the last bit, and the truncation below could then land one
            // cell off.
            float last = 0.0f;
            for (uint32_t i = 1; i < perRow; ++i)
            {
                last += c.spacing;
            }
            const int lastCell = std::min(int(last * (1.0f / c.spacing)), c.row - 1);
            EXPECT_EQ(block.cellIndices[0], 0);
            // Cell indices are stored per vertex, four to a blade, so the last of 256 blades ends
            // at entry 1023. An index is the row times the cells per row plus the column.
            EXPECT_EQ(block.cellIndices[c.instances * 4 - 1], lastCell * c.row + lastCell);
            // Each blade has four offsets of two floats, 32 bytes in all. Finding zeros and not
            // the fill value proves that the offsets were written when the grass was created.
            EXPECT_EQ(Offsets(grass, 0).bytes, std::vector<uint8_t>(c.instances * 32, 0));
        }
        else
        {
            EXPECT_EQ(block.geometry.instanceBuffer, nullptr);
        }
        grass.DestroyGrass(&ground);
        EXPECT_FALSE(grass.HasGrass());
    }
}

TEST_F(GrassObjectTest, BladesAreUprightQuadsTurnedByTheHashAndTheSameEveryTime)
{
    Load({kBlades});
    GrassObject first;
    GrassObject second;
    Grow(first);
    Grow(second);
    const uint32_t count = first.GetGrassBlockByIndex(0).count;
    ASSERT_EQ(count, 256u);
    // Two separate objects must match byte for byte, at four vertices of 32 bytes a blade.
    // Placement may therefore depend only on the position, not on a random sequence that runs on
    // from one grass to the next.
    EXPECT_EQ(0, std::memcmp(Vertices(first, 0), Vertices(second, 0), count * 4 * 32));
    // Point n of row z and column x stands at (0.58 x, 0.58 z), turned by the hash of its seed
    // read as degrees; full opacity gives the full width and height.
    for (const uint32_t n : {0u, 1u, 17u, 255u})
    {
        // For n = 17 the row is 17 / 16 = 1 and the column 17 % 16 = 1, so the point is (0.58,
        // 0.58). The sums again follow the walk, because the seed below truncates them and a small
        // difference could give another hash.
        float gx = 0.0f;
        float gz = 0.0f;
        for (uint32_t z = 0; z < n / 16; ++z)
        {
            gz += 0.58f;
        }
        for (uint32_t x = 0; x < n % 16; ++x)
        {
            gx += 0.58f;
        }
        // The hash can use all 32 bits while a float keeps 24, so the angle is already rounded in
        // the conversion. It matches only if converting and multiplying happen in this order.
        const float theta =
            float(GrassObject::Hash(uint32_t(int(gx * 3219.0f + gz * 23113.0f)))) * 0.017453292f;
        // Half of the blade's width of 1, since the quad is turned about its middle.
        const float c = 0.5f * std::cos(theta);
        const float s = 0.5f * std::sin(theta);
        const float y = ground.GetHeightInterpolated(gx, gz);
        const GrassObject::GrassVertex* v = Vertices(first, 0) + n * 4;
        // The corners run top, top, bottom, bottom around the quad. Both lower ones take the
        // height at the grid point, so the foot of the blade stays level even on the slope.
        const Vec3 expected[4] = {Vec3(gx - c, y + 2.0f, gz - s), Vec3(gx + c, y + 2.0f, gz + s),
                                  Vec3(gx + c, y, gz + s), Vec3(gx - c, y, gz - s)};
        // The texture's v is 0 at the tip and 1 at the foot.
        const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int corner = 0; corner < 4; ++corner)
        {
            SCOPED_TRACE("point " + std::to_string(n) + " corner " + std::to_string(corner));
            EXPECT_NEAR(v[corner].position.x, expected[corner].x, 1e-4f);
            EXPECT_NEAR(v[corner].position.y, expected[corner].y, 1e-4f);
            EXPECT_NEAR(v[corner].position.z, expected[corner].z, 1e-4f);
            EXPECT_EQ(v[corner].normal.y, 1.0f);
            EXPECT_EQ(v[corner].u, uv[corner][0]);
            EXPECT_EQ(v[corner].v, uv[corner][1]);
        }
    }
    first.DestroyGrass(&ground);
    second.DestroyGrass(&ground);
    // One block for each of the two grasses.
    EXPECT_EQ(ground.returned, 2);
}

TEST_F(GrassObjectTest, OpacityBelowTheMinimumOrUnderLaterLayersGrowsNothing)
{
    const struct
    {
        std::vector<const char*> types;
        uint8_t opacity;
        // Blades expected per layer, in the order of the types.
        std::vector<uint32_t> counts;
    } cases[] = {
        // A later layer at full opacity hides the one below.
        {{kPicky, kBlades}, 255, {0, 256}},
        // MinimumBladeOpacity 50 is the threshold 127 of 255.
        {{kBlades, kPicky}, 126, {256, 0}},
        {{kBlades, kPicky}, 128, {256, 256}},
        // Half the ground left to the lower layer passes its zero minimum everywhere.
        {{kBlades, kBlades}, 128, {256, 256}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE("opacity " + std::to_string(c.opacity));
        Load(c.types, c.opacity);
        GrassObject grass;
        Grow(grass);
        ASSERT_EQ(grass.GetNumGrassBlocks(), c.counts.size());
        for (size_t i = 0; i < c.counts.size(); ++i)
        {
            EXPECT_EQ(grass.GetGrassBlockByIndex(int(i)).count, c.counts[i]) << "layer " << i;
        }
        // Lower blades shrink by what the later layers take.
        if (c.types[0] == kBlades && c.counts[0] > 0 && c.types.size() > 1)
        {
            // Corners 0 and 3 are the top and bottom of the same side, so their difference is the
            // height of the blade: at opacity 128 it is 2 * 127 / 255, about 1. The first case is
            // left out because its lower layer is empty and has no vertices to read.
            const float top = Vertices(grass, 0)[0].position.y - Vertices(grass, 0)[3].position.y;
            EXPECT_NEAR(top, 2.0f * (255.0f - float(c.opacity)) / 255.0f, 0.02f);
        }
        grass.DestroyGrass(&ground);
    }
}

TEST_F(GrassObjectTest, PushesMoveTheCellsInTheirRadiusWithinTheirLimits)
{
    Load({kBlades});
    const Vec3 centre(2.9f, 0.0f, 2.9f);
    // The fixed 17 is the number of cells in a row at a spacing of 0.58, so this works only for
    // grass grown at quality 1 or 2.
    const auto cell = [](const GrassObject& grass, int x, int z)
    { return grass.GetOffsetField()[z * 17 + x]; };
    {
        GrassObject grass;
        grass.AddWind(0, 0, 10, 10, centre, Vec3(0, 0, 1), 1.0f, 1.0f, false);
        // A minX of kGrassDisabled marks the rectangle as empty.
        EXPECT_EQ(grass.GetDirtyRect().minX, GrassObject::kGrassDisabled) << "no offset field yet";
    }
    const struct
    {
        const char* name;
        int push; // 0 wind, 1 directional, 2 radial
        float strength;
        bool fallOff;
        // Velocities (x, z) of cells (5, 5), (6, 5) and (5, 4) after the push.
        float velocities[3][2];
        // Wind sets a hold of 0.1 whatever its strength, and a disturbance leaves it at 0.
        float hold;
    } cases[] = {
        // Wind and the directional push go along the direction's z, clamped.
        {"wind", 0, 0.1f, false, {{0.0f, 0.1f}, {0.0f, 0.1f}, {0.0f, 0.1f}}, 0.1f},
        {"strong wind", 0, 5.0f, false, {{0.0f, 0.3f}, {0.0f, 0.3f}, {0.0f, 0.3f}}, 0.1f},
        {"directional", 1, 1.0f, false, {{0.0f, 1.0f}, {0.0f, 1.0f}, {0.0f, 1.0f}}, 0.0f},
        {"strong directional", 1, 9.0f, false, {{0.0f, 2.0f}, {0.0f, 2.0f}, {0.0f, 2.0f}}, 0.0f},
        // Fading: the neighbours are 0.58 of 1.0 away.
        {"faded directional", 1, 1.0f, true, {{0.0f, 1.0f}, {0.0f, 0.42f}, {0.0f, 0.42f}}, 0.0f},
        // Away from the centre, which stays put.
        {"radial", 2, 1.0f, false, {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, -1.0f}}, 0.0f},
        {"strong radial", 2, 7.0f, false, {{0.0f, 0.0f}, {2.0f, 0.0f}, {0.0f, -2.0f}}, 0.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GrassObject grass;
        Grow(grass);
        // Exactly on the point of cell (5, 5), so its distance is zero. The radial push then has
        // no direction to give it, while the neighbours lie 0.58 away along one axis each.
        const Vec3 at(5 * 0.58f, 0.0f, 5 * 0.58f);
        const float radius = 1.0f;
        if (c.push == 0)
        {
            grass.AddWind(0, 0, 10, 10, at, Vec3(0, 0, 1), radius, c.strength, c.fallOff);
        }
        else if (c.push == 1)
        {
            grass.AddDisturbance(0, 0, 10, 10, at, Vec3(0, 0, 1), radius, c.strength, c.fallOff);
        }
        else
        {
            // The overload without a direction is the radial one.
            grass.AddDisturbance(0, 0, 10, 10, at, radius, c.strength, c.fallOff);
        }
        const int cells[3][2] = {{5, 5}, {6, 5}, {5, 4}};
        for (int i = 0; i < 3; ++i)
        {
            const GrassObject::OffsetCell& pushed = cell(grass, cells[i][0], cells[i][1]);
            // A cell keeps wind and disturbance apart, each with its own velocity and its own
            // limit, so only the pair that was pushed is compared.
            const float* velocity = c.push == 0 ? pushed.windVelocity : pushed.disturbanceVelocity;
            // With fading, a neighbour keeps 1 - 0.58 = 0.42 of the full push of 1.
            EXPECT_NEAR(velocity[0], c.velocities[i][0], 1e-4f) << "cell " << i;
            EXPECT_NEAR(velocity[1], c.velocities[i][1], 1e-4f) << "cell " << i;
            EXPECT_FLOAT_EQ(pushed.windHold, c.hold);
        }
        // Two cells away lies outside the radius, but within the touched range.
        EXPECT_EQ(cell(grass, 7, 5).disturbanceVelocity[0], 0.0f);
        // The cell lies 2 * 0.58 = 1.16 from the centre, more than the radius of 1.
        EXPECT_EQ(cell(grass, 7, 5).windVelocity[1], 0.0f);
        const GrassObject::DirtyRect& rect = grass.GetDirtyRect();
        // The radius covers 1 / 0.58 = 1.7 cells, widened to two on either side of cell 5, which
        // gives 3 to 7.
        EXPECT_EQ(rect.minX, 3);
        EXPECT_EQ(rect.maxX, 7);
        EXPECT_EQ(rect.minZ, 3);
        EXPECT_EQ(rect.maxZ, 7);
        // A push sets the timer to the whole period, which the updates then count down.
        EXPECT_EQ(grass.GetMovementTimer(), GrassObject::kGrassMovementPeriod);
        grass.DestroyGrass(&ground);
    }
}

TEST_F(GrassObjectTest, PushesFromAnywhereMoveOnlyFiniteSprings)
{
    Load({kBlades});
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Vec3 near(2.9f, 0.0f, 2.9f);
    const Vec3 ahead(0.0f, 0.0f, 1.0f);
    const struct
    {
        const char* name;
        Vec3 position;
        Vec3 direction; // zero: the radial push
        float radius;
        float strength;
        // A push is either applied or refused as a whole. When refused it must not even mark the
        // rectangle, or the field would be stepped for nothing.
        bool moves; // every cell of the field, else none
    } cases[] = {
        // Whatever a push of no measure would give is NaN.
        {"a centre past the float range", Vec3(inf, 0.0f, 2.9f), ahead, 1.0f, 1.0f, false},
        {"a centre nowhere", Vec3(2.9f, 0.0f, nan), Vec3(), 1.0f, 1.0f, false},
        {"a radius nowhere", near, ahead, nan, 1.0f, false},
        {"a radius past the float range", near, Vec3(), inf, 1.0f, false},
        {"a strength past the float range", near, ahead, 1.0f, inf, false},
        {"a direction nowhere", near, Vec3(nan, 0.0f, 1.0f), 1.0f, 1.0f, false},
        // Finite, however far: the cells in reach are pushed.
        {"the widest radius", near, ahead, FLT_MAX, 1.0f, true},
        {"a centre far off the grid, reaching it", Vec3(-1e19f, 0.0f, 2.9f), Vec3(), 2e19f, 1.0f, true},
        {"the strongest push", near, ahead, 100.0f, FLT_MAX, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GrassObject grass;
        Grow(grass);
        // A zero direction selects the radial push. Wind has no radial form, so it is added only
        // in the directional cases, on top of the disturbance.
        if (c.direction == Vec3())
        {
            grass.AddDisturbance(0, 0, 10, 10, c.position, c.radius, c.strength, false);
        }
        else
        {
            grass.AddDisturbance(0, 0, 10, 10, c.position, c.direction, c.radius, c.strength, false);
            grass.AddWind(0, 0, 10, 10, c.position, c.direction, c.radius, c.strength, false);
        }
        const GrassObject::DirtyRect& rect = grass.GetDirtyRect();
        // An untouched rectangle has kGrassDisabled as its minimum and 0 as its maximum. A push
        // that reaches the whole field marks cells 0 to 16.
        EXPECT_EQ(rect.minX, c.moves ? 0 : GrassObject::kGrassDisabled);
        EXPECT_EQ(rect.maxX, c.moves ? 16 : 0);
        EXPECT_EQ(rect.maxZ, c.moves ? 16 : 0);
        int moved = 0;
        for (int i = 0; i < 17 * 17; ++i)
        {
            const GrassObject::OffsetCell& cell = grass.GetOffsetField()[i];
            for (int k = 0; k < 2; ++k)
            {
                // A comparison with NaN is false, so these limits also fail for a velocity that is
                // not a number.
                ASSERT_LE(std::fabs(cell.disturbanceVelocity[k]), 2.0f) << "cell " << i;
                ASSERT_LE(std::fabs(cell.windVelocity[k]), 0.3f) << "cell " << i;
            }
            // Counts a cell once, whether one or both parts of its velocity are set.
            moved += cell.disturbanceVelocity[0] != 0.0f || cell.disturbanceVelocity[1] != 0.0f ? 1 : 0;
        }
        // The radial push leaves the cell under its centre, if any lies there, alone.
        EXPECT_GE(moved, c.moves ? 17 * 17 - 1 : 0);
        EXPECT_LE(moved, c.moves ? 17 * 17 : 0);
        grass.DestroyGrass(&ground);
    }
}

TEST_F(GrassObjectTest, OffsetsStreamWhileTheSpringsRunAndStopAfterTheMovementPeriod)
{
    const struct
    {
        const char* type;
        bool wind;
    } cases[] = {{kBlades, true}, {kStill, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        Load({c.type});
        GrassObject grass;
        Grow(grass);
        // The reference stays valid through the updates because the ground holds its buffers by
        // pointer; only the bytes inside are replaced.
        const KeptBuffer& offsets = Offsets(grass, 0);
        // Creating the grass has already locked the buffer to write the zeros, so later writes are
        // counted from here.
        const int created = offsets.locks;
        grass.UpdateOffsetField(ground, layers, 16, 10, 10);
        EXPECT_EQ(offsets.locks, created) << "nothing moves before a push";

        const Vec3 at(5 * 0.58f, 0.0f, 5 * 0.58f);
        // The wind pushes along x and the disturbance along z, each at its limit of 0.3 and 2, so
        // the two can be told apart in the offsets.
        grass.AddWind(0, 0, 10, 10, at, Vec3(1, 0, 0), 1.0f, 0.3f, false);
        grass.AddDisturbance(0, 0, 10, 10, at, Vec3(0, 0, 1), 1.0f, 2.0f, false);
        // The blade over cell (5, 5) is point 5 * 16 + 5.
        const uint32_t vertex = (5 * 16 + 5) * 4;
        // Asserted because the comparisons in the loop mean something only if this vertex follows
        // cell (5, 5).
        ASSERT_EQ(grass.GetGrassBlockByIndex(0).cellIndices[vertex], 5 * 17 + 5);
        float largest = 0.0f;
        int frames = 0;
        for (int elapsed = 0; elapsed < GrassObject::kGrassMovementPeriod; elapsed += 50, ++frames)
        {
            // The offsets are the cell's displacements before the step.
            const GrassObject::OffsetCell before = grass.GetOffsetField()[5 * 17 + 5];
            grass.UpdateOffsetField(ground, layers, 50, 10, 10);
            // Fetched again in each frame, since the lock inside the update may have moved the
            // bytes.
            const auto* written = reinterpret_cast<const GrassObject::OffsetVertex*>(offsets.bytes.data());
            // The wind is stored in the cell for both types. A type that ignores wind leaves it
            // out when its offsets are written, so the field itself does not depend on the layers
            // above it.
            EXPECT_EQ(written[vertex].x,
                      c.wind ? before.disturbance[0] + before.wind[0] : before.disturbance[0]);
            EXPECT_EQ(written[vertex].z,
                      c.wind ? before.disturbance[1] + before.wind[1] : before.disturbance[1]);
            // The displacement stays within half a unit, even under the strongest push.
            EXPECT_LE(std::fabs(grass.GetOffsetField()[5 * 17 + 5].disturbance[1]), 0.5f);
            // The furthest swing is kept as the measure for how far the spring has settled at the
            // end.
            largest = std::max(largest, std::fabs(written[vertex].z));
        }
        // Each update during the period writes the buffer exactly once.
        EXPECT_EQ(offsets.locks, created + frames);
        EXPECT_GT(largest, 0.05f);
        // The springs have settled, and the rectangle is empty: no more writes.
        const GrassObject::OffsetCell& rest = grass.GetOffsetField()[5 * 17 + 5];
        // Settled means below a fifth of the furthest swing here, and below 0.3 / 5 = 0.06 for the
        // wind.
        EXPECT_LT(std::fabs(rest.disturbance[1]), largest / 5.0f);
        EXPECT_LT(std::fabs(rest.wind[0]), 0.3f / 5.0f);
        EXPECT_EQ(grass.GetDirtyRect().minX, GrassObject::kGrassDisabled);
        EXPECT_EQ(grass.GetMovementTimer(), 0);
        // With the timer at 0 and the rectangle empty, a further update must leave the buffer
        // alone.
        grass.UpdateOffsetField(ground, layers, 50, 10, 10);
        EXPECT_EQ(offsets.locks, created + frames);
        grass.DestroyGrass(&ground);
    }
}

TEST_F(GrassObjectTest, TheEditableGroundGrowsGrassAsItsPaintSays)
{
    // One block; the base of plain blades, the upper layer of blades that need half opacity,
    // painted at 200 over the left half of the cells and 100 over the right.
    EditableGrassGround editable;
    editable.New(9, 9);
    ASSERT_TRUE(editable.AddLayer(kBlades));
    ASSERT_TRUE(editable.AddLayer(kPicky));
    for (unsigned z = 0; z < 9; ++z)
    {
        for (unsigned x = 0; x < 9; ++x)
        {
            // Samples 0 to 3 get 200 and samples 4 to 8 get 100, so the paint changes between x =
            // 3 and x = 4.
            editable.SetLayerOpacity(1, x, z, x < 4 ? 200 : 100);
        }
    }
    // Painting is finished and processed before the opacities and the grass are read.
    editable.ProcessDirtyRects();
    EXPECT_EQ(editable.GetLayerOpacityInterpolated(1, 3.5f, 2.0f), 150) << "halfway between the halves";
    // Read on its own, the base layer is opaque everywhere; what the paint above takes from it is
    // left to the grass.
    EXPECT_EQ(editable.GetLayerOpacityInterpolated(0, 6.0f, 6.0f), 255);

    GrassObject grass;
    grass.CreateGrass(&editable, {0, 1}, 0, 0, 10, 10, nullptr);
    ASSERT_EQ(grass.GetNumGrassBlocks(), 2u);
    const GrassObject::GrassBlock& base = grass.GetGrassBlockByIndex(0);
    // The column after the last one that grows stands at 4.64 and reads the paint at 4.14, which
    // is 100 and so below the threshold.
    const GrassObject::GrassBlock& upper = grass.GetGrassBlockByIndex(1);
    EXPECT_EQ(base.count, 256u) << "the base grows under any paint";
    // Points read half a sample back pass the upper layer's threshold of 127 up to x = 4.06
    // (144 in the blend), 8 of each row of 16.
    EXPECT_EQ(upper.count, 16u * 8u);
    // Blades stand as tall as the paint that grows them: the first point, under 200 of the
    // upper layer, shows 55 of the base and 200 of the upper blades' 2 units.
    const auto height = [](const GrassObject& g, int block)
    {
        const auto* buffer =
            static_cast<const KeptBuffer*>(g.GetGrassBlockByIndex(block).geometry.instanceBuffer);
        const auto* v = reinterpret_cast<const GrassObject::GrassVertex*>(buffer->bytes.data());
        // Top minus bottom on one side of the first blade, which is its height whatever the ground
        // below does.
        return v[0].position.y - v[3].position.y;
    };
    // 55 is 255 - 200, so the base blades stand about 0.43 high and the upper ones about 1.57.
    EXPECT_NEAR(height(grass, 0), 2.0f * 55.0f / 255.0f, 0.02f);
    EXPECT_NEAR(height(grass, 1), 2.0f * 200.0f / 255.0f, 0.02f);
    grass.DestroyGrass(&editable);
}

TEST_F(GrassObjectTest, ClutterCopiesAreJitteredTurnedScaledAndClumped)
{
    // The pebbles under a later layer of blades at 128 keep 127 of 255 of their opacity.
    Load({kPebbles, kBlades}, 128);
    GrassObject grass;
    Grow(grass);
    const GrassObject::GrassBlock& block = grass.GetGrassBlockByIndex(0);
    ASSERT_EQ(block.count, 256u);
    EXPECT_EQ(block.capacity, TerrainBase::maxNumGrassPlanes);
    EXPECT_EQ(block.geometry.verticesPerInstance, 3u) << "one copy of the mesh an instance";
    EXPECT_EQ(block.geometry.facesPerInstance, 2u) << "transparent clutter is drawn by its faces";

    // The placement as the grid walk makes it: every point one of the two variations by its
    // seed, then gathered into clumps over the 16 x 16 points.
    const TerrainType* type = ground.GetLayerTerrainType(0);
    std::vector<Vec3> points;
    mem::vector<int> table;
    // Rows are the outer loop, so point n lies in row n / 16 and column n % 16, as in the buffer.
    // The sums reach 8.7 and stop before 9.28, which gives 16 steps each way.
    for (float gz = 0.0f; gz <= 9.0f; gz += 0.58f)
    {
        for (float gx = 0.0f; gx <= 9.0f; gx += 0.58f)
        {
            points.push_back(Vec3(gx, 0.0f, gz));
            // The variation has a seed of its own, separate from those for the turn and the shift
            // below.
            table.push_back(type->GetRandomTexture(int(gx * 12343.0f + gz * 7873.0f)));
        }
    }
    ASSERT_EQ(points.size(), 256u);
    const mem::vector<int> unclumped = table;
    // Clumping rewrites the table in place, hence the copy taken before it. The 16 points a side
    // are passed as 15, and the fixed seed makes the result repeatable.
    type->PerformClumping(int(GrassObject::Hash(0)), table, 15, 15);
    EXPECT_NE(table, unclumped) << "the clumping moved some variations";

    // The scale of a copy is the opacity left to its layer: (255 - 128) / 255, about 0.498.
    const float r = 127.0f / 255.0f;
    const GrassObject::GrassVertex* vertices = Vertices(grass, 0);
    for (uint32_t n = 0; n < 256; ++n)
    {
        SCOPED_TRACE("point " + std::to_string(n));
        const float gx = points[n].x;
        const float gz = points[n].z;
        const uint32_t angleHash = GrassObject::Hash(uint32_t(int(gx * 3219.0f + gz * 23113.0f)));
        const float theta = float(angleHash) * 0.017453292f;
        const float c = std::cos(theta);
        const float s = std::sin(theta);
        // Dividing by 2 to the power of 32 brings the hash into 0 to 1, so the shift is at most
        // half a spacing, 0.29, either way. The shift along x reuses the hash of the angle, while
        // the one along z has its own seed.
        const float x = gx + (float(angleHash) / 4294967296.0f - 0.5f) * 0.58f;
        const float z =
            gz +
            (float(GrassObject::Hash(uint32_t(int(gx * 6531.0f + gz * 17424.0f)))) / 4294967296.0f - 0.5f) *
                0.58f;
        // The height, like the cell below, is taken at the grid point before the shift.
        const float y = ground.GetHeightInterpolated(gx, gz);
        const int cell = std::min(int(gz * (1.0f / 0.58f)), 16) * 17 + std::min(int(gx * (1.0f / 0.58f)), 16);
        for (uint32_t k = 0; k < 3; ++k)
        {
            const GrassObject::GrassVertex& out = vertices[n * 3 + k];
            const PebbleCorner& p = kPebble[k];
            // The corner is turned about the vertical axis, scaled, and only then moved. Corner 0
            // at (1, 0, 0) therefore ends up at r * c and r * s from the shifted point.
            EXPECT_NEAR(out.position.x, r * (p.position.x * c - p.position.z * s) + x, 1e-4f);
            EXPECT_NEAR(out.position.y, r * p.position.y + y, 1e-4f);
            EXPECT_NEAR(out.position.z, r * (p.position.x * s + p.position.z * c) + z, 1e-4f);
            // Turned but not scaled.
            EXPECT_NEAR(out.normal.x, p.normal.x * c - p.normal.z * s, 1e-5f);
            EXPECT_NEAR(out.normal.y, p.normal.y, 1e-5f);
            EXPECT_NEAR(out.normal.z, p.normal.x * s + p.normal.z * c, 1e-5f);
            // Variation 1 moves u by 0.5, so the first corner's 0.1 becomes 0.6; variation 0
            // leaves it as it is.
            EXPECT_FLOAT_EQ(out.u, float(table[n]) / 2.0f + p.u) << "the variation's half of the texture";
            EXPECT_FLOAT_EQ(out.v, p.v);
            // All corners share one cell, so a pebble moves as a whole and does not bend.
            EXPECT_EQ(block.cellIndices[n * 3 + k], cell);
        }
    }
    grass.DestroyGrass(&ground);
}

} // namespace
} // namespace GAME

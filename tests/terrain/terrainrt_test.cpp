// The run-time ground read from forms our writer makes: blocks, heights and normals, masks,
// opacities and layer types; every bad size and every truncation refused with one log line; the
// device data it makes, its grass-geometry cache and its clutter indices.
#include "terrain/terrainrt.h"

#include "engine/math/intvec3.h"
#include "fixtures/enginefixture.h"
#include "lib/ddswriter.h"
#include "lib/mshwriter.h"
#include "lib/terrainrtwriter.h"
#include "mesh/graphicsmesh.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"
#include "terrain/terraintype.h"
#include "terrainrecords.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace GAME;
using GAME::test::LoadForm;

namespace
{

// Heights that differ at every sample: h(x, z) = x + 100 z.
TerrainRTWriter Ramp(uint32_t width, uint32_t height)
{
    // The heights differ as long as a row is at most 100 samples wide; the widest ramp made here
    // has 65.
    TerrainRTWriter writer(width, height);
    for (uint32_t z = 0; z < height; ++z)
    {
        for (uint32_t x = 0; x < width; ++x)
        {
            writer.SetHeight(x, z, float(x) + 100.0f * float(z));
        }
    }
    return writer;
}

// A box whose range is the one sample (x, z): the range reaches half a sample past the box.
ABBox CellBox(float x, float z)
{
    // Along x the box runs from x + 0.05 to x + 0.45. Half a sample more on both sides gives x -
    // 0.45 to x + 0.95, and x is the one whole number in between.
    return ABBox(Vec3(x + 0.25f, 0.0f, z + 0.25f), Vec3(0.2f, 1.0f, 0.2f));
}

class TerrainRTTest : public test::TerrainRecords
{
protected:
    // Takes in what the engine logs, so that tests can count lines as well as read them; they
    // clear it just before the load they judge.
    test::CapturingEngine mLog;
};

// A side of one sample has no cell and gives no block. On longer sides the last block holds what
// is left after the earlier ones took nine samples each: 17 - 9 = 8, 33 - 27 = 6 and 65 - 63 = 2.
TEST_F(TerrainRTTest, FormsOfEveryGridSizeLoadIntoBlocksWithShortLastBlocks)
{
    struct Case
    {
        uint32_t width, height;
        unsigned blocksX, blocksZ;
        unsigned lastSamplesX, lastSamplesZ;
    };
    const Case cases[] = {
        {1, 1, 0, 0, 0, 0}, {2, 2, 1, 1, 2, 2},   {3, 5, 1, 1, 3, 5},
        {9, 9, 1, 1, 9, 9}, {17, 33, 2, 4, 8, 6}, {65, 2, 8, 1, 2, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.width << " x " << c.height);
        const std::string bytes = Ramp(c.width, c.height).Bytes();
        TerrainRT terrain(nullptr);
        BinaryReader reader(bytes.data(), uint32_t(bytes.size()));
        ASSERT_TRUE(terrain.Load(reader, 7));
        EXPECT_EQ(reader.GetRemaining(), 0u) << "the object count closes the form";
        EXPECT_EQ(terrain.GetNumXSamples(), c.width);
        EXPECT_EQ(terrain.GetNumYSamples(), c.height);
        ASSERT_EQ(terrain.NumXBlocks(), c.blocksX);
        ASSERT_EQ(terrain.NumYBlocks(), c.blocksZ);
        EXPECT_EQ(terrain.GetNumTextureLayers(), 0u);
        // The far corner is the last height stored, so reading it back shows that width and height
        // were not swapped.
        EXPECT_FLOAT_EQ(terrain.GetHeight(c.width - 1, c.height - 1),
                        float(c.width - 1) + 100.0f * float(c.height - 1));
        // Without blocks, the unsigned blocksX - 1 below would wrap round to a huge index.
        if (c.blocksX > 0)
        {
            const TerrainBlock* last = terrain.GetBlock(c.blocksX - 1, c.blocksZ - 1);
            // The ramp is highest at the far corner, which lies in the last block, so the top of
            // that block's box must equal the corner's height.
            EXPECT_EQ(last->GetSamplesX(), c.lastSamplesX);
            EXPECT_EQ(last->GetSamplesZ(), c.lastSamplesZ);
            // The block's box spans its samples' heights.
            EXPECT_FLOAT_EQ(last->GetBoundingBox().center.y + last->GetBoundingBox().halfExtents.y,
                            terrain.GetHeight(c.width - 1, c.height - 1));
        }
    }
    EXPECT_FALSE(mLog.Logged("Run-time ground"));
}

// On the ramp an interpolated height is simply x + 100 z: (1.25, 2.5) gives 251.25. Points off the
// grid are clamped on each axis by itself, so (-1, 1.5) reads as (0, 1.5) and gives 150.
TEST_F(TerrainRTTest, HeightsInterpolateAndClampAndNormalsHoldAtTheEdges)
{
    TerrainRT terrain(nullptr);
    ASSERT_TRUE(LoadForm(terrain, Ramp(3, 5).Bytes()));
    struct Case
    {
        float x, z, height;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 0.0f},   {2.0f, 4.0f, 402.0f},     {0.5f, 0.0f, 0.5f},   {1.25f, 2.5f, 251.25f},
        {2.0f, 3.5f, 352.0f}, {-3.0f, -1.0f, 0.0f},     {7.0f, 9.0f, 402.0f}, {-1.0f, 1.5f, 150.0f},
        {2.0f, 0.75f, 77.0f}, {1.999f, 4.0f, 401.999f},
    };
    for (const Case& c : cases)
    {
        EXPECT_NEAR(terrain.GetHeightInterpolated(c.x, c.z), c.height, 1e-3f) << c.x << ", " << c.z;
    }
    // A plane has one normal; the border samples double their one-sided difference to keep it.
    const Vec3 plane = Vec3(-2.0f, 2.0f, -200.0f) * (1.0f / std::sqrt(4.0f + 4.0f + 40000.0f));
    // Across two samples the ramp rises by 2 along x and by 200 along z, which with a y of 2 makes
    // the vector above. At a border the difference spans one sample, 1 and 100, and without the
    // doubling the normals there would tilt differently.
    for (unsigned z = 0; z < 5; ++z)
    {
        for (unsigned x = 0; x < 3; ++x)
        {
            const Vec3 n = terrain.GetFastNormal(x, z);
            EXPECT_NEAR(n.x, plane.x, 1e-5f) << x << ", " << z;
            EXPECT_NEAR(n.y, plane.y, 1e-5f) << x << ", " << z;
            EXPECT_NEAR(n.z, plane.z, 1e-5f) << x << ", " << z;
        }
    }
    // No cell starts at the last sample, so interpolating there must not read past the grid.
    const Vec3 corner = terrain.GetNormalInterpolated(2.0f, 4.0f);
    EXPECT_NEAR(corner.y, plane.y, 1e-5f);
}

// A far point has to be clamped while it is still a float: turning a float that is out of range,
// or not a number, into an integer is undefined in C++.
TEST_F(TerrainRTTest, NormalsOffTheGridAreThoseOfItsNearestEdge)
{
    // A bump in the middle of 3 x 3 samples, so every sample has a normal of its own.
    TerrainRTWriter writer(3, 3);
    writer.SetHeight(1, 1, 4.0f);
    // A second height off the centre breaks the symmetry, so that an answer taken from the wrong
    // edge does not match by chance.
    writer.SetHeight(2, 0, 1.0f);
    TerrainRT terrain(nullptr);
    ASSERT_TRUE(LoadForm(terrain, writer.Bytes()));
    // A coordinate that is not a number is expected to count as 0, while the other coordinate
    // keeps its value.
    const float nan = std::nanf("");
    const struct
    {
        float x, z;         // asked
        float edgeX, edgeZ; // where the answer comes from
    } cases[] = {
        {1e9f, 1.0f, 2.0f, 1.0f},  {100.0f, 1.0f, 2.0f, 1.0f}, {-5.0f, 0.5f, 0.0f, 0.5f},
        {1.5f, 1e9f, 1.5f, 2.0f},  {1e9f, -1e9f, 2.0f, 0.0f},  {nan, 1.0f, 0.0f, 1.0f},
        {2.5f, 2.75f, 2.0f, 2.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.x << ", " << c.z);
        // Both sides come from the same function, so the table needs to name places alone and no
        // normals.
        const Vec3 off = terrain.GetNormalInterpolated(c.x, c.z);
        const Vec3 edge = terrain.GetNormalInterpolated(c.edgeX, c.edgeZ);
        EXPECT_FLOAT_EQ(off.x, edge.x);
        EXPECT_FLOAT_EQ(off.y, edge.y);
        EXPECT_FLOAT_EQ(off.z, edge.z);
    }
}

// The first half checks the bytes the writer makes, the second what the ground reads from them, so
// an error shared by both would still show up in the byte checks.
TEST_F(TerrainRTTest, MasksCarryVisibilityAndLayerBitsAcrossBytes)
{
    // Nine layers: two mask bytes a sample; layer 6 is bit 7 of the first, layer 7 bit 0 of the
    // second, layer 8 bit 1.
    TerrainRTWriter writer(5, 5);
    for (uint32_t k = 0; k < 9; ++k)
    {
        writer.AddLayer(k == 0 ? test::kGrassType : test::kStoneType, 255);
    }
    for (uint32_t z = 0; z < 5; ++z)
    {
        for (uint32_t x = 0; x < 5; ++x)
        {
            writer.SetCoverage(0, x, z, true);
        }
    }
    writer.SetCoverage(6, 0, 0, true);
    writer.SetCoverage(7, 1, 1, true);
    writer.SetCoverage(8, 3, 3, true);
    writer.SetVisible(2, 1, false);
    const std::string bytes = writer.Bytes();
    // The masks follow 32 bytes and 25 heights of four bytes each, so they start at byte 132.
    const size_t masks = 32 + 4 * 25;
    // Bit 0 is the visible flag and layer k has bit k + 1, so 0x83 is bits 0, 1 and 7.
    EXPECT_EQ(uint8_t(bytes[masks + 0]), 0x83u) << "visible, layers 0 and 6";
    EXPECT_EQ(uint8_t(bytes[masks + 1]), 0x00u);
    // Samples are stored row by row, so (1, 1) is sample 1 * 5 + 1 = 6, and with two bytes a
    // sample its mask starts at byte 12.
    EXPECT_EQ(uint8_t(bytes[masks + 2 * 6]), 0x03u) << "sample (1, 1): visible, layer 0";
    EXPECT_EQ(uint8_t(bytes[masks + 2 * 6 + 1]), 0x01u) << "layer 7";
    // Sample 7 keeps its layer bit though it is hidden: 0x02 is layer 0 without the visible flag.
    // Visibility and coverage do not depend on each other.
    EXPECT_EQ(uint8_t(bytes[masks + 2 * 7]), 0x02u) << "sample (2, 1) is invisible";

    TerrainRT terrain(nullptr);
    ASSERT_TRUE(LoadForm(terrain, bytes));
    struct Case
    {
        const char* what;
        ABBox box;
        mem::vector<unsigned> layers;
    };
    // The last row reaches from -2.2 to 0.2 and, with the half sample, to 0.7. It therefore takes
    // in sample 0 alone and finds layer 6 but not layer 7, which lies at (1, 1).
    const Case cases[] = {
        {"cell (0, 0)", CellBox(0, 0), {0, 6}},
        {"cell (1, 1)", CellBox(1, 1), {0, 7}},
        {"cell (2, 2)", CellBox(2, 2), {0}},
        {"cell (3, 3), the last one", CellBox(3, 3), {0, 8}},
        {"the whole ground", ABBox(Vec3(2, 0, 2), Vec3(2, 1, 2)), {0, 6, 7, 8}},
        {"past the far corner", ABBox(Vec3(40, 0, 40), Vec3(1, 1, 1)), {}},
        {"before the first corner", ABBox(Vec3(-10, 0, -10), Vec3(1, 1, 1)), {}},
        {"across the first corner", ABBox(Vec3(-1, 0, -1), Vec3(1.2f, 1, 1.2f)), {0, 6}},
    };
    for (const Case& c : cases)
    {
        // Starts with a layer that does not exist, to show that the call empties the list even
        // when it finds nothing.
        mem::vector<unsigned> found = {99};
        terrain.GetLayersInBox(found, c.box);
        EXPECT_EQ(found, c.layers) << c.what;
    }
    EXPECT_TRUE(terrain.IsInvisible(2, 1));
    EXPECT_FALSE(terrain.IsInvisible(1, 1));
    EXPECT_FALSE(terrain.IsInvisible(4, 4));
    // 5 is the first column past a ground of 5 samples. Places off the grid count as invisible on
    // both sides, which is why the arguments are signed.
    EXPECT_TRUE(terrain.IsInvisible(5, 0)) << "off the grid";
    EXPECT_TRUE(terrain.IsInvisible(0, -1));
    // The blocks list what lies on them.
    EXPECT_EQ(terrain.GetBlock(0, 0)->GetLayers(), (mem::vector<unsigned>{0, 6, 7, 8}));
}

TEST_F(TerrainRTTest, OpacitiesAreFullOnTheBottomLayerAndLayersKeepOnlyTerrainTypes)
{
    // 5 x 3 samples make 4 x 2 cells. Opacities belong to cells and not to samples, so the loops
    // below stop at 4 and 2.
    TerrainRTWriter writer(5, 3);
    writer.AddLayer(test::kGrassType);
    writer.AddLayer(test::kStoneType, 7);
    // This layer and the two after it have no usable type, yet they keep their numbers and
    // opacities, so that the numbers of other layers still fit the masks.
    writer.AddLayer(test::kNotAType, 200);
    writer.AddLayer("records/terrain/missing.dbr");
    writer.AddLayer("");
    writer.SetOpacity(1, 3, 1, 99);
    writer.SetOpacity(1, 0, 0, 1);
    TerrainRT terrain(nullptr);
    ASSERT_TRUE(LoadForm(terrain, writer.Bytes()));
    ASSERT_EQ(terrain.GetNumTextureLayers(), 5u);
    for (unsigned z = 0; z < 2; ++z)
    {
        for (unsigned x = 0; x < 4; ++x)
        {
            EXPECT_EQ(terrain.GetLayerOpacity(0, x, z), 255u);
            EXPECT_EQ(terrain.GetLayerOpacity(2, x, z), 200u);
        }
    }
    EXPECT_EQ(terrain.GetLayerOpacity(1, 3, 1), 99u);
    EXPECT_EQ(terrain.GetLayerOpacity(1, 0, 0), 1u);
    EXPECT_EQ(terrain.GetLayerOpacity(1, 1, 0), 7u);
    // An unknown layer answers 0, which cannot be mistaken for the full opacity of the bottom
    // layer.
    EXPECT_EQ(terrain.GetLayerOpacity(9, 1, 0), 0u) << "no such layer";
    const struct
    {
        // The weighted sum is cut down to a whole number and not rounded: at (0.5, 0.5) the cells
        // hold 1, 7, 7 and 7, so 22 / 4 = 5.5 gives 5. Where all the cells agree, as on layers 0
        // and 2, the weights must not lose a step.
        unsigned layer;
        float x, z;
        unsigned opacity;
    } interpolated[] = {
        {1, 2.5f, 1.0f, 53},   // halfway from 7 to 99
        {1, 3.5f, 1.0f, 99},   // the last cell stands in for the one past it
        {1, 0.5f, 0.5f, 5},    // (1, 7, 7, 7) weighted alike, truncated
        {1, -4.0f, 0.0f, 1},   // clamped onto the grid
        {1, 40.0f, 40.0f, 99}, // the far corner cell
        {2, 1.7f, 0.3f, 200},  {0, 2.2f, 1.9f, 255},
    };
    for (const auto& c : interpolated)
    {
        EXPECT_EQ(terrain.GetLayerOpacityInterpolated(c.layer, c.x, c.z), c.opacity)
            << c.layer << " at " << c.x;
    }

    ASSERT_NE(terrain.GetLayerTerrainType(0), nullptr);
    EXPECT_STREQ(terrain.GetLayerTerrainType(0)->GetObjectName(), test::kGrassType);
    EXPECT_EQ(terrain.GetLayerTerrainType(1)->GetSurface(), PhysicsSurface(5));
    EXPECT_EQ(terrain.GetLayerTerrainType(2), nullptr) << "not a terrain type";
    EXPECT_EQ(terrain.GetLayerTerrainType(3), nullptr) << "no record";
    EXPECT_EQ(terrain.GetLayerTerrainType(4), nullptr) << "no name";
    EXPECT_EQ(terrain.GetLayerTerrainType(5), nullptr);

    // Unload gives the types back to the object manager.
    terrain.Unload();
    // Released objects wait until they are destroyed as pending, so this has to come before the
    // list is taken, or the types would still be in it.
    ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
    mem::vector<const Object*> live;
    ObjectManager::Get()->GetObjectList(live);
    EXPECT_TRUE(live.empty());
    EXPECT_EQ(terrain.GetNumTextureLayers(), 0u);
    EXPECT_EQ(terrain.NumXBlocks(), 0u);
}

// The header with other sizes and counts over a valid body of 3 x 3 samples and one layer.
std::string WithHeader(std::string bytes, uint32_t layers, uint32_t width, uint32_t height)
{
    // The counts stand at bytes 4, 8 and 12 of the form. The string is taken by value, so the
    // caller's good form stays as it was.
    std::memcpy(bytes.data() + 4, &layers, 4);
    std::memcpy(bytes.data() + 8, &width, 4);
    std::memcpy(bytes.data() + 12, &height, 4);
    return bytes;
}

// Two layers fit one mask byte a sample. Each bad form is loaded over a good ground, so that a
// refusal has something old to clear away as well.
TEST_F(TerrainRTTest, BadSizesAndEveryTruncationAreRefusedWithOneLogLine)
{
    TerrainRTWriter writer = Ramp(3, 3);
    writer.AddLayer(test::kGrassType);
    writer.AddLayer(test::kSandType, 50);
    const std::string good = writer.Bytes();
    // A name length past the bytes left: reading on would take it for opacities.
    std::string badName = good;
    const uint32_t huge = 0x7FFFFFF0u;
    // The first name's length stands after the 32 bytes, nine heights of four bytes and nine mask
    // bytes, at byte 77.
    std::memcpy(badName.data() + 32 + 9 * 4 + 9, &huge, 4);

    struct Case
    {
        const char* what;
        std::string bytes;
        const char* line;
    };
    // The sizes accepted in these tests are 1 and powers of two plus one. 32769 has that form but
    // is past the limit. 1025 is a proper side too, but the heights alone would take 1025 * 1025 *
    // 4 bytes, over four million, so it is refused for the bytes it needs.
    std::vector<Case> cases = {
        {"width 6", WithHeader(good, 2, 6, 3), "is not a grid"},
        {"width 0", WithHeader(good, 2, 0, 3), "is not a grid"},
        {"height 4", WithHeader(good, 2, 3, 4), "is not a grid"},
        {"a side past the largest", WithHeader(good, 2, 32769, 3), "is not a grid"},
        {"sizes the bytes cannot hold", WithHeader(good, 2, 1025, 1025), "need"},
        {"every layer a name of its own", WithHeader(good, 0xFFFFFFFFu, 3, 3), "need"},
        {"an unreadable name", badName, "name of layer 0"},
    };
    // Every length short of the whole is tried, the empty form included, so a cut inside any field
    // must be noticed.
    for (size_t length = 0; length < good.size(); ++length)
    {
        cases.push_back({"truncated", good.substr(0, length), "Run-time ground"});
    }
    TerrainRT terrain(nullptr);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.what << " (" << c.bytes.size() << " bytes)");
        // Loading the good form first makes the zeros below mean something; the log is then
        // cleared so that the single line can come from the refused form alone.
        ASSERT_TRUE(LoadForm(terrain, good));
        mLog.Clear();
        EXPECT_FALSE(LoadForm(terrain, c.bytes));
        const auto records = mLog.Records();
        // An ASSERT, because the next line reads the first record.
        ASSERT_EQ(records.size(), 1u);
        EXPECT_NE(records[0].mText.find(c.line), std::string::npos) << records[0].mText;
        // Nothing of the old ground or the refused one is left.
        EXPECT_EQ(terrain.GetNumXSamples(), 0u);
        EXPECT_EQ(terrain.GetNumTextureLayers(), 0u);
        EXPECT_EQ(terrain.GetObjectSpace(), nullptr);
    }
    // The same object loads again after all the refusals, so a refusal leaves nothing behind that
    // would hinder a later load.
    EXPECT_TRUE(LoadForm(terrain, good + "trailing bytes are not read"));
}

// Heights lie within the world's bound, as the editor's writers hold them: a ground reaching it
// on both sides loads with a finite box, one past it loads held to it with a line naming the
// first sample held, and a height that is not a number takes its neighbours' height with a line
// naming its sample, the rest of the ground loading as stored.
TEST_F(TerrainRTTest, HeightsPastTheWorldsBoundAreHeldToIt)
{
    const float bound = Region::kMaxCoordinate;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The ramp's height at (x, z) is x + 100 z: (1, 2) stands between 200, 202, 101 and 301.
    const struct
    {
        const char* what;
        // Both samples are set in every case. (1, 2) lies in an earlier row than (8, 3), so it is
        // the one named when both are held.
        float high; // at (1, 2)
        float low;  // at (8, 3)
        float highLoads;
        float lowLoads;
        const char* line; // the sample the one line names; null for none
    } cases[] = {
        {"at the bound on both sides", bound, -bound, bound, -bound, nullptr},
        {"3e38 and -3e38 in one block", 3e38f, -3e38f, bound, -bound, "(1, 2)"},
        {"just past the bound", std::nextafter(bound, inf), 0.0f, bound, 0.0f, "(1, 2)"},
        {"below the bound", 0.0f, -inf, 0.0f, -bound, "(8, 3)"},
        {"not a number", nan, 0.0f, (200.0f + 202.0f + 101.0f + 301.0f) / 4.0f, 0.0f, "(1, 2)"},
        // A sample on the edge has three neighbours.
        {"not a number at the edge", 0.0f, nan, 0.0f, (307.0f + 208.0f + 408.0f) / 3.0f, "(8, 3)"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // 9 x 9 samples make a single block, so both heights fall into one box, and the block's
        // box and the ground's can be checked alike.
        TerrainRTWriter writer = Ramp(9, 9);
        writer.SetHeight(1, 2, c.high);
        writer.SetHeight(8, 3, c.low);
        TerrainRT terrain(nullptr);
        mLog.Clear();
        ASSERT_TRUE(LoadForm(terrain, writer.Bytes()));
        // Compared exactly: a height past the bound must become the bound itself and not something
        // close to it.
        EXPECT_EQ(terrain.GetHeight(1, 2), c.highLoads);
        EXPECT_EQ(terrain.GetHeight(8, 3), c.lowLoads);
        EXPECT_EQ(terrain.GetHeight(2, 2), 202.0f) << "the rest loads as stored";
        const auto records = mLog.Records();
        // One line has to do even when two samples are held, and a ground just at the bound must
        // load without any.
        ASSERT_EQ(records.size(), c.line != nullptr ? 1u : 0u);
        if (c.line != nullptr)
        {
            const std::string& line = records[0].mText;
            EXPECT_NE(line.find(std::string("the first at sample ") + c.line), std::string::npos) << line;
        }
        for (const ABBox& box : {terrain.GetBlock(0, 0)->GetBoundingBox(), terrain.GetBoundingBox()})
        {
            // Unheld heights would break this: 3e38 less -3e38 is 6e38, more than a float can
            // hold, so the box's extent would be infinite.
            EXPECT_TRUE(box.IsFinite());
            EXPECT_GE(box.GetMax().y, c.highLoads);
            EXPECT_LE(box.GetMin().y, c.lowLoads);
        }
    }
}

// The whole ground has 257 * 257 = 66049 samples, more than the 65536 that a 16-bit index can tell
// apart, so the geometry has to stop short of the far end.
TEST_F(TerrainRTTest, MeshGeometryStopsBeforeSixteenBitIndicesWrap)
{
    TerrainRT terrain(nullptr);
    ASSERT_TRUE(LoadForm(terrain, TerrainRTWriter(257, 257).Bytes()));
    mem::vector<GeometryBusAdvanced::Vertex> vertices;
    mem::vector<GeometryBusAdvanced::Face> faces;
    terrain.GeometryBusStop(ABBox(Vec3(128, 0, 128), Vec3(128, 1, 128)), vertices, faces, IntVec3(0, 0, 0),
                            0.0f);
    // At most 65536 vertices keeps the highest index at 0xFFFF. The lower bound, 65280, shows that
    // the geometry runs on nearly to the limit and does not give up early.
    EXPECT_LE(vertices.size(), 0x10000u);
    EXPECT_GT(vertices.size(), 0xFF00u);
    for (const GeometryBusAdvanced::Face& face : faces)
    {
        for (uint16_t index : face.indices)
        {
            // An index that had wrapped could still be in range, so this check works together with
            // the vertex limit above.
            ASSERT_LT(index, vertices.size());
        }
    }
    EXPECT_TRUE(mLog.LoggedAnywhere("16-bit indices"));

    // A small box takes its cells' triangles, lifted and moved by the offset.
    mem::vector<GeometryBus::SimpleFace> simple;
    // The box spans 10 to 11 and 20 to 21, exactly one cell, hence two triangles. The first
    // corner's x is 10 + 1000, and since the ground is flat at 0, its y of 0.01 is the lift.
    terrain.GeometryBusStop(ABBox(Vec3(10.5f, 0, 20.5f), Vec3(0.5f, 1, 0.5f)), simple, IntVec3(1000, 0, 0));
    ASSERT_EQ(simple.size(), 2u);
    EXPECT_FLOAT_EQ(simple[0].corners[0].x, 1010.0f);
    EXPECT_FLOAT_EQ(simple[0].corners[0].y, 0.01f);
}

// A terrain object of the game's own at a box, noting the grass calls it gets.
class Tuft : public TerrainObject
{
public:
    // The box is what the object space sorts the object by, so it has to be set before the object
    // is added.
    explicit Tuft(const ABBox& box) { mBox = box; }
    void AddDisturbance(const Vec3& position, const Vec3&, float radius, float, bool) override
    {
        // Positions and radii are cut to whole numbers, which keeps the expected strings free of
        // float formatting.
        calls.push_back("disturbance at " + std::to_string(int(position.x)) + " radius " +
                        std::to_string(int(radius)));
    }
    // Both overloads write the same text, so a test sees that the call arrived and not which form
    // of it was used.
    void AddDisturbance(float x, float, float, float radius, float, bool) override
    {
        calls.push_back("disturbance at " + std::to_string(int(x)) + " radius " +
                        std::to_string(int(radius)));
    }
    void AddWind(const Vec3& position, const Vec3&, float radius, float, bool) override
    {
        calls.push_back("wind at " + std::to_string(int(position.x)) + " radius " +
                        std::to_string(int(radius)));
    }
    std::vector<std::string> calls;
};

// The run-time ground with the object space open to the game's own objects.
class OpenTerrainRT : public TerrainRT
{
public:
    using TerrainRT::AddObjectToSpace;
    using TerrainRT::RemoveObjectFromSpace;
    using TerrainRT::TerrainRT;
};

// The reach is a box and not a circle. The disturbance at 20 with radius 5 covers 15 to 25 on both
// axes and touches the far box, which starts at 24, although their corners are about 5.66 apart.
// The wind at 17 with radius 8 covers 9 to 25 and meets both boxes; with radius 5 it covers 12 to
// 22 and meets neither.
TEST_F(TerrainRTTest, DisturbancesAndWindReachTheObjectsWithinTheirRadius)
{
    OpenTerrainRT terrain(nullptr);
    ASSERT_TRUE(LoadForm(terrain, TerrainRTWriter(33, 33).Bytes()));
    Tuft near(ABBox(Vec3(10, 0, 10), Vec3(1, 1, 1)));
    Tuft far(ABBox(Vec3(25, 0, 25), Vec3(1, 1, 1)));
    terrain.AddObjectToSpace(&near);
    terrain.AddObjectToSpace(&far);
    terrain.CreateGrassDisturbance(Vec3(12, 0, 12), Vec3(1, 0, 0), 2.0f, 1.0f, false);
    terrain.CreateGrassDisturbance(20.0f, 0.0f, 20.0f, 5.0f, 1.0f, true);
    terrain.CreateGrassWind(Vec3(17, 0, 17), Vec3(0, 0, 1), 8.0f, 0.5f, false);
    terrain.CreateGrassWind(Vec3(17, 0, 17), Vec3(0, 0, 1), 5.0f, 0.5f, false);
    EXPECT_EQ(near.calls, (std::vector<std::string>{"disturbance at 12 radius 2", "wind at 17 radius 8"}));
    EXPECT_EQ(far.calls, (std::vector<std::string>{"disturbance at 20 radius 5", "wind at 17 radius 8"}));
    // The tufts are declared after the ground and are destroyed before it, so they are taken out
    // first; otherwise its object space would hold pointers to dead objects.
    terrain.RemoveObjectFromSpace(&near);
    terrain.RemoveObjectFromSpace(&far);
}

// Device data, on the engine's headless device.
class TerrainRTDeviceTest : public test::TerrainEngine
{
protected:
    // Glass shares the mesh of the pebbles but does not set transparent to false. The clutter test
    // relies on that one difference to tell the two apart.
    TerrainRTDeviceTest()
        : TerrainEngine({{"records/terrain/rocks.dbr",
                          "Class,TerrainType,clutterMesh,meshes/rocks.msh,transparent,false,"},
                         {"records/terrain/pebbles.dbr",
                          "Class,TerrainType,clutterMesh,meshes/pebbles.msh,transparent,false,"},
                         {"records/terrain/glass.dbr", "Class,TerrainType,clutterMesh,meshes/pebbles.msh,"}})
    {
    }

    RenderDevice* Device() const { return mEngine->GetGraphicsEngine()->GetRenderDevice(); }
};

TEST_F(TerrainRTDeviceTest, RenderDataMakesOpacityTexturesAndTheMapBufferAndComesBackAfterAReset)
{
    TerrainRTWriter writer = Ramp(5, 3);
    writer.AddLayer(test::kGrassType);
    writer.AddLayer(test::kStoneType, 9);
    TerrainRT terrain(nullptr);
    ASSERT_TRUE(LoadForm(terrain, writer.Bytes()));
    // Loading the form touches no device data, so a ground can be read before any is wanted.
    EXPECT_EQ(terrain.GetLayerOpacityTexture(0), nullptr) << "made with the render data";
    ASSERT_TRUE(terrain.LoadRenderData());

    struct Case
    {
        unsigned layer;
        int width, height;
        uint8_t texel;
    };
    // Layer 1 gets a texel for each of its 4 x 2 cells. Layer 0 is opaque throughout, and its
    // texture is 8 x 8 whatever the size of the ground.
    const Case cases[] = {{0, 8, 8, 255}, {1, 4, 2, 9}};
    // Run once after the first load and again after the reset, so that the rebuilt textures are
    // held to the same sizes and format.
    auto checkTextures = [&]
    {
        for (const Case& c : cases)
        {
            const RenderTexture* texture = terrain.GetLayerOpacityTexture(c.layer);
            ASSERT_NE(texture, nullptr) << c.layer;
            EXPECT_EQ(texture->GetWidth(), c.width);
            EXPECT_EQ(texture->GetHeight(), c.height);
            EXPECT_EQ(texture->GetFormat(), kRenderFormatAlpha8);
        }
    };
    checkTextures();
    ASSERT_NE(terrain.GetVertexDeclaration(), nullptr);
    RenderVertexBuffer* map = terrain.GetMapVertexBuffer();
    ASSERT_NE(map, nullptr);
    // 15 samples of 24 bytes: a position and a normal, three floats each.
    const auto* vertices = static_cast<const TerrainRT::MapVertex*>(map->Lock(0, 15 * 24, 0));
    ASSERT_NE(vertices, nullptr);
    for (unsigned z = 0; z < 3; ++z)
    {
        for (unsigned x = 0; x < 5; ++x)
        {
            // The vertices lie row by row along x, in the order of the samples.
            const TerrainRT::MapVertex& v = vertices[z * 5 + x];
            EXPECT_EQ(v.position, Vec3(float(x), terrain.GetHeight(x, z), float(z)));
            EXPECT_EQ(v.normal, terrain.GetFastNormal(x, z));
        }
    }
    // Has to come before the reset, which gives up this buffer.
    map->Unlock();

    // All device data must be let go before the reset. The heights and opacities stay in the
    // ground, and PostDeviceReset makes the data again from them without reading the form.
    terrain.PreDeviceReset();
    EXPECT_EQ(terrain.GetLayerOpacityTexture(0), nullptr);
    EXPECT_EQ(terrain.GetLayerOpacityTexture(1), nullptr);
    EXPECT_EQ(terrain.GetMapVertexBuffer(), nullptr);
    EXPECT_EQ(terrain.GetVertexDeclaration(), nullptr);
    terrain.PostDeviceReset();
    checkTextures();
    EXPECT_NE(terrain.GetMapVertexBuffer(), nullptr);
}

TEST_F(TerrainRTDeviceTest, TheGrassGeometryCacheKeepsTheSixteenNewest)
{
    TerrainRT terrain(nullptr);
    ASSERT_TRUE(LoadForm(terrain, TerrainRTWriter(3, 3).Bytes()));
    std::vector<RenderDynamicVertexBuffer*> made;
    std::vector<GrassObject::GrassGeometry> out;
    for (int i = 0; i < 17; ++i)
    {
        // Seventeen are held at once, so nothing can come from the cache yet and each one gets
        // buffers of its own.
        out.push_back(terrain.CreateGrassGeometry(10, 6, 4));
        ASSERT_NE(out.back().instanceBuffer, nullptr);
        EXPECT_EQ(out.back().instanceBuffer->GetSize(), 10u * 6u * 32u);
        EXPECT_EQ(out.back().offsetBuffer->GetSize(), 10u * 6u * 8u);
        made.push_back(out.back().instanceBuffer);
    }
    for (GrassObject::GrassGeometry& geometry : out)
    {
        // Returned in the order they were made, so the seventeenth return pushes made[0] out of
        // the cache and leaves made[1] to made[16].
        terrain.DestroyGrassGeometry(geometry);
        EXPECT_EQ(geometry.instanceBuffer, nullptr) << "the cache holds it now";
    }
    // Other counts per instance take new buffers; the same counts take the cached ones,
    // oldest first, the first returned having been dropped.
    GrassObject::GrassGeometry other = terrain.CreateGrassGeometry(10, 6, 2);
    // Each round takes the oldest entry and puts it back as the newest, so the next round meets
    // the following one. The cache goes from 16 to 15 and back, and nothing is dropped on the way.
    for (int i = 1; i < 17; ++i)
    {
        EXPECT_NE(other.instanceBuffer, made[size_t(i)]);
        // Asks for 1 where the buffers were made for 10: the first count need not match, as long
        // as the other two do.
        GrassObject::GrassGeometry again = terrain.CreateGrassGeometry(1, 6, 4);
        EXPECT_EQ(again.instanceBuffer, made[size_t(i)]) << i;
        terrain.DestroyGrassGeometry(again);
    }
    terrain.DestroyGrassGeometry(other);
}

// Copies of the mesh share one index buffer, so all their vertices together must stay within
// 65536.
TEST_F(TerrainRTDeviceTest, ClutterIndicesRepeatTheMeshOnlyAsFarAsSixteenBitIndicesReach)
{
    // The meshes are written before the form is loaded, so that the clutter types can find them.
    WriteData("meshes/rocks.msh", test::ClutterMesh(200));
    WriteData("meshes/pebbles.msh", test::ClutterMesh(100));
    TerrainRTWriter writer(3, 3);
    writer.AddLayer("records/terrain/pebbles.dbr");
    writer.AddLayer("records/terrain/rocks.dbr");
    writer.AddLayer("records/terrain/glass.dbr");
    writer.AddLayer(test::kGrassType);
    TerrainRT terrain(nullptr);
    ASSERT_TRUE(LoadForm(terrain, writer.Bytes()));
    struct Case
    {
        const char* what;
        unsigned layer;
        unsigned copies;
        unsigned meshVertices;
    };
    // Rocks: 65536 / 200 is 327 and a remainder, and 327 copies use 65400 vertices. Pebbles: 655
    // copies of 100 would fit, but 350 are enough for every grass plane, so the smaller number
    // counts.
    const Case cases[] = {
        {"every grass plane", 0, 350, 100},
        {"65536 / 200 copies", 1, 327, 200},
        {"transparent clutter has none", 2, 0, 100},
        {"no clutter mesh", 3, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(terrain.GetClutterCopies(c.layer), c.copies);
        RenderIndexBuffer* buffer = terrain.GetClutterIndexBuffer(c.layer);
        if (c.copies == 0)
        {
            // No copies means no buffer at all and not an empty one, so a caller can tell by the
            // pointer alone.
            EXPECT_EQ(buffer, nullptr);
            continue;
        }
        test::ExpectClutterCopies(buffer, c.copies, c.meshVertices);
    }
}

} // namespace

// Water layers: their record read and refused, blocks and their vertex words, the editor's
// brush, the point and ray tests, mirroring and the cleanup a save makes.
#include "terrain/waterlayer.h"

#include "engine/core/log.h"
#include "engine/math/mathconstants.h"
#include "engine/math/ray.h"
#include "fixtures/enginefixture.h"
#include "fixtures/recordingdevice.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "physics/physicsengine2.h"
#include "physics/physicsengine2impl_bullet.h"
#include "terrain/watertype.h"
#include "terrain/watertypemanager.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// A water of width x height units, its type "Lakes/Clear" registered, and a recording device.
struct LayerKit
{
    // Block counts round up, so a strip narrower than 9 units at the far edge still gets its own
    // block: 30 units give (30 + 8) / 9 = 4 blocks, 99 give 11 and 100 give 12.
    LayerKit(unsigned width, unsigned height, bool editor)
        : numX((width + 8) / 9), numY((height + 8) / 9), size(float(width), float(height)),
          space(Vec2(float(width) * 0.5f, float(height) * 0.5f), Vec2(float(width), float(width)))
    {
        engine.SetEditorMode(editor);
        type = WaterTypeManager::Get().CreateWaterType("Lakes/Clear");
    }
    // Tests declare their layers after the kit, so those layers are destroyed before the type is
    // given back here.
    ~LayerKit() { WaterTypeManager::Get().ReleaseWaterType(type); }

    // The default name differs in case from the registered "Lakes/Clear", so a test that takes it
    // also relies on the lookup ignoring case.
    std::unique_ptr<WaterLayer> Make(const char* typeName = "LAKES/clear", float height = 2.5f)
    {
        auto layer = std::make_unique<WaterLayer>(0, numX, numY, 9.0f, space, &device, nullptr);
        layer->Initialize(typeName, height, size);
        return layer;
    }

    std::string Saved(const WaterLayer& layer) const
    {
        BinaryWriter writer;
        layer.Save(writer);
        // The length is passed along because a record holds zero bytes, at which a string built
        // from the pointer alone would end.
        return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
    }

    bool Load(WaterLayer& layer, const std::string& bytes)
    {
        BinaryReader reader(bytes.data(), uint32_t(bytes.size()));
        return layer.Load(reader, 1);
    }

    // Counts the release log lines about a layer record that could not be read. Clear the engine's
    // log first when the count is meant for one load.
    int ReleaseLines() const
    {
        int n = 0;
        for (const auto& record : engine.Records())
        {
            n += record.mCategory == gLogRelease &&
                 record.mText.find("Water layer record") != std::string::npos;
        }
        return n;
    }

    test::CapturingEngine engine;
    unsigned numX, numY;
    Vec2 size;
    WaterElementSpace space;
    test::RecordingDevice device;
    WaterType* type;
};

// Builds a record for a 30 x 20 water at height 2.5. The count is passed apart from the indices so
// that a record can claim more entries than it carries. An entry takes 104 bytes: its index and
// 100 coverage bytes.
std::string Record(const std::string& name, uint32_t count, const std::vector<uint32_t>& indices)
{
    BinaryWriter writer;
    writer.WriteString(name);
    writer.WriteFloat(2.5f);
    writer.WriteFloat(30.0f);
    writer.WriteFloat(20.0f);
    writer.WriteUInt32(count);
    for (uint32_t index : indices)
    {
        writer.WriteUInt32(index);
        // The coverage bytes hold index + 1, so a loaded block shows which entry filled it, and
        // block 0 is not mistaken for an unpainted one.
        std::vector<uint8_t> coverage(100, uint8_t(index + 1));
        writer.WriteBytes(coverage.data(), 100);
    }
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
}

} // namespace

TEST(WaterLayerTest, RecordsLoadSkipOutsideEntriesAndRefuseWhatCannotBeRead)
{
    // 30 x 20 units: 4 x 3 blocks, 12 places.
    LayerKit kit(30, 20, false);
    struct Case
    {
        const char* what;
        std::string bytes;
        bool ok;
        std::vector<unsigned> blocks;
        int logged;
    };
    // Index 12 is the first one past the 12 places. It stands between two good entries, so index
    // 11 loads only if the skipped entry's 100 coverage bytes are read past as well.
    const std::string good = Record("lakes/clear", 3, {0, 12, 11});
    std::string longName = Record("lakes/clear", 1, {5});
    longName[0] = char(0xFF); // a name length past the end
    std::string nanHeight = Record("lakes/clear", 1, {5});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Offset 15 is the height: 4 bytes of name length, then the 11 characters of "lakes/clear".
    // The first extent follows 4 bytes later, at 19.
    std::memcpy(&nanHeight[4 + 11], &nan, 4);
    std::string negativeSize = Record("lakes/clear", 1, {5});
    // The extent is huge but finite, so testing for finite numbers alone would let it through.
    const float negative = -4.0e37f;
    std::memcpy(&negativeSize[4 + 11 + 4], &negative, 4);
    // A refused record leaves no block behind, not even from entries that were whole, and logs one
    // line. An unknown type differs: Load returns false, yet the block stays and no record line is
    // logged. The header takes 15 + 4 + 8 + 4 = 31 bytes, so a cut at 20 leaves one byte of the
    // first extent.
    const Case cases[] = {
        {"entries in order, one outside the grid skipped", good, true, {0, 11}, 0},
        {"a repeated index rebuilds one block", Record("lakes/clear", 2, {4, 4}), true, {4}, 0},
        {"unknown type keeps its blocks", Record("rivers/mud", 1, {3}), false, {3}, 0},
        {"a count beyond the bytes left", Record("lakes/clear", 4, {0, 1}), false, {}, 1},
        {"an unreadable name", longName, false, {}, 1},
        {"a height that is not a number", nanHeight, false, {}, 1},
        {"a negative extent", negativeSize, false, {}, 1},
        {"cut inside the header", good.substr(0, 20), false, {}, 1},
        {"cut inside an entry", good.substr(0, good.size() - 1), false, {}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Without this, the lines of earlier cases would be counted again for this one.
        kit.engine.Clear();
        auto layer =
            std::make_unique<WaterLayer>(0, kit.numX, kit.numY, 9.0f, kit.space, &kit.device, nullptr);
        EXPECT_EQ(kit.Load(*layer, c.bytes), c.ok);
        std::vector<unsigned> blocks;
        for (unsigned i = 0; i < 12; ++i)
        {
            // Indices run along x first, four to a row, so 11 is column 3 of row 2.
            if (const WaterBlockBase* block = layer->GetBlock(i % 4, i / 4))
            {
                blocks.push_back(i);
                // The last of the 100 bytes is tested, which shows that the entry was copied to
                // its end and into the right place.
                EXPECT_EQ(block->coverage[99], i + 1);
            }
        }
        EXPECT_EQ(blocks, c.blocks);
        EXPECT_EQ(layer->GetNumBlocks(), c.blocks.size());
        EXPECT_EQ(kit.ReleaseLines(), c.logged);
        // The layer has to go before the calls are compared, since it still holds the buffers of
        // its live blocks.
        layer.reset();
        EXPECT_EQ(kit.device.CountCalls("DestroyVertexBuffer"), kit.device.CountCalls("CreateVertexBuffer"))
            << "every block buffer is given back, a repeated block's first one too";
        kit.device.ClearCalls();
    }

    auto layer = kit.Make();
    ASSERT_TRUE(kit.Load(*layer, good));
    // The comparison covers the whole record: the height and extents come back unchanged, the
    // blocks are written in index order, and the name is written as registered and not as it was
    // read.
    EXPECT_EQ(kit.Saved(*layer), Record("Lakes/Clear", 2, {0, 11}))
        << "the outside entry is not written back";
    EXPECT_STREQ(layer->GetWaterTypeName(), "Lakes/Clear") << "the registered name, found in any case";
    EXPECT_EQ(kit.Make("rivers/mud")->GetWaterTypeName(), nullptr);
}

// Compares a last block that is cut off with one that just fits. At 100 units the last block
// starts at 99 and is one unit wide; at 99 units it runs from 90 to 99 in full.
TEST(WaterLayerTest, BlocksStopAtTheFarEdgeAndVerticesCarryDepthAndCoverage)
{
    for (unsigned width : {100u, 99u})
    {
        SCOPED_TRACE(width);
        LayerKit kit(width, 9, false);
        auto layer = kit.Make();
        BinaryWriter writer;
        writer.WriteString("lakes/clear");
        writer.WriteFloat(2.5f);
        writer.WriteFloat(float(width));
        writer.WriteFloat(9.0f);
        writer.WriteUInt32(1);
        writer.WriteUInt32(kit.numX - 1);
        std::vector<uint8_t> coverage(100, 0);
        // Coverage is stored in rows of ten, so this paints the second vertex of the first row and
        // leaves vertex 0 unpainted for comparison.
        coverage[1] = 255;
        writer.WriteBytes(coverage.data(), 100);
        ASSERT_TRUE(kit.Load(
            *layer, std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength())));
        const WaterBlockBase* block = layer->GetBlock(kit.numX - 1, 0);
        ASSERT_NE(block, nullptr);
        const float first = width == 100 ? 99.0f : 90.0f;
        EXPECT_EQ(block->GetBoundingBox().GetMin().x, first);
        EXPECT_EQ(block->GetBoundingBox().GetMax().x, float(width));
        // The box reaches 1 unit below the water height of 2.5.
        EXPECT_EQ(block->GetBoundingBox().GetMin().y, 1.5f);
        WaterVertex v[100];
        EXPECT_TRUE(block->FillVertices(v, nullptr, nullptr));
        // In the narrow block vertex 1 already stands on the edge at 100, and vertex 9 is held
        // there too instead of running on to 108.
        EXPECT_EQ(v[1].x, width == 100 ? 100.0f : 91.0f);
        EXPECT_EQ(v[9].x, float(width));
        EXPECT_EQ(v[1].u, width == 100 ? 0.0f : 1.0f);
        // Coverage fills the top byte. The depth of 2.5 is split over the two low bytes: 2 whole
        // units in the upper one and the half in the lower, where 0.5 * 255 = 127.5 is cut to 127.
        EXPECT_EQ(v[1].color, 0xFF000000u | (2 * 256 + 127)) << "2.5 deep, painted";
        EXPECT_EQ(v[0].color, uint32_t(2 * 256 + 127)) << "unpainted";
    }
}

TEST(WaterLayerTest, TheBrushPaintsErasesAndLeavesDryGroundAlone)
{
    LayerKit kit(90, 90, true);
    auto layer = kit.Make();
    // The brush spans 10 to 16 on both axes, inside block (1, 1), which runs from 9 to 18, so one
    // block is expected. Its local vertex 4 stands at 13, the brush centre.
    layer->EditorUpdateArea(Vec3(13.0f, 0.0f, 13.0f), 3.0f, true);
    ASSERT_EQ(layer->GetNumBlocks(), 1u);
    const WaterBlockBase* block = layer->GetBlock(1, 1);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->coverage[4 * 10 + 4], 255) << "the centre";
    EXPECT_EQ(block->coverage[4 * 10 + 7], 0) << "3 away is outside";
    EXPECT_TRUE(layer->IsPointInLayer(Vec3(13.0f, 0.0f, 13.0f)));
    EXPECT_FLOAT_EQ(layer->RayIntersection(Ray(Vec3(13.0f, 10.0f, 13.0f), Vec3(0.0f, -1.0f, 0.0f)), 100.0f),
                    7.5f);
    // The surface lies 10 - 2.5 = 7.5 along the ray, so a limit of 7 ends it short. A miss returns
    // kInfinity and not the limit.
    EXPECT_EQ(layer->RayIntersection(Ray(Vec3(13.0f, 10.0f, 13.0f), Vec3(0.0f, -1.0f, 0.0f)), 7.0f),
              kInfinity);
    EXPECT_EQ(layer->RayIntersection(Ray(Vec3(13.0f, 10.0f, 13.0f), Vec3(0.0f, 1.0f, 0.0f)), 100.0f),
              kInfinity);
    // The box is that of the whole block, 9 to 18 with its middle at 13.5, and not that of the
    // painted vertices.
    EXPECT_EQ(layer->GetReflectionPlane().bounds.center, Vec3(13.5f, 2.5f, 13.5f));

    layer->EditorUpdateArea(Vec3(13.0f, 0.0f, 13.0f), 3.0f, false);
    EXPECT_EQ(layer->GetNumBlocks(), 0u) << "erasing every covered vertex removes the block";
    EXPECT_LT(layer->GetReflectionPlane().bounds.halfExtents.x, 0.0f) << "no blocks: inverted box";

    // Grids wider than 256 blocks paint where the brush is.
    LayerKit wide(2400, 9, true);
    auto far = wide.Make();
    // 2310 / 9 gives block 256, an index that would wrap to 0 if it were held in one byte. That is
    // why block 0 is checked as well.
    far->EditorUpdateArea(Vec3(2310.0f, 0.0f, 4.0f), 2.0f, true);
    EXPECT_NE(far->GetBlock(256, 0), nullptr);
    EXPECT_EQ(far->GetBlock(0, 0), nullptr);

    auto dry = kit.Make("lakes/clear", -1.0f);
    dry->EditorUpdateArea(Vec3(13.0f, 0.0f, 13.0f), 3.0f, true);
    EXPECT_EQ(dry->GetNumBlocks(), 0u) << "the ground is above the water everywhere";
}

TEST(WaterLayerTest, PointTestsAtBlockAndGridEdges)
{
    LayerKit kit(18, 9, true);
    auto layer = kit.Make();
    // A radius of 30 covers both blocks: the farthest corner is about 12.7 away. Any point refused
    // below is therefore refused by its position or by the column cleared next.
    layer->EditorUpdateArea(Vec3(9.0f, 0.0f, 0.0f), 30.0f, true);
    std::string bytes = kit.Saved(*layer);
    // Clear vertex column 0 of block (1, 0): local x 0.5 tests it, 0.95 tests column 1.
    WaterBlockBase* block = layer->GetBlock(1, 0);
    ASSERT_NE(block, nullptr);
    for (unsigned j = 0; j < 10; ++j)
    {
        block->coverage[j * 10] = 0;
    }
    // The far edge at 18 is already outside. The point at -0.01 guards the rounding: cutting -0.01
    // / 9 towards zero would give block 0, where there is water.
    struct Case
    {
        float x;
        bool in;
    } cases[] = {
        {9.0f + 0.5f, false}, {9.0f + 0.95f, true}, {9.0f + 8.5f, true}, {18.0f, false}, {-0.01f, false}};
    for (const Case& c : cases)
    {
        EXPECT_EQ(layer->IsPointInLayer(Vec3(c.x, 0.0f, 4.0f)), c.in) << c.x;
    }
}

TEST(WaterLayerTest, MirroringTwiceRestoresTheMapAndTheCornerMirrorSwapsSizes)
{
    LayerKit kit(90, 45, true);
    auto layer = kit.Make();
    layer->EditorUpdateArea(Vec3(10.0f, 0.0f, 5.0f), 6.0f, true);
    layer->EditorUpdateArea(Vec3(70.0f, 0.0f, 30.0f), 4.0f, true);
    const std::vector<uint8_t> map = layer->SaveToMap();
    layer->MirrorX(0.0f);
    // Makes sure the mirror changed something; otherwise the comparison after the second mirror
    // would prove nothing.
    EXPECT_NE(layer->SaveToMap(), map);
    // On a width of 90, x 79 takes what lay at 11, which is 1 unit from the first brush centre.
    EXPECT_TRUE(layer->IsPointInLayer(Vec3(79.0f, 0.0f, 5.0f)));
    layer->MirrorX(0.0f);
    EXPECT_EQ(layer->SaveToMap(), map);
    layer->MirrorZ(0.0f);
    layer->MirrorZ(0.0f);
    EXPECT_EQ(layer->SaveToMap(), map);

    layer->MirrorXZ();
    EXPECT_EQ(layer->GetSize().x, 45.0f);
    EXPECT_EQ(layer->GetSize().y, 90.0f);
    EXPECT_EQ(layer->GetNumBlocksX(), 5u);
    EXPECT_EQ(layer->GetNumBlocksY(), 10u);
    // The corner mirror swaps x and z, so the brush centre at (10, 5) is now found at (5, 10).
    EXPECT_TRUE(layer->IsPointInLayer(Vec3(5.0f, 0.0f, 10.0f)));
}

TEST(WaterLayerTest, CleanupOutsideTheEditorKeepsBlocksThatShowWater)
{
    LayerKit kit(30, 20, false);
    auto layer = kit.Make();
    BinaryWriter writer;
    writer.WriteString("lakes/clear");
    writer.WriteFloat(2.5f);
    writer.WriteFloat(30.0f);
    writer.WriteFloat(20.0f);
    writer.WriteUInt32(2);
    // The record is typed out here because Record() gives its entries index + 1 as coverage, so
    // these small indices could not yield an empty block.
    std::vector<uint8_t> painted(100, 255), empty(100, 0);
    writer.WriteUInt32(1);
    writer.WriteBytes(painted.data(), 100);
    writer.WriteUInt32(2);
    writer.WriteBytes(empty.data(), 100);
    ASSERT_TRUE(
        kit.Load(*layer, std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength())));
    // Block 2 is on the grid but has no painted vertex, so the cleanup drops it; block 1 stays
    // although the editor is off.
    layer->Cleanup();
    EXPECT_NE(layer->GetBlock(1, 0), nullptr);
    EXPECT_EQ(layer->GetBlock(2, 0), nullptr);
    EXPECT_EQ(layer->GetNumBlocks(), 1u);
}

TEST(WaterLayerTest, ALayerIsOneStaticBodyOfFlatNonRespondingBoxesInTheSimulation)
{
    LayerKit kit(30, 20, true);
    auto layer = kit.Make();
    layer->EditorUpdateArea(Vec3(4.0f, 0.0f, 4.0f), 3.0f, true);
    // This brush spans 20 to 24 in x and 11 to 15 in z, within block (2, 1), so two blocks that do
    // not touch make up the layer.
    layer->EditorUpdateArea(Vec3(22.0f, 0.0f, 13.0f), 2.0f, true);
    ASSERT_EQ(layer->GetNumBlocks(), 2u);
    EXPECT_EQ(int(layer->PhysicsGetSurfaceType(3)), 7);

    PhysicsEngine2 physics(PhysicsEngine2Impl::kTypeBullet, false);
    ASSERT_TRUE(physics.Initialize());
    layer->CreatePhysics(physics);
    ASSERT_NE(layer->GetPhysicsObject(), nullptr);
    // The body is looked for after updates have run, because changes reach the simulation during
    // an update and not at the call.
    for (int i = 0; i < 3; ++i)
    {
        physics.BeginUpdate(20);
        physics.EndUpdate(20);
    }
    // The cast holds because the engine above was made with kTypeBullet.
    btDiscreteDynamicsWorld* world =
        static_cast<PhysicsEngine2Impl_Bullet*>(physics.GetImplementation())->GetWorld();
    ASSERT_EQ(world->getNumCollisionObjects(), 1);
    const btCollisionObject* body = world->getCollisionObjectArray()[0];
    EXPECT_TRUE(body->isStaticObject());
    // With this flag Bullet still finds contacts with the body but does not push other bodies out
    // of it.
    EXPECT_TRUE(body->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE);
    // This has to be an assertion that stops the test: the static_cast below relies on the shape
    // being a compound.
    ASSERT_TRUE(body->getCollisionShape()->isCompound());
    const auto* boxes = static_cast<const btCompoundShape*>(body->getCollisionShape());
    ASSERT_EQ(boxes->getNumChildShapes(), 2);
    const btVector3 second = boxes->getChildTransform(1).getOrigin();
    EXPECT_FLOAT_EQ(second.x(), 22.5f) << "block (2, 1) runs from 18 to 27";
    EXPECT_FLOAT_EQ(second.z(), 13.5f) << "and from 9 to 18";
    layer->DestroyPhysics();
    EXPECT_EQ(layer->GetPhysicsObject(), nullptr);
    // The removal reaches the simulation at its next update; the engine then goes with it.
    physics.BeginUpdate(20);
    physics.EndUpdate(20);
    physics.Shutdown();
}

/*
 * Draws a small terrain through its render batches on a device that records what it is asked to
 * draw, then compares the recorded indices, counts and shader parameters with values worked out
 * from the ground itself. A test loads the ground, takes a batch of its blocks and draws one
 * numbered pass in a named style. Recorded draws pile up in mDevice.draws, so a test empties the
 * list before a draw it means to count. The batch's free flag ties drawing to the pool of the
 * render interface: a drawn batch becomes free, and a free one may be handed out again.
 */
#include "terrain/terrainrenderinterface.h"

#include "engine/math/frustum.h"
#include "fixtures/drawerkit.h"
#include "groundrenderkit.h"
#include "lib/ddswriter.h"
#include "lib/shaderwriter.h"
#include "lib/terrainrtwriter.h"
#include "render/graphicsengine.h"
#include "render/graphicslight.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/renderableentry.h"
#include "render/renderablepass.h"
#include "terrain/terrainblock.h"
#include "terrain/terrainrt.h"
#include "terrainrecords.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace GAME
{
namespace
{

using test::GroundDevice;

const char* const kTopType = "records/terrain/top.dbr";

class TerrainRenderTest : public test::GroundRenderEngine
{
protected:
    TerrainRenderTest()
        : GroundRenderEngine(
              {{kTopType, "Class,TerrainType,BladeTextureFileName,textures/blade.dds,BladeHeight,2.0,"}})
    {
        WriteData("textures/blade.dds", BuildDds(DdsPixels::kBgra8, 4, 4));
    }
    // This body runs before the base fixture is torn down, so the ground gives up its render data
    // while the engine is still there.
    ~TerrainRenderTest() override { mGround.Unload(); }

    // A 17 x 17 ground of 2 x 2 blocks: layer 0 of grass everywhere, layer 1 of the top type on
    // the cells of the first row; some samples hidden.
    void Load()
    {
        // 17 samples a side make 16 cells a side, so the loops below set one more row and column
        // than there are cells.
        TerrainRTWriter writer(17, 17);
        writer.AddLayer(test::kGrassType);
        writer.AddLayer(kTopType, 255);
        for (uint32_t z = 0; z < 17; ++z)
        {
            for (uint32_t x = 0; x < 17; ++x)
            {
                writer.SetCoverage(0, x, z, true);
                writer.SetCoverage(1, x, z, z == 0);
                // Hides the samples whose x + z divides by five. On the first row these are x = 0,
                // 5, 10 and 15, which leaves 12 of its 16 cells to draw.
                writer.SetVisible(x, z, (x + z) % 5 != 0);
            }
        }
        // The order matters: the form fills the ground, the render data is made from it, and the
        // render interface is then there for Batch() to use. The ASSERT macros need a function
        // that returns void.
        ASSERT_TRUE(test::LoadForm(mGround, writer.Bytes()));
        ASSERT_TRUE(mGround.LoadRenderData());
        ASSERT_NE(mGround.GetRenderInterface(), nullptr);
    }
    // A batch of every block.
    TerrainRenderBatch& Batch() { return BatchOf(mGround, *mGround.GetRenderInterface()); }
    // The indices of the cells of the blocks the test admits, block by block.
    std::vector<uint32_t> Cells(const TerrainRenderBatch& batch,
                                bool (*admit)(const TerrainRT&, unsigned, unsigned),
                                bool firstBlockOnly = false) const
    {
        // The base class's name is spelled out because this overload hides it; the lambda binds
        // the ground, so a test can pass a plain captureless function.
        return GroundRenderEngine::Cells(
            batch, 17, [&](unsigned x, unsigned z) { return admit(mGround, x, z); }, firstBlockOnly);
    }

    TerrainRT mGround{nullptr};
};

// Expected by hand: of the 256 cells, 52 have an x + z that divides by five, so 204 are visible,
// which makes 1224 indices and 408 primitives in the unbounded case.
TEST_F(TerrainRenderTest, TheSolidGroundWritesSixIndicesForEveryVisibleCell)
{
    Load();
    TerrainRenderBatch& batch = Batch();
    ASSERT_EQ(batch.GetBlocks().size(), 4u);
    const auto visible = [](const TerrainRT& ground, unsigned x, unsigned z)
    { return !ground.IsInvisible(int(x), int(z)); };
    // A radius of 0 sets no bound and draws all four blocks; a radius of 1 reaches the first block
    // alone.
    const struct
    {
        float radius;
        bool firstBlockOnly;
    } cases[] = {{0.0f, false}, {1.0f, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.radius);
        mDevice.draws.clear();
        Draw(batch, 0, "normal", c.radius);
        ASSERT_EQ(mDevice.draws.size(), 1u);
        const std::vector<uint32_t> expected = Cells(batch, visible, c.firstBlockOnly);
        // The vertex count stays that of the whole ground even when one block is drawn, because
        // the indices address the ground's samples and not a block's own.
        EXPECT_EQ(mDevice.draws[0].vertexCount, 17 * 17);
        EXPECT_EQ(mDevice.draws[0].primitiveCount, int(expected.size() / 3));
        EXPECT_EQ(mDevice.draws[0].indices, expected);
        EXPECT_TRUE(batch.IsFree());
    }
    // Without the terrain flag nothing is drawn, yet the batch is free again.
    mScene->SetRenderFlags(kRenderAll & ~kRenderTerrain);
    mDevice.draws.clear();
    // The draws above have left the batch free, so it is marked as in use by hand; otherwise the
    // last check would hold without Draw doing anything.
    batch.SetFree(false);
    Draw(batch, 0, "normal");
    EXPECT_TRUE(mDevice.draws.empty());
    EXPECT_TRUE(batch.IsFree());
}

// The size of the index buffer decides how many blocks share a draw. Splitting must neither lose
// nor reorder indices, and the batch has to come back free even when nothing could be drawn.
TEST_F(TerrainRenderTest, AViewWiderThanTheIndexBufferDrawsInPartsAndAFailedLockDrawsNothing)
{
    const struct
    {
        // A block counts for 486 indices of four bytes. 5832 bytes take three blocks, so four
        // blocks need two draws. 1940 bytes are one index short of a block, and nothing is drawn
        // although hidden cells would make the real index count smaller.
        unsigned int indexBytes;
        size_t draws;
    } cases[] = {
        // Three blocks' indices a draw: the four blocks in two parts.
        {486 * 4 * 3, 2},
        // Not even one block fits: every lock fails, silently.
        {486 * 4 - 4, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.indexBytes);
        // The new size has to be set before the canvas drops its dynamic buffers, so that the
        // index buffer made for the next draw has it.
        mDevice.indexBytes = c.indexBytes;
        mCanvas->DestroyDynamicBuffers();
        Load();
        TerrainRenderBatch& batch = Batch();
        mDevice.draws.clear();
        Draw(batch, 0, "normal");
        ASSERT_EQ(mDevice.draws.size(), c.draws);
        // Joins the parts in draw order; comparing them with the undivided list shows that the
        // split falls between blocks and repeats nothing.
        std::vector<uint32_t> all;
        for (const GroundDevice::Drawn& drawn : mDevice.draws)
        {
            all.insert(all.end(), drawn.indices.begin(), drawn.indices.end());
        }
        if (c.draws > 0)
        {
            EXPECT_EQ(all, Cells(batch, [](const TerrainRT& ground, unsigned x, unsigned z)
                                 { return !ground.IsInvisible(int(x), int(z)); }));
        }
        // This holds for the case without draws too: a failed lock must not keep the batch out of
        // the pool.
        EXPECT_TRUE(batch.IsFree());
        mGround.Unload();
    }
}

// Pass 1 draws the layers one by one. The style alone turns their order round, so both cases
// expect the same two draws in swapped places.
TEST_F(TerrainRenderTest, EachLayerDrawsOnceTopFirstAndLayerZeroFirstForReflections)
{
    Load();
    TerrainRenderBatch& batch = Batch();
    const auto layer0 = [](const TerrainRT& ground, unsigned x, unsigned z)
    { return ground.IsLayerDrawn(0, x, z); };
    // Asks IsLayerDrawn and not IsInvisible, since this pass goes by the cells a layer draws and
    // not by those the ground shows.
    const std::vector<uint32_t> bottom = Cells(batch, layer0);
    mem::vector<TerrainBlock*> topBlocks;
    // The default sphere sets no bound, so the list holds every block of the batch that carries
    // layer 1.
    mGround.GetRenderInterface()->GetBlocksInLayer(batch, 1, topBlocks, Sphere());
    ASSERT_EQ(topBlocks.size(), 2u) << "only the first row of blocks has the top layer";
    const struct
    {
        const char* style;
        bool topFirst;
    } cases[] = {{"normal", true}, {"reflectionStyle", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.style);
        mDevice.draws.clear();
        Draw(batch, 1, c.style);
        ASSERT_EQ(mDevice.draws.size(), 2u);
        const GroundDevice::Drawn& top = mDevice.draws[c.topFirst ? 0 : 1];
        const GroundDevice::Drawn& low = mDevice.draws[c.topFirst ? 1 : 0];
        EXPECT_EQ(low.indices, bottom);
        EXPECT_EQ(top.primitiveCount, 2 * 12) << "16 cells of the first row, 4 of them hidden";
        EXPECT_EQ(top.vertexCount, 17 * 17);
    }
}

// The expected offset is the remainder of the region's offset by ten, divided by ten, with its
// sign kept: -13 gives -3 and so -0.3, 27 gives 0.7, 40 gives 0. The y of the offset plays no
// part.
TEST_F(TerrainRenderTest, TextureOffsetsKeepTheRegionOffsetsSignAndMatricesAreInRowForm)
{
    Load();
    TerrainRenderBatch& batch = Batch();
    // Set ahead of the draws, so that they are recorded with the parameters of the layer shader.
    mDevice.watched = mGround.GetRenderInterface()->GetLayerShader();
    Mat4 worldToScreen;
    // Doubling x alone makes the order of the product visible: the origin's x of 10 must come out
    // as 20, while its z of -4 stays as it is.
    worldToScreen(0, 0) = 2.0f;
    mScene->SetWorldToScreenMatrix(worldToScreen);
    Coords regionToScene;
    regionToScene.origin = Vec3(10.0f, 0.0f, -4.0f);
    const struct
    {
        IntVec3 offset;
        float x;
        float z;
    } cases[] = {
        {IntVec3(-13, 0, 27), -0.3f, 0.7f}, {IntVec3(40, 5, -9), 0.0f, -0.9f}, {IntVec3(), 0.0f, 0.0f}};
    for (const auto& c : cases)
    {
        batch.SetRegionOffset(c.offset);
        mDevice.draws.clear();
        Draw(batch, 1, "normal", 0.0f, regionToScene);
        ASSERT_FALSE(mDevice.draws.empty());
        const std::vector<float>& offset = mDevice.draws[0].parameters["textureOffset"];
        ASSERT_EQ(offset.size(), 2u);
        EXPECT_NEAR(offset[0], c.x, 1e-6f);
        EXPECT_NEAR(offset[1], c.z, 1e-6f);
    }
    // The object's origin is the fourth row, carried through the world-to-screen matrix; the
    // normal matrix keeps only the turn.
    const std::vector<float>& toScreen = mDevice.draws[0].parameters["objectToScreenMatrix"];
    ASSERT_EQ(toScreen.size(), 16u);
    EXPECT_EQ(toScreen[0], 2.0f);
    // Elements 12 to 14 are the start of the fourth row. A matrix in column form would have the
    // origin at 3, 7 and 11 instead.
    EXPECT_EQ(toScreen[12], 20.0f);
    EXPECT_EQ(toScreen[14], -4.0f);
    const std::vector<float>& normal = mDevice.draws[0].parameters["normalMatrix"];
    ASSERT_EQ(normal.size(), 16u);
    // The same place holds 20 in the matrix above, so a zero here shows that the translation was
    // left out.
    EXPECT_EQ(normal[12], 0.0f);
    EXPECT_EQ(normal[15], 1.0f);
}

// Uses a ground of its own with a region, because the fixture's ground has none to take an offset
// from.
TEST_F(TerrainRenderTest, AddToSceneFillsOneBatchPerSceneAroundItsBlocksAndPreparesThem)
{
    Load();
    Region region(ABBox(Vec3(8.0f, 0.0f, 8.0f), Vec3(8.0f, 8.0f, 8.0f)));
    region.SetOffsetFromWorld(IntVec3(-13, 0, 27));
    TerrainRT ground(&region);
    TerrainRTWriter writer(17, 17);
    writer.AddLayer(kTopType);
    for (uint32_t z = 0; z < 17; ++z)
    {
        for (uint32_t x = 0; x < 17; ++x)
        {
            // Heights rise from 0 to 16 * 0.5 = 8, which is where the box's centre of 4 and half
            // height of 4 come from.
            writer.SetHeight(x, z, float(x) * 0.5f);
            writer.SetCoverage(0, x, z, true);
        }
    }
    ASSERT_TRUE(test::LoadForm(ground, writer.Bytes()));
    ASSERT_TRUE(ground.LoadRenderData());
    Frustum everything;
    // One plane a long way from the ground culls nothing, so all four blocks must reach the batch.
    everything.AddPlane(Plane(Vec3(0.0f, 1.0f, 0.0f), 100.0f));
    GraphicsScene other(mCanvas->GetSceneRenderer());
    for (GraphicsScene* scene : {mScene.get(), &other})
    {
        ground.AddToScene(*scene, everything);
    }
    const mem::vector<TerrainRenderBatch*>& batches = ground.GetRenderInterface()->GetBatches();
    ASSERT_EQ(batches.size(), 2u) << "one batch for each scene";
    for (const TerrainRenderBatch* batch : batches)
    {
        EXPECT_EQ(batch->GetBlocks().size(), 4u);
        EXPECT_EQ(batch->GetQuality(), 1);
        EXPECT_EQ(batch->GetRegionOffset().x, -13);
        EXPECT_EQ(batch->GetRegionOffset().z, 27);
        const ABBox box = batch->GetRenderPassBoundingBox();
        EXPECT_FLOAT_EQ(box.center.x, 8.0f);
        EXPECT_FLOAT_EQ(box.center.y, 4.0f);
        EXPECT_FLOAT_EQ(box.halfExtents.x, 8.0f);
        EXPECT_FLOAT_EQ(box.halfExtents.y, 4.0f);
        for (const TerrainBlock* block : batch->GetBlocks())
        {
            EXPECT_TRUE(block->HasGrass()) << "preparing grows the grass";
        }
    }
    bool found = false;
    for (const RenderableEntry& entry : mScene->GetRenderables())
    {
        // Batches stand in the order the scenes were added, so the first belongs to mScene.
        found = found || entry.renderable == batches[0];
    }
    EXPECT_TRUE(found);
    // A batch the renderer drew goes back to the pool.
    Draw(*batches[0], 3, "normal");
    // The batch just drawn is free and is taken for the same scene again, so the pool stays at
    // two; the other scene's batch was not drawn and is still in use.
    ground.AddToScene(*mScene, everything);
    EXPECT_EQ(ground.GetRenderInterface()->GetNumPooledBatches(), 2u);
    // The fixture's destructor unloads mGround alone, so this ground is unloaded here. The region
    // is declared before it and outlives it.
    ground.Unload();
}

TEST_F(TerrainRenderTest, PassCountsStylesAndSortOrdersFollowTheStyleAndLight)
{
    Load();
    TerrainRenderBatch& batch = Batch();
    const RenderGenerationId generation = kRenderGenerationDirectX11;
    EXPECT_EQ(batch.GetNumRenderPasses(Name::Create("outlineStyle"), generation), 0);
    EXPECT_EQ(batch.GetNumRenderPasses(Name::Create("stencilStyle"), generation), 0);
    EXPECT_EQ(batch.GetNumRenderPasses(Name::Create("normal"), generation), 6);
    // The first batch is in use, so the pool hands out another, and a batch without blocks has no
    // passes.
    TerrainRenderBatch* empty = mGround.GetRenderInterface()->GetFreeRenderBatch();
    EXPECT_EQ(empty->GetNumRenderPasses(Name::Create("normal"), generation), 0);

    GraphicsLight shadowed;
    shadowed.SetCastsShadows(true);
    GraphicsLight plain;
    plain.SetCastsShadows(false);
    const struct
    {
        // Rows are chosen by pass, quality, style and light. A null light is a case of its own:
        // emissiveStyle in pass 0 gives alphaStyle with the plain light but None without one.
        // Shadow styles keep the d or p of the light style asked for.
        int pass;
        int quality;
        const char* style;
        const GraphicsLight* light;
        const char* expected;
    } cases[] = {
        {0, 0, "ambientLightStyle", nullptr, "depthStyle"},
        {0, 0, "pLightSimpleStyle", &shadowed, "alphaStyle"},
        {0, 0, "dLightDiffuseAmbientStyle", &plain, "alphaStyle"},
        {0, 0, "dLightDiffuseAmbientStyle", &shadowed, "dShadowFilterStyle"},
        {0, 0, "pLightSimpleAmbientStyle", nullptr, "pShadowFilterStyle"},
        {0, 1, "pLightDiffuseAmbientStyle", &plain, "depthStyle"},
        {0, 2, "pLightSimpleStyle", &shadowed, "alphaStyle"},
        {0, 1, "emissiveStyle", &plain, "alphaStyle"},
        {0, 1, "dLightDiffuseStyle", &shadowed, "dShadowFilterStyle"},
        {0, 2, "pLightDiffuseStyle", nullptr, "pShadowFilterStyle"},
        {0, 1, "fogStyle", &shadowed, "fogStyle"},
        {0, 1, "fogStyle", &plain, "alphaStyle"},
        {0, 0, "deferred", nullptr, "depthStyle"},
        {0, 1, "emissiveStyle", nullptr, "None"},
        {1, 1, "depthMapStyle", nullptr, "None"},
        {1, 1, "emissiveStyle", nullptr, "emissiveStyle"},
        {2, 1, "dLightDiffuseAmbientStyle", nullptr, "dLightDiffuseAmbientBaseStyle"},
        {3, 1, "deferred", nullptr, "deferredBase"},
        {3, 1, "dLightDiffuseStyle", nullptr, "None"},
        {5, 0, "dLightDiffuseStyle", &plain, "dLightDiffuseStyle"},
    };
    for (const auto& c : cases)
    {
        // The quality is state of the batch and not an argument, so it is set anew for every row.
        batch.SetQuality(c.quality);
        EXPECT_EQ(batch.GetShaderStyle(c.pass, Name::Create(c.style), generation, c.light),
                  Name::Create(c.expected))
            << "pass " << c.pass << " quality " << c.quality << " " << c.style;
    }

    // The shaders' orders are 40 for "normal" and 60 for fog.
    const struct
    {
        // The numbers fit ten for each light index, with 0xFFFFFFFF read as minus one: 40 - 10 =
        // 30 and 40 + 3 * 10 = 70. Pass 0 comes one below pass 1. Fog and pass 4 keep the shader's
        // own order, and an unknown style gives 0.
        int pass;
        const char* style;
        unsigned light;
        int expected;
    } orders[] = {
        {0, "normal", 0xFFFFFFFFu, 40 - 10 - 1},
        {1, "normal", 0xFFFFFFFFu, 40 - 10},
        {0, "normal", 3, 40 + 30 - 1},
        {1, "normal", 3, 70},
        {0, "fogStyle", 3, 60},
        {4, "normal", 3, 40},
        {3, "unknownStyle", 3, 0},
    };
    for (const auto& o : orders)
    {
        EXPECT_EQ(batch.GetRenderPassSortOrder(o.pass, Name::Create(o.style), o.light, generation),
                  o.expected)
            << "pass " << o.pass << " " << o.style << " light " << o.light;
    }
}

TEST_F(TerrainRenderTest, MapRenderingDrawsNoGrassButFreesTheBatchAndThePoolReusesIt)
{
    Load();
    TerrainRenderInterfaceRT& renderInterface = *mGround.GetRenderInterface();
    TerrainRenderBatch& batch = Batch();
    EXPECT_FALSE(batch.IsFree());
    // This call also takes a second batch out of the pool, which stays in use and so cannot be the
    // one handed out at the end.
    EXPECT_NE(renderInterface.GetFreeRenderBatch(), &batch) << "a batch in use is not handed out";
    mEngine->SetMapRendering(true);
    for (int pass = 2; pass < 6; ++pass)
    {
        // Each draw leaves the batch free, so the flag is cleared before every pass to show that
        // this very pass sets it.
        batch.SetFree(false);
        Draw(batch, pass, "normal");
        EXPECT_TRUE(batch.IsFree());
    }
    mEngine->SetMapRendering(false);
    EXPECT_TRUE(mDevice.draws.empty());
    const size_t pooled = renderInterface.GetNumPooledBatches();
    TerrainRenderBatch* again = renderInterface.GetFreeRenderBatch();
    EXPECT_EQ(again, &batch);
    // A reused batch must come without its old blocks, or the next scene would draw them as well;
    // it also counts as in use from the moment it is handed out.
    EXPECT_TRUE(again->GetBlocks().empty());
    EXPECT_FALSE(again->IsFree());
    EXPECT_EQ(renderInterface.GetNumPooledBatches(), pooled);
}

// Pass 5 draws the grass block by block, in the order in which GetBlocksInLayer lists the blocks.
TEST_F(TerrainRenderTest, GrassDrawsEveryBlocksBladesAfterTheBlocksArePrepared)
{
    Load();
    TerrainRenderBatch& batch = Batch();
    // Preparing the blocks grows their grass: the top layer's blades on the first row.
    mem::vector<TerrainBlock*> blocks;
    mGround.GetRenderInterface()->GetBlocksInLayer(batch, 1, blocks, Sphere());
    mDevice.draws.clear();
    mDevice.mIndicesTaken = true;
    Draw(batch, 5, "normal");
    ASSERT_EQ(mDevice.draws.size(), blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const GrassObject::GrassBlock* grass = blocks[i]->FindGrassGeometry(1);
        ASSERT_NE(grass, nullptr);
        // With no blades the two counts below would agree at zero and prove nothing.
        EXPECT_GT(grass->count, 0u);
        // A blade is a quad: four vertices and two triangles.
        EXPECT_EQ(mDevice.draws[i].vertexCount, int(grass->count * 4));
        EXPECT_EQ(mDevice.draws[i].primitiveCount, int(grass->count * 2));
        EXPECT_EQ(mDevice.draws[i].startIndex, 0);
    }
    // Terrain stays on here, so it is the missing grass flag that stops the draw.
    mScene->SetRenderFlags(kRenderTerrain);
    mDevice.draws.clear();
    Draw(batch, 5, "normal");
    EXPECT_TRUE(mDevice.draws.empty()) << "grass needs the grass flag";
}

} // namespace
} // namespace GAME

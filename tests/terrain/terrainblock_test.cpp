// Terrain blocks over a run-time ground: the ray test reports the surface of the layer weighing
// most at the hit cell; preloads reach the layers' types; unloading keeps the load state.
#include "terrain/terrainblock.h"

#include "engine/math/frustum.h"
#include "engine/math/mathconstants.h"
#include "engine/math/ray.h"
#include "fixtures/scenekit.h"
#include "lib/terrainrtwriter.h"
#include "terrain/terrainrt.h"
#include "terrainrecords.h"

#include <gtest/gtest.h>

#include <limits>

using namespace GAME;
using GAME::test::LoadForm;

namespace
{

using TerrainBlockTest = test::TerrainRecords;

// Drops a ray straight down from height 10 at (x, z) and returns the surface it reports. The
// distance check holds only over flat ground at height 0, so a terrain with relief would fail here
// before its surface is compared.
PhysicsSurface SurfaceUnder(const TerrainRT& terrain, float x, float z)
{
    Intersection hit;
    terrain.GetIntersection(Ray(Vec3(x, 10.0f, z), Vec3(0, -1, 0)), hit, kNoPhysicsSurface, kInfinity);
    EXPECT_FLOAT_EQ(hit.distance, 10.0f);
    EXPECT_FLOAT_EQ(hit.point.x, x);
    return hit.surface;
}

TEST_F(TerrainBlockTest, RayTestsReportTheWeightedTopLayersSurface)
{
    // Grass (1) below stone (5) below sand (3), all listed on the block.
    TerrainRTWriter writer(9, 9);
    writer.AddLayer(test::kGrassType);
    writer.AddLayer(test::kStoneType);
    writer.AddLayer(test::kSandType);
    // Layer 3 gets no coverage on block (0, 0) until later, so the block lists {0, 1, 2} and this
    // layer stays out of the first six cases.
    writer.AddLayer(test::kNotAType, 255);
    for (uint32_t layer = 0; layer < 3; ++layer)
    {
        writer.SetCoverage(layer, 0, 0, true);
    }
    // The walk goes from the top layer down, each layer taking its opacity's share of what those
    // above left. For stone 255 under sand 100, sand weighs 100 and stone 155, so stone wins; for
    // stone 255 under sand 128, stone can get at most 127, so sand wins without looking further.
    const struct
    {
        const char* what;
        uint8_t stone, sand;
        int surface;
    } cases[] = {
        {"both opaque: the upper wins, the lower is never weighed", 255, 255, 3},
        {"only the lower shows", 128, 0, 5},
        {"neither shows: the bottom layer is full", 0, 0, 1},
        {"the lower takes what the upper leaves", 255, 100, 5},
        {"the upper outweighs all that is left", 50, 200, 3},
        {"over half on top ends the walk", 255, 128, 3},
    };
    // Every case paints its own column of row 2, so one loaded terrain serves them all.
    for (uint32_t x = 0; x < std::size(cases); ++x)
    {
        writer.SetOpacity(1, x, 2, cases[x].stone);
        writer.SetOpacity(2, x, 2, cases[x].sand);
    }
    TerrainRT terrain(nullptr);
    ASSERT_TRUE(LoadForm(terrain, writer.Bytes()));
    ASSERT_EQ(terrain.GetBlock(0, 0)->GetLayers(), (mem::vector<unsigned>{0, 1, 2}));
    for (uint32_t x = 0; x < std::size(cases); ++x)
    {
        // The half puts the ray in the middle of cell x, clear of the border with the next cell.
        EXPECT_EQ(SurfaceUnder(terrain, float(x) + 0.5f, 2.5f), PhysicsSurface(cases[x].surface))
            << cases[x].what;
    }

    // The layer that weighs most has no terrain type: no surface. No layers listed: no surface.
    writer.SetCoverage(3, 0, 0, true);
    // Layer 3 lies above the opaque sand of column 0, so at 255 it takes the whole weight there.
    writer.SetOpacity(3, 0, 2, 255);
    ASSERT_TRUE(LoadForm(terrain, writer.Bytes()));
    EXPECT_EQ(SurfaceUnder(terrain, 0.5f, 2.5f), kNoPhysicsSurface);
    ASSERT_TRUE(LoadForm(terrain, TerrainRTWriter(9, 9).Bytes()));
    EXPECT_TRUE(terrain.GetBlock(0, 0)->GetLayers().empty());
    EXPECT_EQ(SurfaceUnder(terrain, 0.5f, 2.5f), kNoPhysicsSurface);
}

TEST_F(TerrainBlockTest, UnloadingKeepsTheLoadStateAndRenderingJoinsTheLoadedSet)
{
    // 17 samples make 16 cells along x, two blocks of eight; block (1, 0) is the one left unloaded
    // for comparison.
    TerrainRTWriter writer(17, 9);
    writer.AddLayer(test::kGrassType);
    writer.SetCoverage(0, 3, 3, true);
    TerrainRT terrain(nullptr);
    ASSERT_TRUE(LoadForm(terrain, writer.Bytes()));
    TerrainBlock* block = terrain.GetBlock(0, 0);
    EXPECT_EQ(block->GetLoadState(), 0);
    block->PreLoad(true);
    EXPECT_EQ(block->GetLoadState(), 2);
    block->Unload();
    EXPECT_EQ(block->GetLoadState(), 2) << "a later partial preload skips it";
    // The partial preload raises block (1, 0) from 0 to 1 but must not lower block (0, 0) from 2.
    terrain.PreLoad(false);
    EXPECT_EQ(block->GetLoadState(), 2);
    EXPECT_EQ(terrain.GetBlock(1, 0)->GetLoadState(), 1);

    // Preloading has not put the block in this set; preparing it to render does, and a second call
    // adds no second entry.
    EXPECT_TRUE(terrain.GetLoadedObjects().empty());
    block->PrepareForRender();
    block->PrepareForRender();
    EXPECT_EQ(terrain.GetLoadedObjects().size(), 1u);
    EXPECT_EQ(terrain.GetLoadedObjects().count(block), 1u);
}

TEST_F(TerrainBlockTest, FrustumPreloadsLoadTheFirstFrustumsBlocksFully)
{
    // Four blocks in a row: the first frustum sees block 0, the second blocks 0 and 1.
    TerrainRT terrain(nullptr);
    ASSERT_TRUE(LoadForm(terrain, TerrainRTWriter(33, 9).Bytes()));
    ASSERT_EQ(terrain.NumXBlocks(), 4u);
    // Blocks are 8 wide here, so x from 1 to 7 stays in block 0 while 2 to 14 crosses into block
    // 1.
    const Frustum frustums[2] = {test::BoxFrustum(Vec3(1, -1, 1), Vec3(7, 1, 7)),
                                 test::BoxFrustum(Vec3(2, -1, 2), Vec3(14, 1, 7))};
    terrain.PreLoadFrustums(frustums, 2);
    // Block 0 is in both frustums: the second one's partial preload leaves it at 2.
    EXPECT_EQ(terrain.GetBlock(0, 0)->GetLoadState(), 2);
    EXPECT_EQ(terrain.GetBlock(1, 0)->GetLoadState(), 1);
    EXPECT_EQ(terrain.GetBlock(2, 0)->GetLoadState(), 0);
    // Seen first now, block 1 loads fully; block 0, loaded fully already, stays.
    const Frustum second[1] = {test::BoxFrustum(Vec3(10, -1, 2), Vec3(14, 1, 7))};
    terrain.PreLoadFrustums(second, 1);
    EXPECT_EQ(terrain.GetBlock(1, 0)->GetLoadState(), 2);
    EXPECT_EQ(terrain.GetBlock(0, 0)->GetLoadState(), 2);
}

} // namespace

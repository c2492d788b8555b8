// The terrain's blocks, object space, bounds and ray test, through a flat editor terrain.
#include "terrain/terrain.h"
#include "terrain/terrainrt.h"

#include "engine/math/ray.h"

#include <gtest/gtest.h>

#include <limits>

using namespace GAME;

namespace
{

constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(TerrainBase, BlocksCoverTheGridInStripsOfNineCells)
{
    struct Case
    {
        unsigned cellsX, cellsZ;
        unsigned blocksX, blocksZ;
        unsigned lastSamplesX, lastSamplesZ;
        float rootCenter; // g * 9 / 2 for the smallest power of two g covering the blocks
    };
    const Case cases[] = {
        {256, 256, 29, 29, 5, 5, 144.0f}, // g = 32
        {16, 32, 2, 4, 8, 6, 18.0f},      // g = 4
        {9, 9, 1, 1, 10, 10, 4.5f},       // one full block, g = 1
        {10, 1, 2, 1, 2, 2, 9.0f},        // a last block of one cell
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.cellsX << " x " << c.cellsZ << " cells");
        Terrain terrain(nullptr);
        terrain.New(c.cellsX, c.cellsZ);
        EXPECT_EQ(terrain.GetNumXSamples(), c.cellsX + 1);
        EXPECT_EQ(terrain.GetNumYSamples(), c.cellsZ + 1);
        ASSERT_EQ(terrain.NumXBlocks(), c.blocksX);
        ASSERT_EQ(terrain.NumYBlocks(), c.blocksZ);
        EXPECT_EQ(terrain.GetBlock(0, 0)->GetSamplesX(), c.blocksX > 1 ? 10u : c.lastSamplesX);
        const TerrainBlock* last = terrain.GetBlock(c.blocksX - 1, c.blocksZ - 1);
        EXPECT_EQ(last->GetSamplesX(), c.lastSamplesX);
        EXPECT_EQ(last->GetSamplesZ(), c.lastSamplesZ);
        // The last block's box spans its own samples only.
        EXPECT_FLOAT_EQ(last->GetBoundingBox().halfExtents.x, (float(c.lastSamplesX) - 1.0f) * 0.5f);
        EXPECT_FLOAT_EQ(last->GetBoundingBox().center.x,
                        float(9 * (c.blocksX - 1)) + (float(c.lastSamplesX) - 1.0f) * 0.5f);
        EXPECT_EQ(terrain.GetBlock(c.blocksX, 0), nullptr);
        const TerrainBase::ObjectSpace* space = terrain.GetObjectSpace();
        ASSERT_NE(space, nullptr);
        EXPECT_EQ(space->GetItemCount(), int(c.blocksX * c.blocksZ));
        EXPECT_FLOAT_EQ(space->GetRoot()->box.center.x, c.rootCenter);
        EXPECT_FLOAT_EQ(space->GetRoot()->box.halfExtents.z, c.rootCenter * 1.09f);
        // Every block is reachable once through the space.
        mem::vector<TerrainObject*> all;
        space->GetAllReserved(all);
        EXPECT_EQ(all.size(), size_t(c.blocksX * c.blocksZ));
    }
}

TEST(TerrainBase, BoundsSpanTheCellsAndFallBackWithoutBlocks)
{
    Terrain terrain(nullptr);
    terrain.New(16, 32);
    const ABBox box = terrain.GetBoundingBox();
    EXPECT_EQ(box.center, Vec3(8.0f, 0.0f, 16.0f)) << "flat at height 0";
    EXPECT_EQ(box.halfExtents, Vec3(8.0f, 0.0f, 16.0f));
    EXPECT_FLOAT_EQ(terrain.GetHeightInterpolated(3.5f, 40.0f), 0.0f) << "clamped onto the grid";
    EXPECT_EQ(terrain.GetNormalInterpolated(3.5f, 7.25f), Vec3(0.0f, 1.0f, 0.0f));

    terrain.Unload();
    EXPECT_EQ(terrain.GetObjectSpace(), nullptr);
    EXPECT_EQ(terrain.NumXBlocks(), 0u);
    const ABBox empty = terrain.GetBoundingBox();
    EXPECT_FLOAT_EQ(empty.center.y, 12.0f);
    EXPECT_FLOAT_EQ(empty.halfExtents.y, 12.0f);
    Intersection hit;
    hit.distance = 3.0f;
    terrain.GetIntersection(Ray(Vec3(2, 5, 2), Vec3(0, -1, 0)), hit, kNoPhysicsSurface, kInf);
    EXPECT_EQ(hit.distance, kInf) << "no blocks, no hit";
    EXPECT_EQ(hit.surface, kNoPhysicsSurface);
}

TEST(TerrainBase, RaysHitTheSurfaceFromAboveOnly)
{
    Terrain terrain(nullptr);
    terrain.New(20, 20);
    struct Case
    {
        const char* what;
        Vec3 origin, direction;
        float limit;
        float distance; // +infinity for a miss
    };
    const Case cases[] = {
        {"straight down onto a cell", {3.5f, 10.0f, 4.25f}, {0, -1, 0}, kInf, 10.0f},
        {"down onto a block edge sample", {9.0f, 4.0f, 9.0f}, {0, -1, 0}, kInf, 4.0f},
        {"slanted into the last block", {18.0f, 2.0f, 19.0f}, {1, -1, 0}, kInf, 2.0f},
        {"from below", {3.5f, -5.0f, 4.25f}, {0, 1, 0}, kInf, kInf},
        {"along the surface", {3.5f, 0.0f, 4.25f}, {1, 0, 0}, kInf, kInf},
        {"upward from above", {3.5f, 2.0f, 4.25f}, {0, 1, 0}, kInf, kInf},
        {"outside the grid", {25.0f, 10.0f, 4.0f}, {0, -1, 0}, kInf, kInf},
        {"beyond the limit", {3.5f, 10.0f, 4.25f}, {0, -1, 0}, 5.0f, kInf},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Ray ray(c.origin, c.direction);
        Intersection hit;
        terrain.GetIntersection(ray, hit, kNoPhysicsSurface, c.limit);
        EXPECT_FLOAT_EQ(hit.distance, c.distance);
        if (c.distance != kInf)
        {
            const Vec3 expected = c.origin + c.direction * c.distance;
            EXPECT_NEAR(hit.point.x, expected.x, 1e-5f);
            EXPECT_NEAR(hit.point.y, 0.0f, 1e-5f);
            EXPECT_NEAR(hit.point.z, expected.z, 1e-5f);
        }
    }
}

TEST(TerrainBase, TheKindsReportTheirTypeAndTheRunTimeFormRefusesToLoad)
{
    Terrain editable(nullptr);
    TerrainRT runTime(nullptr);
    EXPECT_EQ(editable.GetTerainType(), TerrainBase::kTerrainEditable);
    EXPECT_EQ(runTime.GetTerainType(), TerrainBase::kTerrainRunTime);
    EXPECT_TRUE(editable.LoadRenderData());
    // Nothing loaded: no objects, no hit, no render data.
    EXPECT_FALSE(runTime.LoadRenderData());
    Intersection hit;
    runTime.GetIntersection(Ray(Vec3(1, 1, 1), Vec3(0, -1, 0)), hit, kNoPhysicsSurface, kInf);
    EXPECT_EQ(hit.distance, kInf);
    EXPECT_FLOAT_EQ(runTime.GetHeightInterpolated(1.0f, 1.0f), 0.0f);
}

} // namespace

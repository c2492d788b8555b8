// The crowd's navigation service on a mesh built by the tile builder and the tile cache: corridor
// and corner limits, the raycast's end rule, the closest-point radius, and queries on a second
// thread while the main thread changes tiles under the handler's lock.
#include "nav/navagenthandler.h"

#include "engine/math/abbox.h"
#include "engine/math/obbox.h"
#include "lib/navground.h"
#include "nav/navtilebuilder.h"
#include "nav/navtilecache.h"

#include <recastnavigation/DetourNavMesh.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace GAME;

namespace
{

const Vec3 kHalfExtents(0.05f, 3.0f, 0.05f);

// Tile 0 holds an open square (2..14 in x and z); tile 1 a serpentine corridor of four 4-unit
// strips joined at alternate ends, so a walk from its first strip to its last turns six times.
void AddGround(NavGround& ground)
{
    ground.AddQuad(2.0f, 2.0f, 14.0f, 14.0f, 0.0f);
    for (int strip = 0; strip < 4; ++strip)
    {
        const float z = 2.0f + float(strip) * 8.0f;
        ground.AddQuad(34.0f, z, 62.0f, z + 4.0f, 0.0f);
        if (strip < 3)
        {
            const float x = strip % 2 == 0 ? 58.0f : 34.0f;
            ground.AddQuad(x, z + 4.0f, x + 4.0f, z + 8.0f, 0.0f);
        }
    }
}

struct Handler : ::testing::Test
{
    NavLinearAllocator allocator;
    NavPassThroughCompressor compressor;
    NavTileCache cache;
    std::unique_ptr<dtNavMesh, NavMeshFree> mesh = MakeTileNavMesh();

    void SetUp() override
    {
        NavGround ground;
        AddGround(ground);
        NavTileBuilder builder;
        ASSERT_EQ(cache.Init(NavTileCacheParams(), &allocator, &compressor), DT_SUCCESS);
        std::vector<NavTileChange> changes;
        for (int tx = 0; tx < 2; ++tx)
        {
            const Vec3 lo(float(tx) * 32.0f - 1.75f, -10.0f, -1.75f);
            const Vec3 hi(float(tx + 1) * 32.0f + 1.75f, 10.0f, 33.75f);
            uint8_t* data = nullptr;
            unsigned size = 0;
            ASSERT_EQ(builder.BuildTileLayers(tx, 0, ABBox((lo + hi) * 0.5f, (hi - lo) * 0.5f),
                                              {ground.GetMesh()}, {}, {}, data, size),
                      NavTileBuilder::kSuccess);
            for (auto& layer : SplitNavLayers(data, size))
            {
                // The cache keeps its own copy of each layer.
                uint32_t ref = 0;
                ASSERT_EQ(cache.AddTile(layer.data(), int(layer.size()), &ref), DT_SUCCESS);
                layers.push_back(std::move(layer));
            }
            delete[] data;
            ASSERT_EQ(cache.BuildNavMeshTilesAt(tx, 0, changes), DT_SUCCESS);
        }
        NavTileCache::ApplyTileChanges(*mesh, changes);
        handler = std::make_unique<AgentHandler>(mesh.get(), &kHalfExtents);
    }

    std::vector<std::vector<uint8_t>> layers;
    std::unique_ptr<AgentHandler> handler;
};

TEST_F(Handler, RaycastAcceptsAWallOnlyInTheLastHundredth)
{
    const Vec3 start(4.0f, 0.0f, 8.0f);
    // The square's eroded edge along +x: the nearest mesh point seen from beyond it.
    Vec3 onEdge;
    ASSERT_TRUE(handler->FindClosestPoint(Vec3(20.0f, 0.0f, 8.0f), 10.0f, &onEdge));
    const float edge = onEdge.x;
    ASSERT_GT(edge, 10.0f);
    const float length = edge - start.x;
    const struct
    {
        Vec3 end;
        bool open;
    } cases[] = {
        {Vec3(8.0f, 0.0f, 12.0f), true},                     // inside the open square
        {Vec3(start.x + length * 2.0f, 0.0f, 8.0f), false},  // the end is off the mesh
        {Vec3(start.x + length / 0.995f, 0.0f, 8.0f), true}, // wall 0.5 % before the end
        {Vec3(start.x + length / 0.95f, 0.0f, 8.0f), false}, // wall 5 % before the end
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(handler->FindRaycast(start, c.end), c.open) << c.end.x << ", " << c.end.z;
    }
    // A wall halfway: from the square toward the serpentine, whose strip the end lies on.
    EXPECT_FALSE(handler->FindRaycast(start, Vec3(36.0f, 0.0f, 4.0f)));
}

TEST_F(Handler, CorridorAndCornerLimits)
{
    std::vector<uint32_t> path;
    ASSERT_TRUE(handler->FindPolyPath(Vec3(36.0f, 0.0f, 4.0f), Vec3(36.0f, 0.0f, 28.0f), path));
    ASSERT_FALSE(path.empty());
    EXPECT_LE(path.size(), 32u);
    std::vector<Vec3> corners;
    ASSERT_TRUE(handler->FindStraightPath(Vec3(36.0f, 0.0f, 4.0f), Vec3(36.0f, 0.0f, 28.0f), path, corners));
    EXPECT_EQ(corners.size(), 4u) << "six turns show only the next four corners";

    const struct
    {
        Vec3 end;
        bool found;
    } ends[] = {
        {Vec3(8.0f, 0.0f, 8.0f), true},
        {Vec3(20.0f, 0.0f, 8.0f), false}, // no polygon within the half-extents
        {Vec3(8.0f, 10.0f, 8.0f), false}, // above the lookup box
    };
    for (const auto& e : ends)
    {
        EXPECT_EQ(handler->FindPolyPath(Vec3(4.0f, 0.0f, 4.0f), e.end, path), e.found) << e.end.x;
    }
    // No corridor: no corners.
    corners.assign(3, Vec3(1.0f, 1.0f, 1.0f));
    EXPECT_FALSE(handler->FindStraightPath(Vec3(4.0f, 0.0f, 4.0f), Vec3(8.0f, 0.0f, 8.0f), {}, corners));
    EXPECT_TRUE(corners.empty());
}

TEST_F(Handler, ClosestPointSearchesWithinTheRadiusOnly)
{
    Vec3 onEdge;
    ASSERT_TRUE(handler->FindClosestPoint(Vec3(8.0f, 0.0f, 20.0f), 10.0f, &onEdge));
    const float edge = onEdge.z;
    EXPECT_NEAR(onEdge.x, 8.0f, 0.01f);
    EXPECT_LT(edge, 14.0f);

    const struct
    {
        float away;
        float radius;
        bool found;
    } cases[] = {{8.0f, 10.0f, true}, {11.0f, 10.0f, false}, {11.0f, 12.0f, true}, {0.5f, 0.4f, false}};
    for (const auto& c : cases)
    {
        const Vec3 unchanged(-1.0f, -1.0f, -1.0f);
        Vec3 out = unchanged;
        EXPECT_EQ(handler->FindClosestPoint(Vec3(8.0f, 0.0f, edge + c.away), c.radius, &out), c.found)
            << c.away;
        if (c.found)
        {
            EXPECT_NEAR(out.z, edge, 0.01f);
        }
        else
        {
            EXPECT_EQ(out.x, unchanged.x) << "a failed query leaves its output alone";
        }
    }
}

TEST_F(Handler, QueriesRunBesideTileChangesUnderTheLock)
{
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::atomic<int> runs{0};
    std::thread worker(
        [&]
        {
            std::vector<uint32_t> path;
            std::vector<Vec3> corners;
            while (!stop.load())
            {
                const bool ok =
                    handler->FindPolyPath(Vec3(4.0f, 0.0f, 4.0f), Vec3(12.0f, 0.0f, 12.0f), path) &&
                    handler->FindStraightPath(Vec3(4.0f, 0.0f, 4.0f), Vec3(12.0f, 0.0f, 12.0f), path,
                                              corners) &&
                    handler->FindRaycast(Vec3(4.0f, 0.0f, 4.0f), Vec3(12.0f, 0.0f, 12.0f));
                failures += ok ? 0 : 1;
                // The serpentine comes and goes; its queries must only never see half a tile.
                handler->FindPolyPath(Vec3(36.0f, 0.0f, 4.0f), Vec3(60.0f, 0.0f, 4.0f), path);
                ++runs;
            }
        });
    // A cylinder in the serpentine's first strip rebuilds tile 1 again and again.
    for (int round = 0; round < 40 || runs.load() < 10; ++round)
    {
        uint32_t obstacle = 0;
        ASSERT_EQ(cache.AddObstacle(Vec3(48.0f, 0.0f, 4.0f), 1.0f, 3.0f, &obstacle), DT_SUCCESS);
        for (int pass = 0; pass < 2; ++pass)
        {
            std::vector<NavTileChange> changes;
            ASSERT_TRUE(cache.Update(0.0f, changes));
            CriticalSectionLock lock(handler->BeginNavMeshUpdate());
            NavTileCache::ApplyTileChanges(*mesh, changes);
            if (pass == 0)
            {
                ASSERT_EQ(cache.RemoveObstacle(obstacle), DT_SUCCESS);
            }
        }
    }
    stop = true;
    worker.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace

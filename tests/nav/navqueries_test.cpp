// Navigation queries on a mesh built by the tile builder and the tile cache. The crowd's service:
// corridor and corner limits, the raycast's end rule, the closest-point radius, and queries on a
// second thread while the main thread changes tiles under the handler's lock. The manager's
// point and path queries: straight moves, the slope walk, paths, blocked and requested points.
#include "nav/navagenthandler.h"
#include "nav/navmanager.h"
#include "world/region.h"

#include "engine/math/abbox.h"
#include "engine/math/intvec3.h"
#include "engine/math/obbox.h"
#include "fixtures/endswithin.h"
#include "fixtures/navgroundkit.h"
#include "lib/navground.h"
#include "nav/navtilebuilder.h"
#include "nav/navtilecache.h"

#include <recastnavigation/DetourNavMesh.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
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

// The ground's two tiles, built into the cache and handed to `mesh`.
void BuildGround(test::NavGroundTiles& tiles, dtNavMesh& mesh)
{
    NavGround soup;
    AddGround(soup);
    tiles.Build(soup, 2, mesh);
}

struct Handler : ::testing::Test, test::NavGroundTiles
{
    std::unique_ptr<dtNavMesh, NavMeshFree> mesh = MakeTileNavMesh();
    std::unique_ptr<AgentHandler> handler;

    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(BuildGround(*this, *mesh));
        handler = std::make_unique<AgentHandler>(mesh.get(), &kHalfExtents);
    }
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

// The manager's queries over the same ground, in a region at the world's origin.
struct Queries : ::testing::Test, test::NavGroundTiles
{
    NavManager nav;
    Region region{nullptr,          0,
                  "ground",         ABBox(Vec3(32.0f, 0.0f, 16.0f), Vec3(40.0f, 20.0f, 40.0f)),
                  IntVec3(0, 0, 0), RegionId()};

    void SetUp() override { ASSERT_NO_FATAL_FAILURE(BuildGround(*this, *nav.GetPathFinder()->GetNavMesh())); }

    WorldVec3 At(float x, float z, float y = 0.0f) { return WorldVec3(&region, Vec3(x, y, z)); }

    // The square's eroded edge along +z at x = 8.
    float EdgeZ()
    {
        WorldVec3 out;
        EXPECT_EQ(nav.FindClosestPointOnPathMesh(At(8.0f, 20.0f), out, 10.0f), kNavFound);
        return out.GetRegionPosition().z;
    }
};

float HorizontalDistance(const WorldVec3& a, const WorldVec3& b)
{
    const Vec3 d = a.GetWorldPosition() - b.GetWorldPosition();
    return std::hypot(d.x, d.z);
}

TEST_F(Queries, StraightMovesStopAtWallsAndReturnAnOpenTargetExactly)
{
    const float edge = EdgeZ();
    const WorldVec3 untouched = At(-1.0f, -1.0f, -1.0f);
    const struct
    {
        WorldVec3 from, to;
        NavResult result;
        float endZ; // negative: out is `to` itself
    } cases[] = {
        {At(8.0f, 4.0f), At(9.3f, 12.7f, 0.2f), kNavFound, -1.0f},
        {At(8.0f, 4.0f), At(8.0f, 20.0f), kNavFound, edge},
        {At(8.0f, 20.0f), At(8.0f, 4.0f), kNavNotFound, 0.0f}, // off the mesh: the ray has no polygon
        // Far ends: a distance a float holds stops at the wall; past about 1.8e19 it is refused,
        // as is an end that is not a number.
        {At(8.0f, 4.0f), At(8.0f, 1e18f), kNavFound, edge},
        {At(8.0f, 4.0f), At(8.0f, 3e19f), kNavNotFound, 0.0f},
        {At(8.0f, 4.0f), At(-2e19f, 2e19f), kNavNotFound, 0.0f},
        {At(8.0f, 4.0f), At(8.0f, std::numeric_limits<float>::quiet_NaN()), kNavNotFound, 0.0f},
    };
    for (const auto& c : cases)
    {
        WorldVec3 out = untouched;
        EXPECT_EQ(nav.FindStraightMovePoint(c.from, c.to, out), c.result);
        if (c.result != kNavFound)
        {
            EXPECT_EQ(out.GetRegionPosition().z, untouched.GetRegionPosition().z)
                << "a failure leaves out alone";
        }
        else if (c.endZ < 0.0f)
        {
            EXPECT_EQ(out.GetRegionPosition().x, c.to.GetRegionPosition().x);
            EXPECT_EQ(out.GetRegionPosition().y, c.to.GetRegionPosition().y);
            EXPECT_EQ(out.GetRegionPosition().z, c.to.GetRegionPosition().z);
        }
        else
        {
            EXPECT_NEAR(out.GetRegionPosition().z, c.endZ, 0.05f);
            EXPECT_EQ(out.GetRegion(), &region);
        }
    }
}

TEST_F(Queries, SlopeWalkTakesWholeStepsAndStopsAtTheMeshEdge)
{
    const struct
    {
        float toX;
        bool checkNavMesh;
        float endX;
    } cases[] = {
        {6.5f, false, 7.0f},   // 2.5 away: three 1 m steps, one past the target
        {6.0f, false, 7.0f},   // 2 away: a third step still, as the walk stops once steps exceed it
        {20.0f, true, 13.0f},  // the step to 14 leaves the mesh: the walk ends before it
        {20.0f, false, 21.0f}, // without the mesh check it walks on
    };
    for (const auto& c : cases)
    {
        WorldVec3 out;
        nav.FindStraightMovePointOnSlopes(At(4.0f, 8.0f), At(c.toX, 8.0f), out, c.checkNavMesh);
        EXPECT_NEAR(out.GetRegionPosition().x, c.endX, 1e-4f) << c.toX << (c.checkNavMesh ? " checked" : "");
        EXPECT_NEAR(out.GetRegionPosition().z, 8.0f, 1e-4f);
    }

    // An end without a region, or not a number, is no distance away: the walk stays at its start.
    const struct
    {
        const char* what;
        WorldVec3 from;
        WorldVec3 to;
    } nowhere[] = {
        {"an end without a region", At(4.0f, 8.0f), WorldVec3()},
        {"a start without a region", WorldVec3(), At(6.0f, 8.0f)},
        {"neither in a region", WorldVec3(), WorldVec3()},
        {"an end that is not a number", At(4.0f, 8.0f), At(std::nanf(""), 8.0f)},
    };
    for (const auto& c : nowhere)
    {
        for (const bool checkNavMesh : {false, true})
        {
            WorldVec3 out = At(-1.0f, -1.0f);
            nav.FindStraightMovePointOnSlopes(c.from, c.to, out, checkNavMesh);
            EXPECT_EQ(out.GetRegion(), c.from.GetRegion()) << c.what;
            EXPECT_EQ(out.GetRegionPosition(), c.from.GetRegionPosition()) << c.what;
        }
    }
}

TEST_F(Queries, SlopeWalkStopsAfterItsLargestNumberOfSteps)
{
    // From -2^24 toward 2^24: every whole coordinate between is a float, so each 1 m step moves
    // the walk on, and the answer tells how many it took. 2^24 steps, where a float coordinate
    // from the origin stops moving by whole steps, end it halfway.
    const float start = -16777216.0f;
    WorldVec3 out;
    nav.FindStraightMovePointOnSlopes(At(start, 8.0f), At(-start, 8.0f), out, false);
    EXPECT_EQ(out.GetRegionPosition().x, 0.0f);
    EXPECT_EQ(out.GetRegionPosition().z, 8.0f);
}

TEST_F(Queries, FindPathReportsLengthPointsAndDirectionAndShortcutsTheSameDestination)
{
    unsigned poly = 0;
    float length = -1.0f;
    std::vector<WorldVec3> points{At(0.0f, 0.0f)};
    Vec3 direction;
    WorldVec3 end;
    ASSERT_TRUE(nav.FindPath(At(4.0f, 4.0f), At(12.0f, 12.0f), 1.0f, &end, &poly, &length, &points,
                             &direction, false));
    EXPECT_NE(poly, 0u);
    EXPECT_NEAR(length, std::sqrt(128.0f), 0.05f);
    ASSERT_EQ(points.size(), 3u) << "appended after what it held";
    EXPECT_NEAR(points[1].GetRegionPosition().x, 4.0f, 1e-4f);
    EXPECT_NEAR(points[2].GetRegionPosition().z, 12.0f, 0.05f);
    EXPECT_NEAR(direction.x, std::sqrt(0.5f), 0.01f);
    EXPECT_NEAR(direction.z, std::sqrt(0.5f), 0.01f);
    EXPECT_NEAR(end.GetRegionPosition().x, 12.0f, 0.05f);

    // The same end polygon again: only the end is written.
    const unsigned first = poly;
    length = -1.0f;
    direction = Vec3(9.0f, 9.0f, 9.0f);
    end = At(0.0f, 0.0f);
    EXPECT_TRUE(nav.FindPath(At(4.0f, 4.0f), At(12.0f, 12.0f), 1.0f, &end, &poly, &length, &points,
                             &direction, false));
    EXPECT_EQ(poly, first);
    EXPECT_EQ(length, -1.0f);
    EXPECT_EQ(points.size(), 3u);
    EXPECT_EQ(direction.x, 9.0f);
    EXPECT_NEAR(end.GetRegionPosition().x, 12.0f, 0.05f);

    // A single corner: no direction.
    direction = Vec3(9.0f, 9.0f, 9.0f);
    ASSERT_TRUE(nav.FindPath(At(8.0f, 8.0f), At(8.0f, 8.0f), 1.0f, nullptr, nullptr, &length, nullptr,
                             &direction, false));
    EXPECT_EQ(length, 0.0f);
    EXPECT_EQ(direction.x, 0.0f);
    EXPECT_EQ(direction.y, 0.0f);
    EXPECT_EQ(direction.z, 0.0f);
}

TEST_F(Queries, FindPathRefusesFarEndsAndPartialPathsUnlessAllowed)
{
    const float edge = EdgeZ();
    const struct
    {
        WorldVec3 to;
        float maxDistance;
        bool allowPartial;
        bool found;
    } cases[] = {
        {At(8.0f, edge + 4.0f), 5.0f, false, true},         // near enough the square
        {At(edge + 4.0f, edge + 4.0f), 5.0f, false, false}, // in the box but farther than 5
        {At(8.0f, edge + 6.0f), 5.0f, false, false},        // no polygon within the box
        {At(36.0f, 4.0f), 1.0f, false, false},              // the serpentine is not joined
        {At(36.0f, 4.0f), 1.0f, true, true},                // ... a partial path is allowed
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(nav.FindPath(At(4.0f, 4.0f), c.to, c.maxDistance, nullptr, nullptr, nullptr, nullptr,
                               nullptr, c.allowPartial),
                  c.found)
            << c.to.GetRegionPosition().x << ", " << c.to.GetRegionPosition().z;
    }
}

TEST_F(Queries, BlockedPointsBlockAtExactlyTheSumOfTheRadii)
{
    ASSERT_TRUE(nav.BlockPoint(At(4.0f, 4.0f), 1.0f));
    const struct
    {
        WorldVec3 at;
        float radius;
        bool free;
    } cases[] = {
        {At(7.0f, 4.0f), 2.0f, false},        // exactly 1 + 2 away
        {At(4.0f, 7.0f, 50.0f), 2.0f, false}, // height does not matter
        {At(7.0f, 4.01f), 2.0f, true},
        {At(12.0f, 4.0f), 2.0f, true}, // clear of both; blocks 13.5 below
        {At(13.5f, 4.0f), 1.5f, false},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(nav.BlockPoint(c.at, c.radius), c.free) << c.at.GetRegionPosition().x;
    }
    EXPECT_EQ(nav.GetNumBlockedPoints(), 3u);
    nav.ClearRequestPointData();
    EXPECT_EQ(nav.GetNumBlockedPoints(), 0u);
}

TEST_F(Queries, NearPointRequestsWalkRingsAroundTheCentre)
{
    WorldVec3 out = At(-1.0f, -1.0f);
    EXPECT_FALSE(nav.RequestAndBlockNearPoint(At(8.0f, 8.0f), 0.0f, out, 0.5f)) << "no radius, no point";
    EXPECT_EQ(nav.GetNumBlockedPoints(), 0u);

    // A small radius tries only the centre: once, then it is blocked.
    ASSERT_TRUE(nav.RequestAndBlockNearPoint(At(8.0f, 8.0f), 0.05f, out, 0.5f));
    EXPECT_NEAR(HorizontalDistance(out, At(8.0f, 8.0f)), 0.0f, 1e-4f);
    EXPECT_FALSE(nav.RequestAndBlockNearPoint(At(8.0f, 8.0f), 0.05f, out, 0.5f));

    // Then the first ring, one spacing (2 × 0.5 + 0.1) out.
    ASSERT_TRUE(nav.RequestAndBlockNearPoint(At(8.0f, 8.0f), 3.0f, out, 0.5f));
    EXPECT_NEAR(HorizontalDistance(out, At(8.0f, 8.0f)), 1.1f, 1e-4f);
    EXPECT_EQ(nav.GetNumBlockedPoints(), 2u);
    EXPECT_FALSE(nav.RequestAndBlockNearPoint(At(8.0f, 40.0f), 3.0f, out, 0.5f)) << "off the mesh";

    // Rings that never move outwards, or an edge they never reach, find nothing and block nothing,
    // around a centre on the mesh as around one whose rings would go on searching.
    nav.ClearRequestPointData();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::nanf("");
    const struct
    {
        float maxRadius;
        float blockRadius;
    } endless[] = {
        {5.0f, -0.05f}, {5.0f, -1.0f}, {5.0f, -inf}, {5.0f, nan}, {5.0f, inf}, {inf, 0.5f}, {nan, 0.5f},
    };
    for (const WorldVec3& centre : {At(8.0f, 8.0f), At(8.0f, 40.0f)})
    {
        for (const auto& c : endless)
        {
            out = At(-1.0f, -1.0f);
            EXPECT_FALSE(nav.RequestAndBlockNearPoint(centre, c.maxRadius, out, c.blockRadius))
                << centre.GetRegionPosition().z << ": " << c.maxRadius << ", " << c.blockRadius;
            EXPECT_EQ(nav.GetNumBlockedPoints(), 0u);
            EXPECT_EQ(out.GetRegionPosition(), Vec3(-1.0f, 0.0f, -1.0f));
        }
    }

    // A huge radius around a centre far from the mesh: far out the rings stop growing in float,
    // and long before that the search has run long enough; it ends finding nothing.
    for (const float maxRadius : {1e8f, std::numeric_limits<float>::max()})
    {
        out = At(-1.0f, -1.0f);
        EXPECT_FALSE(nav.RequestAndBlockNearPoint(At(8.0f, 20000.0f), maxRadius, out, 0.5f)) << maxRadius;
        EXPECT_EQ(nav.GetNumBlockedPoints(), 0u);
    }
}

TEST_F(Queries, RandomPointRequestsStayInOrOnTheirRadius)
{
    for (int i = 0; i < 6; ++i)
    {
        WorldVec3 out;
        ASSERT_TRUE(nav.RequestAndBlockRandomPointOnRadius(At(8.0f, 8.0f), 3.0f, out, 0.2f));
        EXPECT_NEAR(HorizontalDistance(out, At(8.0f, 8.0f)), 3.0f, 1e-3f);
        ASSERT_TRUE(nav.RequestAndBlockRandomPointInRadius(At(8.0f, 8.0f), 3.0f, out, 0.2f));
        EXPECT_LE(HorizontalDistance(out, At(8.0f, 8.0f)), 3.0f + 1e-3f);
    }
    EXPECT_EQ(nav.GetNumBlockedPoints(), 12u);
    WorldVec3 out;
    EXPECT_FALSE(nav.RequestAndBlockRandomPointInRadius(At(8.0f, 40.0f), 3.0f, out, 0.2f));
    EXPECT_FALSE(nav.RequestAndBlockRandomPointOnRadius(At(8.0f, 8.0f), 3.0f, out, 50.0f)) << "all blocked";
    EXPECT_EQ(nav.GetNumBlockedPoints(), 12u);
}

TEST_F(Queries, FillPointSetEmptiesItsPointsOnFailure)
{
    const struct
    {
        std::vector<float> radii;
        bool clearBlocks;
        bool random;
        bool found;
        size_t points;
        unsigned blocked;
    } cases[] = {
        {{0.5f, 0.5f, 0.5f}, true, false, true, 4, 0},
        {{0.5f, 0.5f, 0.5f}, false, true, true, 4, 3},
        {{0.5f, 0.5f, 50.0f}, true, false, false, 0, 0},
        {{0.5f, 0.5f, 50.0f}, false, false, false, 0, 2},
    };
    for (const auto& c : cases)
    {
        nav.ClearRequestPointData();
        std::vector<WorldVec3> points{At(1.0f, 1.0f)};
        EXPECT_EQ(nav.FillPointSet(points, At(8.0f, 8.0f), 4.0f, c.radii, c.clearBlocks, c.random), c.found);
        EXPECT_EQ(points.size(), c.points);
        EXPECT_EQ(nav.GetNumBlockedPoints(), c.blocked);
    }
}

TEST_F(Queries, PointsOnAndNearTheMesh)
{
    EXPECT_TRUE(nav.IsPointOnPathMesh(At(8.0f, 8.0f)));
    EXPECT_FALSE(nav.IsPointOnPathMesh(At(8.0f, 8.0f, 6.0f)));
    EXPECT_FALSE(nav.IsPointOnPathMesh(WorldVec3(nullptr, Vec3(8.0f, 0.0f, 8.0f)))) << "no region";

    const float edge = EdgeZ();
    const struct
    {
        float away;
        float radius;
        NavResult result;
    } cases[] = {{8.0f, 10.0f, kNavFound}, {11.0f, 10.0f, kNavNotFound}};
    for (const auto& c : cases)
    {
        WorldVec3 out = At(-1.0f, -1.0f);
        EXPECT_EQ(nav.FindClosestPointOnPathMesh(At(8.0f, edge + c.away), out, c.radius), c.result);
        EXPECT_EQ(nav.FindRandomPointInRadius(At(8.0f, edge + c.away), c.radius, out), c.result);
    }
    WorldVec3 out;
    ASSERT_EQ(nav.FindClosestPointOnPathMesh(At(8.0f, edge + 8.0f), out, 10.0f), kNavFound);
    EXPECT_EQ(out.GetRegion(), &region);
    EXPECT_NEAR(out.GetRegionPosition().z, edge, 1e-4f);
}

TEST_F(Queries, SearchExtentsFromCallersCoverTheMeshInTimeAndThoseNotFiniteFindNothing)
{
    // 20 units past the square's edge: only a search wider than that reaches the mesh. Detour
    // alone would visit every tile place of the box, loaded or not.
    const float edge = EdgeZ();
    const WorldVec3 off = At(8.0f, edge + 20.0f);
    const struct
    {
        const char* what;
        float extent;
        bool found;
    } cases[] = {
        {"1e6", 1e6f, true},
        {"1e8", 1e8f, true},
        {"FLT_MAX", std::numeric_limits<float>::max(), true},
        {"infinity", std::numeric_limits<float>::infinity(), false},
        {"not a number", std::numeric_limits<float>::quiet_NaN(), false},
        {"-1e8", -1e8f, false},
    };
    for (const auto& c : cases)
    {
        NavResult closest = kNavStartNotFound;
        NavResult random = kNavStartNotFound;
        bool path = !c.found;
        bool handled = !c.found;
        WorldVec3 closestPoint, randomPoint, pathEnd;
        Vec3 handledPoint;
        test::EndsWithin(std::chrono::minutes(2), c.what,
                         [&]
                         {
                             closest = nav.FindClosestPointOnPathMesh(off, closestPoint, c.extent);
                             random = nav.FindRandomPointInRadius(off, c.extent, randomPoint);
                             path = nav.FindPath(At(8.0f, 4.0f), off, c.extent, &pathEnd, nullptr, nullptr,
                                                 nullptr, nullptr, false);
                             handled = nav.GetAgentHandler()->FindClosestPoint(off.GetWorldPosition(),
                                                                               c.extent, &handledPoint);
                         });
        EXPECT_EQ(closest, c.found ? kNavFound : kNavNotFound) << c.what;
        EXPECT_EQ(random, c.found ? kNavFound : kNavNotFound) << c.what;
        EXPECT_EQ(path, c.found) << c.what;
        EXPECT_EQ(handled, c.found) << c.what;
        if (c.found)
        {
            // The mesh's nearest point, straight back from the search's centre.
            EXPECT_NEAR(closestPoint.GetRegionPosition().x, 8.0f, 1e-3f) << c.what;
            EXPECT_NEAR(closestPoint.GetRegionPosition().z, edge, 1e-3f) << c.what;
            EXPECT_NEAR(handledPoint.z, edge, 1e-3f) << c.what;
            EXPECT_NEAR(pathEnd.GetRegionPosition().z, edge, 1e-3f) << c.what;
            EXPECT_TRUE(nav.IsPointOnPathMesh(randomPoint)) << c.what;
        }
    }
}

TEST_F(Queries, TheManagersAgentHandlerSearchesThePathFindersMesh)
{
    AgentHandler* handler = nav.GetAgentHandler();
    ASSERT_NE(handler, nullptr);
    std::vector<uint32_t> path;
    EXPECT_TRUE(handler->FindPolyPath(Vec3(4.0f, 0.0f, 4.0f), Vec3(12.0f, 0.0f, 12.0f), path));
    EXPECT_FALSE(path.empty());
}

} // namespace

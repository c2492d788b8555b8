// Polygon searches over a caller's box: Detour's answers for every box, also one wider than Detour
// walks in time, which is searched tile by tile; and a box that is not finite refused.
#include "nav/navpolysearch.h"

#include "fixtures/endswithin.h"
#include "fixtures/navgroundkit.h"
#include "lib/navground.h"

#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <limits>
#include <memory>
#include <vector>

using namespace GAME;

namespace
{

// Tile 0: a square at height 0 and a strip at height 1; tile 1: a floor at height 4 with a
// second one at height 7 over part of it.
struct PolySearch : ::testing::Test, test::NavGroundTiles
{
    // Declared before the query, which keeps a pointer to the mesh, so the query is destroyed
    // first.
    std::unique_ptr<dtNavMesh, NavMeshFree> mesh = MakeTileNavMesh();
    dtNavMeshQuery query;
    dtQueryFilter filter;

    void SetUp() override
    {
        NavGround soup;
        soup.AddQuad(2.0f, 2.0f, 14.0f, 14.0f, 0.0f);
        soup.AddQuad(20.0f, 4.0f, 30.0f, 28.0f, 1.0f);
        soup.AddQuad(34.0f, 2.0f, 62.0f, 30.0f, 4.0f);
        soup.AddQuad(40.0f, 10.0f, 50.0f, 20.0f, 7.0f);
        // A fatal failure inside Build returns from Build alone; the wrapper stops the set-up too,
        // before the query is given an unfinished mesh.
        ASSERT_NO_FATAL_FAILURE(Build(soup, 2, *mesh));
        ASSERT_TRUE(dtStatusSucceed(query.init(mesh.get(), 2048)));
    }

    // The two searches may list the same polygons in different orders. Sorting removes that
    // difference but keeps duplicates, so a polygon reported twice still fails the comparison.
    std::vector<dtPolyRef> Sorted(const dtPolyRef* polys, int count)
    {
        std::vector<dtPolyRef> sorted(polys, polys + count);
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
};

} // namespace

TEST_F(PolySearch, ABoxWiderThanTheMeshHasTileSlotsGivesDetoursAnswers)
{
    // Some 17,000 tile places: past the mesh's 4096 slots, so searched tile by tile here, and
    // still few enough for Detour to walk for the comparison.
    const float wide[3] = {2100.0f, 5.0f, 2100.0f};
    int compared = 0;
    for (float x = -10.0f; x < 75.0f; x += 9.0f)
    {
        for (float z = -10.0f; z < 45.0f; z += 9.0f)
        {
            // The heights change which floors compete: with a vertical half extent of 5, the box
            // at 0 ends below the floor at 7, and the one at 6 starts at 1, above the square at 0.
            for (float y : {0.0f, 3.0f, 6.0f})
            {
                const float centre[3] = {x, y, z};
                dtPolyRef expected = 0;
                dtPolyRef found = 0;
                float expectedPoint[3] = {};
                float foundPoint[3] = {};
                ASSERT_TRUE(
                    dtStatusSucceed(query.findNearestPoly(centre, wide, &filter, &expected, expectedPoint)));
                ASSERT_TRUE(
                    dtStatusSucceed(FindNearestMeshPoly(query, centre, wide, filter, &found, foundPoint)));
                // Without this, two searches that both found nothing would count as agreement.
                ASSERT_NE(expected, 0u);
                EXPECT_EQ(found, expected) << x << ", " << y << ", " << z;
                for (int i = 0; i < 3; ++i)
                {
                    EXPECT_EQ(foundPoint[i], expectedPoint[i]) << x << ", " << y << ", " << z;
                }
                ++compared;
            }
        }
        // Every polygon, once each, in a box over all of them or over part of them.
        for (const float halfX : {2100.0f, 4000.0f + x})
        {
            // The box's right side lies at -4000 + halfX. A half extent of 2100 ends it at -1900,
            // short of the ground, so both lists are empty; 4000 + x ends it at x, so 8 cuts
            // through the square and 71 takes in both tiles.
            const float centre[3] = {-4000.0f, 0.0f, 0.0f};
            const float box[3] = {halfX, 10.0f, 2100.0f};
            dtPolyRef polys[256];
            dtPolyRef expected[256];
            int count = -1;
            int expectedCount = -1;
            ASSERT_TRUE(
                dtStatusSucceed(query.queryPolygons(centre, box, &filter, expected, &expectedCount, 256)));
            ASSERT_TRUE(dtStatusSucceed(QueryMeshPolygons(query, centre, box, filter, polys, &count, 256)));
            EXPECT_EQ(Sorted(polys, count), Sorted(expected, expectedCount)) << halfX;
        }
    }
    // 10 values of x, 7 of z and 3 heights; fewer would mean that the loops skipped places.
    EXPECT_EQ(compared, 210);
}

TEST_F(PolySearch, BoxesNearTheFloatRangeEndInTimeAndOnesNotFiniteAreRefused)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float small[3] = {0.05f, 3.0f, 0.05f};
    // The polygon under (8, 0, 8), taken from a tiny box. The larger boxes below share that
    // centre, so they must still answer with it, however much more they cover.
    dtPolyRef under = 0;
    const float onSquare[3] = {8.0f, 0.0f, 8.0f};
    ASSERT_TRUE(dtStatusSucceed(query.findNearestPoly(onSquare, small, &filter, &under, nullptr)));
    ASSERT_NE(under, 0u);
    // Reaches 100 units each way from between the tiles, over all the ground, so total counts the
    // whole mesh's polygons.
    const float middle[3] = {32.0f, 0.0f, 16.0f};
    const float all[3] = {100.0f, 20.0f, 100.0f};
    dtPolyRef every[256];
    int total = 0;
    ASSERT_TRUE(dtStatusSucceed(query.queryPolygons(middle, all, &filter, every, &total, 256)));
    // Only inputs that are not finite are refused. Finite ones succeed even where a side
    // overflows: -3e38 - 3e38 is beyond a float, while -3e38 + 3e38 ends the box at x = 0, left of
    // the ground, so nothing is found. A half extent of -1 puts the minimum at 9 and the maximum
    // at 7, an empty box rather than an error.
    const struct
    {
        const char* what;
        float centre[3];
        float halfExtents[3];
        bool refused;
        dtPolyRef found;
    } cases[] = {
        {"a half extent of 1e8", {8.0f, 0.0f, 8.0f}, {1e8f, 3.0f, 1e8f}, false, under},
        {"half extents of FLT_MAX", {8.0f, 0.0f, 8.0f}, {FLT_MAX, FLT_MAX, FLT_MAX}, false, under},
        {"a centre at 3e38", {3e38f, 0.0f, 8.0f}, {1.0f, 3.0f, 1.0f}, false, 0},
        {"a centre at -3e38 reaching past the mesh", {-3e38f, 0.0f, 8.0f}, {3e38f, 3.0f, 3e38f}, false, 0},
        {"a negative half extent", {8.0f, 0.0f, 8.0f}, {-1.0f, 3.0f, 1e8f}, false, 0},
        {"a small negative half extent", {8.0f, 0.0f, 8.0f}, {-1.0f, 3.0f, 1.0f}, false, 0},
        {"a centre not a number", {nan, 0.0f, 8.0f}, {1.0f, 3.0f, 1.0f}, true, 0},
        {"a half extent not a number", {8.0f, 0.0f, 8.0f}, {1.0f, nan, 1.0f}, true, 0},
        {"an infinite half extent", {8.0f, 0.0f, 8.0f}, {inf, 3.0f, 1.0f}, true, 0},
        {"an infinite centre", {8.0f, -inf, 8.0f}, {1.0f, 3.0f, 1.0f}, true, 0},
    };
    for (const auto& c : cases)
    {
        dtStatus nearestStatus = 0;
        dtStatus collectStatus = 0;
        // Neither start value is a valid answer, so a search that finds nothing has to write 0 to
        // both found and count to pass.
        dtPolyRef found = 7;
        dtPolyRef polys[8];
        int count = -1;
        // Visiting each tile place of a box 1e8 wide would take far too long, so both searches run
        // under a time limit.
        test::EndsWithin(std::chrono::minutes(2), c.what,
                         [&]
                         {
                             nearestStatus =
                                 FindNearestMeshPoly(query, c.centre, c.halfExtents, filter, &found, nullptr);
                             collectStatus =
                                 QueryMeshPolygons(query, c.centre, c.halfExtents, filter, polys, &count, 8);
                         });
        if (c.refused)
        {
            EXPECT_EQ(nearestStatus, DT_FAILURE | DT_INVALID_PARAM) << c.what;
            EXPECT_EQ(collectStatus, DT_FAILURE | DT_INVALID_PARAM) << c.what;
            // A refused call is judged by its status alone; its outputs are not checked.
            continue;
        }
        EXPECT_TRUE(dtStatusSucceed(nearestStatus)) << c.what;
        EXPECT_EQ(found, c.found) << c.what;
        // This tests the success bit only, so a list cut short at 8 entries may carry a detail
        // flag and still pass.
        EXPECT_TRUE(dtStatusSucceed(collectStatus)) << c.what;
        EXPECT_EQ(count, c.found != 0 ? std::min(total, 8) : 0)
            << c.what << ": a box over the mesh fills the buffer";
    }
}

/*
 * Builds small worlds in memory, without any file, and checks what the world answers about its
 * regions after they are added, loaded, removed or left unused. RowWorld gives the graph, removal
 * and usage tests a row whose distances can be read off the indices, while the plain World tests
 * place their own regions. Several lookups depend on a step taken first: connectivity is built
 * before it is searched and the grid is made before points are looked up. The last test needs no
 * world at all and checks the shift of a frustum alone.
 */
#include "engine/math/abbox.h"
#include "engine/math/frustum.h"
#include "engine/math/intvec3.h"
#include "engine/math/vec2.h"
#include "world/level.h"
#include "world/portal.h"
#include "world/region.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <utility>
#include <vector>

using namespace GAME;

namespace
{

TEST(World, ShadowsStartAtASoftnessOfOneAndAHalfAndKeepWhatIsSet)
{
    World world;
    EXPECT_EQ(world.GetShadowSoftness(), 1.5f);
    world.SetShadowSoftness(0.25f);
    EXPECT_EQ(world.GetShadowSoftness(), 0.25f);
}

TEST(World, RegionsAreKeptInLoadOrderAndFreedByUnload)
{
    World world;
    const ABBox box(Vec3(), Vec3(5.0f, 5.0f, 5.0f));
    // AddRegion returns the index of the new region, which is also its place in load order: 0, 1,
    // 2. The third takes a null name, which is kept as an empty string.
    EXPECT_EQ(world.AddRegion("first", IntVec3(0, 0, 0), box, RegionId()), 0);
    EXPECT_EQ(world.AddRegion("second", IntVec3(10, 0, 0), box, RegionId()), 1);
    EXPECT_EQ(world.AddRegion(nullptr, IntVec3(20, 0, 0), box, RegionId()), 2);
    ASSERT_EQ(world.GetNumRegions(), 3);
    EXPECT_EQ(world.GetRegion(1)->GetName(), "second");
    EXPECT_EQ(world.GetRegion(1)->GetWorldIndex(), 1);
    EXPECT_EQ(world.GetRegion(1)->GetOffsetFromWorld().x, 10);
    EXPECT_EQ(world.GetRegion(2)->GetName(), "");
    // An index one past the end and a negative one both give null, so a caller can probe without
    // checking the count first.
    EXPECT_EQ(world.GetRegion(3), nullptr);
    EXPECT_EQ(world.GetRegion(-1), nullptr);

    // The frame's streaming input is kept until the world unloads.
    const mem::vector<Sphere> interest = {Sphere(Vec3(), 3.0f)};
    // The view names a region of this world, so keeping it after the unload would leave a pointer
    // to a region that is gone. That is why the lists are checked for being empty below.
    const mem::vector<WorldFrustum> views = {WorldFrustum(world.GetRegion(0), Frustum())};
    world.Update(interest, views);
    world.UpdateRegionUsage(world.GetRegion(0));
    EXPECT_EQ(world.GetLastViews().size(), 1u);
    EXPECT_EQ(world.GetLastUsageRegion(), world.GetRegion(0));

    world.Unload();
    EXPECT_EQ(world.GetNumRegions(), 0);
    EXPECT_TRUE(world.GetLastViews().empty());
    EXPECT_EQ(world.GetLastUsageRegion(), nullptr);
    // The world stays usable.
    EXPECT_EQ(world.AddRegion("again", IntVec3(0, 0, 0), box, RegionId()), 0);
}

// A world of regions in a row along x, 10 units apart; each pair of neighbours touches.
class RowWorld : public ::testing::Test
{
protected:
    // Centres lie 10 apart and half extents are 5, so r0 ends at x = 5 where r1 begins. The loop
    // stops at six because the name table has six entries; a larger count gives a shorter row
    // rather than a read past the table.
    void Build(int count)
    {
        // Names from a table: g++ 12's release build warns falsely on a concatenated name.
        static const char* const kNames[] = {"r0", "r1", "r2", "r3", "r4", "r5"};
        for (int i = 0; i < count && i < 6; ++i)
        {
            world.AddRegion(kNames[i], IntVec3(10 * i, 0, 0), ABBox(Vec3(), Vec3(5.0f, 5.0f, 5.0f)),
                            RegionId());
        }
    }
    // Gives the region a loaded, post-loaded empty space.
    Level* Load(int index)
    {
        // The level is made for the region first, then given a space, then post-loaded, and is
        // handed to the region last. From there on the tests reach it through the region and do
        // not delete it themselves.
        Level* level = new Level(world.GetRegion(index));
        level->NewSpace(Vec2(5.0f, 5.0f));
        level->PostLoad(false);
        world.GetRegion(index)->SetLevel(level);
        return level;
    }
    // Looks the region up anew at each call, so after a removal the same index names whichever
    // region moved into that place.
    Region* R(int index) const { return world.GetRegion(index); }

    World world;
};

TEST_F(RowWorld, ConnectivitySearchHonoursItsDepth)
{
    Build(5);
    world.BuildConnectivity();
    EXPECT_TRUE(world.IsConnectivityBuilt());
    struct Case
    {
        int from;
        int to;
        int depth;
        bool connected;
    };
    // In a row the number of steps is the difference of the indices, and the answer is true when
    // that is no more than the depth: 0 to 2 fails at depth 1 and holds at 2. A region reaches
    // itself even at depth -1, while two different ones do not.
    const Case cases[] = {
        {0, 0, 0, true},  {0, 1, 0, false}, {0, 1, 1, true},   {0, 2, 1, false},
        {0, 2, 2, true},  {0, 4, 3, false}, {0, 4, 4, true},   {4, 0, 4, true},
        {0, 4, 40, true}, {2, 2, -1, true}, {1, 3, -1, false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(world.AreRegionsConnected(R(c.from), R(c.to), c.depth), c.connected)
            << c.from << " to " << c.to << " within " << c.depth;
    }
    EXPECT_FALSE(world.AreRegionsConnected(nullptr, R(0), 3));
    EXPECT_FALSE(world.AreRegionsConnected(R(0), nullptr, 3));

    // The set holds the region and everything within depth + 1 steps.
    const std::pair<int, std::vector<int>> sets[] = {{0, {0, 1}}, {1, {0, 1, 2}}, {2, {0, 1, 2, 3}}};
    // The set search goes one step further than AreRegionsConnected does at the same depth: from
    // r0, depth 0 already gives r0 and r1, and depth 2 gives r0 to r3.
    for (const auto& [depth, expected] : sets)
    {
        mem::set<Region*> found;
        world.GetConnectedRegionSet(R(0), found, depth);
        mem::set<Region*> want;
        for (int i : expected)
        {
            want.insert(R(i));
        }
        EXPECT_EQ(found, want) << "depth " << depth;
    }
}

TEST_F(RowWorld, RemovingARegionLeavesNoStalePointerOrIndex)
{
    Build(4);
    world.BuildConnectivity();
    world.CreateWorldGrid();
    // A neighbour listed twice (connectivity built twice) must go entirely.
    R(1)->BuildRegionConnectivity(world.GetRegions());
    // Pointers and ids are taken before the removal. Afterwards the removed region's pointer is
    // compared and not followed, since the region may no longer exist.
    Region* removed = R(2);
    const RegionId removedId = removed->GetId();
    const RegionId lastId = R(3)->GetId();
    Region* last = R(3);
    // A portal pair between r1 and r2 whose r2 side goes first, as a level's unload takes it.
    Portal* kept = R(1)->CreatePortal();
    Portal* gone = removed->CreatePortal();
    kept->SetConnectedPortal(gone);
    gone->SetConnectedPortal(kept);
    ASSERT_EQ(kept->GetConnectedRegion(), removed);
    removed->DestroyPortal(gone);
    // The centre of r2, which spans x from 15 to 25. The sphere and the box used below reach only
    // from 19 to 21, so neither r1 nor r3 can turn up in their results.
    const Vec3 inRemoved(20.0f, 0.0f, 0.0f);
    ASSERT_EQ(world.GetRegionContainingPoint(R(0), inRemoved), removed);

    world.RemoveRegion(2);
    ASSERT_EQ(world.GetNumRegions(), 3);
    // Neither the grid's queries nor the portal reach it any more.
    EXPECT_EQ(world.GetRegionContainingPoint(R(0), inRemoved), nullptr);
    EXPECT_EQ(world.GetRegionContainingXZ(R(0), inRemoved.x, inRemoved.z), nullptr);
    mem::vector<Region*> near;
    world.GetRegionsInSphere(near, Sphere(inRemoved, 1.0f));
    world.GetRegionsInBox(near, R(0), ABBox(inRemoved, Vec3(1.0f, 1.0f, 1.0f)));
    EXPECT_TRUE(near.empty());
    // The portal on r1 stays alive, but both its links are cleared. Its partner was destroyed
    // before the region was, so the removal cannot rely on the partner to find this side.
    EXPECT_EQ(kept->GetConnectedRegion(), nullptr);
    EXPECT_EQ(kept->GetConnectedPortal(), nullptr);
    R(1)->DestroyPortal(kept);
    // The regions that stay are found as before.
    EXPECT_EQ(world.GetRegionContainingPoint(R(0), Vec3(30.0f, 0.0f, 0.0f)), last);
    for (Region* region : world.GetRegions())
    {
        for (const Region* neighbour : region->GetConnectedRegions())
        {
            EXPECT_NE(neighbour, removed) << region->GetName() << " still lists the removed region";
        }
    }
    EXPECT_EQ(world.GetRegionById(removedId), nullptr);
    EXPECT_EQ(world.GetRegionIndex(removedId), -1);
    // The region after it moved down and is still found by its id.
    EXPECT_EQ(last->GetWorldIndex(), 2);
    // r3 moved from index 3 to 2. The lookup by id, the lookup by pointer and the region's own
    // index must all follow, or one of them would name a place past the table.
    EXPECT_EQ(world.GetRegionIndex(lastId), 2);
    EXPECT_EQ(world.GetRegionById(lastId), last);
    EXPECT_EQ(world.GetRegionIndex(last), 2);

    // Removing the last region leaves no id that points past the table.
    world.RemoveRegion(2);
    // The id map must drop the last region too. No later region moves into its place, so a removal
    // that only renumbers the regions after it would miss this entry.
    EXPECT_EQ(world.GetRegionById(lastId), nullptr);
    EXPECT_EQ(world.GetRegionIndex(lastId), -1);
    // Outside the table nothing happens.
    world.RemoveRegion(7);
    world.RemoveRegion(-1);
    EXPECT_EQ(world.GetNumRegions(), 2);
    EXPECT_EQ(world.GetRegionById(R(1)->GetId()), R(1));
}

TEST_F(RowWorld, UnusedRegionsUnloadAfterTheirOwnNumberOfFrames)
{
    Build(4);
    // Index 0 unloads past 600 unused frames, index 3 past 621.
    struct Case
    {
        int index;
        unsigned limit;
    };
    const Case cases[] = {{0, 600}, {3, 621}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        Load(c.index);
        EXPECT_EQ(world.GetNumLevelsLoaded(), 1u);
        // Passing null counts a frame as unused. After exactly the limit, 600 frames for index 0,
        // the level is still there; the call after the loop is frame 601 and unloads it.
        for (unsigned frame = 1; frame <= c.limit; ++frame)
        {
            R(c.index)->UpdateUsage(nullptr);
        }
        EXPECT_NE(R(c.index)->GetLevelPtr(), nullptr);
        R(c.index)->UpdateUsage(nullptr);
        EXPECT_EQ(R(c.index)->GetLevelPtr(), nullptr);
        EXPECT_EQ(world.GetNumLevelsLoaded(), 0u);
    }

    // Prepared to unload, a region goes after two more frames.
    Load(0);
    R(0)->PrepareUnload(false);
    // The world's call passes the frame on to its regions. The first one leaves the level in place
    // and the second unloads it, which is why both states are checked in turn.
    world.UpdateRegionUsage(nullptr);
    EXPECT_NE(R(0)->GetLevelPtr(), nullptr);
    world.UpdateRegionUsage(nullptr);
    EXPECT_EQ(R(0)->GetLevelPtr(), nullptr);
    // A random share leaves at most 600 frames to wait.
    Load(0);
    R(0)->PrepareUnload(true);
    // The share is random, so only its upper bound can be tested here.
    EXPECT_LT(R(0)->GetFramesNotUpdated(), 600u);
}

TEST_F(RowWorld, RemovalAndUnloadTakeRegionsOffTheLoadedList)
{
    Build(3);
    Load(0);
    Load(2);
    EXPECT_EQ(world.GetLoadedRegions(), (mem::vector<Region*>{R(0), R(2)}));
    // Region 0 is listed already and null is no region, so the count has to stay at 2 after both
    // calls.
    world.SetRegionLoaded(R(0), true);
    world.SetRegionLoaded(nullptr, true);
    EXPECT_EQ(world.GetNumLevelsLoaded(), 2u);
    world.RemoveRegion(0);
    // Region 0 was loaded and is gone from the list. The other loaded region was at index 2 and is
    // now at 1, so R(1) names the same region as R(2) did before.
    EXPECT_EQ(world.GetLoadedRegions(), (mem::vector<Region*>{R(1)}));
    EXPECT_EQ(world.GetLevelRegion(R(1)->GetLevelPtr()), 1);
    world.UnloadLevel(1, false);
    EXPECT_EQ(world.GetNumLevelsLoaded(), 0u);
    EXPECT_EQ(world.GetRegionLevel(1), nullptr);
    EXPECT_EQ(world.GetRegionLevel(-1), nullptr);
}

TEST(World, RegionsFarApartAreFoundThroughTheirGrid)
{
    World world;
    const ABBox box(Vec3(), Vec3(32.0f, 8.0f, 32.0f));
    // The offsets lie tens of thousands of units apart, on both sides of zero along x, while each
    // box reaches just 32 units from its centre. Nearly all the space between them is empty.
    const IntVec3 offsets[] = {IntVec3(0, 0, 0), IntVec3(65536, 0, 65536), IntVec3(-40000, 0, 70000)};
    for (const IntVec3& offset : offsets)
    {
        world.AddRegion("far", offset, box, RegionId());
    }
    world.CreateWorldGrid();
    ASSERT_NE(world.GetRegionGrid(), nullptr);
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        // The point is 10 units off the region's offset along x and z, inside the half extent of
        // 32 and far from the edges even with the sphere's radius of 5.
        const Vec3 centre(float(offsets[i].x) + 10.0f, 0.0f, float(offsets[i].z) - 10.0f);
        EXPECT_EQ(world.GetRegionContainingPoint(world.GetRegion(0), centre), world.GetRegion(i));
        mem::vector<Region*> found;
        world.GetRegionsInSphere(found, Sphere(centre, 5.0f));
        EXPECT_EQ(found, mem::vector<Region*>{world.GetRegion(i)});
    }
    // Nothing between them.
    mem::vector<Region*> found;
    world.GetRegionsInSphere(found, Sphere(Vec3(30000.0f, 0.0f, 30000.0f), 100.0f));
    EXPECT_TRUE(found.empty());
    // A sphere over the whole world finds each region once.
    world.GetRegionsInSphere(found, Sphere(Vec3(), 200000.0f));
    // The list was still empty before this call, so three means each region appears once, however
    // many parts of the grid the sphere covers.
    EXPECT_EQ(found.size(), 3u);
}

TEST(World, QuestFilesOutsideTheListAreEmptyAndNotWritten)
{
    World world;
    // Two entries make 0 and 1 the valid indices. Writes to 2 and to the largest unsigned value
    // are dropped without growing the list, and reads there give an empty string.
    world.SetNumQuestFiles(2);
    world.SetQuestFile(1, "quests/second.qst");
    world.SetQuestFile(2, "quests/past.qst");
    world.SetQuestFile(0xFFFFFFFFu, "quests/far.qst");
    EXPECT_EQ(world.GetNumQuestFiles(), 2u);
    EXPECT_EQ(world.GetQuestFile(0), "");
    EXPECT_EQ(world.GetQuestFile(1), "quests/second.qst");
    EXPECT_EQ(world.GetQuestFile(2), "");
    EXPECT_EQ(world.GetQuestFile(0xFFFFFFFFu), "");
    world.RemoveAllQuestFiles();
    EXPECT_EQ(world.GetQuestFile(0), "");
}

TEST_F(RowWorld, RegionNamesAreReadAndSetByIndex)
{
    Build(2);
    EXPECT_STREQ(world.GetRegionName(1), "r1");
    world.SetRegionName(1, "levels/renamed.lvl");
    EXPECT_EQ(R(1)->GetName(), "levels/renamed.lvl");
    // An index outside the table gives null, whereas a region whose name was set to null gives an
    // empty string, as the last check on index 0 shows.
    EXPECT_EQ(world.GetRegionName(2), nullptr);
    EXPECT_EQ(world.GetRegionName(-1), nullptr);
    world.SetRegionName(2, "nowhere");
    world.SetRegionName(0, nullptr);
    EXPECT_STREQ(world.GetRegionName(0), "");
    // Ids are set and made without the world hearing of it.
    const RegionId before = R(0)->GetId();
    // The world finds regions through the ids it noted when they were added. The old id therefore
    // still finds the region, and the new one finds nothing.
    R(0)->CreateUniqueId();
    EXPECT_NE(R(0)->GetId(), before);
    EXPECT_EQ(world.GetRegionById(before), R(0));
    EXPECT_EQ(world.GetRegionById(R(0)->GetId()), nullptr);
    R(0)->SetId(before);
    EXPECT_EQ(R(0)->GetId(), before);
    // No level is loaded here, so the call has to cope with regions that have nothing to
    // invalidate.
    world.InvalidateAllPathing();
}

TEST(World, AShiftedFrustumHoldsThePointsMovedWithIt)
{
    Frustum in;
    in.AddPlane(Plane(Vec3(1.0f, 0.0f, 0.0f), 2.0f));
    in.AddPlane(Plane(Vec3(0.0f, 0.0f, -1.0f), 7.0f));
    in.AddPlane(Plane(Normalize(Vec3(1.0f, 1.0f, 0.0f)), 0.5f));
    const Vec3 delta(10.0f, -3.0f, 4.0f);
    Frustum out;
    // The output starts with a plane of its own. Three planes afterwards, not four, show that the
    // shift replaces what was there instead of adding to it.
    out.AddPlane(Plane(Vec3(0.0f, 1.0f, 0.0f), 99.0f));
    World::ShiftFrustum(in, delta, out);
    ASSERT_EQ(out.GetNumPlanes(), 3u);
    for (uint32_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ(out.planes[i].normal, in.planes[i].normal);
        // A point moved by delta keeps its distance to each plane.
        const Vec3 point(1.0f, 2.0f, 3.0f);
        // Moving by delta changes a point's distance along a normal by the dot product of the two:
        // 10 for the x plane and -4 for the plane facing -z. Each plane has to move by the same
        // amount while its normal stays as it was.
        EXPECT_NEAR(out.planes[i].GetDistance(point + delta), in.planes[i].GetDistance(point), 1e-4f);
    }
}

} // namespace

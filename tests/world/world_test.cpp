#include "engine/math/abbox.h"
#include "engine/math/intvec3.h"
#include "world/region.h"
#include "world/world.h"

#include <gtest/gtest.h>

using namespace GAME;

namespace
{

TEST(World, RegionsAreKeptInLoadOrderAndFreedByUnload)
{
    World world;
    const ABBox box(Vec3(), Vec3(5.0f, 5.0f, 5.0f));
    EXPECT_EQ(world.AddRegion("first", IntVec3(0, 0, 0), box, RegionId()), 0);
    EXPECT_EQ(world.AddRegion("second", IntVec3(10, 0, 0), box, RegionId()), 1);
    EXPECT_EQ(world.AddRegion(nullptr, IntVec3(20, 0, 0), box, RegionId()), 2);
    ASSERT_EQ(world.GetNumRegions(), 3);
    EXPECT_EQ(world.GetRegion(1)->GetName(), "second");
    EXPECT_EQ(world.GetRegion(1)->GetWorldIndex(), 1);
    EXPECT_EQ(world.GetRegion(1)->GetOffsetFromWorld().x, 10);
    EXPECT_EQ(world.GetRegion(2)->GetName(), "");
    EXPECT_EQ(world.GetRegion(3), nullptr);
    EXPECT_EQ(world.GetRegion(-1), nullptr);

    // The frame's streaming input is kept until the world unloads.
    const mem::vector<Sphere> interest = {Sphere(Vec3(), 3.0f)};
    const mem::vector<WorldFrustum> views = {WorldFrustum(world.GetRegion(0), Frustum())};
    world.Update(interest, views);
    world.UpdateRegionUsage(world.GetRegion(0));
    EXPECT_EQ(world.GetUpdateCount(), 1u);
    EXPECT_EQ(world.GetLastViews().size(), 1u);
    EXPECT_EQ(world.GetLastUsageRegion(), world.GetRegion(0));

    world.Unload();
    EXPECT_EQ(world.GetNumRegions(), 0);
    EXPECT_TRUE(world.GetLastViews().empty());
    EXPECT_EQ(world.GetLastUsageRegion(), nullptr);
    // The world stays usable.
    EXPECT_EQ(world.AddRegion("again", IntVec3(0, 0, 0), box, RegionId()), 0);
}

} // namespace

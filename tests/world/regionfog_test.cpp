// A region's fog of war: made for its box on first use, kept in the world's store whenever the
// level goes, and found again on the next use.
#include "world/region.h"

#include "engine/math/intvec3.h"
#include "engine/worldvec3.h"
#include "fixtures/enginefixture.h"
#include "fx/fogofwar.h"
#include "fx/fowmanager.h"
#include "world/level.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <limits>

using namespace GAME;

namespace
{

TEST(RegionFog, TheFogIsStoredWhenTheLevelGoesAndFoundOnTheNextUse)
{
    test::CapturingEngine log;
    World world;
    world.AddRegion("fogged", IntVec3(1000, 0, 0), ABBox(Vec3(50, 0, 40), Vec3(50, 10, 40)), RegionId());
    Region* region = world.GetRegion(0);
    auto* level = new Level(region);
    level->NewSpace(Vec2(50, 40));
    level->PostLoad(false);
    region->SetLevel(level);

    FogOfWar* fog = region->GetFogOfWar(false);
    ASSERT_NE(fog, nullptr);
    // Sized to the region's box (here the level's loose tree root): its full width and depth.
    const ABBox& box = region->GetBoundingBox();
    const int columns = 2 + int(box.halfExtents.x * 2.0f / 8.0f);
    EXPECT_EQ(fog->GetXSize(), columns);
    EXPECT_EQ(fog->GetYSize(), 2 + int(box.halfExtents.z * 2.0f / 8.0f));
    EXPECT_EQ(region->GetFogOfWar(false), fog);
    const WorldVec3 spot(region, Vec3(20, 0, 20));
    EXPECT_TRUE(region->IsInFog(spot));
    fog->AddVisibility(Vec3(20, 0, 20), 0);
    EXPECT_FALSE(region->IsInFog(spot));
    // A point given in another region's frame is carried into this one first.
    world.AddRegion("west", IntVec3(900, 0, 0), ABBox(Vec3(), Vec3(10, 10, 10)), RegionId());
    EXPECT_FALSE(region->IsInFog(WorldVec3(world.GetRegion(1), Vec3(120, 0, 20))));

    EXPECT_EQ(world.GetFOWManager().GetTotalSize(), 0u);
    region->UnloadLevel(false, false);
    EXPECT_GT(world.GetFOWManager().GetTotalSize(), 16u) << "stored raw under the region's name";
    // The next use takes the stored grid back, revealed cells and all.
    EXPECT_FALSE(region->IsInFog(spot));
    region->UnloadFOW();
    EXPECT_FALSE(region->IsInFog(spot));

    // The second grid has the same size, starts unexplored and is never stored.
    FogOfWar* second = region->GetFogOfWar(true);
    EXPECT_EQ(second->GetXSize(), columns);
    EXPECT_TRUE(second->IsInFog(Vec3(20, 0, 20)));
    EXPECT_EQ(region->GetFogOfWar(true), second);
}

TEST(RegionFog, AStandAloneRegionKeepsItsFogOnlyWhileItIsUsed)
{
    test::CapturingEngine log;
    Region region(ABBox(Vec3(), Vec3(16, 16, 16)));
    FogOfWar* fog = region.GetFogOfWar(false);
    ASSERT_NE(fog, nullptr);
    fog->AddVisibility(Vec3(8, 0, 8), 0);
    EXPECT_FALSE(region.IsInFog(WorldVec3(&region, Vec3(8, 0, 8))));
    region.UnloadFOW();
    EXPECT_TRUE(region.IsInFog(WorldVec3(&region, Vec3(8, 0, 8)))) << "nowhere to keep it: fresh again";
}

TEST(RegionFog, ABoxNoGridCanCoverLeavesTheRegionWithoutFog)
{
    test::CapturingEngine log;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float bound = Region::kMaxCoordinate;
    struct Case
    {
        const char* what;
        Vec3 halfExtents;
        // The box the region holds: held to the world's bound, or its own kept.
        Vec3 held;
        bool fog;
    };
    const Case cases[] = {
        {"a box as wide as the largest ground", Vec3(8192, 10, 8192), Vec3(8192, 10, 8192), true},
        {"a box a million units wide", Vec3(1.0e6f, 10, 1.0e6f), Vec3(bound, 10, bound), false},
        {"a box far past any int", Vec3(1.0e30f, 10, 1.0e30f), Vec3(bound, 10, bound), false},
        {"a width not a number", Vec3(nan, 10, 50), Vec3(10, 10, 10), true},
        {"an infinite depth", Vec3(50, 10, inf), Vec3(50, 10, bound), true},
        {"a negative width", Vec3(-50, 10, 50), Vec3(10, 10, 10), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        World world;
        world.AddRegion("boxed", IntVec3(), ABBox(Vec3(), Vec3(10, 10, 10)), RegionId());
        Region* region = world.GetRegion(0);
        // A box is held to the world's bound where the region takes it; the fog is made for the
        // box the region holds, unless its grid would be too large.
        region->SetBoundingBox(ABBox(Vec3(), c.halfExtents));
        EXPECT_EQ(region->GetBoundingBox().halfExtents, c.held);
        EXPECT_EQ(region->GetBoundingBox().center, Vec3());
        EXPECT_EQ(region->GetFogOfWar(false) != nullptr, c.fog);
        EXPECT_EQ(region->GetFogOfWar(true) != nullptr, c.fog);
        const WorldVec3 inside(region, Vec3(1, 0, 1));
        // Without a fog of war the region counts as fogged, and revealing passes it by.
        EXPECT_TRUE(world.IsInFog(inside));
        world.AddFOWVisibility(inside, 0);
        EXPECT_EQ(world.IsInFog(inside), !c.fog);
    }
}

} // namespace

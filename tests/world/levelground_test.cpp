// A level's ground: the terrain and water it is made with, the box, height and ray queries that
// answer from them, and what it forwards to them.
#include "world/level.h"

#include "engine/math/intvec3.h"
#include "engine/math/mathconstants.h"
#include "engine/math/ray.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "terrain/terrain.h"
#include "terrain/water.h"
#include "world/gridregion.h"
#include "world/gridregionrandom.h"
#include "world/region.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <limits>

using namespace GAME;
using GAME::test::EntityWorld;
using GAME::test::ProbeEntity;

namespace
{

// Fills the writer and hands it back so the fixture can do both in one initialiser: the record
// must be in place before EntityWorld takes the writer.
DatabaseWriter& GroundRecords(DatabaseWriter& writer)
{
    writer.AddTextRecord("records/probe.dbr", "Class,ProbeEntity,");
    return writer;
}

// One region whose level starts as an empty space.
class LevelGroundTest : public ::testing::Test
{
protected:
    // Members are built in declaration order, so writer has to stay declared above kit; this
    // initialiser already uses it.
    LevelGroundTest() : kit(GroundRecords(writer))
    {
        world.AddRegion("ground", IntVec3(), ABBox(Vec3(), Vec3(64.0f, 64.0f, 64.0f)), RegionId());
        region = world.GetRegion(0);
        level = new Level(region);
        level->NewSpace(Vec2(64.0f, 64.0f));
        level->PostLoad(false);
        region->SetLevel(level);
    }

    // Creates a probe from the record and adds it straight to the level, unrotated, at p in the
    // level's own frame. It needs the "records/probe.dbr" entry that GroundRecords wrote.
    ProbeEntity* Place(const Vec3& p)
    {
        auto* entity =
            static_cast<ProbeEntity*>(kit.manager->CreateObjectFromFile<ProbeEntity>("records/probe.dbr"));
        level->AddEntity(entity, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), p));
        return entity;
    }

    // Declared first, so it is built before the other members and destroyed after them.
    test::CapturingEngine log;
    DatabaseWriter writer;
    EntityWorld kit;
    World world;
    Region* region = nullptr;
    Level* level = nullptr;
};

TEST_F(LevelGroundTest, ANewTerrainReplacesTheLevelAndIsReadyAtOnce)
{
    Place(Vec3(1, 0, 1));
    level->NewTerrain(16, 32);
    // Counted before Flush: the entities leave the level during NewTerrain itself, while the flags
    // below are read once the flush has run.
    EXPECT_EQ(level->GetNumEntities(), 0) << "the old content was unloaded";
    kit.Flush();
    EXPECT_TRUE(level->IsLoaded());
    EXPECT_TRUE(level->HasLoadedRenderData());
    EXPECT_TRUE(level->GetPostLoadCalled());
    EXPECT_FALSE(level->IsUnderground());
    ASSERT_NE(level->GetTerrain(), nullptr);
    EXPECT_EQ(level->GetEditableTerrain(), level->GetTerrain());
    EXPECT_EQ(level->GetTerrain()->GetRegion(), region);
    // One less than the arguments each way: 16 and 32 give 15 and 31. ResizeSectorLayers arrives
    // at 16 x 32 for the same terrain, as the resizing test shows.
    EXPECT_EQ(level->GetSectorLayers().GetWidth(), 15u);
    EXPECT_EQ(level->GetSectorLayers().GetHeight(), 31u);
    EXPECT_EQ(level->GetSectorLayers().GetTerrainHeightSource(), level->GetTerrain());
    // The tree covers the terrain: centre (8, 16), half size 16 each way before loosening.
    const ABBox root = level->GetEntityTree()->GetRoot()->box;
    EXPECT_FLOAT_EQ(root.center.x, 8.0f);
    EXPECT_FLOAT_EQ(root.center.z, 16.0f);
    // The tree is square and takes the longer half side: the halves are 8 and 16, so x also gets
    // 16, loosened to 17.44.
    EXPECT_FLOAT_EQ(root.halfExtents.x, 16.0f * 1.09f);
    // The box is the terrain's, raised by 20 at the top.
    const ABBox box = level->GetBoundingBox();
    // The flat ground lies at 0, so the box runs from y 0 to 20, which is centre 10 and half
    // height 10.
    EXPECT_EQ(box.center, Vec3(8.0f, 10.0f, 16.0f));
    EXPECT_EQ(box.halfExtents, Vec3(8.0f, 10.0f, 16.0f));
    ProbeEntity* entity = Place(Vec3(4, 0, 30));
    EXPECT_TRUE(level->HasEntity(*entity));

    // The last unload stage deletes the terrain.
    level->Unload(false);
    kit.Flush();
    // The flush has to come first here, because the terrain goes in a later stage than Unload
    // itself.
    EXPECT_EQ(level->GetTerrain(), nullptr);
    EXPECT_EQ(level->GetSectorLayers().GetTerrainHeightSource(), nullptr);
    EXPECT_FALSE(level->IsLoaded());
}

TEST_F(LevelGroundTest, GroundQueriesAnswerFromTheTerrain)
{
    level->NewTerrain(20, 20);
    EXPECT_FLOAT_EQ(level->GetGroundHeight(3.5f, 7.25f), 0.0f);
    EXPECT_EQ(level->GetGroundNormal(3.5f, 7.25f), Vec3(0.0f, 1.0f, 0.0f)) << "a flat terrain faces up";

    struct Case
    {
        const char* what;
        Vec3 origin, direction;
        float limit;
        // kInfinity stands for a miss.
        float distance;
    };
    // The rays are vertical, so a hit's distance is the origin's height. The third ray starts
    // under the ground and meets nothing on its way up, so the surface answers from above only. In
    // the last case the ground is 10 away and the limit 9, which makes it a miss.
    const Case cases[] = {
        {"down onto the ground", {3.5f, 10.0f, 4.25f}, {0, -1, 0}, kInfinity, 10.0f},
        {"down, nearer than a stale record", {12.0f, 0.5f, 2.0f}, {0, -1, 0}, kInfinity, 0.5f},
        {"from below the ground", {3.5f, -4.0f, 4.25f}, {0, 1, 0}, kInfinity, kInfinity},
        {"past the terrain's edge", {30.0f, 10.0f, 4.0f}, {0, -1, 0}, kInfinity, kInfinity},
        {"beyond the limit", {3.5f, 10.0f, 4.25f}, {0, -1, 0}, 9.0f, kInfinity},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // A terrain starts the record afresh: the caller's earlier, nearer distance does not stand.
        Intersection hit;
        // Nearer than each real hit in the table. Were it kept, the second case's ground at 0.5
        // would lose to it, and a miss would report 0.25 instead of kInfinity.
        hit.distance = 0.25f;
        level->GetIntersection(Ray(c.origin, c.direction), hit, kNoPhysicsSurface, nullptr, c.limit, nullptr,
                               false);
        EXPECT_FLOAT_EQ(hit.distance, c.distance);
        // The point is compared only after a hit; a miss has no ground point to check.
        if (c.distance != kInfinity)
        {
            EXPECT_NEAR(hit.point.y, 0.0f, 1e-5f);
            EXPECT_NEAR(hit.point.x, c.origin.x, 1e-5f);
        }
    }
}

TEST_F(LevelGroundTest, NewWaterIsSizedToTheGroundAndGoesWithTheLevel)
{
    // Without ground the water has no extent.
    Water* bare = level->NewWater();
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->GetRegion(), region);
    EXPECT_EQ(bare->GetWidth(), 0u);
    EXPECT_EQ(bare->GetTerrain(), nullptr);
    // Over a terrain: its cells, in 9-unit blocks.
    level->NewTerrain(40, 17);
    EXPECT_EQ(level->GetWater(), nullptr) << "the terrain's unload took the old water";
    Water* water = level->NewWater();
    EXPECT_EQ(level->GetWater(), water);
    EXPECT_EQ(water->GetWidth(), 40u);
    EXPECT_EQ(water->GetHeight(), 17u);
    // Block counts round up: 40 / 9 is 4.4 and gives 5, 17 / 9 is 1.9 and gives 2.
    EXPECT_EQ(water->GetNumBlocksX(), 5u);
    EXPECT_EQ(water->GetNumBlocksY(), 2u);
    EXPECT_EQ(water->GetTerrain(), level->GetTerrain());
    EXPECT_EQ(water->GetGrid(), nullptr);
    // A second call replaces the first.
    EXPECT_NE(level->NewWater(), nullptr);

    // A water without surfaces neither hits rays nor hides the ground, and takes no ripple.
    Intersection hit;
    // A non-null filler that is never dereferenced. Finding null afterwards proves that the query
    // wrote the result itself.
    Entity* entity = reinterpret_cast<Entity*>(&hit);
    level->GetIntersection(Ray(Vec3(3, 6, 3), Vec3(0, -1, 0)), hit, kNoPhysicsSurface, &entity, kInfinity,
                           nullptr, false);
    EXPECT_FLOAT_EQ(hit.distance, 6.0f);
    EXPECT_EQ(entity, nullptr) << "the tree answered: no entity there";
    EXPECT_FALSE(level->GetWater()->CreateRipple(Vec3(3, 0, 3), 1.0f, 1.0f, 0));
    // Nothing is asserted; the step checks that a level whose water has no surfaces can be
    // updated.
    level->Update(16, nullptr, 0);

    level->Unload(false);
    // No flush is needed, unlike for the terrain: the water is gone when Unload returns.
    EXPECT_EQ(level->GetWater(), nullptr);
}

TEST_F(LevelGroundTest, NewGridMakesTheKindAskedForOrNothing)
{
    struct Case
    {
        // Kept as an int because the last case passes 5, which is not a grid kind.
        int type;
        bool made;
        bool random;
    };
    const Case cases[] = {{kGridTypeRegion, true, false}, {kGridTypeRandom, true, true}, {5, false, false}};
    // The cases share one level, so each starts on what the one before left. The refused kind runs
    // last, and its null grid also shows that the random grid was unloaded.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.type);
        Place(Vec3(1, 0, 1));
        // The arguments are width, floors and depth: 12 x 3 x 8 cells.
        level->NewGrid(12, 3, 8, GridType(c.type));
        kit.Flush();
        EXPECT_EQ(level->GetNumEntities(), 0) << "the old content was unloaded";
        if (!c.made)
        {
            // A refused kind still costs the level its old content: it ends up unloaded and
            // without a grid.
            EXPECT_EQ(level->GetGrid(), nullptr);
            EXPECT_FALSE(level->IsLoaded());
            continue;
        }
        auto* grid = dynamic_cast<GridRegion*>(level->GetGrid());
        ASSERT_NE(grid, nullptr);
        EXPECT_EQ(grid->IsRandom(), c.random);
        EXPECT_EQ(grid->GetRegion(), region);
        EXPECT_TRUE(level->IsUnderground());
        EXPECT_TRUE(level->IsLoaded() && level->HasLoadedRenderData() && level->GetPostLoadCalled());
        EXPECT_EQ(grid->GetHeightInCells(), 3);
        // A grid's layers match its cells exactly, with nothing taken off as for a new terrain.
        EXPECT_EQ(level->GetSectorLayers().GetWidth(), 12u);
        EXPECT_EQ(level->GetSectorLayers().GetHeight(), 8u);
        EXPECT_EQ(level->GetSectorLayers().GetGridHeightSource(), grid);
        const ABBox root = level->GetEntityTree()->GetRoot()->box;
        EXPECT_FLOAT_EQ(root.center.x, 6.0f);
        EXPECT_FLOAT_EQ(root.center.z, 4.0f);
        // Again the longer half side, 6 from the width of 12, is used for z too, although the
        // depth's half is 4.
        EXPECT_FLOAT_EQ(root.halfExtents.z, 6.0f * 1.09f);
        EXPECT_EQ(level->GetBoundingBox().halfExtents, Vec3(6.0f, 1.5f, 4.0f)) << "the grid's box";
        EXPECT_EQ(level->GetGroundNormal(1, 1), Vec3(0, 1, 0));
        // Water over a grid spans the grid's box.
        EXPECT_EQ(level->NewWater()->GetWidth(), 12u);
        EXPECT_EQ(level->GetWater()->GetHeight(), 8u);
        EXPECT_EQ(level->GetWater()->GetGrid(), grid);
    }
}

TEST_F(LevelGroundTest, ResizingAGridRaisesEntitiesWithTheFloorsAddedOnTop)
{
    level->NewGrid(10, 2, 10, kGridTypeRegion);
    ProbeEntity* entity = Place(Vec3(3, 0.5f, 4));
    // Going from 2 floors to 5 adds 3, each one unit high, so the entity rises from 0.5 to 3.5.
    level->ResizeGrid(12, 5, 10);
    EXPECT_FLOAT_EQ(entity->GetCoords().origin.position.y, 3.5f) << "three floors added";
    EXPECT_EQ(entity->GetCoords().origin.position.x, 3.0f);
    // The level must still find the entity after it was moved.
    EXPECT_TRUE(level->HasEntity(*entity));
    EXPECT_EQ(level->GetSectorLayers().GetWidth(), 12u);
    EXPECT_FLOAT_EQ(region->GetBoundingBox().halfExtents.y, 2.5f) << "the region's box follows";
    // Fewer floors move nobody.
    level->ResizeGrid(12, 3, 10);
    // Removing two floors could have lowered it to 1.5; it stays at 3.5, above the grid's new top
    // at 3.
    EXPECT_FLOAT_EQ(entity->GetCoords().origin.position.y, 3.5f);
    EXPECT_EQ(level->GetGrid()->GetHeightInCells(), 3);

    // The sector layers are sized again only when they no longer match the ground.
    level->GetSectorLayers().Destroy();
    level->ResizeSectorLayers();
    EXPECT_EQ(level->GetSectorLayers().GetWidth(), 12u);
    EXPECT_EQ(level->GetSectorLayers().GetHeight(), 10u);

    // A terrain level has no grid to resize; its layers follow the terrain's samples less one.
    level->NewTerrain(16, 32);
    kit.Flush();
    // Without a grid the call does nothing, and in particular creates none.
    level->ResizeGrid(4, 4, 4);
    EXPECT_EQ(level->GetGrid(), nullptr);
    level->ResizeSectorLayers();
    // NewTerrain left 15 x 31 layers, so this call finds a mismatch and sizes them to 16 x 32.
    EXPECT_EQ(level->GetSectorLayers().GetWidth(), 16u);
    EXPECT_EQ(level->GetSectorLayers().GetHeight(), 32u);
}

} // namespace

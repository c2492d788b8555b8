// Entities joining, moving in and leaving regions and their levels, through the world.
#include "world/level.h"

#include "engine/core/event.h"
#include "engine/core/ratelimitedlog.h"
#include "engine/math/intvec3.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "lib/navground.h"
#include "nav/navmanager.h"
#include "world/instancegroupmanager.h"
#include "world/region.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using namespace GAME;
using GAME::test::EntityWorld;
using GAME::test::ProbeEntity;

namespace
{

// Returns the writer it was given, so the records can be added inside the initializer of `kit`,
// before the kit is built from them.
DatabaseWriter& LevelRecords(DatabaseWriter& writer)
{
    writer.AddTextRecord("records/probe.dbr", "Class,ProbeEntity,");
    writer.AddTextRecord("records/creatures/pc/malepc01.dbr", "Class,ProbeEntity,");
    return writer;
}

// Regions 0 and 1 have loaded levels, region 2 has none.
class LevelTest : public ::testing::Test
{
protected:
    LevelTest() : kit(LevelRecords(writer))
    {
        const ABBox box(Vec3(), Vec3(50.0f, 50.0f, 50.0f));
        const char* const names[] = {"r0", "r1", "r2"};
        for (int i = 0; i < 3; ++i)
        {
            world.AddRegion(names[i], IntVec3(100 * i, 0, 0), box, RegionId());
        }
        // Each level gets its space before the post-load, and PostLoad(false) does all stages in
        // one call, so the region receives a finished level.
        for (int i = 0; i < 2; ++i)
        {
            Level* level = new Level(world.GetRegion(i));
            level->NewSpace(Vec2(50.0f, 50.0f));
            level->PostLoad(false);
            world.GetRegion(i)->SetLevel(level);
        }
    }
    ~LevelTest() override
    {
        // Entities leave before their levels go with the world.
        for (Region* region : world.GetRegions())
        {
            if (Level* level = region->GetLevelPtr())
            {
                mem::vector<Entity*> entities;
                // The entities are copied out first, because each removal changes the tree that
                // the listing walks.
                level->GetEntities(entities, kEntityListAll);
                for (Entity* entity : entities)
                {
                    level->RemoveEntity(entity, false);
                }
            }
        }
    }

    // The new entity belongs to no region yet; a test has to place it through the world, a region
    // or a level.
    ProbeEntity* Make()
    {
        return static_cast<ProbeEntity*>(kit.manager->CreateObjectFromFile<ProbeEntity>("records/probe.dbr"));
    }
    // Unrotated coordinates: the three axes are the unit vectors, and `p` is the position relative
    // to the given region.
    WorldCoords At(int region, const Vec3& p)
    {
        return WorldCoords(world.GetRegion(region), Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), p));
    }
    // Gives the log's lines in order, so a test can compare the whole log and also catch a line
    // too many.
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const auto& record : log.Records())
        {
            texts.push_back(record.mText);
        }
        return texts;
    }

    // The order of these members matters: `writer` must exist before `kit` is built from it, and
    // `world` comes last so that it is destroyed first, while the kit and the log still stand.
    test::CapturingEngine log;
    DatabaseWriter writer;
    EntityWorld kit;
    World world;
};

} // namespace

// The journal lists the hooks in the order they were called: an entity hears of its level before
// it hears of the world. Adding also runs its first update, hence the update count of one.
TEST_F(LevelTest, AddingAnEntityPlacesItThenTellsItInOrder)
{
    ProbeEntity* entity = Make();
    ASSERT_TRUE(world.AddEntity(entity, At(1, Vec3(1, 2, 3)), false));
    EXPECT_EQ(entity->journal, (std::vector<std::string>{"addToLevel", "addToWorld"}));
    EXPECT_TRUE(entity->HasDoneInitialUpdate());
    EXPECT_EQ(entity->GetNumUpdates(), 1u);
    EXPECT_EQ(entity->punctuationUpdates, 2); // placed, then its first update
    EXPECT_EQ(entity->boundingBoxUpdates, 1);
    EXPECT_EQ(entity->GetRegion(), world.GetRegion(1));
    EXPECT_TRUE(world.GetRegion(1)->GetLevelPtr()->HasEntity(*entity));
    EXPECT_EQ(world.GetRegion(1)->GetLevelPtr()->GetNumEntities(), 1);
    // An entity with a region, or coords without one, is refused.
    EXPECT_FALSE(world.AddEntity(entity, At(0, Vec3()), false));
    EXPECT_FALSE(world.AddEntity(Make(), WorldCoords(), false));
    EXPECT_FALSE(world.AddEntity(nullptr, At(0, Vec3()), false));
    // These refusals are silent, unlike the ones for an unloaded level or a position out of
    // bounds, which write to the log.
    EXPECT_TRUE(Texts().empty());

    // A region refuses coords of another region and null entities.
    ProbeEntity* other = Make();
    // The entity is offered to region 0 with coordinates that name region 1. The empty journal
    // below shows that a refusal comes before any hook is called.
    EXPECT_FALSE(world.GetRegion(0)->AddEntity(other, At(1, Vec3()), false, true));
    EXPECT_FALSE(world.GetRegion(0)->AddEntity(nullptr, At(0, Vec3()), false, true));
    EXPECT_TRUE(other->journal.empty());
    // Without the add-to-world call the hook is left to the caller.
    EXPECT_TRUE(world.GetRegion(0)->AddEntity(other, At(0, Vec3()), true, false));
    EXPECT_EQ(other->journal, (std::vector<std::string>{"addToLevel"}));
}

// Here a failed add costs the caller its entity: the world puts it on the deleted list, so it must
// not be placed again or destroyed by the caller.
TEST_F(LevelTest, AnEntityEnteringAnUnloadedLevelIsDestroyed)
{
    ProbeEntity* entity = Make();
    // Read before the add, since the entity is on its way to destruction afterwards.
    const std::string id = std::to_string(entity->GetObjectId());
    EXPECT_FALSE(world.AddEntity(entity, At(2, Vec3()), false));
    EXPECT_TRUE(kit.manager->IsObjectOnDeletedList(entity));
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "Entity (records/probe.dbr, id: " + id +
                               ") could not be added to the world because it's level is not loaded.",
                           "Entity (records/probe.dbr, id: " + id +
                               ") not in world after World::AddEntity() processing."}));

    // Moving into it: taken out of the old level, told it leaves the world, destroyed.
    log.Clear();
    ProbeEntity* mover = Make();
    ASSERT_TRUE(world.AddEntity(mover, At(0, Vec3()), false));
    // Drops the two hooks of the add, so that the comparison below sees the move alone.
    mover->journal.clear();
    world.SetCoords(mover, At(2, Vec3()));
    EXPECT_EQ(mover->journal, (std::vector<std::string>{"removeFromLevel", "removeFromWorld"}));
    EXPECT_FALSE(world.GetRegion(0)->GetLevelPtr()->HasEntity(*mover));
    EXPECT_TRUE(kit.manager->IsObjectOnDeletedList(mover));
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"Entity 'records/probe.dbr' tried to move into an unloaded level."}));
}

// A refusal for position differs from one for an unloaded level: the entity is not destroyed, and
// a move leaves it in its old region at its old place.
TEST_F(LevelTest, APlacementPastTheWorldsBoundIsRefusedAndTheEntityStaysWhereItWas)
{
    const float bound = Region::kMaxCoordinate;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // One value just past the bound, one far past it on the negative side, and NaN. NaN compares
    // false with everything, so a check that only asked whether the value is greater than the
    // bound would let it in.
    for (const Vec3& past : {Vec3(bound * 1.001f, 0, 0), Vec3(0, -1e30f, 0), Vec3(0, 0, nan)})
    {
        SCOPED_TRACE(::testing::Message() << past.x << ", " << past.y << ", " << past.z);
        log.Clear();
        ProbeEntity* refused = Make();
        EXPECT_FALSE(world.AddEntity(refused, At(0, past), false));
        EXPECT_EQ(refused->GetRegion(), nullptr);
        EXPECT_TRUE(refused->journal.empty());
        EXPECT_TRUE(
            log.LoggedAnywhere("Entity 'records/probe.dbr' (id " + std::to_string(refused->GetObjectId())));
        // The refused entity still belongs to the test, so it is destroyed here.
        kit.manager->DestroyObject(refused);

        // Moved there, within its level or into another, it stays where it stood.
        ProbeEntity* mover = Make();
        // The bound itself is allowed, on both sides: a position of exactly plus or minus
        // kMaxCoordinate is accepted.
        ASSERT_TRUE(world.AddEntity(mover, At(0, Vec3(bound, 0, -bound)), false));
        mover->journal.clear();
        // Three ways to the same refusal: a move within the region, a move to another region, and
        // a call on the level that does not pass through the world.
        world.SetCoords(mover, At(0, past));
        world.SetCoords(mover, At(1, past));
        world.GetRegion(0)->GetLevelPtr()->MoveEntity(mover, At(0, past).GetRegionCoords());
        EXPECT_TRUE(mover->journal.empty());
        EXPECT_EQ(mover->GetRegion(), world.GetRegion(0));
        EXPECT_EQ(mover->GetCoords().origin.position, Vec3(bound, 0, -bound));
        EXPECT_TRUE(world.GetRegion(0)->GetLevelPtr()->HasEntity(*mover));
        world.RemoveEntity(mover, true);
    }
}

// Each round makes three refused calls, so the loop makes 30000 of them, yet the log may hold no
// more than two limited bursts.
TEST_F(LevelTest, MovesRefusedEveryUpdateWriteAFewLinesNotOneEach)
{
    const Vec3 past(Region::kMaxCoordinate * 2.0f, 0, 0);
    ProbeEntity* mover = Make();
    ASSERT_TRUE(world.AddEntity(mover, At(0, Vec3()), false));
    Level* level = world.GetRegion(0)->GetLevelPtr();
    ProbeEntity* added = Make();
    log.Clear();
    const int moves = 10000;
    for (int i = 0; i < moves; ++i)
    {
        // Game code pushing entities past the bound each update, through the world and the level.
        world.SetCoords(mover, At(0, past));
        level->MoveEntity(mover, At(0, past).GetRegionCoords());
        // As the add is refused each time, the same unplaced entity can be offered again in the
        // next round.
        EXPECT_FALSE(level->AddEntity(added, At(0, past).GetRegionCoords()));
    }
    kit.manager->DestroyObject(added);
    size_t lines = 0;
    for (const std::string& text : Texts())
    {
        // Counts only the refusal lines, so other messages in the log do not disturb the limits
        // below.
        lines += text.find("it is not placed there") != std::string::npos ? 1 : 0;
    }
    EXPECT_GE(lines, 1u) << "a refused placement still says so";
    // A burst for the world's moves and one for the level's, within the minute the loop takes.
    EXPECT_LE(lines, 2 * size_t(RateLimitedLog::kBurst + 1));
    EXPECT_EQ(mover->GetCoords().origin.position, Vec3());
    world.RemoveEntity(mover, true);
}

// A move inside one level gives a single moveInLevel. A move between levels gives removeFromLevel
// and then addToLevel, with no world hook, because the entity stays in the world throughout.
TEST_F(LevelTest, MovingStaysInTheLevelOrChangesLevels)
{
    ProbeEntity* entity = Make();
    ASSERT_TRUE(world.AddEntity(entity, At(0, Vec3()), false));
    entity->journal.clear();
    world.SetCoords(entity, At(0, Vec3(5, 0, 0)));
    EXPECT_EQ(entity->journal, (std::vector<std::string>{"moveInLevel"}));
    EXPECT_EQ(entity->GetCoords().origin.position, Vec3(5, 0, 0));

    world.SetCoords(entity, At(1, Vec3(-5, 0, 0)));
    EXPECT_EQ(entity->journal, (std::vector<std::string>{"moveInLevel", "removeFromLevel", "addToLevel"}));
    EXPECT_EQ(entity->GetRegion(), world.GetRegion(1));
    EXPECT_EQ(world.GetRegion(0)->GetLevelPtr()->GetNumEntities(), 0);
    EXPECT_EQ(world.GetRegion(1)->GetLevelPtr()->GetNumEntities(), 1);

    // Coords without a region, or an entity without one, change nothing.
    world.SetCoords(entity, WorldCoords());
    // SetCoords does not serve as a first placement: an entity without a region has to go through
    // AddEntity.
    world.SetCoords(Make(), At(0, Vec3()));
    EXPECT_EQ(entity->GetRegion(), world.GetRegion(1));

    // Leaving the world for good clears the region.
    world.RemoveEntity(entity, true);
    EXPECT_EQ(entity->GetRegion(), nullptr);
    EXPECT_EQ(entity->journal.back(), "removeFromWorld");
    // A second removal meets an entity without a region and has to return without harm.
    world.RemoveEntity(entity, true);
}

// The same two entities are listed under three types. `updated` came through the world and had its
// first update; `fresh` went straight into the level, so it counts as placed but not as
// initialized.
TEST_F(LevelTest, ListTypesFilterTheLevelsEntities)
{
    Level* level = world.GetRegion(0)->GetLevelPtr();
    ProbeEntity* updated = Make();
    ProbeEntity* fresh = Make();
    ASSERT_TRUE(world.AddEntity(updated, At(0, Vec3()), false));
    level->AddEntity(fresh, Coords::Identity()); // placed without its first update
    mem::vector<Entity*> all;
    level->GetEntities(all, kEntityListAll);
    // Newest first, as the tree lists one node's entities.
    EXPECT_EQ(all, (mem::vector<Entity*>{fresh, updated}));
    // The vector starts with a null entry to show that a query appends to what it is given.
    // Callers that reuse a vector must clear it themselves.
    mem::vector<Entity*> initialized{nullptr};
    level->GetEntities(initialized, kEntityListInitialized);
    EXPECT_EQ(initialized, (mem::vector<Entity*>{nullptr, updated}));
    mem::vector<Entity*> partOfLevel;
    level->GetEntities(partOfLevel, kEntityListLevelOnly);
    // Neither entity counts as level-only, although both stand in the level's tree.
    EXPECT_TRUE(partOfLevel.empty());
}

// The group keeps its own copy of each entity's position, region and record name. A move updates
// that copy in editor mode only; otherwise it goes stale.
TEST_F(LevelTest, MovesInEditorModeRefreshTheInstanceGroups)
{
    ProbeEntity* entity = Make();
    ASSERT_TRUE(world.AddEntity(entity, At(0, Vec3()), false));
    InstanceGroupManager* groups = InstanceGroupManager::Get();
    // The affiliation is registered before the group is made, so the group created next can be
    // filled with entities.
    groups->AddGroupAffiliation("Entities", &Entity::classInfo);
    groups->CreateNewGroup();
    InstanceGroup* group = groups->GetGroup(0);
    group->AddEntity(entity);
    ASSERT_EQ(group->GetNumID(), 1);

    world.SetCoords(entity, At(0, Vec3(3, 0, 0)));
    // The entity now stands at (3, 0, 0), while the group's copy still holds the position from
    // when it was added.
    EXPECT_EQ(group->GetEntityData(0).position, Vec3());
    log.SetEditorMode(true);
    world.SetCoords(entity, At(0, Vec3(4, 0, 0)));
    EXPECT_EQ(group->GetEntityData(0).position, Vec3(4, 0, 0));
    EXPECT_EQ(group->GetEntityData(0).regionId, world.GetRegion(0)->GetId());
    EXPECT_EQ(group->GetEntityData(0).objectName, "records/probe.dbr");
    log.SetEditorMode(false);
}

namespace
{

// A frustum of six inward planes around a box.
Frustum CubeFrustum(const Vec3& center, float half)
{
    Frustum frustum;
    const Vec3 normals[6] = {Vec3(1, 0, 0),  Vec3(-1, 0, 0), Vec3(0, 1, 0),
                             Vec3(0, -1, 0), Vec3(0, 0, 1),  Vec3(0, 0, -1)};
    for (const Vec3& n : normals)
    {
        // The plane passes through the point `half` behind the centre along its normal. For centre
        // (10, 0, 11), half 3 and normal (1, 0, 0) that point has x = 7, so the plane's distance
        // is -7 and x - 7 is positive inside. The opposite normal gives 13 - x, which closes the
        // box at x = 13.
        frustum.AddPlane(Plane(n, -Dot(n, center - n * half)));
    }
    return frustum;
}

} // namespace

// Sphere, box and frustum queries of the same reach are asked at the same centres and must agree.
// The entities are then moved, to show that the tree follows and leaves nothing at the old place.
TEST_F(LevelTest, GathersFindEntitiesWhereTheyStandAndFollowTheirMoves)
{
    Level* level = world.GetRegion(0)->GetLevelPtr();
    ProbeEntity* near = Make();
    ProbeEntity* far = Make();
    ASSERT_TRUE(world.AddEntity(near, At(0, Vec3(10, 0, 10)), false));
    ASSERT_TRUE(world.AddEntity(far, At(0, Vec3(-30, 0, -30)), false));

    struct Query
    {
        const char* what;
        Vec3 center;
        std::vector<Entity*> sphere; // radius 3
    };
    // The first two centres lie one unit from their entity, well within 3. The last lies 20 away
    // from both in x and in z, about 28 in all, so it finds nothing.
    const Query queries[] = {
        {"around the near one", Vec3(10, 0, 11), {near}},
        {"around the far one", Vec3(-31, 0, -30), {far}},
        {"between them", Vec3(-10, 0, -10), {}},
    };
    for (const Query& q : queries)
    {
        SCOPED_TRACE(q.what);
        mem::vector<Entity*> sphere;
        level->GetEntitiesInSphere(sphere, Sphere(q.center, 3.0f), false, kEntityListAll);
        EXPECT_EQ(std::vector<Entity*>(sphere.begin(), sphere.end()), q.sphere);
        mem::vector<Entity*> box;
        level->GetEntitiesInBox(box, ABBox(q.center, Vec3(3, 3, 3)), false, kEntityListAll);
        EXPECT_EQ(std::vector<Entity*>(box.begin(), box.end()), q.sphere);
        mem::vector<Entity*> seen;
        const Frustum frustum = CubeFrustum(q.center, 3.0f);
        // Asks for level-only entities, a type under which sphere or box queries could leave these
        // probes out; the frustum query returns them all the same.
        level->GetEntitiesInFrustum(seen, &frustum, 1, false, kEntityListLevelOnly, false);
        EXPECT_EQ(std::vector<Entity*>(seen.begin(), seen.end()), q.sphere) << "the list type is not applied";
    }

    // Moved within the level, then into the next region: found at the new place only.
    world.SetCoords(near, At(0, Vec3(-10, 0, -10)));
    mem::vector<Entity*> found;
    level->GetEntitiesInSphere(found, Sphere(Vec3(-10, 0, -10), 3.0f), false, kEntityListAll);
    EXPECT_EQ(found, (mem::vector<Entity*>{near}));
    world.SetCoords(near, At(1, Vec3(5, 0, 5)));
    // Queries append, so without this the entity found before the move would still be in the
    // vector.
    found.clear();
    level->GetEntitiesInSphere(found, Sphere(Vec3(-10, 0, -10), 3.0f), false, kEntityListAll);
    EXPECT_TRUE(found.empty());
    world.GetRegion(1)->GetLevelPtr()->GetEntitiesInSphere(found, Sphere(Vec3(5, 0, 5), 3.0f), false,
                                                           kEntityListAll);
    EXPECT_EQ(found, (mem::vector<Entity*>{near}));
}

// Follows one level with 20 entities through its staged load and unload. The caller repeats
// PostLoad(true) or Unload(true) until it answers true, and calls PostLoadEntities separately
// between the two.
TEST_F(LevelTest, PostLoadAndUnloadRunInStages)
{
    Region region(ABBox(Vec3(), Vec3(50, 50, 50)));
    // This level is never handed to the region with SetLevel, so the stages run only when the test
    // calls them.
    Level level(&region);
    level.NewSpace(Vec2(50.0f, 50.0f));
    std::vector<ProbeEntity*> entities;
    for (int i = 0; i < 20; ++i)
    {
        entities.push_back(Make());
        level.AddEntity(entities.back(),
                        Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(float(i), 0, 0)));
        // Placing the entity already called addToLevel; clearing the journal lets the call made by
        // the post-load stand out.
        entities.back()->journal.clear();
    }

    // Four incremental calls; the entities hear of the level in the second, of the world only
    // when the owner asks.
    const bool expected[] = {false, false, false, true, true};
    for (size_t call = 0; call < 5; ++call)
    {
        EXPECT_EQ(level.PostLoad(true), expected[call]) << "call " << call;
        // Nothing after the first call, one entry from the second on: the later stages must not
        // repeat addToLevel.
        EXPECT_EQ(entities[0]->journal.size(), call == 0 ? 0u : 1u) << "call " << call;
    }
    EXPECT_EQ(entities[7]->journal, (std::vector<std::string>{"addToLevel"}));
    level.PostLoadEntities();
    EXPECT_EQ(entities[7]->journal, (std::vector<std::string>{"addToLevel", "addToWorld"}));
    // A second call finds no entities waiting, so addToWorld is not sent twice.
    level.PostLoadEntities();
    EXPECT_EQ(entities[7]->journal.size(), 2u) << "the list empties";

    // Destroying in slices of 8: three calls that leave 12, 4 and 0, then one that finds none;
    // one call for the navigation data, one that drops the tree.
    const int left[] = {12, 4, 0, 0, 0};
    for (int call = 0; call < 5; ++call)
    {
        // An empty level is not yet an unloaded one: the answer stays false after the last entity
        // has gone, until the sixth call drops the tree.
        EXPECT_FALSE(level.Unload(true)) << "call " << call;
        EXPECT_EQ(level.GetNumEntities(), left[call]) << "call " << call;
    }
    EXPECT_TRUE(level.Unload(true));
    EXPECT_FALSE(level.IsLoaded());
    EXPECT_EQ(level.GetEntityTree(), nullptr);
    EXPECT_TRUE(level.Unload(true)) << "nothing left to unload";
    for (ProbeEntity* entity : entities)
    {
        EXPECT_TRUE(kit.manager->IsObjectOnDeletedList(entity));
        // Each entity leaves in the order it came, first its level and then the world, and hears
        // each hook just once.
        EXPECT_EQ(entity->journal, (std::vector<std::string>{"addToLevel", "addToWorld", "removeFromLevel",
                                                             "removeFromWorld"}));
    }
    // Without a tree the box is the default one.
    EXPECT_EQ(level.GetBoundingBox().halfExtents, Vec3(100, 100, 100));
}

// The argument limits how many entities one call destroys, and -1 sets no limit. With three
// entities, a call for 2 leaves one and answers false.
TEST_F(LevelTest, DestroyingEveryEntityAtOnceAnswersTrue)
{
    Level* level = world.GetRegion(0)->GetLevelPtr();
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_TRUE(world.AddEntity(Make(), At(0, Vec3(float(i), 0, 0)), false));
    }
    EXPECT_FALSE(level->DestroyAllEntities(2));
    EXPECT_EQ(level->GetNumEntities(), 1);
    EXPECT_TRUE(level->DestroyAllEntities(-1));
    EXPECT_EQ(level->GetNumEntities(), 0);
    // With a limit, true comes from a call that finds the level already empty.
    EXPECT_TRUE(level->DestroyAllEntities(2));
}

// An entity is updated only when it is in view and time has passed. If an update lets it outgrow
// its tree node by more than one unit, it is put into the tree again.
TEST_F(LevelTest, UpdatesReachOnlyEntitiesInViewAndReplaceThoseThatGrew)
{
    Level* level = world.GetRegion(0)->GetLevelPtr();
    struct Case
    {
        const char* what;
        float growth;
        bool replaced;
    };
    // The limit is exclusive: growth of exactly 1 keeps the node, while 1.01 moves the entity.
    const Case cases[] = {
        {"unchanged", 0.0f, false},
        {"grown by exactly one", 1.0f, false},
        {"grown by a little more", 1.01f, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ProbeEntity* entity = Make();
        // Tiny bounds let the entity sink deep into the tree. The assertion on the depth below
        // makes sure there are shallower nodes for it to rise to.
        entity->bounds = Vec3(0.01f, 0.01f, 0.01f);
        ASSERT_TRUE(world.AddEntity(entity, At(0, Vec3(20.3f, 0, 20.3f)), false));
        const int depth = entity->GetSpaceNode()->depth;
        ASSERT_GT(depth, 5);
        // Set after the add, so the first update, which the add runs, does not already grow the
        // entity.
        entity->growthPerUpdate = Vec3(c.growth, 0, 0);
        const unsigned updates = entity->GetNumUpdates();

        // Spans -32 to -28 in x and z, far from the entity at 20.3. The second view spans 15 to 25
        // and contains it.
        const Frustum elsewhere = CubeFrustum(Vec3(-30, 0, -30), 2.0f);
        level->Update(16, &elsewhere, 1);
        EXPECT_EQ(entity->GetNumUpdates(), updates) << "outside the view";
        const Frustum view = CubeFrustum(Vec3(20, 0, 20), 5.0f);
        level->Update(0, &view, 1);
        EXPECT_EQ(entity->GetNumUpdates(), updates) << "no time passed";
        level->Update(16, &view, 1);
        EXPECT_EQ(entity->GetNumUpdates(), updates + 1);
        // A larger entity needs a larger node, and those lie higher up, so being placed again
        // shows as a smaller depth.
        EXPECT_EQ(entity->GetSpaceNode()->depth < depth, c.replaced);
        world.RemoveEntity(entity, true);
    }
}

// Both entities are of the same probe class and differ in their record; the one made from the
// player character's record is logged as a player.
TEST_F(LevelTest, PlayersJoinTheNetworkListOnceAndAreLogged)
{
    Level* level = world.GetRegion(0)->GetLevelPtr();
    auto* player = static_cast<ProbeEntity*>(
        kit.manager->CreateObjectFromFile<ProbeEntity>("records/creatures/pc/malepc01.dbr"));
    const std::string id = std::to_string(player->GetObjectId());
    level->AddEntityToNetworkList(player);
    level->AddEntityToNetworkList(player);
    EXPECT_EQ(Texts(), (std::vector<std::string>{"Level: Player " + id + " added to NetworkUpdateList.",
                                                 "Level: Player " + id +
                                                     " added to NetworkUpdateList more than once!."}));
    // One removal is enough after two adds, so the second add made no second entry.
    level->RemoveEntityFromNetworkList(player);
    EXPECT_FALSE(level->IsInNetworkList(player));
    log.Clear();
    ProbeEntity* other = Make();
    level->AddEntityToNetworkList(other);
    level->AddEntityToNetworkList(other);
    EXPECT_TRUE(Texts().empty()) << "only players are logged";
    EXPECT_TRUE(level->IsInNetworkList(other));
    level->RemoveEntityFromNetworkList(other);
    EXPECT_FALSE(level->IsInNetworkList(other));
    // Null is neither stored nor found, and the call returns without harm.
    level->AddEntityToNetworkList(nullptr);
    EXPECT_FALSE(level->IsInNetworkList(nullptr));
}

// The automatic unload only tries for the level lock: if another thread has it, the unload is put
// off to a later update and does not stall the caller.
TEST_F(LevelTest, ALevelLockHeldElsewhereOnlyPostponesTheAutomaticUnload)
{
    // The holder thread re-applies the level's coordinates after a device reset, which holds
    // the region's level lock while the entity's punctuation runs; the entity waits there.
    Region* region = world.GetRegion(0);
    ProbeEntity* entity = Make();
    ASSERT_TRUE(world.AddEntity(entity, At(0, Vec3()), false));
    Event inside;
    Event release;
    // Only the first punctuation update blocks. The exchange hands out true once, so later ones
    // pass straight through.
    std::atomic<bool> blockOnce{true};
    entity->punctuationHook = [&]
    {
        if (blockOnce.exchange(false))
        {
            inside.SetSignaled();
            // The time limit keeps a failed test from hanging for ever.
            release.Wait(10000);
        }
    };
    std::thread holder([region] { region->PostDeviceReset(); });
    // From here on the holder is known to be inside the hook with the lock taken, so the updates
    // below are certain to meet a busy lock.
    ASSERT_TRUE(inside.Wait(10000));

    region->PrepareUnload(false);
    region->UpdateUsage(nullptr);
    region->UpdateUsage(nullptr);
    EXPECT_NE(region->GetLevelPtr(), nullptr) << "the lock is busy: no unload, no wait";

    release.SetSignaled();
    holder.join();
    // The earlier request to unload still stands: one update with the lock free is enough, without
    // another PrepareUnload.
    region->UpdateUsage(nullptr);
    EXPECT_EQ(region->GetLevelPtr(), nullptr);
    EXPECT_TRUE(kit.manager->IsObjectOnDeletedList(entity));
}

// The hook for joining the world may run any code, even code that waits for a thread needing the
// post-load lock. The pass must therefore have let go of that lock before it calls the hook.
TEST_F(LevelTest, StagedPostLoadTellsEntitiesOfTheWorldOutsideThePostLoadLock)
{
    // A level that a load made: its entities wait in the tree for the post-load pass.
    Region* region = world.GetRegion(2);
    auto* level = new Level(region);
    level->NewSpace(Vec2(50.0f, 50.0f));
    ProbeEntity* entity = Make();
    level->AddEntity(entity, Coords::Identity());
    entity->journal.clear();
    region->SetLevel(level);
    // Giving the region a level is not what this test needs by itself: the region is marked as not
    // loaded again, so that the post-load pass has to finish it.
    world.SetRegionLoaded(region, false);
    world.AddRegionToPostLoadList(region);

    // Joining the world, the entity has another thread take the post-load lock: it must be free.
    Event otherThreadGotTheLock;
    std::thread other;
    entity->addToWorldHook = [&]
    {
        // A thread of its own is needed, since it waits for the lock even if the pass's own thread
        // could take it twice. Were the lock still held, the wait below would run out after 5
        // seconds and fail.
        other = std::thread(
            [&]
            {
                world.AddRegionToPostLoadList(world.GetRegion(1));
                otherThreadGotTheLock.SetSignaled();
            });
        EXPECT_TRUE(otherThreadGotTheLock.Wait(5000));
    };
    // One pass takes one stage, so three passes leave the level unfinished, as the three false
    // answers of PostLoad(true) do in the staged test.
    for (int frame = 0; frame < 3; ++frame)
    {
        world.PostLoadPass();
        EXPECT_FALSE(level->GetPostLoadCalled()) << "frame " << frame;
        EXPECT_FALSE(region->IsLevelLoaded());
    }
    EXPECT_EQ(entity->journal, (std::vector<std::string>{"addToLevel"}));
    // The fourth pass completes the level: the region becomes loaded and the entities are told of
    // the world.
    world.PostLoadPass();
    EXPECT_TRUE(region->IsLevelLoaded());
    EXPECT_EQ(entity->journal, (std::vector<std::string>{"addToLevel", "addToWorld"}));
    EXPECT_EQ(world.GetLoadedRegions().back(), region);
    // The thread must be joined before `other` goes out of scope, as destroying a joinable
    // std::thread ends the program.
    other.join();
    // The hook's thread put region 1 on the list; it is taken off so that the last pass does not
    // work on it.
    world.RemoveRegionFromPostLoadList(world.GetRegion(1));
    world.PostLoadPass();
    EXPECT_EQ(entity->journal.size(), 2u) << "a finished region leaves the list";
}

// The path finder knows navigation data by the address of the level's copy. Loading and dropping
// are handed to the manager, so each check comes after a Cleanup.
TEST_F(LevelTest, NavigationDataIsLoadedWithTheLevelAndDroppedByItsUnload)
{
    Region* region = world.GetRegion(0);
    Level* level = region->GetLevelPtr();
    PathFinder* paths = Singleton<NavManager>::Get()->GetPathFinder();
    // A blob the path finder loads: one the reader refused would settle without loading.
    NavGround ground;
    ground.AddQuad(0, 0, 32, 32, 0);
    const std::vector<uint8_t> blob = BuildNavBlob(ground, Vec3(0, -1, 0), Vec3(32, 1, 32));
    ASSERT_FALSE(blob.empty());
    level->SetNavigationData(blob.data(), unsigned(blob.size()));
    ASSERT_EQ(level->GetNavigationDataSize(), blob.size());
    // After the unload this address serves only as a key to ask with; the test does not read
    // through it.
    const void* key = level->GetNavigationData();
    EXPECT_FALSE(paths->IsNavDataLoaded(key));
    // A null key counts as loaded, so a level without navigation data leaves nothing to wait for.
    EXPECT_TRUE(paths->IsNavDataLoaded(nullptr));
    Singleton<NavManager>::Get()->AddData(region);
    // The worker reads the blob; the manager's cleanup waits for it.
    Singleton<NavManager>::Get()->Cleanup();
    EXPECT_TRUE(paths->IsNavDataLoaded(key));

    region->UnloadLevel(false, false);
    Singleton<NavManager>::Get()->Cleanup();
    EXPECT_FALSE(paths->IsNavDataLoaded(key));
    // A region without a level hands over nothing.
    Singleton<NavManager>::Get()->AddData(region);
    Singleton<NavManager>::Get()->RemoveData(nullptr);
}

// A region built from a box alone already has a loaded level with a tree, so entities can be
// placed and found with no NewSpace, PostLoad or SetLevel.
TEST_F(LevelTest, AStandAloneRegionPlacesAndFindsEntitiesWithoutAnyLoad)
{
    Region alone(ABBox(Vec3(), Vec3(20, 20, 20)));
    ASSERT_TRUE(alone.IsLevelLoaded());
    Level* level = alone.GetLevel(false);
    ASSERT_NE(level, nullptr);
    ProbeEntity* entity = Make();
    const WorldCoords at(&alone, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(-12, 0, 7)));
    ASSERT_TRUE(world.AddEntity(entity, at, false));
    EXPECT_EQ(entity->journal, (std::vector<std::string>{"addToLevel", "addToWorld"}));
    mem::vector<Entity*> found;
    // The centre is one unit from the entity at (-12, 0, 7), within the radius of 2.
    level->GetEntitiesInSphere(found, Sphere(Vec3(-12, 0, 8), 2.0f), false, kEntityListAll);
    EXPECT_EQ(found, (mem::vector<Entity*>{entity}));
    world.SetCoords(
        entity, WorldCoords(&alone, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(15, 0, 15))));
    found.clear();
    level->GetEntitiesInBox(found, ABBox(Vec3(15, 0, 15), Vec3(1, 1, 1)), false, kEntityListAll);
    EXPECT_EQ(found, (mem::vector<Entity*>{entity}));
    // `alone` is destroyed at the end of this test, before the fixture, so its entity is taken out
    // first.
    world.RemoveEntity(entity, true);
    EXPECT_EQ(level->GetNumEntities(), 0);
}

// Covers both ways a level can go: with its region, whose teardown destroys the entities, and by a
// plain delete, which leaves them alive but must clear their links into the tree.
TEST_F(LevelTest, ALevelDeletedWithEntitiesLeavesThemUnlinked)
{
    ProbeEntity* entity = Make();
    {
        Region alone(ABBox(Vec3(), Vec3(20, 20, 20)));
        ASSERT_TRUE(alone.GetLevelPtr()->AddEntity(entity, Coords::Identity()));
        ASSERT_NE(entity->GetSpaceNode(), nullptr);
        // The region's teardown unloads, which destroys the entity; a level deleted without an
        // unload must still leave no link into its freed tree.
        auto* orphan = new Level(&alone);
        orphan->NewSpace(Vec2(10.0f, 10.0f));
        ProbeEntity* kept = Make();
        orphan->AddEntity(kept, Coords::Identity());
        ProbeEntity* neighbour = Make();
        // Placed at the same coordinates as `kept`, so that the two can be linked to each other in
        // a node's list. Both must come out with no neighbour on either side.
        orphan->AddEntity(neighbour, Coords::Identity());
        ASSERT_NE(kept->GetSpaceNode(), nullptr);
        delete orphan;
        for (const ProbeEntity* left : {kept, neighbour})
        {
            EXPECT_EQ(left->GetSpaceNode(), nullptr);
            EXPECT_EQ(left->mNodeNext, nullptr);
            EXPECT_EQ(left->mNodePrevious, nullptr);
        }
    }
    // The block's end destroyed the region and with it its level, which put the entity on the
    // deleted list.
    EXPECT_TRUE(kit.manager->IsObjectOnDeletedList(entity));
}

// A level without terrain answers with fixed values, height 0 and a zero normal, so callers must
// not take the normal to be of unit length.
TEST_F(LevelTest, GroundQueriesWithoutATerrainAndNullEntities)
{
    Level* level = world.GetRegion(0)->GetLevelPtr();
    EXPECT_EQ(level->GetGroundHeight(3.0f, 4.0f), 0.0f);
    EXPECT_EQ(level->GetGroundNormal(3.0f, 4.0f), Vec3()) << "no ground, no normal";
    EXPECT_FALSE(level->IsUnderground());
    // Null entities change nothing.
    EXPECT_FALSE(level->AddEntity(nullptr, Coords::Identity()));
    level->MoveEntity(nullptr, Coords::Identity());
    level->RemoveEntity(nullptr, true);
    EXPECT_EQ(level->GetNumEntities(), 0);
    // Without a grid the box is the tree root's: the loose half size around the origin.
    EXPECT_FLOAT_EQ(level->GetBoundingBox().halfExtents.x, 50.0f * 1.09f);
    EXPECT_EQ(level->GetStaticBoundingBox().halfExtents, Vec3(128, 128, 128));
}

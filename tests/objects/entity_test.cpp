// Entities from records: their hooks in the order of their life, children that follow their
// frame, unique ids, illumination and punctuation, navigation obstacles and the physics and
// crowd callbacks.
#include "objects/entity.h"

#include "engine/math/obbox.h"
#include "engine/math/ray.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fx/effectentity.h"
#include "nav/navmanager.h"
#include "objects/uniqueid.h"
#include "physics/physicsengine2.h"
#include "physics/physicsobject2.h"
#include "physics/physicsrigidbody2.h"
#include "physics/physicssystem2_bullet.h"
#include "world/level.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace GAME;
using GAME::test::EntityWorld;
using GAME::test::JournalResolver;
using GAME::test::ProbeEntity;

namespace
{

// The records vary where the hook names stand: in the entity's own record, in a second record
// named by entityHooks, or in one that does not exist. The hooks record has no Class, so it cannot
// be created as an entity itself, which the attachment test relies on.
DatabaseWriter& EntityRecords(DatabaseWriter& writer)
{
    writer.AddTextRecord("records/hooked.dbr",
                         "Class,ProbeEntity,onAddToWorld,add,onRemoveFromWorld,remove,onInitialUpdate,init,"
                         "onDestroy,gone,");
    writer.AddTextRecord("records/indirect.dbr", "Class,ProbeEntity,onAddToWorld,ownAdd,")
        .AddString("entityHooks", "records/hooks.dbr")
        .AddBool("useBoundingBoxesForDynamicObstacles", true);
    writer.AddTextRecord("records/hooks.dbr", "onInitialUpdate,hooksInit,onDestroy,hooksGone,");
    writer.AddTextRecord("records/nohooksfile.dbr", "Class,ProbeEntity,onAddToWorld,ownAdd,")
        .AddString("entityHooks", "records/nowhere.dbr");
    writer.AddTextRecord(
        "records/badfunctions.dbr",
        "Class,ProbeEntity,onAddToWorld,missingAdd,onInitialUpdate,failInit,onDestroy,gone,");
    writer.AddTextRecord("records/plain.dbr", "Class,ProbeEntity,");
    writer.AddTextRecord("records/effect.dbr", "Class,EffectEntity,");
    return writer;
}

class EntityTest : public ::testing::Test
{
protected:
    // Members are initialized in the order they are declared, so the writer is ready when the
    // world is built from its records. The region is centred on the origin and reaches 50 units
    // each way, the second vector being half extents.
    EntityTest() : world(EntityRecords(writer)), region(ABBox(Vec3(), Vec3(50.0f, 50.0f, 50.0f))) {}

    // The result is not checked here; tests that depend on a particular record assert it
    // themselves.
    ProbeEntity* Make(const char* file = "records/plain.dbr")
    {
        return static_cast<ProbeEntity*>(world.manager->CreateObjectFromFile<ProbeEntity>(file));
    }
    WorldCoords At(const Vec3& position)
    {
        return WorldCoords(&region, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), position));
    }
    // Adding to the region already runs the initial update, so an entity from here starts with one
    // update counted, unlike one from Make.
    ProbeEntity* Placed(const Vec3& position = Vec3(), const char* file = "records/plain.dbr")
    {
        ProbeEntity* entity = Make(file);
        EXPECT_TRUE(region.AddEntity(entity, At(position), false, true));
        return entity;
    }
    // Runs every hook an entity has, in the order of its life, and destroys it.
    std::vector<std::string> LifeCalls(ProbeEntity* entity)
    {
        // Earlier cases share the resolver, so their calls are cleared first. The entity is gone
        // when this returns, and its pointer must not be used again.
        resolver.calls.clear();
        region.AddEntity(entity, At(Vec3()), false, true);
        region.GetLevel(false)->RemoveEntity(entity, true);
        world.manager->DestroyObject(entity);
        // Destroyed objects wait on a list, and flushing it finishes the destruction before the
        // calls are read.
        world.Flush();
        return resolver.calls;
    }
    // Builds the text the resolver journals for a call: hook "add" on an entity with id 12 gives
    // "add(12)". The id is read from the entity, so this needs one that still exists.
    std::string Call(const char* name, const Entity* entity)
    {
        return std::string(name) + "(" + std::to_string(entity->GetObjectId()) + ")";
    }

    // Declared first and so destroyed last: entities that go down with the world can still reach
    // the resolver.
    JournalResolver resolver;
    DatabaseWriter writer;
    EntityWorld world;
    Region region;
};

} // namespace

// --- loading and hooks

TEST_F(EntityTest, HooksRunInTheOrderOfTheEntitysLife)
{
    ProbeEntity* entity = Make("records/hooked.dbr");
    ASSERT_NE(entity, nullptr);
    // Kept for the final comparison, which comes after the entity has been destroyed and can no
    // longer be asked.
    const unsigned id = entity->GetObjectId();
    EXPECT_FALSE(entity->HasDoneInitialUpdate());
    // One call does all of it: it places the entity, runs the add hook, then the initial update
    // with its own hook. That is why one update is counted below.
    EXPECT_TRUE(region.AddEntity(entity, At(Vec3(1, 2, 3)), false, true));
    EXPECT_EQ(resolver.calls, (std::vector<std::string>{Call("add", entity), Call("init", entity)}));
    EXPECT_TRUE(entity->HasDoneInitialUpdate());
    EXPECT_EQ(entity->GetNumUpdates(), 1u);
    EXPECT_EQ(entity->GetRegion(), &region);
    EXPECT_EQ(entity->GetCoords().origin.position, Vec3(1, 2, 3));

    // Later updates run no hook; unloading runs the remove hook, as leaving the world does.
    entity->Update(16);
    entity->OnUnload();
    region.GetLevel(false)->RemoveEntity(entity, true);
    EXPECT_EQ(entity->GetRegion(), nullptr);
    world.manager->DestroyObject(entity);
    world.Flush();
    // "remove" stands twice, once for OnUnload and once for leaving the level. Neither call
    // suppresses the other.
    EXPECT_EQ(resolver.calls, (std::vector<std::string>{
                                  "add(" + std::to_string(id) + ")", "init(" + std::to_string(id) + ")",
                                  "remove(" + std::to_string(id) + ")", "remove(" + std::to_string(id) + ")",
                                  "gone(" + std::to_string(id) + ")"}));
}

TEST_F(EntityTest, HookKeysComeFromTheRecordThatEntityHooksNames)
{
    struct Case
    {
        const char* file;
        std::vector<const char*> hooks; // in life order: add, init, remove, destroy
        bool boxObstacles;
    };
    const Case cases[] = {
        {"records/hooked.dbr", {"add", "init", "remove", "gone"}, false},
        // Only the named record's keys count, not the entity's own "onAddToWorld".
        {"records/indirect.dbr", {"hooksInit", "hooksGone"}, true},
        // A hooks record the depot cannot load reads as empty: no hooks at all.
        {"records/nohooksfile.dbr", {}, false},
        // A missing function stays unbound; a failing one is called and the entity carries on.
        {"records/badfunctions.dbr", {"failInit", "gone"}, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.file);
        ProbeEntity* entity = Make(test.file);
        ASSERT_NE(entity, nullptr);
        EXPECT_EQ(entity->UsesBoundingBoxObstacles(), test.boxObstacles);
        // The expected calls are built before LifeCalls runs, because they read the entity's id
        // and LifeCalls destroys the entity.
        std::vector<std::string> expected;
        for (const char* hook : test.hooks)
        {
            expected.push_back(Call(hook, entity));
        }
        EXPECT_EQ(LifeCalls(entity), expected);
    }
}

TEST_F(EntityTest, InEditorModeNothingIsRead)
{
    test::CapturingEngine engine;
    // The mode must be set before the entity is created, since creation is what loads the record.
    engine.SetEditorMode(true);
    ProbeEntity* entity = Make("records/indirect.dbr");
    // Creation and this direct call are two ways to load, and in editor mode neither may pick up
    // the obstacle key or a hook.
    entity->LoadWithoutScripts(world.manager->GetLoadTable("records/indirect.dbr"));
    EXPECT_FALSE(entity->UsesBoundingBoxObstacles());
    EXPECT_TRUE(LifeCalls(entity).empty());

    // Outside editor mode, loading without scripts reads the obstacle key and no hook.
    engine.SetEditorMode(false);
    ProbeEntity* unloaded =
        static_cast<ProbeEntity*>(world.manager->CreateObjectFromFile("records/indirect.dbr", 0, false));
    // The entity was created with loading turned off, so this call is the only one that reads the
    // record. A normal load of it would have bound hooksInit and hooksGone.
    unloaded->LoadWithoutScripts(world.manager->GetLoadTable("records/indirect.dbr"));
    EXPECT_TRUE(unloaded->UsesBoundingBoxObstacles());
    EXPECT_TRUE(LifeCalls(unloaded).empty());
}

TEST_F(EntityTest, PreloadWaitsAThousandMillisecondsOfUpdates)
{
    ProbeEntity* entity = Make();
    // The first request is granted and starts the wait; an immediate repeat is refused.
    EXPECT_TRUE(entity->PreLoad(false));
    EXPECT_FALSE(entity->PreLoad(false));
    // At 600 ms the request is still refused. The next 400 bring the sum to exactly 1000, which is
    // enough. Refused requests in between do not restart the wait.
    entity->Update(600);
    EXPECT_FALSE(entity->PreLoad(true));
    entity->Update(400);
    EXPECT_TRUE(entity->PreLoad(true));
}

TEST_F(EntityTest, PreloadStillAnswersAfterWeeksOfUpdates)
{
    ProbeEntity* entity = Make();
    // Three updates of a billion milliseconds each take the entity past 24.8 days of play.
    for (int i = 0; i < 3; ++i)
    {
        // The sum reaches 3,000,000,000, beyond the 2,147,483,647 a signed 32-bit integer can
        // hold. A signed total would overflow on the third pass, although each step fits.
        entity->Update(1000000000);
    }
    EXPECT_TRUE(entity->PreLoad(false));
    EXPECT_FALSE(entity->PreLoad(false));
    // The wait still works from such a large starting point: 1000 ms more are enough, as for a new
    // entity.
    entity->Update(1000);
    EXPECT_TRUE(entity->PreLoad(false));
}

TEST_F(EntityTest, VisibilityAndSaveState)
{
    ProbeEntity* entity = Make();
    entity->SetVisibility(false);
    EXPECT_EQ(entity->GetVisibility(), kVisibilityHidden);
    entity->SetVisibility(true);
    EXPECT_EQ(entity->GetVisibility(), kVisibilityVisible);
    // Hidden and not drawable both count as invisible. An entity whose attachments are not shown
    // is still visible itself.
    const std::pair<Visibility, bool> visible[] = {{kVisibilityHidden, false},
                                                   {kVisibilityNoAttached, true},
                                                   {kVisibilityNotDrawable, false},
                                                   {kVisibilityVisible, true}};
    for (const auto& [value, expected] : visible)
    {
        entity->SetVisibility(value);
        EXPECT_EQ(entity->IsVisible(), expected) << value;
    }
    // Switching the save state off leaves the answer at true for this entity.
    entity->SetSaveState(false);
    EXPECT_TRUE(entity->ShouldSaveState());
}

// --- attachments

TEST_F(EntityTest, ChildrenFollowTheirParentsFrameAndAreUpdatedThroughIt)
{
    ProbeEntity* parent = Make();
    ProbeEntity* child = Make();
    ProbeEntity* grandchild = Make();
    ProbeEntity* stationary = Make();
    parent->Attach(child, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(1, 0, 0)), "point", false,
                   false);
    child->Attach(grandchild, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(0, 2, 0)), "", false,
                  false);
    // The flag is set before attaching, so it already holds when the parent first passes its frame
    // on.
    stationary->SetStationaryAttachment(true);
    parent->Attach(stationary, Coords::Identity(), "", false, false);

    // A parent outside the world does not update its children.
    parent->Update(5);
    EXPECT_EQ(child->GetNumUpdates(), 0u);

    // The parent turned a quarter about y: its x axis points along -z.
    const Coords turned(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(10, 0, 0));
    ASSERT_TRUE(region.AddEntity(parent, WorldCoords(&region, turned), false, true));
    // Placing the parent ran its initial update, which went on to the child and from there to the
    // grandchild.
    EXPECT_EQ(child->GetNumUpdates(), 1u);
    EXPECT_EQ(grandchild->GetNumUpdates(), 1u);
    parent->Update(5);
    EXPECT_EQ(grandchild->GetNumUpdates(), 2u);

    EXPECT_FALSE(child->IsInWorld());
    // The child is not in the world in its own right. It gets its region through its parent, and
    // the grandchild through both.
    EXPECT_EQ(child->GetRegion(), &region);
    EXPECT_EQ(grandchild->GetRegion(), &region);
    // The child sits 1 along the parent's x axis, which points to (0, 0, -1), so (10, 0, 0)
    // becomes (10, 0, -1). The grandchild adds 2 along the unchanged y axis and ends at (10, 2,
    // -1).
    EXPECT_EQ(child->GetCoords().origin.position, Vec3(10, 0, -1));
    EXPECT_EQ(grandchild->GetCoords().origin.position, Vec3(10, 2, -1));
    EXPECT_EQ(child->GetCoords().xAxis, Vec3(0, 0, -1));
    // A stationary child keeps world axes while it follows the parent's position.
    const WorldCoords held = stationary->GetCoords();
    EXPECT_EQ(held.origin.position, Vec3(10, 0, 0));
    EXPECT_EQ(held.xAxis, Vec3(1, 0, 0));
    EXPECT_EQ(held.zAxis, Vec3(0, 0, 1));
}

TEST_F(EntityTest, DestroyedChildrenLeaveTheListAtTheParentsNextUpdate)
{
    ProbeEntity* parent = Placed();
    ProbeEntity* children[3] = {Make(), Make(), Make()};
    for (ProbeEntity* child : children)
    {
        parent->Attach(child, Coords::Identity(), "", false, false);
    }
    // Destroying a child does not touch the parent's list: the count stays 3, but the id no longer
    // leads to an entity and the lookup gives null. Indexes past either end give null too.
    world.manager->DestroyObject(children[0]);
    EXPECT_EQ(parent->GetNumAttachedEntities(), 3);
    EXPECT_EQ(parent->GetAttachedEntity(0), nullptr);
    EXPECT_EQ(parent->GetAttachedEntity(1), children[1]);
    EXPECT_EQ(parent->GetAttachedEntity(3), nullptr);
    EXPECT_EQ(parent->GetAttachedEntity(-1), nullptr);

    parent->Update(1);
    // The last id moved into the hole.
    EXPECT_EQ(parent->GetAttachedEntities(),
              (mem::vector<unsigned>{children[2]->GetObjectId(), children[1]->GetObjectId()}));
    // The list is compacted during the same update, and the child that kept its place is still
    // updated exactly once.
    EXPECT_EQ(children[1]->GetNumUpdates(), 1u);

    // A detached child leaves a zero that the next update removes.
    parent->Detach(children[2]);
    // Detaching writes zero over the id instead of erasing it, so the other children keep their
    // indexes until the next update.
    EXPECT_EQ(parent->GetAttachedEntities(), (mem::vector<unsigned>{0u, children[1]->GetObjectId()}));
    parent->Update(1);
    EXPECT_EQ(parent->GetAttachedEntities(), (mem::vector<unsigned>{children[1]->GetObjectId()}));
}

TEST_F(EntityTest, AttachingIgnoresNullSelfAndParentedChildren)
{
    ProbeEntity* first = Make();
    ProbeEntity* second = Make();
    ProbeEntity* child = Make();
    first->Attach(nullptr, Coords::Identity(), "hand", false, false);
    first->Attach(first, Coords::Identity(), "hand", false, false);
    EXPECT_EQ(first->GetNumAttachedEntities(), 0);
    EXPECT_EQ(first->GetParent(), nullptr);

    // Both flags are on, so that the check after the detach can tell a kept flag from a reset one.
    first->Attach(child, Coords::Identity(), "hand", true, true);
    // The child already has a parent, so the call changes nothing: neither the parent, nor the
    // attach point, nor the second entity's list.
    second->Attach(child, Coords::Identity(), "foot", false, false);
    EXPECT_EQ(child->GetParent(), first);
    EXPECT_EQ(second->GetNumAttachedEntities(), 0);
    EXPECT_EQ(child->GetAttachPoint(), Name::Create("hand"));

    // An ancestor, the parent or one further up, would close the chain into a loop.
    ProbeEntity* grandchild = Make();
    child->Attach(grandchild, Coords::Identity(), "hand", false, false);
    // The chain is first, child, grandchild, and this would put the top one under the bottom one.
    // It needs a walk up all the parents to notice; looking at the direct parent would miss it.
    grandchild->Attach(first, Coords::Identity(), "hand", false, false);
    ProbeEntity* top = Make();
    ProbeEntity* below = Make();
    top->Attach(below, Coords::Identity(), "hand", false, false);
    below->Attach(top, Coords::Identity(), "hand", false, false);
    // Fatal checks, because the region query below climbs from parent to parent and would not end
    // if a loop had been closed.
    ASSERT_EQ(first->GetParent(), nullptr);
    ASSERT_EQ(top->GetParent(), nullptr);
    EXPECT_EQ(grandchild->GetNumAttachedEntities(), 0);
    EXPECT_EQ(below->GetNumAttachedEntities(), 0);
    EXPECT_EQ(grandchild->GetRegion(), nullptr); // walks to the root
    child->Detach(grandchild);
    top->Detach(below);

    // Detaching keeps the unscaled flag and resets the point; a child in no list still leaves.
    second->Detach(child);
    // Detach was called on an entity that is not the parent. It clears the child's link all the
    // same, while the real parent's list keeps the id.
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_TRUE(child->IsAttachmentUnscaled());
    EXPECT_EQ(child->GetAttachPoint(), Name::noName);
    EXPECT_EQ(first->GetAttachedEntities(), (mem::vector<unsigned>{child->GetObjectId()}));
    first->Detach(nullptr);

    // Null comes back both for a record that does not exist and for one that has no Class to
    // create from.
    EXPECT_EQ(first->CreateAttachedEntity("records/missing.dbr", "hand"), nullptr);
    EXPECT_EQ(first->CreateAttachedEntity("records/hooks.dbr", "hand"), nullptr);
    Entity* made = first->CreateAttachedEntity("records/plain.dbr", "hand");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetParent(), first);
    EXPECT_FALSE(made->PreLoad(false)); // preloaded on creation
}

TEST_F(EntityTest, IlluminationAndPunctuationAreMadeOnceAndDestroyedOnDetach)
{
    ProbeEntity* entity = Placed(Vec3(0, 0, 0));
    entity->AttachIllumination("records/plain.dbr", Vec3(0, 1, 0)); // not an effect
    EXPECT_EQ(entity->GetIllumination(), nullptr);
    entity->AttachIllumination("records/effect.dbr", Vec3(0, 1, 0));
    EffectEntity* light = entity->GetIllumination();
    ASSERT_NE(light, nullptr);
    EXPECT_TRUE(light->IsEmitting());
    EXPECT_EQ(light->GetCoords().origin.position, Vec3(0, 1, 0));
    // A second call while a light is held is ignored altogether: the light stays the same object,
    // and the new offset of 5 is not used.
    entity->AttachIllumination("records/effect.dbr", Vec3(0, 5, 0));
    EXPECT_EQ(entity->GetIllumination(), light);
    // An effect among the children refreshes the parent's bounds after each update.
    const int updates = entity->boundingBoxUpdates;
    entity->Update(1);
    EXPECT_EQ(entity->boundingBoxUpdates, updates + 1);

    entity->DetachIllumination();
    EXPECT_EQ(entity->GetIllumination(), nullptr);
    // The light can still be read here because it is only queued for deletion. It has been told to
    // stop emitting before it goes.
    EXPECT_FALSE(light->IsEmitting());
    EXPECT_TRUE(world.manager->IsObjectOnDeletedList(light));

    entity->AttachPunctuation(nullptr);
    entity->AttachPunctuation("records/missing.dbr");
    EXPECT_EQ(entity->GetPunctuation(), nullptr);
    // Any entity will do as punctuation; the same record was refused as illumination, which has to
    // be an effect.
    entity->AttachPunctuation("records/plain.dbr");
    Entity* mark = entity->GetPunctuation();
    ASSERT_NE(mark, nullptr);
    EXPECT_EQ(mark->GetAttachPoint(), Name::Create("Head"));
    EXPECT_EQ(mark->GetNumUpdates(), 1u); // updated at once: the parent is in the world
    entity->AttachPunctuation("records/plain.dbr");
    EXPECT_EQ(entity->GetPunctuation(), mark);
    // As with the light, detaching both drops the link and destroys the entity, so a later attach
    // would make a new one.
    entity->DetachPunctuation();
    EXPECT_EQ(entity->GetPunctuation(), nullptr);
    EXPECT_TRUE(world.manager->IsObjectOnDeletedList(mark));
}

// --- unique ids

TEST_F(EntityTest, UniqueIdsAreMadeOnDemandAndRegisteredOnRequest)
{
    ProbeEntity* first = Make();
    ProbeEntity* second = Make();
    // Asking whether there is an id does not make one. GetUniqueID does, and also enters it in the
    // map; a second call returns the same id.
    EXPECT_FALSE(first->HasUniqueID());
    const UniqueId id = first->GetUniqueID();
    EXPECT_FALSE(id.IsNull());
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(id), first);
    EXPECT_EQ(first->GetUniqueID(), id);

    // With false the id is made but not registered, and reading it afterwards with GetUniqueID
    // does not register it either.
    second->EnsureUniqueID(false);
    EXPECT_TRUE(second->HasUniqueID());
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(second->GetUniqueID()), nullptr);

    // An id already held keeps its first entity.
    second->SetUniqueID(id, true);
    EXPECT_EQ(second->GetUniqueID(), id);
    // Both entities now hold the same id, but the map knows one entity for an id and keeps the one
    // that came first.
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(id), first);

    // Destruction takes the id out of the map; removal frees it.
    world.manager->DestroyObject(first);
    // The second entity does not move up into the freed place, although it holds the same id and
    // had asked to be registered.
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(id), nullptr);
    second->RemoveUniqueID();
    EXPECT_FALSE(second->HasUniqueID());
    // Removing an id that is no longer there does nothing.
    second->RemoveUniqueID();
}

// --- navigation obstacles

TEST_F(EntityTest, DynamicObstaclesFollowTheFlagAndTheLevel)
{
    PathFinder* paths = Singleton<NavManager>::Get()->GetPathFinder();
    ProbeEntity* entity = Make();
    // The probe's answer for its size, from which the radius, height and position checked below
    // follow.
    entity->extents = 2.0f;
    // Outside the world only the flag changes.
    entity->SetDynamicObstacle(true);
    // An obstacle id of zero means that none is held.
    EXPECT_EQ(entity->GetObstacleId(), 0u);
    EXPECT_TRUE(entity->GetDynamicObstacle());

    ASSERT_TRUE(region.AddEntity(entity, At(Vec3(4, 10, 6)), false, true));
    const unsigned first = entity->GetObstacleId();
    ASSERT_NE(first, 0u);
    // The path finder takes up changes in its own update, so one comes before each look at its
    // obstacles.
    paths->Update();
    const NavObstacleDesc* obstacle = paths->GetObstacle(first);
    ASSERT_NE(obstacle, nullptr);
    EXPECT_EQ(obstacle->radius, 2.0f);
    EXPECT_EQ(obstacle->height, 6.0f);
    // The obstacle stands lower than the entity by the extents: y is 10 - 2 = 8, while x and z are
    // unchanged.
    EXPECT_EQ(obstacle->position, Vec3(4, 8, 6));

    // Joining a level again while an obstacle is held replaces it instead of leaking it.
    entity->OnAddToLevel(region.GetLevel(false));
    paths->Update();
    // The count shows that the old obstacle was released, and the new id that another took its
    // place.
    EXPECT_EQ(paths->GetNumObstacles(), 1u);
    EXPECT_NE(entity->GetObstacleId(), first);

    entity->SetDynamicObstacle(false);
    paths->Update();
    EXPECT_EQ(paths->GetNumObstacles(), 0u);
    EXPECT_EQ(entity->GetObstacleId(), 0u);
    // The entity is in the level, so the flag alone makes an obstacle again. Leaving the level
    // must then take it away although the flag is still on.
    entity->SetDynamicObstacle(true);
    region.GetLevel(false)->RemoveEntity(entity, true);
    paths->Update();
    EXPECT_EQ(paths->GetNumObstacles(), 0u);

    // Bounding-box obstacles are the entity's own to make.
    ProbeEntity* boxed = Make("records/indirect.dbr");
    // This record turns bounding-box obstacles on. The entity is outside the world, so nothing is
    // made yet; the one call counted below comes from joining the level.
    boxed->SetDynamicObstacle(true);
    region.AddEntity(boxed, At(Vec3()), false, true);
    boxed->SetDynamicObstacle(false);
    region.GetLevel(false)->RemoveEntity(boxed, true);
    EXPECT_EQ(boxed->pathObstaclesMade, 1);
    EXPECT_EQ(boxed->pathObstaclesRemoved, 2); // turned off, then leaving the level
    // The path finder's single obstacle is not used on this route, so its id stays zero
    // throughout.
    EXPECT_EQ(boxed->GetObstacleId(), 0u);
}

// --- physics and crowds

TEST_F(EntityTest, PhysicsSetupBuildsOneRightHandedBoxAtTheCentreOfMass)
{
    ProbeEntity* entity = Make();
    PhysicsSystem2_Bullet unplaced(nullptr);
    // An entity that is in no region has no place for a body. Setup reports failure and leaves the
    // system empty.
    EXPECT_FALSE(entity->PhysicsSetup(&unplaced));
    EXPECT_EQ(unplaced.GetNumRigidBodies(), 0u);

    // A left-handed frame: the body takes the y axis negated.
    const Coords mirrored(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, -1), Vec3(1, 2, 3));
    // The cross product of x and y is (0, 0, 1) but the z axis is (0, 0, -1), which makes the
    // frame left-handed. With y negated the product becomes (0, 0, -1) and the frame is
    // right-handed.
    ASSERT_TRUE(region.AddEntity(entity, WorldCoords(&region, mirrored), false, true));
    entity->hasBox = true;
    entity->boxHalfExtents = Vec3(0.01f, 2.0f, 3.0f);
    entity->centerOfMass = Vec3(0, 1, 0);
    PhysicsSystem2_Bullet system(nullptr);
    EXPECT_TRUE(entity->PhysicsSetup(&system));
    ASSERT_EQ(system.GetNumRigidBodies(), 1u);
    PhysicsRigidBody2* body = system.GetFirstRigidBody();
    Coords frame;
    body->GetCoords(frame);
    // The centre of mass is applied along the entity's own y axis, before the negation: (1, 2, 3)
    // plus 1 in y is (1, 3, 3). With the negated axis it would have been (1, 1, 3).
    EXPECT_EQ(frame.origin, Vec3(1, 3, 3));
    EXPECT_EQ(frame.yAxis, Vec3(0, -1, 0));
    EXPECT_EQ(body->GetMotionType(), 1);
    EXPECT_NE(body->GetUserdata(), nullptr);
    // Setup left a link in the body's user data. PhysicsPost clears it, so the body no longer
    // points at anything of the entity's.
    entity->PhysicsPost(&system);
    EXPECT_EQ(body->GetUserdata(), nullptr);
}

TEST_F(EntityTest, PhysicsUpdateStopsTheSimulationUnlessTheBodyMovesAndStaysAwake)
{
    struct Case
    {
        const char* what;
        bool visible;
        Vec3 bodyAt; // the entity's place, and so its body's
        bool asleep;
        unsigned steps;
        bool staysSimulated;
    };
    // The first row meets every condition and sits on the limit, as 1000 steps still pass and 1001
    // do not. Each other row changes one thing. The region ends at 50, so x = 500 lies outside it.
    const Case cases[] = {
        {"awake, visible and placed", true, Vec3(5, 1, 5), false, 1000, true},
        {"invisible on a client", false, Vec3(5, 1, 5), false, 0, false},
        {"moved out of every region", true, Vec3(500, 1, 5), false, 0, false},
        {"asleep", true, Vec3(5, 1, 5), true, 0, false},
        {"past a thousand steps", true, Vec3(5, 1, 5), false, 1001, false},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        // The body starts where the entity stands.
        ProbeEntity* entity = Placed(test.bodyAt);
        entity->SetVisibility(test.visible);
        entity->SetPhysicsSimulation(kPhysicsDynamic);
        PhysicsSystem2_Bullet system(nullptr);
        // Fatal, because the steps after it use the body that a failed setup would not have made.
        ASSERT_TRUE(entity->PhysicsSetup(&system));
        PhysicsRigidBody2* body = system.GetFirstRigidBody();
        if (test.asleep)
        {
            body->Deactivate();
        }
        // The system's step count is raised directly, without simulating, so the body does not
        // move meanwhile.
        for (unsigned i = 0; i < test.steps; ++i)
        {
            system.IncrementStepsCompleted();
        }
        entity->PhysicsUpdate(&system);
        EXPECT_EQ(entity->GetPhysicsSimulation() != kPhysicsNone, test.staysSimulated);
        // A body that has left all regions has no valid place to compare, so the position is
        // checked only for the rows inside.
        if (test.bodyAt.x < 50.0f)
        {
            EXPECT_EQ(entity->GetCoords().origin.position, test.bodyAt);
        }
        // The system is a local of this pass, so the entity is taken out of the simulation before
        // it goes away.
        entity->PhysicsPost(&system);
    }
}

TEST_F(EntityTest, EntitiesThatOwnOneAnotherOrShareAnOwnerDoNotCollide)
{
    struct Case
    {
        unsigned ownOwner;
        unsigned otherOwner;
        bool ownOwnedByOther; // own owner is the other's id
        bool otherOwnedByOwn; // other owner is own id
        bool collide;
    };
    // Ids are known only at run time, so the two flags replace an owner with the other entity's
    // real id. In the row {0, 9, true} the first owner becomes the other's id and 9 stays the
    // other's owner. Two entities without owners share owner 0 and so do not collide.
    const Case cases[] = {
        {0, 0, false, false, false}, // two entities without owners
        {7, 8, false, false, true},  {7, 7, false, false, false},
        {0, 9, true, false, false},  {9, 0, false, true, false},
    };
    ProbeEntity* own = Make();
    ProbeEntity* other = Make();
    for (const Case& test : cases)
    {
        own->SetOwner(test.ownOwnedByOther ? other->GetObjectId() : test.ownOwner);
        other->SetOwner(test.otherOwnedByOwn ? own->GetObjectId() : test.otherOwner);
        PhysicsObject2 otherObject(other, true);
        EXPECT_EQ(own->PhysicsTest(nullptr, &otherObject), test.collide)
            << test.ownOwner << " " << test.otherOwner << " " << test.ownOwnedByOther << test.otherOwnedByOwn;
    }
    // A body that belongs to no entity, or to no object at all.
    PhysicsObject2 ownerless(nullptr, false);
    // With no entity behind the body there is no ownership to compare, and the pair collides.
    EXPECT_TRUE(own->PhysicsTest(nullptr, &ownerless));
    EXPECT_TRUE(own->PhysicsTest(nullptr, nullptr));
    // A body whose owner left counts as ownerless, though the owner would refuse the pair.
    other->SetOwner(own->GetObjectId());
    PhysicsObject2 departed(other, true);
    // The entity itself is unchanged between the two checks, so the different answer comes from
    // Detach alone.
    EXPECT_FALSE(own->PhysicsTest(nullptr, &departed));
    departed.Detach();
    EXPECT_TRUE(own->PhysicsTest(nullptr, &departed));
}

TEST_F(EntityTest, CollisionsReachTheCallbackRegionRelative)
{
    ProbeEntity* entity = Placed();
    ProbeEntity* other = Make();
    // A surface that differs from the "none" value, so the first collision shows that the other
    // entity was asked.
    other->surface = PhysicsSurface(7);
    PhysicsObject2 otherObject(other, true);
    PhysicsCollision2 collision;
    collision.other = &otherObject;
    collision.position = Vec3(1, 2, 3);
    collision.normal = Vec3(0, 1, 0);
    // The same collision is delivered three times with only its other side changed, so any
    // difference in the record comes from that side.
    entity->PhysicsCollision(nullptr, collision);
    // The other object left the simulation: its owner may be gone, so it is neither named nor
    // asked for its surface.
    otherObject.Detach();
    entity->PhysicsCollision(nullptr, collision);
    // A static body has no object at all.
    collision.other = nullptr;
    entity->PhysicsCollision(nullptr, collision);
    // Fatal, because the entries are indexed below.
    ASSERT_EQ(entity->collisions.size(), 3u);
    EXPECT_EQ(entity->collisions[0].other, other);
    EXPECT_EQ(entity->collisions[0].surface, PhysicsSurface(7));
    // The physics side gives a bare position; the entity adds its own region to it before the
    // callback sees it.
    EXPECT_EQ(entity->collisions[0].point.region, &region);
    EXPECT_EQ(entity->collisions[0].point.position, Vec3(1, 2, 3));
    EXPECT_EQ(entity->collisions[0].normal, Vec3(0, 1, 0));
    for (size_t i : {1u, 2u})
    {
        EXPECT_EQ(entity->collisions[i].other, nullptr) << i;
        EXPECT_EQ(entity->collisions[i].surface, kNoPhysicsSurface) << i;
    }
}

TEST_F(EntityTest, CrowdSeparationAndRayAnswers)
{
    ProbeEntity* entity = Make();
    const int values[][2] = {{2, 1}, {1, 2}, {3, 3}, {-1, -2}};
    // Separation needs the first value to be strictly greater. Equal values such as 3 and 3 do not
    // separate, and the comparison is signed: -1 is greater than -2.
    for (const auto& v : values)
    {
        EXPECT_EQ(entity->CrowdAgentShouldSeparate(9, v[0], 0, v[1]), v[0] > v[1]) << v[0] << " " << v[1];
    }

    entity->SetRegionBoundingBox(ABBox(Vec3(), Vec3(1, 1, 1)), false);
    Intersection hit;
    entity->GetIntersection(Ray(Vec3(-10, 0, 0), Vec3(1, 0, 0)), 1.0f, hit, kNoPhysicsSurface);
    // The ray starts 10 from the centre of the box. The face is 1 nearer and the radius takes off
    // another 1, which leaves 8; a ray without thickness would give 9.
    EXPECT_FLOAT_EQ(hit.distance, 8.0f);
    entity->GetIntersection(Ray(Vec3(-10, 5, 0), Vec3(1, 0, 0)), 1.0f, hit, kNoPhysicsSurface);
    // At y = 5 the ray passes well clear of the box, which reaches only 2 with the radius added. A
    // miss overwrites the earlier 8 with infinity.
    EXPECT_EQ(hit.distance, std::numeric_limits<float>::infinity());
    // The form without a radius does not test the box: the same line that hit before now reports a
    // miss and no surface.
    entity->GetIntersection(Ray(Vec3(-10, 0, 0), Vec3(1, 0, 0)), hit, kNoPhysicsSurface, false);
    EXPECT_EQ(hit.distance, std::numeric_limits<float>::infinity());
    EXPECT_EQ(hit.surface, kNoPhysicsSurface);

    // The alternate box answers only once it has been written.
    EXPECT_EQ(entity->GetRegionBoundingBox(true).halfExtents, Vec3(1, 1, 1));
    // Until this call the alternate request fell back to the ordinary box, which is why it
    // answered (1, 1, 1) above.
    entity->SetRegionBoundingBox(ABBox(Vec3(), Vec3(2, 2, 2)), true);
    EXPECT_EQ(entity->GetRegionBoundingBox(true).halfExtents, Vec3(2, 2, 2));
}

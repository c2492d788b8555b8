// Entities in the engine's frame: forced updates, the world's update of the levels in view, and
// physics registrations applied at the end of a frame.
#include "engine/core/timer.h"
#include "engine/engine.h"
#include "engine/math/frustum.h"
#include "engine/math/intvec3.h"
#include "engine/math/sphere.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/tempfolder.h"
#include "fixtures/testclock.h"
#include "physics/physicsengine2.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>

using namespace GAME;
using GAME::test::EntityWorld;
using GAME::test::ProbeEntity;
namespace fs = std::filesystem;

namespace
{

DatabaseWriter& Records(DatabaseWriter& writer)
{
    writer.AddTextRecord("records/probe.dbr", "Class,ProbeEntity,");
    return writer;
}

class EntityFrameTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mFolder = test::FreshFolder("entityframe");
        mEngine = test::CreateGameEngine(mFolder);
        mEngine->Initialize(nullptr, test::HeadlessSettings(), false, nullptr, std::string(), false, true,
                            "nosound", false, false);
        mKit = std::make_unique<EntityWorld>(Records(mWriter));
    }

    void TearDown() override
    {
        for (ProbeEntity* entity : mPlaced)
        {
            if (entity->GetRegion() != nullptr)
            {
                entity->GetRegion()->RemoveEntity(entity, true);
            }
        }
        mKit.reset();
        test::DestroyGameEngine(mEngine);
        fs::remove_all(mFolder);
    }

    ProbeEntity* Place(Region* region)
    {
        auto* entity =
            static_cast<ProbeEntity*>(mKit->manager->CreateObjectFromFile<ProbeEntity>("records/probe.dbr"));
        EXPECT_TRUE(region->AddEntity(entity, WorldCoords(region), false, true));
        mPlaced.push_back(entity);
        return entity;
    }

    // Takes the entity out of its level, as the world does before destroying one, and
    // destroys it; leavingWorld false keeps it simulated.
    void Destroy(ProbeEntity* entity, bool leavingWorld = true)
    {
        entity->GetRegion()->GetLevel(false)->RemoveEntity(entity, leavingWorld);
        mPlaced.erase(std::find(mPlaced.begin(), mPlaced.end(), entity));
        mKit->manager->DestroyObject(entity);
    }

    // A frame in which at least a millisecond of game time passes.
    void Frame(const Sphere* interest = nullptr, const WorldFrustum* view = nullptr)
    {
        const int start = GetMachineTime();
        while (GetMachineTime() - start < 2)
        {
        }
        mEngine->Update(interest, view, true, nullptr);
    }

    fs::path mFolder;
    Engine* mEngine = nullptr;
    // A stand-alone region with its level loaded; outlives the entities placed in it.
    Region mRegion{ABBox(Vec3(), Vec3(50, 50, 50))};
    DatabaseWriter mWriter;
    std::unique_ptr<EntityWorld> mKit;
    std::vector<ProbeEntity*> mPlaced;
};

} // namespace

TEST_F(EntityFrameTest, ForcedEntitiesUpdateOncePerFrameWhileGameTimeRuns)
{
    Region& region = mRegion;
    ProbeEntity* twice = Place(&region);
    ProbeEntity* doomed = Place(&region);
    ProbeEntity* after = Place(&region);
    auto* unplaced =
        static_cast<ProbeEntity*>(mKit->manager->CreateObjectFromFile<ProbeEntity>("records/probe.dbr"));
    for (ProbeEntity* entity : {twice, doomed, twice, after, unplaced})
    {
        mEngine->RegisterForForcedUpdates(entity->GetObjectId());
    }

    Frame();
    EXPECT_EQ(twice->GetNumUpdates(), 2u); // its placement, then one forced update
    EXPECT_EQ(after->GetNumUpdates(), 2u);
    EXPECT_EQ(unplaced->GetNumUpdates(), 0u); // in no loaded level
    EXPECT_EQ(twice->GetLastFrameUpdated(), mEngine->GetFrameCount());

    // A destroyed entity's id is dropped (the last id takes its place) and the rest still update.
    Destroy(doomed);
    Frame();
    mem::vector<unsigned> ids;
    mEngine->GetForcedUpdateEntities(ids);
    EXPECT_EQ(ids, (mem::vector<unsigned>{twice->GetObjectId(), unplaced->GetObjectId(), twice->GetObjectId(),
                                          after->GetObjectId()}));
    EXPECT_EQ(twice->GetNumUpdates(), 3u);
    EXPECT_EQ(after->GetNumUpdates(), 3u);

    // Paused game time updates nothing.
    PauseGameTime();
    Frame();
    UnpauseGameTime();
    EXPECT_EQ(twice->GetNumUpdates(), 3u);
    EXPECT_EQ(after->GetNumUpdates(), 3u);
}

TEST_F(EntityFrameTest, TheWorldUpdatesTheEntitiesInViewOfItsLoadedLevels)
{
    World* world = mEngine->GetWorld();
    world->AddRegion("seen", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(50, 50, 50)), RegionId());
    Region* seen = world->GetRegion(0);
    Level* level = new Level(seen);
    level->NewSpace(Vec2(50, 50));
    level->PostLoad(false);
    seen->SetLevel(level);
    ProbeEntity* inView = Place(seen);
    ProbeEntity* outOfView = Place(seen);
    // Moved behind the view, so that the level's tree holds its box there too.
    world->SetCoords(outOfView,
                     WorldCoords(seen, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(0, 0, -40))));
    // The world's update and a forced update in one frame still update the entity once.
    mEngine->RegisterForForcedUpdates(inView->GetObjectId());

    // Everything at x above -5 and z above -20 is in view.
    Frustum frustum;
    frustum.AddPlane(Plane(Vec3(1, 0, 0), 5.0f));
    frustum.AddPlane(Plane(Vec3(0, 0, 1), 20.0f));
    const WorldFrustum view(seen, frustum);
    const Sphere interest(Vec3(), 10.0f);
    Frame(&interest, &view);
    EXPECT_EQ(inView->GetNumUpdates(), 2u);
    EXPECT_EQ(outOfView->GetNumUpdates(), 1u);
    // Without an interest sphere reaching the region nothing is updated.
    const Sphere far(Vec3(1000, 0, 0), 10.0f);
    Frame(&far, &view);
    EXPECT_EQ(inView->GetNumUpdates(), 3u); // the forced update alone
    EXPECT_EQ(outOfView->GetNumUpdates(), 1u);
}

TEST_F(EntityFrameTest, PhysicsRegistrationsJoinAndLeaveAtTheEndOfAFrame)
{
    PhysicsEngine2* physics = mEngine->GetPhysicsEngine();
    Region& region = mRegion;
    ProbeEntity* still = Place(&region);
    ProbeEntity* moving = Place(&region);
    still->SetPhysicsSimulation(kPhysicsStatic);
    moving->SetPhysicsSimulation(kPhysicsDynamic);
    EXPECT_TRUE(still->PhysicsIsSimulated());
    EXPECT_EQ(physics->GetNumPendingStatic(), 1u);
    EXPECT_EQ(physics->GetNumPendingDynamic(), 1u);

    Frame();
    EXPECT_EQ(physics->GetNumPendingStatic(), 0u);
    EXPECT_EQ(physics->GetNumPendingDynamic(), 0u);
    EXPECT_EQ(physics->GetNumBodies(), 2);

    // Leaving the world leaves the simulation; so does deletion while still simulated.
    region.RemoveEntity(still, true);
    EXPECT_EQ(still->GetPhysicsSimulation(), kPhysicsNone);
    EXPECT_FALSE(still->PhysicsIsSimulated());
    Destroy(moving, false);
    EXPECT_TRUE(moving->PhysicsIsSimulated());
    mKit->Flush();
    Frame();
    EXPECT_EQ(physics->GetNumBodies(), 0);
    EXPECT_EQ(physics->GetNumActiveObjects(), 0u);
}

TEST_F(EntityFrameTest, BodiesWhoseOwnersAreGoneNeverReachThemFromTheSteppingThread)
{
    PhysicsEngine2* physics = mEngine->GetPhysicsEngine();
    ASSERT_TRUE(physics->IsThreaded());
    // Frames long enough for the world to take a step or two each.
    test::TestClock clock;
    const auto frame = [&]
    {
        clock.Advance(34);
        mEngine->Update(nullptr, nullptr, true, nullptr);
    };
    Region& region = mRegion;
    // Every body overlaps every other one, so each step asks about every pair; the moving ones
    // are seen, so they stay simulated.
    const auto simulate = [&](PhysicsSimulation mode)
    {
        ProbeEntity* entity = Place(&region);
        entity->hasBox = true;
        entity->boxHalfExtents = Vec3(1, 1, 1);
        entity->SetVisibility(true);
        entity->SetPhysicsSimulation(mode);
        return entity;
    };
    ProbeEntity* live = simulate(kPhysicsDynamic);
    ProbeEntity* deleted = simulate(kPhysicsDynamic);
    std::vector<ProbeEntity*> leaving;
    for (int i = 0; i < 12; ++i)
    {
        leaving.push_back(simulate(kPhysicsStatic));
    }
    while (physics->GetNumPendingStatic() + physics->GetNumPendingDynamic() > 0)
    {
        frame();
    }
    ASSERT_EQ(physics->GetNumBodies(), 14);

    // More static leaves than one frame applies, and one owner deleted while still simulated:
    // their bodies stay in the world for a few steps after the owners are freed.
    for (ProbeEntity* entity : leaving)
    {
        Destroy(entity);
    }
    Destroy(deleted, false);
    mKit->Flush();
    for (int i = 0; i < 3; ++i)
    {
        frame();
    }
    EXPECT_EQ(physics->GetNumBodies(), 1);
    EXPECT_EQ(physics->GetNumPendingStatic(), 0u);
    EXPECT_TRUE(live->PhysicsIsSimulated());
}

TEST_F(EntityFrameTest, OwnersMayChangeWhileTheWorldSteps)
{
    PhysicsEngine2* physics = mEngine->GetPhysicsEngine();
    ASSERT_TRUE(physics->IsThreaded());
    // Two overlapping bodies: every step asks each whether it may collide with the other, which
    // reads the other's owner on the stepping thread.
    std::vector<ProbeEntity*> pair;
    for (int i = 0; i < 2; ++i)
    {
        ProbeEntity* entity = Place(&mRegion);
        entity->hasBox = true;
        entity->boxHalfExtents = Vec3(1, 1, 1);
        entity->SetVisibility(true);
        entity->SetPhysicsSimulation(kPhysicsDynamic);
        pair.push_back(entity);
    }
    for (unsigned owner = 1; owner <= 8; ++owner)
    {
        physics->BeginUpdate(34);
        pair[owner % 2]->SetOwner(owner);
        physics->EndUpdate(34);
    }
    EXPECT_EQ(physics->GetNumBodies(), 2);
    EXPECT_EQ(pair[0]->GetOwner(), 8u);
}

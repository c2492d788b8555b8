#include "physics/physicsengine2.h"

#include "physics/iphysics2.h"
#include "physics/physicsobject2.h"
#include "physics/physicssystem2.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

TEST(PhysicsEngine2, StepsEachFrameThreadedOrNotAndSkipsWhilePaused)
{
    for (bool threaded : {false, true})
    {
        PhysicsEngine2 physics(PhysicsEngine2Impl::kTypeBullet, threaded);
        ASSERT_TRUE(physics.Initialize()) << threaded;
        physics.BeginUpdate(16);
        EXPECT_TRUE(physics.IsUpdating());
        physics.EndUpdate(16);
        EXPECT_FALSE(physics.IsUpdating());
        EXPECT_EQ(physics.GetStepCount(), 1u);

        physics.SetPaused(true);
        physics.BeginUpdate(16);
        physics.EndUpdate(16);
        EXPECT_EQ(physics.GetStepCount(), 1u);
        EXPECT_FALSE(physics.IsUpdating());

        physics.Shutdown();
    }
}

TEST(PhysicsEngine2, AnUnknownTypeHasNoImplementationAndFailsToInitialise)
{
    PhysicsEngine2 physics(static_cast<PhysicsEngine2Impl::Type>(5), false);
    EXPECT_FALSE(physics.HasImplementation());
    EXPECT_FALSE(physics.Initialize());
    physics.BeginUpdate(16);
    physics.EndUpdate(16);
    physics.Shutdown();
    EXPECT_EQ(physics.GetStepCount(), 0u);
}

TEST(PhysicsEngine2, AStartedStepThatIsNeverEndedStillStopsItsThread)
{
    auto* physics = new PhysicsEngine2(PhysicsEngine2Impl::kTypeBullet, true);
    ASSERT_TRUE(physics->Initialize());
    physics->BeginUpdate(16);
    delete physics;
}

} // namespace

namespace
{

// An owner that journals the engine's calls and makes one box body when asked to set up.
class Owner : public IPhysics2
{
public:
    explicit Owner(std::vector<std::string>& journal, bool accept = true) : mJournal(journal), mAccept(accept)
    {
    }
    bool PhysicsSetup(PhysicsSystem2* system) override
    {
        mJournal.push_back("setup");
        PhysicsShapeBodyDescription desc;
        desc.motionType = 1;
        desc.mass = 1.0f;
        desc.shape.extents = Vec3(0.5f, 0.5f, 0.5f);
        system->CreateShapeRigidBody(Name::noName, desc);
        return mAccept;
    }
    void PhysicsPost(PhysicsSystem2*) override { mJournal.push_back("post"); }
    void PhysicsSync(PhysicsSystem2*) override { mJournal.push_back("sync"); }
    void PhysicsUpdate(PhysicsSystem2* system) override
    {
        mJournal.push_back("update " + std::to_string(system->GetStepsCompleted()));
    }

private:
    std::vector<std::string>& mJournal;
    bool mAccept;
};

void Frame(PhysicsEngine2& physics)
{
    physics.BeginUpdate(16);
    physics.EndUpdate(16);
}

} // namespace

TEST(PhysicsEngine2, StaticJoinsAreThrottledAndDynamicOnesApplyAtOnce)
{
    PhysicsEngine2 physics(PhysicsEngine2Impl::kTypeBullet, false);
    ASSERT_TRUE(physics.Initialize());
    std::vector<std::string> journal;
    std::vector<std::unique_ptr<Owner>> owners;
    std::vector<PhysicsObject2*> objects;
    for (int i = 0; i < 28; ++i)
    {
        owners.push_back(std::make_unique<Owner>(journal));
        objects.push_back(physics.AddToSimulation(owners.back().get(), i >= 25));
    }
    const unsigned expectedBodies[] = {13, 23, 28};
    for (unsigned bodies : expectedBodies)
    {
        Frame(physics);
        EXPECT_EQ(physics.GetNumBodies(), int(bodies));
    }
    EXPECT_EQ(physics.GetNumPendingStatic(), 0u);
    for (PhysicsObject2* object : objects)
    {
        physics.RemoveFromSimulation(object);
    }
    physics.Shutdown();
    EXPECT_EQ(physics.GetNumBodies(), 0);
}

TEST(PhysicsEngine2, OwnersHearSetupStepsAndTheirLeave)
{
    PhysicsEngine2 physics(PhysicsEngine2Impl::kTypeBullet, true);
    ASSERT_TRUE(physics.Initialize());
    std::vector<std::string> accepted, refused, early;
    Owner acceptedOwner(accepted), refusedOwner(refused, false), earlyOwner(early);
    PhysicsObject2* acceptedObject = physics.AddToSimulation(&acceptedOwner, true);
    PhysicsObject2* refusedObject = physics.AddToSimulation(&refusedOwner, true);
    // Leaving before the join is applied: the join and the leave pass without any call.
    physics.RemoveFromSimulation(physics.AddToSimulation(&earlyOwner, false));
    physics.RemoveFromSimulation(nullptr);

    Frame(physics);
    Frame(physics);
    EXPECT_EQ(accepted, (std::vector<std::string>{"setup", "update 0", "sync", "update 1"}));
    // A refused setup leaves the body in the world but hears nothing more, not even its leave.
    EXPECT_EQ(refused, (std::vector<std::string>{"setup"}));
    EXPECT_EQ(physics.GetNumActiveObjects(), 1u);
    EXPECT_EQ(physics.GetNumBodies(), 2);
    EXPECT_TRUE(early.empty());

    physics.RemoveFromSimulation(acceptedObject);
    physics.RemoveFromSimulation(refusedObject);
    EXPECT_EQ(accepted.back(), "post");
    Frame(physics);
    EXPECT_EQ(accepted.back(), "post");
    EXPECT_EQ(refused, (std::vector<std::string>{"setup"}));
    EXPECT_EQ(physics.GetNumActiveObjects(), 0u);
    EXPECT_EQ(physics.GetNumBodies(), 0);
    physics.Shutdown();
}

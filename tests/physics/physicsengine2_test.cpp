#include "physics/physicsengine2.h"

#include "engine/core/event.h"
#include "engine/core/timer.h"
#include "fixtures/enginefixture.h"
#include "physics/iphysics2.h"
#include "physics/physicsengine2impl_bullet.h"
#include "physics/physicsobject2.h"
#include "physics/physicssystem2.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace GAME;

namespace
{

// A free body dropped into a physics engine's world; it leaves the world with the test.
class FallingBody
{
public:
    explicit FallingBody(PhysicsEngine2& physics)
        : mWorld(static_cast<PhysicsEngine2Impl_Bullet*>(physics.GetImplementation())->GetWorld()),
          mShape(0.5f)
    {
        btVector3 inertia(0.0f, 0.0f, 0.0f);
        mShape.calculateLocalInertia(1.0f, inertia);
        mBody = std::make_unique<btRigidBody>(1.0f, &mMotion, &mShape, inertia);
        mWorld->addRigidBody(mBody.get());
    }
    ~FallingBody() { mWorld->removeRigidBody(mBody.get()); }
    float GetVelocityY() const { return mBody->getLinearVelocity().y(); }

private:
    btDiscreteDynamicsWorld* mWorld;
    btSphereShape mShape;
    btDefaultMotionState mMotion;
    std::unique_ptr<btRigidBody> mBody;
};

// Gravity -14 acting for whole fixed steps of 1/60 s.
float VelocityAfterSteps(int steps)
{
    return -PhysicsEngine2::kGravity * float(steps) / 60.0f;
}

TEST(PhysicsEngine2, AFrameStepsTheWorldByTheScaledFrameTimeUnlessPaused)
{
    // 40 ms hold two whole fixed steps, 20 ms one, 60 ms three; a step catches up four at most.
    const struct
    {
        float timeScale;
        int steps;
    } cases[] = {{1.0f, 2}, {0.5f, 1}, {1.5f, 3}, {10.0f, 4}};
    for (bool threaded : {false, true})
    {
        for (const auto& c : cases)
        {
            SetTimeScale(c.timeScale);
            PhysicsEngine2 physics(PhysicsEngine2Impl::kTypeBullet, threaded);
            ASSERT_TRUE(physics.Initialize());
            FallingBody body(physics);
            physics.BeginUpdate(40);
            EXPECT_TRUE(physics.IsUpdating());
            physics.EndUpdate(40);
            EXPECT_FALSE(physics.IsUpdating());
            EXPECT_NEAR(body.GetVelocityY(), VelocityAfterSteps(c.steps), 1e-4f)
                << "scale " << c.timeScale << " threaded " << threaded;

            const float before = body.GetVelocityY();
            physics.SetPaused(true);
            physics.BeginUpdate(40);
            physics.EndUpdate(40);
            EXPECT_EQ(body.GetVelocityY(), before);
            EXPECT_FALSE(physics.IsUpdating());
        }
        SetTimeScale(1.0f);
    }
}

TEST(PhysicsEngine2, AnUnknownTypeHasNoImplementationAndFailsToInitialise)
{
    PhysicsEngine2 physics(static_cast<PhysicsEngine2Impl::Type>(5), false);
    EXPECT_FALSE(physics.HasImplementation());
    EXPECT_EQ(physics.GetImplementation(), nullptr);
    EXPECT_FALSE(physics.Initialize());
    physics.BeginUpdate(16);
    physics.EndUpdate(16);
    physics.Shutdown();
}

// Runs the work on a thread of its own and waits a bounded time for it: false when it has not
// finished by then, and the thread is left to run (or hang) on its own.
bool FinishesInTime(std::function<void()> work)
{
    auto finished = std::make_shared<Event>();
    std::thread worker(
        [finished, work = std::move(work)]
        {
            work();
            finished->SetSignaled();
        });
    if (!finished->Wait(30000))
    {
        worker.detach();
        return false;
    }
    worker.join();
    return true;
}

TEST(PhysicsEngine2, AStartedStepThatIsNeverEndedStillStopsItsThread)
{
    auto* physics = new PhysicsEngine2(PhysicsEngine2Impl::kTypeBullet, true);
    ASSERT_TRUE(physics->Initialize());
    physics->BeginUpdate(16);
    EXPECT_TRUE(FinishesInTime([physics] { delete physics; }));
}

} // namespace

namespace
{

// One dynamic box body, as the owners here make when asked to set up.
void CreateBox(PhysicsSystem2* system)
{
    PhysicsShapeBodyDescription desc;
    desc.motionType = 1;
    desc.mass = 1.0f;
    desc.shape.extents = Vec3(0.5f, 0.5f, 0.5f);
    system->CreateShapeRigidBody(Name::noName, desc);
}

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
        CreateBox(system);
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

void SixteenMsFrame(PhysicsEngine2& physics)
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
        SixteenMsFrame(physics);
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

    SixteenMsFrame(physics);
    SixteenMsFrame(physics);
    EXPECT_EQ(accepted, (std::vector<std::string>{"setup", "update 0", "sync", "update 1"}));
    // A refused setup leaves the body in the world but hears nothing more, not even its leave.
    EXPECT_EQ(refused, (std::vector<std::string>{"setup"}));
    EXPECT_EQ(physics.GetNumActiveObjects(), 1u);
    EXPECT_EQ(physics.GetNumBodies(), 2);
    EXPECT_TRUE(early.empty());

    physics.RemoveFromSimulation(acceptedObject);
    physics.RemoveFromSimulation(refusedObject);
    EXPECT_EQ(accepted.back(), "post");
    SixteenMsFrame(physics);
    EXPECT_EQ(accepted.back(), "post");
    EXPECT_EQ(refused, (std::vector<std::string>{"setup"}));
    EXPECT_EQ(physics.GetNumActiveObjects(), 0u);
    EXPECT_EQ(physics.GetNumBodies(), 0);
    physics.Shutdown();
}

TEST(PhysicsEngine2, APausedFrameAppliesNothingAndCallsNoOwner)
{
    PhysicsEngine2 physics(PhysicsEngine2Impl::kTypeBullet, true);
    ASSERT_TRUE(physics.Initialize());
    std::vector<std::string> journal, fresh;
    Owner owner(journal), freshOwner(fresh);
    PhysicsObject2* object = physics.AddToSimulation(&owner, true);
    SixteenMsFrame(physics);
    journal.clear();

    physics.SetPaused(true);
    PhysicsObject2* freshObject = physics.AddToSimulation(&freshOwner, false);
    SixteenMsFrame(physics);
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(fresh.empty());
    EXPECT_EQ(physics.GetNumPendingStatic(), 1u);
    EXPECT_FALSE(physics.IsUpdating());

    physics.SetPaused(false);
    SixteenMsFrame(physics);
    EXPECT_EQ(fresh, (std::vector<std::string>{"setup", "update 0"}));
    EXPECT_EQ(journal, (std::vector<std::string>{"sync", "update 1"}));
    physics.RemoveFromSimulation(object);
    physics.RemoveFromSimulation(freshObject);
    physics.Shutdown();
}

namespace
{

// An owner that may be set up on the main thread and hear its leave on another.
class CountingOwner : public IPhysics2
{
public:
    bool PhysicsSetup(PhysicsSystem2* system) override
    {
        CreateBox(system);
        ++setups;
        return true;
    }
    void PhysicsPost(PhysicsSystem2*) override { ++posts; }

    std::atomic<int> setups{0};
    std::atomic<int> posts{0};
};

} // namespace

TEST(PhysicsEngine2, OwnersJoinAndLeaveFromAnotherThreadWhileTheWorldSteps)
{
    PhysicsEngine2 physics(PhysicsEngine2Impl::kTypeBullet, true);
    ASSERT_TRUE(physics.Initialize());
    constexpr int kOwners = 60;
    std::vector<std::unique_ptr<CountingOwner>> owners;
    for (int i = 0; i < kOwners; ++i)
    {
        owners.push_back(std::make_unique<CountingOwner>());
    }
    std::atomic<bool> done{false};
    std::thread loader(
        [&]
        {
            std::vector<PhysicsObject2*> objects;
            for (int i = 0; i < kOwners; ++i)
            {
                objects.push_back(physics.AddToSimulation(owners[size_t(i)].get(), i % 2 == 0));
                if (i % 3 == 2)
                {
                    physics.RemoveFromSimulation(objects[size_t(i - 1)]);
                }
            }
            for (int i = 0; i < kOwners; ++i)
            {
                if (i % 3 != 1)
                {
                    physics.RemoveFromSimulation(objects[size_t(i)]);
                }
            }
            done = true;
        });
    // The loader waits only for calls the frames finish, and every frame applies ten static
    // entries at least, so this ends.
    while (!done || physics.GetNumPendingStatic() + physics.GetNumPendingDynamic() > 0)
    {
        SixteenMsFrame(physics);
    }
    loader.join();
    EXPECT_EQ(physics.GetNumPendingDynamic(), 0u);
    EXPECT_EQ(physics.GetNumPendingStatic(), 0u);
    EXPECT_EQ(physics.GetNumActiveObjects(), 0u);
    EXPECT_EQ(physics.GetNumBodies(), 0);
    for (const auto& owner : owners)
    {
        EXPECT_LE(owner->setups, 1);
        // A leave is heard only by an owner that was set up.
        EXPECT_LE(owner->posts, owner->setups);
    }
    physics.Shutdown();
}

namespace
{

// An owner whose frame update, once armed, lets another thread remove and delete it and then
// waits a little for that to happen; it writes to itself after the wait. With `removeSelf` it
// leaves from inside its own update instead.
class SlowOwner final : public IPhysics2
{
public:
    SlowOwner(PhysicsEngine2& physics, Event& entered, Event& removed, std::atomic<bool>& removedDuringUpdate)
        : mPhysics(physics), mEntered(entered), mRemoved(removed), mRemovedDuringUpdate(removedDuringUpdate)
    {
    }
    bool PhysicsSetup(PhysicsSystem2* system) override
    {
        CreateBox(system);
        return true;
    }
    void PhysicsUpdate(PhysicsSystem2*) override
    {
        if (removeSelf)
        {
            mPhysics.RemoveFromSimulation(object);
            ++updates;
            return;
        }
        if (!armed)
        {
            return;
        }
        mEntered.SetSignaled();
        mRemovedDuringUpdate = mRemoved.Wait(300);
        ++updates;
    }

    PhysicsObject2* object = nullptr;
    bool armed = false;
    bool removeSelf = false;
    int updates = 0;

private:
    PhysicsEngine2& mPhysics;
    Event& mEntered;
    Event& mRemoved;
    std::atomic<bool>& mRemovedDuringUpdate;
};

} // namespace

TEST(PhysicsEngine2, ARemovalFromAnotherThreadWaitsForTheOwnersCallInFlight)
{
    PhysicsEngine2 physics(PhysicsEngine2Impl::kTypeBullet, true);
    ASSERT_TRUE(physics.Initialize());
    Event entered, removed;
    std::atomic<bool> removedDuringUpdate{false};
    auto* owner = new SlowOwner(physics, entered, removed, removedDuringUpdate);
    owner->object = physics.AddToSimulation(owner, true);
    SixteenMsFrame(physics);
    owner->armed = true;
    std::thread remover(
        [&]
        {
            if (!entered.Wait(30000))
            {
                return;
            }
            PhysicsObject2* object = owner->object;
            physics.RemoveFromSimulation(object);
            removed.SetSignaled();
            // Owners delete themselves once they have left, as entities do.
            delete owner;
        });
    SixteenMsFrame(physics);
    remover.join();
    EXPECT_TRUE(entered.GetSignaled());
    EXPECT_TRUE(removed.GetSignaled());
    EXPECT_FALSE(removedDuringUpdate);
    SixteenMsFrame(physics);
    EXPECT_EQ(physics.GetNumBodies(), 0);

    // Leaving from inside its own update does not wait for itself.
    SlowOwner self(physics, entered, removed, removedDuringUpdate);
    self.object = physics.AddToSimulation(&self, true);
    SixteenMsFrame(physics);
    self.removeSelf = true;
    EXPECT_TRUE(FinishesInTime([&physics] { SixteenMsFrame(physics); }));
    EXPECT_EQ(self.updates, 1);
    SixteenMsFrame(physics);
    EXPECT_EQ(physics.GetNumBodies(), 0);
    physics.Shutdown();
}

namespace
{

// An owner with one box that, when given a body of another owner, asks a ball joint between
// its own box and that body.
class JoiningOwner : public IPhysics2
{
public:
    explicit JoiningOwner(PhysicsRigidBody2* const* other = nullptr) : mOther(other) {}
    bool PhysicsSetup(PhysicsSystem2* system) override
    {
        CreateBox(system);
        box = system->GetFirstRigidBody();
        if (mOther != nullptr)
        {
            PhysicsJointDescription desc;
            desc.bodyA = box;
            desc.bodyB = *mOther;
            desc.type = kJointTypeBall;
            joint = system->CreateJoint(Name::Create("tether"), desc);
            joints = system->GetNumJoints();
        }
        return true;
    }

    PhysicsRigidBody2* box = nullptr;
    PhysicsJoint2* joint = nullptr;
    unsigned joints = 0;

private:
    PhysicsRigidBody2* const* mOther;
};

} // namespace

TEST(PhysicsEngine2, AJointToAnotherOwnersBodyIsRefusedSoThatOwnersLeaveFreesNothingStillHeld)
{
    test::CapturingEngine log;
    PhysicsEngine2 physics(PhysicsEngine2Impl::kTypeBullet, true);
    ASSERT_TRUE(physics.Initialize());
    JoiningOwner first;
    JoiningOwner second(&first.box);
    PhysicsObject2* firstObject = physics.AddToSimulation(&first, true);
    SixteenMsFrame(physics);
    ASSERT_NE(first.box, nullptr);
    PhysicsObject2* secondObject = physics.AddToSimulation(&second, true);
    SixteenMsFrame(physics);
    ASSERT_NE(second.box, nullptr);
    EXPECT_EQ(second.joint, nullptr);
    EXPECT_EQ(second.joints, 0u);
    EXPECT_EQ(physics.GetNumConstraints(), 0);
    EXPECT_EQ(log.Records().size(), 1u) << "one line says why";

    // The first owner leaves with its box; the world goes on stepping the second.
    physics.RemoveFromSimulation(firstObject);
    for (int i = 0; i < 10; ++i)
    {
        SixteenMsFrame(physics);
    }
    EXPECT_EQ(physics.GetNumBodies(), 1);
    physics.RemoveFromSimulation(secondObject);
    SixteenMsFrame(physics);
    physics.Shutdown();
}

// New contacts found by the stepping thread reach their owners once, at the end of the frame.
#include "physics/iphysics2.h"
#include "physics/physicscollision2.h"
#include "physics/physicsengine2.h"
#include "physics/physicsobject2.h"
#include "physics/physicsrigidbody2.h"
#include "physics/physicssystem2.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace GAME;

namespace
{

// Drives a threaded Bullet engine frame by frame and checks which contacts the owners of bodies
// are told about. An owner is registered with a body builder, a frame runs that builder, and later
// frames append reported contacts to the owner's list, which the tests read between frames. The
// fixture keeps owners and their physics objects in parallel lists, so index 0 is the first owner
// a test adds. A 20 ms frame holds 1.2 fixed steps of 1/60 s.
constexpr int kFrameMs = 20;

// An owner whose setup runs a given body builder and which keeps every collision it hears.
class Recorder : public IPhysics2
{
public:
    using Builder = std::function<void(PhysicsSystem2*)>;
    explicit Recorder(Builder builder) : mBuilder(std::move(builder)) {}

    bool PhysicsSetup(PhysicsSystem2* system) override
    {
        mBuilder(system);
        return true;
    }
    void PhysicsCollision(PhysicsSystem2*, const PhysicsCollision2& collision) override
    {
        collisions.push_back(collision);
    }

    std::vector<PhysicsCollision2> collisions;

private:
    Builder mBuilder;
};

// Motion type 1 gives a dynamic body of mass 1; other types get mass 0, which Bullet treats as
// immovable. Box extents are half sizes: 0.5 makes a cube one unit wide.
PhysicsShapeBodyDescription Body(int motionType, PhysicsShape kind, const Vec3& extents, const Vec3& at)
{
    PhysicsShapeBodyDescription desc;
    desc.motionType = motionType;
    desc.mass = motionType == 1 ? 1.0f : 0.0f;
    desc.shape.kind = kind;
    desc.shape.extents = extents;
    desc.shape.coords = Coords::Identity();
    desc.shape.coords.origin = at;
    desc.linearSleepingThreshold = 0.8f;
    desc.angularSleepingThreshold = 1.0f;
    return desc;
}

// Centre -0.5 plus half height 0.5 puts the top at y = 0, the level from which the landing and
// rest heights below are measured.
void Ground(PhysicsSystem2* system)
{
    system->CreateShapeRigidBody(Name::noName,
                                 Body(0, kPhysicsShapeBox, Vec3(20, 0.5f, 20), Vec3(0, -0.5f, 0)));
}

void Frame(PhysicsEngine2& physics)
{
    physics.BeginUpdate(kFrameMs);
    physics.EndUpdate(kFrameMs);
}

class PhysicsContacts : public ::testing::Test
{
protected:
    PhysicsContacts() : mPhysics(PhysicsEngine2Impl::kTypeBullet, true) {}
    void SetUp() override
    {
        ASSERT_TRUE(mPhysics.Initialize());
        mGroundObject = mPhysics.AddToSimulation(&mGround, false);
    }
    // The engine is given plain pointers to the owners, and members are destroyed in reverse
    // order, owners before mPhysics. So the owners must leave here, while they are still alive.
    void TearDown() override
    {
        for (PhysicsObject2* object : mObjects)
        {
            mPhysics.RemoveFromSimulation(object);
        }
        mPhysics.RemoveFromSimulation(mGroundObject);
        mPhysics.Shutdown();
    }
    // A dynamic owner registered for the test's length.
    Recorder& Add(Recorder::Builder builder)
    {
        // Each recorder has its own allocation, so growing the vector leaves the registered
        // pointer and the returned reference valid.
        mOwners.push_back(std::make_unique<Recorder>(std::move(builder)));
        mObjects.push_back(mPhysics.AddToSimulation(mOwners.back().get(), true));
        return *mOwners.back();
    }

    PhysicsEngine2 mPhysics;
    Recorder mGround{Ground};
    PhysicsObject2* mGroundObject = nullptr;
    std::vector<std::unique_ptr<Recorder>> mOwners;
    std::vector<PhysicsObject2*> mObjects;
};

TEST_F(PhysicsContacts, ADroppedBoxLandsOnceAndRestsUnderTheEnginesGravity)
{
    Recorder& box = Add(
        [](PhysicsSystem2* system)
        {
            system->CreateShapeRigidBody(Name::noName,
                                         Body(1, kPhysicsShapeBox, Vec3(0.5f, 0.5f, 0.5f), Vec3(0, 2, 0)));
        });
    Frame(mPhysics);
    PhysicsRigidBody2* body = mObjects[0]->GetPhysicsSystem()->GetRigidBody(0);

    // Free fall under (0, -14, 0) until the first contact.
    int frames = 0;
    Vec3 velocity;
    while (box.collisions.empty() && frames++ < 200)
    {
        // Read before the frame, because the landing frame itself changes the speed. From y = 2
        // the box falls 1.5 units, which gives about sqrt(2 * 14 * 1.5) = 6.5 and clears the limit
        // of 0.4 * 14 = 5.6 below.
        body->GetLinearVelocity(velocity);
        Frame(mPhysics);
    }
    ASSERT_EQ(box.collisions.size(), 1u);
    EXPECT_LT(velocity.y, -PhysicsEngine2::kGravity * 0.4f);
    const PhysicsCollision2& landing = box.collisions[0];
    EXPECT_EQ(landing.object, mObjects[0]);
    EXPECT_EQ(landing.body, body);
    // The ground was registered too, yet a static body arrives as null, so a handler must test
    // other before using it.
    EXPECT_EQ(landing.other, nullptr);
    // At about 6.5 units per second one step covers 0.11, so the contact may be found that far
    // from the surface.
    EXPECT_NEAR(landing.position.y, 0.0f, 0.15f);
    EXPECT_NEAR(landing.normal.y, 1.0f, 1e-3f);

    for (frames = 0; mObjects[0]->GetPhysicsSystem()->IsActive() && frames < 500; ++frames)
    {
        Frame(mPhysics);
    }
    EXPECT_FALSE(mObjects[0]->GetPhysicsSystem()->IsActive());
    Coords rest;
    body->GetCoords(rest);
    EXPECT_NEAR(rest.origin.y, 0.5f, 0.05f);
    for (int i = 0; i < 30; ++i)
    {
        Frame(mPhysics);
    }
    EXPECT_EQ(box.collisions.size(), 1u);
    // The static ground has no object and hears nothing.
    EXPECT_TRUE(mGround.collisions.empty());
}

TEST_F(PhysicsContacts, BodiesOfOneObjectNeverReportEachOtherButOthersHearBothSides)
{
    // A stack of two boxes of one object, and a third object's box landing beside on it.
    Recorder& stack = Add(
        [](PhysicsSystem2* system)
        {
            // The lower box reaches up to y = 1.0 and the upper one starts at 1.1, so the upper
            // falls 0.1 and makes a contact inside the object.
            system->CreateShapeRigidBody(Name::noName,
                                         Body(1, kPhysicsShapeBox, Vec3(0.5f, 0.5f, 0.5f), Vec3(0, 0.5f, 0)));
            system->CreateShapeRigidBody(Name::noName,
                                         Body(1, kPhysicsShapeBox, Vec3(0.5f, 0.5f, 0.5f), Vec3(0, 1.6f, 0)));
        });
    Recorder& falling = Add(
        [](PhysicsSystem2* system)
        {
            system->CreateShapeRigidBody(Name::noName,
                                         Body(1, kPhysicsShapeSphere, Vec3(0.3f, 0.4f, 0), Vec3(0, 3.5f, 0)));
        });
    for (int i = 0; i < 60; ++i)
    {
        Frame(mPhysics);
    }
    for (const PhysicsCollision2& c : stack.collisions)
    {
        EXPECT_NE(c.other, mObjects[0]);
        EXPECT_EQ(c.object, mObjects[0]);
    }
    ASSERT_FALSE(falling.collisions.empty());
    const PhysicsCollision2& hit = falling.collisions[0];
    EXPECT_EQ(hit.other, mObjects[0]);
    // The sphere hears the top box pushing it up; the top box hears the same contact the other way.
    EXPECT_GT(hit.normal.y, 0.9f);
    // The first loop over the stack's list also passes when it is empty, so this flag proves that
    // the stack did hear the sphere.
    bool mirrored = false;
    for (const PhysicsCollision2& c : stack.collisions)
    {
        if (c.other == mObjects[1])
        {
            mirrored = true;
            EXPECT_EQ(c.body, mObjects[0]->GetPhysicsSystem()->GetRigidBody(1));
            EXPECT_NEAR(c.normal.y, -hit.normal.y, 1e-5f);
        }
    }
    EXPECT_TRUE(mirrored);
}

TEST_F(PhysicsContacts, AContactRenewedEverySubstepIsReportedOnceAndAgainAfterAGap)
{
    // A ball rolling fast finds fresh contact points under it on every substep.
    Recorder& ball = Add(
        [](PhysicsSystem2* system)
        {
            PhysicsShapeBodyDescription desc =
                Body(1, kPhysicsShapeSphere, Vec3(0.5f, 0, 0), Vec3(-15, 0.5f, 0));
            desc.linearSleepingThreshold = 0.0f;
            desc.angularSleepingThreshold = 0.0f;
            system->CreateShapeRigidBody(Name::noName, desc);
        });
    Frame(mPhysics);
    PhysicsRigidBody2* body = mObjects[0]->GetPhysicsSystem()->GetRigidBody(0);
    body->SetLinearVelocity(Vec3(8, 0, 0));
    // Rolling without slipping needs speed = spin * radius, here 16 * 0.5 = 8, so the ball starts
    // without skidding.
    body->SetAngularVelocity(Vec3(0, 0, -16));
    for (int i = 0; i < 30; ++i)
    {
        Frame(mPhysics);
    }
    EXPECT_EQ(ball.collisions.size(), 1u);

    // Lifted clear for a while, it lands again: a second report.
    Coords lifted;
    body->GetCoords(lifted);
    // A drop of 1 unit takes about sqrt(2 / 14) = 0.38 s, or 19 frames, so the contact is gone
    // long enough to count as new and the 40 frames include the landing.
    lifted.origin.y = 1.5f;
    body->SetCoords(lifted);
    for (int i = 0; i < 40; ++i)
    {
        Frame(mPhysics);
    }
    EXPECT_EQ(ball.collisions.size(), 2u);
}

} // namespace

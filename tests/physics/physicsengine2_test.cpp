#include "physics/physicsengine2.h"

#include "engine/core/timer.h"
#include "physics/physicsengine2impl_bullet.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <memory>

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

TEST(PhysicsEngine2, AStartedStepThatIsNeverEndedStillStopsItsThread)
{
    auto* physics = new PhysicsEngine2(PhysicsEngine2Impl::kTypeBullet, true);
    ASSERT_TRUE(physics->Initialize());
    physics->BeginUpdate(16);
    delete physics;
}

} // namespace

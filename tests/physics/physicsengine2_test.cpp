#include "physics/physicsengine2.h"

#include <gtest/gtest.h>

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

#include "physics/physicsengine2.h"

#include "engine/core/timer.h"
#include "physics/physicsengine2impl_bullet.h"

namespace GAME
{

const float PhysicsEngine2::kGravity = 14.0f;

PhysicsEngine2::PhysicsEngine2(PhysicsEngine2Impl::Type type, bool threaded) : mThreaded(threaded)
{
    if (type == PhysicsEngine2Impl::kTypeBullet)
    {
        mImpl = std::make_unique<PhysicsEngine2Impl_Bullet>(threaded);
    }
}

PhysicsEngine2::~PhysicsEngine2() = default;

bool PhysicsEngine2::Initialize()
{
    return mImpl != nullptr && mImpl->Initialize(-kGravity);
}

void PhysicsEngine2::Shutdown()
{
    // The pending joins and leaves are applied here once objects can join the simulation.
    if (mImpl != nullptr)
    {
        mImpl->Shutdown();
    }
}

void PhysicsEngine2::BeginUpdate(int ms)
{
    mUpdating = true;
    mPausedThisFrame = mPaused;
    if (mPaused || mImpl == nullptr)
    {
        return;
    }
    const int scaled = static_cast<int>(static_cast<float>(ms) * GetTimeScale());
    mImpl->BeginStep(scaled > 0 ? static_cast<unsigned int>(scaled) : 0u);
}

void PhysicsEngine2::EndUpdate(int ms)
{
    if (!mPausedThisFrame && mImpl != nullptr)
    {
        const int scaled = static_cast<int>(static_cast<float>(ms) * GetTimeScale());
        mImpl->EndStep(scaled > 0 ? static_cast<unsigned int>(scaled) : 0u, &mUpdateTime);
    }
    mUpdating = false;
}

} // namespace GAME

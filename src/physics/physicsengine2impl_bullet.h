#pragma once
#include "engine/core/event.h"
#include "physics/physicsengine2.h"

#include <atomic>
#include <memory>

class btDefaultCollisionConfiguration;
class btCollisionDispatcher;
class btBroadphaseInterface;
class btSequentialImpulseConstraintSolver;
class btDiscreteDynamicsWorld;

namespace GAME
{

class PhysicsThread;

// The simulation over the Bullet library; threaded, the world steps on "PhysicsThread" between
// BeginStep and EndStep.
class PhysicsEngine2Impl_Bullet : public PhysicsEngine2Impl
{
public:
    explicit PhysicsEngine2Impl_Bullet(bool threaded);
    ~PhysicsEngine2Impl_Bullet() override;

    bool Initialize(float gravityY) override;
    void Shutdown() override;
    void BeginStep(unsigned int ms) override;
    void EndStep(unsigned int ms, int* stepTime) override;
    PhysicsSystem2* CreateSystem(PhysicsObject2* object) override;
    void AddSystem(PhysicsSystem2* system) override;
    void RemoveSystem(PhysicsSystem2* system) override;
    const mem::vector<PhysicsCollision2>& GetCollisions() const override { return mCollisions; }
    // A PhysicsMesh_Bullet.
    PhysicsMeshBase* CreatePhysicsMesh() override;

    btDiscreteDynamicsWorld* GetWorld() const { return mWorld; }
    // The body of the physics thread.
    void RunThread();

private:
    void Step(unsigned int ms);

    static constexpr int kMaxSubSteps = 4;
    static constexpr float kFixedTimeStep = 1.0f / 60.0f;

    btDefaultCollisionConfiguration* mConfiguration = nullptr;
    btCollisionDispatcher* mDispatcher = nullptr;
    btBroadphaseInterface* mBroadphase = nullptr;
    btSequentialImpulseConstraintSolver* mSolver = nullptr;
    btDiscreteDynamicsWorld* mWorld = nullptr;
    std::unique_ptr<PhysicsThread> mThread;
    Event mStepEvent;
    Event mQuitEvent;
    // Set by the worker once it has cleared the step event, so EndStep need not poll.
    Event mStepDoneEvent;
    std::atomic<unsigned int> mElapsed{0};
    std::atomic<int> mStepDuration{0};
    // The new contacts of the step; filled by the contact collection of the physics engine's tick callback.
    mem::vector<PhysicsCollision2> mCollisions;
};

} // namespace GAME

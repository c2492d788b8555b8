#include "physics/physicsengine2impl_bullet.h"

#include "engine/core/timer.h"
#include "engine/core/workerthread.h"
#include "physics/physicsmesh_bullet.h"
#include "physics/physicssystem2_bullet.h"

#include <btBulletDynamicsCommon.h>

static_assert(sizeof(btScalar) == sizeof(float), "the engine uses Bullet in single precision");

namespace GAME
{

class PhysicsThread : public WorkerThread
{
public:
    explicit PhysicsThread(PhysicsEngine2Impl_Bullet* owner) : mOwner(owner) { SetName("PhysicsThread"); }
    void Run() override { mOwner->RunThread(); }

private:
    PhysicsEngine2Impl_Bullet* mOwner;
};

PhysicsEngine2Impl_Bullet::PhysicsEngine2Impl_Bullet(bool threaded)
{
    if (threaded)
    {
        mThread = std::make_unique<PhysicsThread>(this);
        if (!mThread->Start())
        {
            // Without its thread the world steps on the main thread.
            mThread.reset();
        }
    }
}

PhysicsEngine2Impl_Bullet::~PhysicsEngine2Impl_Bullet()
{
    if (mThread != nullptr)
    {
        mQuitEvent.SetSignaled();
        mThread->WaitForExit();
        mThread.reset();
    }
    Shutdown();
}

bool PhysicsEngine2Impl_Bullet::Initialize(float gravityY)
{
    if (mWorld != nullptr)
    {
        return true;
    }
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = 4096;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 4096;
    mConfiguration = new btDefaultCollisionConfiguration(info);
    mDispatcher = new btCollisionDispatcher(mConfiguration);
    mBroadphase = new btDbvtBroadphase();
    mSolver = new btSequentialImpulseConstraintSolver();
    mWorld = new btDiscreteDynamicsWorld(mDispatcher, mBroadphase, mSolver, mConfiguration);
    mWorld->setGravity(btVector3(0.0f, gravityY, 0.0f));
    return true;
}

void PhysicsEngine2Impl_Bullet::Shutdown()
{
    delete mWorld;
    mWorld = nullptr;
    delete mSolver;
    mSolver = nullptr;
    delete mBroadphase;
    mBroadphase = nullptr;
    delete mDispatcher;
    mDispatcher = nullptr;
    delete mConfiguration;
    mConfiguration = nullptr;
}

void PhysicsEngine2Impl_Bullet::BeginStep(unsigned int ms)
{
    mElapsed = ms;
    mCollisions.clear();
    if (mThread != nullptr)
    {
        mStepDoneEvent.Reset();
        mStepEvent.SetSignaled();
    }
}

void PhysicsEngine2Impl_Bullet::EndStep(unsigned int ms, int* stepTime)
{
    if (mThread != nullptr)
    {
        // The worker clears the step event when its step is done; it also signals that, so the
        // frame resumes at once instead of on the next millisecond poll.
        while (mStepEvent.GetSignaled())
        {
            mStepDoneEvent.Wait(1);
        }
    }
    else
    {
        Step(ms);
    }
    if (stepTime != nullptr)
    {
        *stepTime = mStepDuration;
    }
}

void PhysicsEngine2Impl_Bullet::Step(unsigned int ms)
{
    const int start = GetMachineTime();
    if (mWorld != nullptr)
    {
        mWorld->stepSimulation(static_cast<btScalar>(ms) * 0.001f, kMaxSubSteps, kFixedTimeStep);
    }
    mStepDuration = GetMachineTime() - start;
}

PhysicsMeshBase* PhysicsEngine2Impl_Bullet::CreatePhysicsMesh()
{
    return new PhysicsMesh_Bullet();
}

PhysicsSystem2* PhysicsEngine2Impl_Bullet::CreateSystem(PhysicsObject2* object)
{
    return new PhysicsSystem2_Bullet(object);
}

void PhysicsEngine2Impl_Bullet::AddSystem(PhysicsSystem2* system)
{
    if (mWorld != nullptr)
    {
        static_cast<PhysicsSystem2_Bullet*>(system)->AddToWorld(mWorld);
    }
}

void PhysicsEngine2Impl_Bullet::RemoveSystem(PhysicsSystem2* system)
{
    static_cast<PhysicsSystem2_Bullet*>(system)->RemoveFromWorld();
}

void PhysicsEngine2Impl_Bullet::RunThread()
{
    Event* events[] = {&mStepEvent, &mQuitEvent};
    for (;;)
    {
        Event::WaitForAny(events, 2);
        if (!mStepEvent.GetSignaled())
        {
            mStepEvent.Reset();
            return;
        }
        Step(mElapsed);
        mStepEvent.Reset();
        mStepDoneEvent.SetSignaled();
    }
}

} // namespace GAME

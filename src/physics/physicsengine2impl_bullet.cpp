/*
 * Steps a Bullet dynamics world and turns the contacts of each substep into collision entries for
 * game objects. BeginStep clears the old entries and, with a worker, wakes RunThread; EndStep
 * waits for that worker or runs Step itself, after which the entries can be read. Within Step,
 * Bullet calls TickCallback after each substep, and CollectContacts compares the fresh contacts
 * with those of the substep before. No lock guards the world or the lists: with a worker they are
 * its own from BeginStep until EndStep returns.
 */
#include "physics/physicsengine2impl_bullet.h"

#include "engine/core/timer.h"
#include "engine/core/workerthread.h"
#include "engine/engine.h"
#include "physics/bulletconvert.h"
#include "physics/physicscollisiondispatcher.h"
#include "physics/physicsdebugdrawer.h"
#include "physics/physicsmesh_bullet.h"
#include "physics/physicsrigidbody2.h"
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
    for (std::unique_ptr<Contact[]>& contacts : mContacts)
    {
        contacts = std::make_unique<Contact[]>(kContactCapacity);
    }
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
    // The worker has to be gone before Shutdown deletes the world it steps.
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
    // A repeated call keeps the world and ignores the new gravityY; only after Shutdown is a fresh
    // one built.
    if (mWorld != nullptr)
    {
        return true;
    }
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = 4096;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 4096;
    mConfiguration = new btDefaultCollisionConfiguration(info);
    mDispatcher = new PhysicsCollisionDispatcher(mConfiguration);
    mBroadphase = new btDbvtBroadphase();
    mSolver = new btSequentialImpulseConstraintSolver();
    mWorld = new btDiscreteDynamicsWorld(mDispatcher, mBroadphase, mSolver, mConfiguration);
    mDebugDrawer = new PhysicsDebugDrawer();
    mWorld->setGravity(btVector3(0.0f, gravityY, 0.0f));
    mWorld->setDebugDrawer(mDebugDrawer);
    mWorld->setInternalTickCallback(&PhysicsEngine2Impl_Bullet::TickCallback, this);
    mDebugDrawer->setDebugMode(btIDebugDraw::DBG_DrawWireframe | btIDebugDraw::DBG_DrawContactPoints);
    return true;
}

void PhysicsEngine2Impl_Bullet::Shutdown()
{
    delete mDebugDrawer;
    mDebugDrawer = nullptr;
    // The world goes first because its destructor still uses the broadphase and dispatcher; the
    // dispatcher goes before the configuration whose pools it allocates from. The nulls let the
    // destructor call this again after an explicit Shutdown.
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
        // Cleared before the wake-up: the other way round, a quick worker's done signal could be
        // wiped and EndStep would sit out its wait.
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
    // The counters cover the whole step, not one substep: an active pair keeping 4 points through
    // 3 substeps adds 12 to mTotalContacts.
    mNewCollisions = 0;
    mTotalContacts = 0;
    if (mWorld != nullptr)
    {
        // Bullet takes seconds and runs whole substeps of 1/60 s, carrying the rest over: with
        // nothing carried in, 40 ms gives 2 substeps and keeps about 6.7 ms. At 120 ms 7 are due
        // but 4 run, and the time of the other 3 is dropped.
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
    mSystems.insert(system);
}

void PhysicsEngine2Impl_Bullet::RemoveSystem(PhysicsSystem2* system)
{
    static_cast<PhysicsSystem2_Bullet*>(system)->RemoveFromWorld();
    mSystems.erase(system);
}

void PhysicsEngine2Impl_Bullet::DebugRender()
{
    if (gEngine != nullptr)
    {
        gEngine->AddStatisticText("%u Systems", unsigned(mSystems.size()));
        gEngine->AddStatisticText("%i Total Contacts", mTotalContacts);
        gEngine->AddStatisticText("%i New Collisions", mNewCollisions);
    }
    if (mWorld != nullptr)
    {
        mWorld->debugDrawWorld();
    }
}

void PhysicsEngine2Impl_Bullet::TickCallback(btDynamicsWorld* world, float)
{
    static_cast<PhysicsEngine2Impl_Bullet*>(world->getWorldUserInfo())->CollectContacts();
}

bool PhysicsEngine2Impl_Bullet::Holds(const PairMap& map, const btCollisionObject* first,
                                      const btCollisionObject* second)
{
    const auto found = map.find(first);
    if (found == map.end())
    {
        return false;
    }
    for (const Contact* contact = found->second; contact != nullptr; contact = contact->next)
    {
        if (contact->second == second)
        {
            return true;
        }
    }
    return false;
}

void PhysicsEngine2Impl_Bullet::CollectContacts()
{
    const int b = mBuffer;
    PairMap& pairs = mPairs[b];
    Contact* contacts = mContacts[b].get();
    pairs.clear();
    mContactCount[b] = 0;

    const int manifolds = mDispatcher->getNumManifolds();
    for (int m = 0; m < manifolds; ++m)
    {
        const btPersistentManifold* manifold = mDispatcher->getManifoldByIndexInternal(m);
        const btCollisionObject* first = manifold->getBody0();
        const btCollisionObject* second = manifold->getBody1();
        if (first->getActivationState() != ACTIVE_TAG && second->getActivationState() != ACTIVE_TAG)
        {
            continue;
        }
        const int points = manifold->getNumContacts();
        mTotalContacts += points;
        for (int p = 0; p < points; ++p)
        {
            const btManifoldPoint& point = manifold->getContactPoint(p);
            // Bullet ages a point each time it refreshes the manifold, so 1 marks one added in
            // this substep. The first such point stands for the whole manifold.
            if (point.getLifeTime() != 1)
            {
                continue;
            }
            if (mContactCount[b] == kContactCapacity)
            {
                // Full: the pairs left out may be reported in a later substep.
                m = manifolds;
                break;
            }
            Contact& contact = contacts[mContactCount[b]++];
            contact.second = second;
            contact.pointOnFirst = FromBullet(point.getPositionWorldOnA());
            contact.pointOnSecond = FromBullet(point.getPositionWorldOnB());
            contact.normalOnSecond = FromBullet(point.m_normalWorldOnB);
            contact.firstIndex = point.m_index0;
            contact.secondIndex = point.m_index1;
            // New contacts go in front: manifolds (A, B) then (A, C) leave A's chain as C, B. A
            // first-time key starts with a null head, which ends the chain.
            Contact*& head = pairs[first];
            contact.next = head;
            head = &contact;
            break;
        }
    }

    // The other buffer holds the substep before and is the one overwritten next: after filling 0,
    // mBuffer is 1, mPairs[1] is compared here and then cleared by the next call.
    mBuffer = 1 - b;
    const PairMap& previous = mPairs[mBuffer];
    for (const auto& [first, chain] : pairs)
    {
        for (const Contact* contact = chain; contact != nullptr; contact = contact->next)
        {
            // Both orders are tried because the bodies of a pair may come swapped. The map holds
            // just pairs that gained a point, so a touching pair counts again if it gains one
            // after a substep without.
            if (Holds(previous, first, contact->second) || Holds(previous, contact->second, first))
            {
                continue;
            }
            ++mNewCollisions;
            auto* firstBody = static_cast<PhysicsRigidBody2*>(first->getUserPointer());
            auto* secondBody = static_cast<PhysicsRigidBody2*>(contact->second->getUserPointer());
            PhysicsObject2* firstObject = PhysicsCollisionDispatcher::GetObject(first);
            PhysicsObject2* secondObject = PhysicsCollisionDispatcher::GetObject(contact->second);
            // Equal covers two bodies of one object and two bodies without any; both are counted
            // above but not reported.
            if (firstObject == secondObject)
            {
                continue;
            }
            // Each object gets its own entry, with the other side's object and index and a normal
            // pointing towards itself: Bullet's normal on the second body points at the first,
            // hence the minus below. Hitting a body without an object yields one entry, whose
            // other object is null.
            if (firstObject != nullptr)
            {
                mCollisions.push_back({firstObject, firstBody, secondObject, contact->pointOnFirst,
                                       contact->normalOnSecond, contact->secondIndex});
            }
            if (secondObject != nullptr)
            {
                mCollisions.push_back({secondObject, secondBody, firstObject, contact->pointOnSecond,
                                       -contact->normalOnSecond, contact->firstIndex});
            }
        }
    }
}

void PhysicsEngine2Impl_Bullet::RunThread()
{
    Event* events[] = {&mStepEvent, &mQuitEvent};
    for (;;)
    {
        Event::WaitForAny(events, 2);
        // A pending step wins over quitting, so the thread leaves only when no step is signalled.
        if (!mStepEvent.GetSignaled())
        {
            mStepEvent.Reset();
            return;
        }
        Step(mElapsed);
        // Reset before the done signal, since EndStep rechecks mStepEvent on waking and would wait
        // again if it were still set.
        mStepEvent.Reset();
        mStepDoneEvent.SetSignaled();
    }
}

} // namespace GAME

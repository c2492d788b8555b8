/*
 * Steps the simulation once a frame while owners join and leave it. BeginUpdate pushes owner state
 * into the bodies and starts the step; EndUpdate waits for it, delivers its contacts, applies
 * queued joins and leaves, then lets the owners read their bodies back. A leave is only queued
 * under mLock, and the object is deleted when the entry is applied, so its pointer stays valid
 * through the step and the contact delivery. Shutdown empties both queues while the implementation
 * still exists.
 */
#include "physics/physicsengine2.h"

#include "engine/core/singleton.h"
#include "engine/core/timer.h"
#include "engine/engine.h"
#include "physics/physicsengine2impl_bullet.h"
#include "physics/physicsmeshmanager.h"
#include "physics/physicsobject2.h"
#include "physics/physicssystem2.h"

namespace GAME
{

const float PhysicsEngine2::kGravity = 14.0f;

PhysicsEngine2::PhysicsEngine2(PhysicsEngine2Impl::Type type, bool threaded) : mThreaded(threaded)
{
    // Another type leaves mImpl null: Initialize then returns false and the updates step nothing.
    if (type == PhysicsEngine2Impl::kTypeBullet)
    {
        mImpl = std::make_unique<PhysicsEngine2Impl_Bullet>(threaded);
    }
}

// Objects still registered are the owners' to remove before the engine shuts down.
PhysicsEngine2::~PhysicsEngine2() = default;

PhysicsMeshBase* PhysicsEngine2::CreatePhysicsMesh()
{
    return mImpl != nullptr ? mImpl->CreatePhysicsMesh() : nullptr;
}

bool PhysicsEngine2::Initialize()
{
    return mImpl != nullptr && mImpl->Initialize(-kGravity);
}

void PhysicsEngine2::Shutdown()
{
    // Drained without the lock: no other thread registers while the engine shuts down.
    while (!mDynamicQueue.empty())
    {
        // Copied and popped before it is applied, because a setup may queue further entries.
        const Pending entry = mDynamicQueue.front();
        mDynamicQueue.pop_front();
        Apply(entry);
    }
    while (!mStaticQueue.empty())
    {
        // The per-frame limit does not hold here: 25 waiting entries are all applied.
        const Pending entry = mStaticQueue.front();
        mStaticQueue.pop_front();
        Apply(entry);
    }
    if (mImpl != nullptr)
    {
        // Comes last, since the leaves applied above still take their systems out of the world.
        mImpl->Shutdown();
    }
}

void PhysicsEngine2::BeginUpdate(int ms)
{
    mUpdating = true;
    // EndUpdate goes by this copy, so a SetPaused between the two calls cannot leave a started
    // step unfinished or finish one that never began.
    mPausedThisFrame = mPaused;
    if (mPaused || mImpl == nullptr)
    {
        return;
    }
    for (PhysicsObject2* object : mActiveObjects)
    {
        object->PhysicsSync(object->GetPhysicsSystem());
    }
    // Fractions are dropped: 33 ms at a scale of 0.5 gives 16. A negative result becomes 0, as it
    // would otherwise wrap to a huge unsigned step.
    const int scaled = static_cast<int>(static_cast<float>(ms) * GetTimeScale());
    mImpl->BeginStep(scaled > 0 ? static_cast<unsigned int>(scaled) : 0u);
}

void PhysicsEngine2::EndUpdate(int ms)
{
    if (!mPausedThisFrame && mImpl != nullptr)
    {
        const int scaled = static_cast<int>(static_cast<float>(ms) * GetTimeScale());
        mImpl->EndStep(scaled > 0 ? static_cast<unsigned int>(scaled) : 0u, &mUpdateTime);
        for (const PhysicsCollision2& collision : mImpl->GetCollisions())
        {
            // An earlier callback in this loop may have removed the receiver. It is then detached
            // but not yet deleted, so it can still be asked.
            if (collision.object != nullptr && collision.object->IsAttached())
            {
                collision.object->PhysicsCollision(collision.object->GetPhysicsSystem(), collision);
            }
        }
        {
            // Applied after the contacts, which hold object pointers that a leave deletes. An
            // owner whose join is accepted here already gets its PhysicsUpdate below, before any
            // step has included its bodies.
            CriticalSectionLock lock("PhysicsEngine2::EndUpdate", mLock);
            while (!mDynamicQueue.empty())
            {
                const Pending entry = mDynamicQueue.front();
                mDynamicQueue.pop_front();
                Apply(entry);
            }
            // Leaves count toward the limit too: 25 waiting static entries take three frames, as
            // 10, 10 and 5.
            for (unsigned applied = 0; applied < kStaticUpdatesPerFrame && !mStaticQueue.empty(); ++applied)
            {
                const Pending entry = mStaticQueue.front();
                mStaticQueue.pop_front();
                Apply(entry);
            }
        }
        // Copied: an owner's update may leave the simulation, which only queues.
        const mem::vector<PhysicsObject2*> active(mActiveObjects.begin(), mActiveObjects.end());
        for (PhysicsObject2* object : active)
        {
            object->PhysicsUpdate(object->GetPhysicsSystem());
            object->GetPhysicsSystem()->IncrementStepsCompleted();
        }
    }
    mUpdating = false;
    if (mDebug)
    {
        DebugRender();
    }
}

PhysicsObject2* PhysicsEngine2::AddToSimulation(IPhysics2* owner, bool dynamic)
{
    PhysicsObject2* object = new PhysicsObject2(owner, dynamic);
    CriticalSectionLock lock("PhysicsEngine2::AddToSimulation", mLock);
    (dynamic ? mDynamicQueue : mStaticQueue).push_back(Pending{object, true});
    return object;
}

void PhysicsEngine2::RemoveFromSimulation(PhysicsObject2* object)
{
    if (object == nullptr)
    {
        return;
    }
    // Detached before the owner hears its leave, so that a frame running on another thread
    // starts no further call to an owner that may delete itself once this returns; and a call
    // already under way is waited for, outside the engine's lock, which that call may take.
    const bool wasAttached = object->Detach();
    object->WaitForCalls();
    // Join and leave of one object go through the same queue, chosen by its dynamic flag, so the
    // leave is applied after the join.
    CriticalSectionLock lock("PhysicsEngine2::RemoveFromSimulation", mLock);
    // An object whose join is still queued, or whose setup refused, is not in the set and leaves
    // without PhysicsPost.
    if (wasAttached && mActiveObjects.count(object) != 0)
    {
        object->GetOwner()->PhysicsPost(object->GetPhysicsSystem());
    }
    (object->IsDynamic() ? mDynamicQueue : mStaticQueue).push_back(Pending{object, false});
}

unsigned PhysicsEngine2::GetNumPendingStatic() const
{
    CriticalSectionLock lock("PhysicsEngine2::GetNumPendingStatic", mLock);
    return unsigned(mStaticQueue.size());
}

unsigned PhysicsEngine2::GetNumPendingDynamic() const
{
    CriticalSectionLock lock("PhysicsEngine2::GetNumPendingDynamic", mLock);
    return unsigned(mDynamicQueue.size());
}

void PhysicsEngine2::DebugRender()
{
    if (gEngine != nullptr)
    {
        // After a paused frame this still shows the time of the last finished step.
        gEngine->AddStatisticText("%ums Update Time", unsigned(mUpdateTime));
        gEngine->AddStatisticText("%u Callback Objects", unsigned(mActiveObjects.size()));
        gEngine->AddStatisticText("Static Updates: %u", GetNumPendingStatic());
        gEngine->AddStatisticText("Dynamic Updates: %u", GetNumPendingDynamic());
        gEngine->AddStatisticText("%u Bodies, %u Constraints", unsigned(mBodyCount),
                                  unsigned(mConstraintCount));
    }
    if (mImpl != nullptr)
    {
        mImpl->DebugRender();
    }
    if (gEngine != nullptr)
    {
        gEngine->AddStatisticText("%u physics meshes",
                                  unsigned(Singleton<PhysicsMeshManager>::Get()->GetNumMeshes()));
    }
}

void PhysicsEngine2::Apply(const Pending& entry)
{
    if (entry.add)
    {
        AddObject(entry.object);
    }
    else
    {
        RemoveObject(entry.object);
    }
}

void PhysicsEngine2::AddObject(PhysicsObject2* object)
{
    if (mImpl == nullptr)
    {
        return;
    }
    PhysicsSystem2* system = mImpl->CreateSystem(object);
    object->SetPhysicsSystem(system);
    if (object->PhysicsSetup(system))
    {
        mActiveObjects.insert(object);
    }
    // A refused setup only keeps the object out of the active set; its system still enters the
    // world and the totals. These are read after setup, which creates the bodies and joints.
    mImpl->AddSystem(system);
    mBodyCount += int32_t(system->GetNumRigidBodies());
    mConstraintCount += int32_t(system->GetNumJoints());
}

void PhysicsEngine2::RemoveObject(PhysicsObject2* object)
{
    if (PhysicsSystem2* system = object->GetPhysicsSystem())
    {
        mBodyCount -= int32_t(system->GetNumRigidBodies());
        mConstraintCount -= int32_t(system->GetNumJoints());
        // The world must let go of the bodies before their system is deleted.
        mImpl->RemoveSystem(system);
        delete system;
    }
    mActiveObjects.erase(object);
    delete object;
}

} // namespace GAME

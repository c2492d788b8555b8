#pragma once
// The link between an owner and the system that holds its bodies; made by
// PhysicsEngine2::AddToSimulation and deleted by the engine once its removal is applied.
#include "physics/iphysics2.h"

#include <atomic>

namespace GAME
{

class PhysicsObject2
{
public:
    // Keeps the owner alive for the length of one call into it: a removal from another thread
    // waits until every such call has ended. Nothing is held once the object is detached, so an
    // owner that left is never read again. Nests; the calling thread must not wait for another
    // thread while it holds one.
    class OwnerCall
    {
    public:
        explicit OwnerCall(PhysicsObject2* object);
        ~OwnerCall();
        OwnerCall(const OwnerCall&) = delete;
        OwnerCall& operator=(const OwnerCall&) = delete;

        // The owner while the call holds it; null for a detached or absent object.
        IPhysics2* GetOwner() const { return mObject != nullptr ? mObject->mOwner : nullptr; }

    private:
        PhysicsObject2* mObject;
    };

    PhysicsObject2(IPhysics2* owner, bool dynamic) : mOwner(owner), mDynamic(dynamic) {}
    virtual ~PhysicsObject2() = default;
    PhysicsObject2(const PhysicsObject2&) = delete;
    PhysicsObject2& operator=(const PhysicsObject2&) = delete;

    // Null until the join is applied.
    PhysicsSystem2* GetPhysicsSystem() const { return mSystem; }
    void SetPhysicsSystem(PhysicsSystem2* system) { mSystem = system; }
    // The registered owner, attached or not: read it only to compare, or inside an OwnerCall.
    IPhysics2* GetOwner() const { return mOwner; }
    bool IsDynamic() const { return mDynamic; }
    // False once the owner asked to leave: no further call reaches it. Read on the stepping
    // thread while any thread may detach.
    bool IsAttached() const { return mAttached.load(std::memory_order_seq_cst); }
    // Starts no further call into the owner; true when the object was attached until now.
    bool Detach();
    // Returns once no call into the owner is in flight on another thread. Calls this thread is
    // inside itself are not waited for, so an owner may leave from its own callback.
    void WaitForCalls() const;

    // Forward to the owner only while attached.
    bool PhysicsSetup(PhysicsSystem2* system)
    {
        const OwnerCall call(this);
        return call.GetOwner() != nullptr && call.GetOwner()->PhysicsSetup(system);
    }
    void PhysicsPost(PhysicsSystem2* system)
    {
        const OwnerCall call(this);
        if (IPhysics2* owner = call.GetOwner())
        {
            owner->PhysicsPost(system);
        }
    }
    void PhysicsSync(PhysicsSystem2* system)
    {
        const OwnerCall call(this);
        if (IPhysics2* owner = call.GetOwner())
        {
            owner->PhysicsSync(system);
        }
    }
    void PhysicsUpdate(PhysicsSystem2* system)
    {
        const OwnerCall call(this);
        if (IPhysics2* owner = call.GetOwner())
        {
            owner->PhysicsUpdate(system);
        }
    }
    bool PhysicsTest(PhysicsSystem2* system, PhysicsObject2* other)
    {
        const OwnerCall call(this);
        return call.GetOwner() != nullptr && call.GetOwner()->PhysicsTest(system, other);
    }
    bool PhysicsResponse(PhysicsSystem2* system, PhysicsObject2* other)
    {
        const OwnerCall call(this);
        return call.GetOwner() != nullptr && call.GetOwner()->PhysicsResponse(system, other);
    }
    void PhysicsCollision(PhysicsSystem2* system, const PhysicsCollision2& collision)
    {
        const OwnerCall call(this);
        if (IPhysics2* owner = call.GetOwner())
        {
            owner->PhysicsCollision(system, collision);
        }
    }
    PhysicsSurface PhysicsGetSurfaceType(int index)
    {
        const OwnerCall call(this);
        return call.GetOwner() != nullptr ? call.GetOwner()->PhysicsGetSurfaceType(index) : kNoPhysicsSurface;
    }

private:
    // Counts the call in; false (and nothing counted) once detached.
    bool EnterCall();
    void LeaveCall();
    void Release();

    PhysicsSystem2* mSystem = nullptr;
    IPhysics2* mOwner;
    bool mDynamic;
    std::atomic<bool> mAttached{true};
    // Calls into the owner in flight, on every thread.
    mutable std::atomic<int> mCalls{0};
};

} // namespace GAME

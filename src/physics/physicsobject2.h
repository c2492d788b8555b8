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
    PhysicsObject2(IPhysics2* owner, bool dynamic) : mOwner(owner), mDynamic(dynamic) {}
    virtual ~PhysicsObject2() = default;
    PhysicsObject2(const PhysicsObject2&) = delete;
    PhysicsObject2& operator=(const PhysicsObject2&) = delete;

    // Null until the join is applied.
    PhysicsSystem2* GetPhysicsSystem() const { return mSystem; }
    void SetPhysicsSystem(PhysicsSystem2* system) { mSystem = system; }
    IPhysics2* GetOwner() const { return mOwner; }
    bool IsDynamic() const { return mDynamic; }
    // False once the owner asked to leave: no further call reaches it. Read on the stepping
    // thread while any thread may detach.
    bool IsAttached() const { return mAttached.load(std::memory_order_acquire); }
    void Detach() { mAttached.store(false, std::memory_order_release); }

    // Forward to the owner only while attached.
    bool PhysicsSetup(PhysicsSystem2* system) { return IsAttached() && mOwner->PhysicsSetup(system); }
    void PhysicsPost(PhysicsSystem2* system)
    {
        if (IsAttached())
        {
            mOwner->PhysicsPost(system);
        }
    }
    void PhysicsSync(PhysicsSystem2* system)
    {
        if (IsAttached())
        {
            mOwner->PhysicsSync(system);
        }
    }
    void PhysicsUpdate(PhysicsSystem2* system)
    {
        if (IsAttached())
        {
            mOwner->PhysicsUpdate(system);
        }
    }
    bool PhysicsTest(PhysicsSystem2* system, PhysicsObject2* other)
    {
        return IsAttached() && mOwner->PhysicsTest(system, other);
    }
    bool PhysicsResponse(PhysicsSystem2* system, PhysicsObject2* other)
    {
        return IsAttached() && mOwner->PhysicsResponse(system, other);
    }
    void PhysicsCollision(PhysicsSystem2* system, const PhysicsCollision2& collision)
    {
        if (IsAttached())
        {
            mOwner->PhysicsCollision(system, collision);
        }
    }
    PhysicsSurface PhysicsGetSurfaceType(int index)
    {
        return IsAttached() ? mOwner->PhysicsGetSurfaceType(index) : kNoPhysicsSurface;
    }

private:
    PhysicsSystem2* mSystem = nullptr;
    IPhysics2* mOwner;
    bool mDynamic;
    std::atomic<bool> mAttached{true};
};

} // namespace GAME

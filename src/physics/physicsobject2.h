#pragma once
// The link between an owner and the system that holds its bodies; made by
// PhysicsEngine2::AddToSimulation and deleted by the engine once its removal is applied.
#include "physics/iphysics2.h"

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
    // False once the owner asked to leave: no further call reaches it.
    bool IsAttached() const { return mAttached; }
    void Detach() { mAttached = false; }

    // Forward to the owner only while attached.
    bool PhysicsSetup(PhysicsSystem2* system) { return mAttached && mOwner->PhysicsSetup(system); }
    void PhysicsPost(PhysicsSystem2* system)
    {
        if (mAttached)
        {
            mOwner->PhysicsPost(system);
        }
    }
    void PhysicsSync(PhysicsSystem2* system)
    {
        if (mAttached)
        {
            mOwner->PhysicsSync(system);
        }
    }
    void PhysicsUpdate(PhysicsSystem2* system)
    {
        if (mAttached)
        {
            mOwner->PhysicsUpdate(system);
        }
    }
    bool PhysicsTest(PhysicsSystem2* system, PhysicsObject2* other)
    {
        return mAttached && mOwner->PhysicsTest(system, other);
    }
    bool PhysicsResponse(PhysicsSystem2* system, PhysicsObject2* other)
    {
        return mAttached && mOwner->PhysicsResponse(system, other);
    }
    void PhysicsCollision(PhysicsSystem2* system, const PhysicsCollision2& collision)
    {
        if (mAttached)
        {
            mOwner->PhysicsCollision(system, collision);
        }
    }
    PhysicsSurface PhysicsGetSurfaceType(int index)
    {
        return mAttached ? mOwner->PhysicsGetSurfaceType(index) : kNoPhysicsSurface;
    }

private:
    PhysicsSystem2* mSystem = nullptr;
    IPhysics2* mOwner;
    bool mDynamic;
    bool mAttached = true;
};

} // namespace GAME

#pragma once
// The interface of everything that takes part in the rigid-body simulation; the physics engine
// calls it at fixed points of its frame.
#include "engine/intersection.h"

namespace GAME
{

class PhysicsObject2;
class PhysicsSystem2;
struct PhysicsCollision2;

class IPhysics2
{
public:
    // Creates the owner's bodies and joints in the system; false refuses the per-frame calls.
    virtual bool PhysicsSetup(PhysicsSystem2* system) = 0;
    // The object is being taken out of the simulation. Runs at once inside RemoveFromSimulation,
    // on the caller's thread and possibly while the world steps on "PhysicsThread": it may drop
    // the owner's own references, but must not touch the system's bodies or joints. No other
    // call reaches the owner afterwards, so it may delete itself once RemoveFromSimulation returns.
    virtual void PhysicsPost(PhysicsSystem2*) {}
    // Pushes game state into the bodies before a step.
    virtual void PhysicsSync(PhysicsSystem2*) {}
    // Reads the bodies back after a step.
    virtual void PhysicsUpdate(PhysicsSystem2*) {}
    // May this owner's bodies collide with the other's? Asked on the stepping thread: answer from
    // state the main thread does not change during the frame. PhysicsResponse likewise.
    virtual bool PhysicsTest(PhysicsSystem2*, PhysicsObject2*) { return true; }
    // May a collision push the bodies apart?
    virtual bool PhysicsResponse(PhysicsSystem2*, PhysicsObject2*) { return true; }
    // A new contact.
    virtual void PhysicsCollision(PhysicsSystem2*, const PhysicsCollision2&) {}
    // The surface under the given part or triangle index.
    virtual PhysicsSurface PhysicsGetSurfaceType(int) { return kNoPhysicsSurface; }

protected:
    ~IPhysics2() = default;
};

} // namespace GAME

/*
 * Filters body pairs for the Bullet world. Checks on the bodies themselves run first, and a pair
 * that passes them goes to the two owners, found through each body's user pointer. Either owner
 * can refuse, and when one side has no owner the answer is yes without asking the other.
 */
#include "physics/physicscollisiondispatcher.h"

#include "physics/physicsobject2.h"
#include "physics/physicsrigidbody2.h"

#include <BulletDynamics/ConstraintSolver/btTypedConstraint.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

namespace GAME
{

namespace
{

// A body that is about to fall asleep, or may never sleep, still counts as awake.
bool Resting(const btCollisionObject* body)
{
    const int state = body->getActivationState();
    return state == ISLAND_SLEEPING || state == DISABLE_SIMULATION;
}

// Joints added without collision between their bodies are listed on both bodies.
bool LinkedWithoutCollision(const btCollisionObject* body0, const btCollisionObject* body1)
{
    const btRigidBody* rigid = btRigidBody::upcast(body0);
    if (rigid == nullptr)
    {
        return false;
    }
    // The library offers no const reading of a body's joint list.
    for (int i = 0; i < rigid->getNumConstraintRefs(); ++i)
    {
        const btTypedConstraint* joint = const_cast<btRigidBody*>(rigid)->getConstraintRef(i);
        // Matching either end is enough, since body0 is itself one of the two. In a chain A-B-C, A
        // and C share no joint and are still tested.
        if (&joint->getRigidBodyA() == body1 || &joint->getRigidBodyB() == body1)
        {
            return true;
        }
    }
    return false;
}

} // namespace

PhysicsObject2* PhysicsCollisionDispatcher::GetObject(const btCollisionObject* body)
{
    // The cast is unchecked, so the user pointer must be null or a PhysicsRigidBody2.
    const auto* owner = static_cast<const PhysicsRigidBody2*>(body->getUserPointer());
    return owner != nullptr ? owner->GetObject() : nullptr;
}

bool PhysicsCollisionDispatcher::needsCollision(const btCollisionObject* body0,
                                                const btCollisionObject* body1)
{
    if (Resting(body0) && Resting(body1))
    {
        return false;
    }
    if (LinkedWithoutCollision(body0, body1))
    {
        return false;
    }
    PhysicsObject2* object0 = GetObject(body0);
    PhysicsObject2* object1 = GetObject(body1);
    if (object0 == nullptr || object1 == nullptr)
    {
        return true;
    }
    return object0->PhysicsTest(object0->GetPhysicsSystem(), object1) &&
           object1->PhysicsTest(object1->GetPhysicsSystem(), object0);
}

// A refused pair keeps its contact points; they are only left out of solving.
bool PhysicsCollisionDispatcher::needsResponse(const btCollisionObject* body0, const btCollisionObject* body1)
{
    if (!body0->hasContactResponse() || !body1->hasContactResponse())
    {
        return false;
    }
    // The solver can move neither body, so the owners are not asked.
    if (body0->isStaticOrKinematicObject() && body1->isStaticOrKinematicObject())
    {
        return false;
    }
    PhysicsObject2* object0 = GetObject(body0);
    PhysicsObject2* object1 = GetObject(body1);
    if (object0 == nullptr || object1 == nullptr)
    {
        return true;
    }
    return object0->PhysicsResponse(object0->GetPhysicsSystem(), object1) &&
           object1->PhysicsResponse(object1->GetPhysicsSystem(), object0);
}

} // namespace GAME

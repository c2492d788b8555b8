#pragma once
// The container of one simulated owner's bodies; made by the physics engine when the owner's
// join is applied and handed to every later callback.
#include "engine/core/containers.h"
#include "engine/core/name.h"
#include "engine/math/coords.h"
#include "physics/physicsshape.h"

#include <cstdint>

namespace GAME
{

class PhysicsMeshBase;
class PhysicsRigidBody2;

struct PhysicsShapeDescription
{
    PhysicsShape kind = kPhysicsShapeBox;
    Coords coords;
    Vec3 extents;
    PhysicsMeshBase* mesh = nullptr;
};

// A body of one shape, whose coords are the body's world transform.
struct PhysicsShapeBodyDescription
{
    int32_t motionType = 0; // 0 static, 1 dynamic, 2 kinematic
    bool gravity = true;
    PhysicsShapeDescription shape;
    float mass = 0.0f;
    float friction = 1.0f;
    float restitution = 0.0f;
    uint16_t group = 1;
    uint16_t mask = 1;
    float linearSleepingThreshold = 0.0f;
    float angularSleepingThreshold = 0.0f;
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    float deactivationTime = 0.0f;
    bool startAsleep = false;
    void* userData = nullptr; // becomes the body's user data
    int32_t flags = 0;        // bit 0: no contact response
};

// A body made of several shapes, each placed in the body's frame.
struct PhysicsBodyDescription
{
    explicit PhysicsBodyDescription(unsigned shapeCount = 0) { shapes.reserve(shapeCount); }

    int32_t motionType = 0; // as PhysicsShapeBodyDescription
    Coords coords = Coords::Identity();
    mem::vector<PhysicsShapeDescription> shapes;
    float mass = 0.0f;
    float friction = 1.0f;
    float restitution = 0.0f;
    uint16_t group = 1;
    uint16_t mask = 1;
    void* userData = nullptr;
};

class PhysicsSystem2
{
public:
    PhysicsSystem2() = default;
    virtual ~PhysicsSystem2() = default;
    PhysicsSystem2(const PhysicsSystem2&) = delete;
    PhysicsSystem2& operator=(const PhysicsSystem2&) = delete;

    // A body of one shape; added to the world at once when the system is in it.
    virtual PhysicsRigidBody2* CreateShapeRigidBody(const Name& name,
                                                    const PhysicsShapeBodyDescription& desc) = 0;
    // A body of the description's shapes; added to the world at once when the system is in it.
    virtual PhysicsRigidBody2* CreateCompoundRigidBody(const Name& name,
                                                       const PhysicsBodyDescription& desc) = 0;
    // The first body of that name, or null.
    virtual PhysicsRigidBody2* FindRigidBody(const Name& name) const = 0;
    // By creation order; the index must be below the count.
    virtual PhysicsRigidBody2* GetRigidBody(unsigned index) const = 0;
    virtual unsigned GetNumRigidBodies() const = 0;
    virtual unsigned GetNumJoints() const = 0;
    // Deletes every body.
    virtual void DestroyAll() = 0;

    // The first body, or null for a system without bodies.
    PhysicsRigidBody2* GetFirstRigidBody() const
    {
        return GetNumRigidBodies() > 0 ? GetRigidBody(0) : nullptr;
    }
    // True when any body is awake.
    bool IsActive() const;
    // Steps completed while the owner was active.
    unsigned GetStepsCompleted() const { return mStepsCompleted; }
    void IncrementStepsCompleted() { ++mStepsCompleted; }
    void* GetUserdata() const { return mUserData; }
    void SetUserData(void* userData) { mUserData = userData; }

private:
    unsigned mStepsCompleted = 0;
    void* mUserData = nullptr;
};

} // namespace GAME

#pragma once
// The container of one simulated owner's bodies; made by the physics engine when the owner's
// join is applied and handed to every later callback.
#include "engine/core/containers.h"
#include "engine/core/name.h"
#include "engine/math/coords.h"
#include "physics/jointdescription.h"
#include "physics/physicsshape.h"

#include <cstdint>

namespace GAME
{

class PhysicsJoint2;
class PhysicsMeshBase;
class PhysicsRigidBody2;

struct PhysicsShapeDescription
{
    PhysicsShape kind = kPhysicsShapeBox;
    // The shape's place in its body; a single shape's is the body's world transform.
    Coords coords;
    // Half extents; the scaling of mesh shapes; samples along x and z of a height field.
    Vec3 extents;
    // Convex hull and triangle mesh kinds.
    PhysicsMeshBase* mesh = nullptr;
    // Height field kind: extents.x times extents.z heights, x varying fastest, allocated with
    // new[]; the body's shape frees them, and so does a body that could not use them.
    float* heights = nullptr;
};

// A body of one shape, whose coords are the body's world transform.
struct PhysicsShapeBodyDescription
{
    int32_t motionType = 0; // 0 static, 1 dynamic, 2 kinematic
    bool gravity = true;    // world gravity applies
    PhysicsShapeDescription shape;
    float mass = 0.0f;
    float friction = 1.0f;
    float restitution = 0.0f;
    uint16_t group = 1;
    uint16_t mask = 1;
    float linearSleepingThreshold = 0.0f;
    float angularSleepingThreshold = 0.0f;
    float linearDamping = 0.0f;  // a height field's minimum height
    float angularDamping = 0.0f; // a height field's maximum height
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
    bool gravity = true;
    Coords coords = Coords::Identity();
    mem::vector<PhysicsShapeDescription> shapes;
    float mass = 0.0f;
    float friction = 1.0f;
    float restitution = 0.0f;
    uint16_t group = 0;
    uint16_t mask = 0;
    float linearSleepingThreshold = 0.0f;
    float angularSleepingThreshold = 0.0f;
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    float deactivationTime = 0.0f;
    bool startAsleep = false;
    void* userData = nullptr;
    int32_t flags = 0;
};

// Two dynamic bodies of the system that makes the joint, held together; frame is the joint's
// frame in the world.
struct PhysicsJointDescription
{
    PhysicsRigidBody2* bodyA = nullptr;
    PhysicsRigidBody2* bodyB = nullptr;
    JointType type = kJointTypeNone;
    JointAxis axis = kJointAxisX;
    float low1 = 0.0f;
    float high1 = 0.0f;
    JointAxis axis2 = kJointAxisX;
    float low2 = 0.0f;
    float high2 = 0.0f;
    Coords frame = Coords::Identity();
};

// One dynamic body pinned to the world at the frame's origin; type 1 (ball) only.
struct PhysicsAnchorDescription
{
    PhysicsRigidBody2* body = nullptr;
    JointType type = kJointTypeNone;
    JointAxis axis = kJointAxisX;
    float low1 = 0.0f;
    float high1 = 0.0f;
    JointAxis axis2 = kJointAxisX;
    float low2 = 0.0f;
    float high2 = 0.0f;
    Coords frame = Coords::Identity();
};

class PhysicsSystem2
{
public:
    PhysicsSystem2() = default;
    virtual ~PhysicsSystem2() = default;
    PhysicsSystem2(const PhysicsSystem2&) = delete;
    PhysicsSystem2& operator=(const PhysicsSystem2&) = delete;

    // A body of the description's shapes (a compound shape); added to the world at once when
    // the system is in it.
    virtual PhysicsRigidBody2* CreateRigidBody(const Name& name, const PhysicsBodyDescription& desc) = 0;
    // A body of one shape; added to the world at once when the system is in it.
    virtual PhysicsRigidBody2* CreateShapeRigidBody(const Name& name,
                                                    const PhysicsShapeBodyDescription& desc) = 0;
    // Null, storing nothing, for an unknown type, a hinge axis outside x, y, z, or bodies that
    // are not both dynamic bodies of this system.
    virtual PhysicsJoint2* CreateJoint(const Name& name, const PhysicsJointDescription& desc) = 0;
    // Null, storing nothing, for a type other than 1 or a body that is not a dynamic body of
    // this system.
    virtual PhysicsJoint2* CreateAnchor(const Name& name, const PhysicsAnchorDescription& desc) = 0;
    // Deletes the first joint of that name; the last joint takes its index. Nothing when absent.
    virtual void DestroyJoint(const Name& name) = 0;
    // The first body of that name, or null.
    virtual PhysicsRigidBody2* FindRigidBody(const Name& name) const = 0;
    // By creation order; the index must be below the count.
    virtual PhysicsRigidBody2* GetRigidBody(unsigned index) const = 0;
    // The first joint of that name, or null.
    virtual PhysicsJoint2* FindJoint(const Name& name) const = 0;
    // The index must be below the count.
    virtual PhysicsJoint2* GetJoint(unsigned index) const = 0;
    virtual unsigned GetNumRigidBodies() const = 0;
    virtual unsigned GetNumJoints() const = 0;
    // Deletes every body, then every joint, and forgets the meshes; outside the world only.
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

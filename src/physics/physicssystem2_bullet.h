#pragma once
// Physics systems and bodies over the Bullet library. Coords become transforms whose basis
// columns are the axes; y is up.
#include "engine/core/containers.h"
#include "physics/physicsjoint2.h"
#include "physics/physicsrigidbody2.h"
#include "physics/physicssystem2.h"

#include <cstdint>

class btCollisionObject;
class btCollisionShape;
class btDiscreteDynamicsWorld;
class btRigidBody;
class btTypedConstraint;

namespace GAME
{

class PhysicsMeshBase;
class PhysicsObject2;

class PhysicsRigidBody2_Bullet : public PhysicsRigidBody2
{
public:
    // Takes ownership of the shape (with a compound's children) and the collision object, and of
    // a rigid body's motion state; `rigid` is the same object when it is a library rigid body,
    // else null.
    PhysicsRigidBody2_Bullet(const Name& name, PhysicsObject2* object, void* userData,
                             btCollisionShape* shape, btCollisionObject* body, btRigidBody* rigid,
                             uint16_t group, uint16_t mask);
    ~PhysicsRigidBody2_Bullet() override;

    int GetMotionType() const override;
    void GetCoords(Coords& out) const override;
    void GetLinearVelocity(Vec3& out) const override;
    void GetAngularVelocity(Vec3& out) const override;
    void SetCoords(const Coords& coords) override;
    void SetLinearVelocity(const Vec3& velocity) override;
    void SetAngularVelocity(const Vec3& velocity) override;
    void ApplyCentralImpulse(const Vec3& impulse) override;
    void ApplyTorqueImpulse(const Vec3& torque) override;
    void Activate() override;
    void Deactivate() override;
    bool IsActive() const override;

    void AddToWorld(btDiscreteDynamicsWorld* world);
    void RemoveFromWorld(btDiscreteDynamicsWorld* world);
    // Null unless dynamic.
    btRigidBody* GetRigidBody() const { return mRigid; }
    btCollisionObject* GetCollisionObject() const { return mBody; }

private:
    btCollisionShape* mShape;
    btCollisionObject* mBody;
    btRigidBody* mRigid;
    uint16_t mGroup;
    uint16_t mMask;
};

class PhysicsJoint2_Bullet : public PhysicsJoint2
{
public:
    // Takes ownership of the constraint.
    PhysicsJoint2_Bullet(const Name& name, btTypedConstraint* constraint, bool noCollision);
    ~PhysicsJoint2_Bullet() override;

    void SetPivot(const Vec3& pivot) override;
    btTypedConstraint* GetConstraint() const { return mConstraint; }
    // Whether the world is told to skip collisions between the linked bodies.
    bool HasNoCollision() const { return mNoCollision; }

private:
    btTypedConstraint* mConstraint;
    bool mNoCollision;
};

class PhysicsSystem2_Bullet : public PhysicsSystem2
{
public:
    explicit PhysicsSystem2_Bullet(PhysicsObject2* object) : mObject(object) {}
    ~PhysicsSystem2_Bullet() override;

    PhysicsRigidBody2* CreateRigidBody(const Name& name, const PhysicsBodyDescription& desc) override;
    PhysicsRigidBody2* CreateShapeRigidBody(const Name& name,
                                            const PhysicsShapeBodyDescription& desc) override;
    PhysicsJoint2* CreateJoint(const Name& name, const PhysicsJointDescription& desc) override;
    PhysicsJoint2* CreateAnchor(const Name& name, const PhysicsAnchorDescription& desc) override;
    void DestroyJoint(const Name& name) override;
    PhysicsRigidBody2* FindRigidBody(const Name& name) const override;
    PhysicsRigidBody2* GetRigidBody(unsigned index) const override;
    PhysicsJoint2* FindJoint(const Name& name) const override;
    PhysicsJoint2* GetJoint(unsigned index) const override;
    unsigned GetNumRigidBodies() const override { return unsigned(mBodies.size()); }
    unsigned GetNumJoints() const override { return unsigned(mJoints.size()); }
    void DestroyAll() override;

    // Puts every body into the world, and takes them out again.
    void AddToWorld(btDiscreteDynamicsWorld* world);
    void RemoveFromWorld();
    PhysicsObject2* GetObject() const { return mObject; }

private:
    // The shape of one description, a box where it cannot be made; never a height field.
    btCollisionShape* MakeShape(const PhysicsShapeDescription& shape);
    // The body around a made shape, which it owns from then on.
    template <typename Description>
    PhysicsRigidBody2* CreateBody(const Name& name, const Description& desc, const Coords& coords,
                                  btCollisionShape* shape, bool drawn);
    // The body when this system holds it, else null with a log line.
    PhysicsRigidBody2_Bullet* OwnBody(const PhysicsRigidBody2* body) const;
    // Appends the joint and, in the world, adds its constraint.
    PhysicsJoint2* AddJoint(const Name& name, btTypedConstraint* constraint, float debugSize,
                            bool noCollision);

    btDiscreteDynamicsWorld* mWorld = nullptr;
    PhysicsObject2* mObject;
    mem::vector<PhysicsRigidBody2_Bullet*> mBodies;
    mem::vector<PhysicsJoint2_Bullet*> mJoints;
    // Each triangle mesh a shape uses, counted once per shape while the system is in the world.
    mem::vector<PhysicsMeshBase*> mMeshes;
};

} // namespace GAME

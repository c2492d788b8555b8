#pragma once
// Physics systems and bodies over the Bullet library. Coords become transforms whose basis
// columns are the axes; y is up.
#include "engine/core/containers.h"
#include "physics/physicsrigidbody2.h"
#include "physics/physicssystem2.h"

#include <cstdint>

class btCollisionObject;
class btCollisionShape;
class btDiscreteDynamicsWorld;
class btRigidBody;

namespace GAME
{

class PhysicsObject2;

class PhysicsRigidBody2_Bullet : public PhysicsRigidBody2
{
public:
    // Takes ownership of the shape and the collision object; `rigid` is the same object when it
    // is a library rigid body, else null.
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

private:
    btCollisionShape* mShape;
    btCollisionObject* mBody;
    btRigidBody* mRigid;
    uint16_t mGroup;
    uint16_t mMask;
};

class PhysicsSystem2_Bullet : public PhysicsSystem2
{
public:
    explicit PhysicsSystem2_Bullet(PhysicsObject2* object) : mObject(object) {}
    ~PhysicsSystem2_Bullet() override;

    PhysicsRigidBody2* CreateShapeRigidBody(const Name& name,
                                            const PhysicsShapeBodyDescription& desc) override;
    PhysicsRigidBody2* CreateCompoundRigidBody(const Name& name, const PhysicsBodyDescription& desc) override;
    PhysicsRigidBody2* FindRigidBody(const Name& name) const override;
    PhysicsRigidBody2* GetRigidBody(unsigned index) const override;
    unsigned GetNumRigidBodies() const override { return unsigned(mBodies.size()); }
    // Joints come with the joint descriptions.
    unsigned GetNumJoints() const override { return 0; }
    void DestroyAll() override;

    // Puts every body into the world, and takes them out again.
    void AddToWorld(btDiscreteDynamicsWorld* world);
    void RemoveFromWorld();
    PhysicsObject2* GetObject() const { return mObject; }

private:
    // The body around a made shape, which it owns from then on; the description's own shape is
    // not read.
    PhysicsRigidBody2* CreateBody(const Name& name, const PhysicsShapeBodyDescription& desc,
                                  btCollisionShape* shape);

    btDiscreteDynamicsWorld* mWorld = nullptr;
    PhysicsObject2* mObject;
    mem::vector<PhysicsRigidBody2_Bullet*> mBodies;
};

} // namespace GAME

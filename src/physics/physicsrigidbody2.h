#pragma once
// A body of a physics system, addressed by the owner through this interface.
#include "engine/core/name.h"
#include "engine/math/coords.h"

namespace GAME
{

class PhysicsObject2;

class PhysicsRigidBody2
{
public:
    PhysicsRigidBody2(const Name& name, PhysicsObject2* object, void* userData)
        : mName(name), mObject(object), mUserData(userData)
    {
    }
    virtual ~PhysicsRigidBody2() = default;
    PhysicsRigidBody2(const PhysicsRigidBody2&) = delete;
    PhysicsRigidBody2& operator=(const PhysicsRigidBody2&) = delete;

    const Name& GetName() const { return mName; }
    // Null for static bodies.
    PhysicsObject2* GetObject() const { return mObject; }
    void* GetUserdata() const { return mUserData; }
    void SetUserdata(void* userData) { mUserData = userData; }

    // 0 static, 1 dynamic, 2 kinematic.
    virtual int GetMotionType() const = 0;
    // Axes and origin in the physics frame.
    virtual void GetCoords(Coords& out) const = 0;
    virtual void GetLinearVelocity(Vec3& out) const = 0;
    virtual void GetAngularVelocity(Vec3& out) const = 0;
    virtual void SetCoords(const Coords& coords) = 0;
    virtual void SetLinearVelocity(const Vec3& velocity) = 0;
    virtual void SetAngularVelocity(const Vec3& velocity) = 0;
    virtual void ApplyCentralImpulse(const Vec3& impulse) = 0;
    virtual void ApplyTorqueImpulse(const Vec3& torque) = 0;
    // Wakes the body.
    virtual void Activate() = 0;
    // Puts the body to sleep.
    virtual void Deactivate() = 0;
    virtual bool IsActive() const = 0;

private:
    Name mName;
    PhysicsObject2* mObject;
    void* mUserData;
};

} // namespace GAME

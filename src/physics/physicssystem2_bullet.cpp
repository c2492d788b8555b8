#include "physics/physicssystem2_bullet.h"

#include "physics/bulletconvert.h"

#include <BulletCollision/CollisionShapes/btBox2dShape.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>

namespace GAME
{

namespace
{

// Bullet's activation states.
constexpr int kActiveTag = 1;
constexpr int kIslandSleeping = 2;
constexpr int kDisableDeactivation = 4;
constexpr int kDisableSimulation = 5;

btCollisionShape* CapsuleAlong(int axis, float radius, float height)
{
    switch (axis)
    {
    case 0:
        return new btCapsuleShapeX(radius, height);
    case 2:
        return new btCapsuleShapeZ(radius, height);
    default:
        return new btCapsuleShape(radius, height);
    }
}

// Kinds that need a physics mesh or height data fall back to a box until those exist here.
btCollisionShape* MakeShape(const PhysicsShapeDescription& shape)
{
    const Vec3& e = shape.extents;
    switch (shape.kind)
    {
    case kPhysicsShapeCylinder:
        return new btCylinderShape(ToBullet(e));
    case kPhysicsShapeSphere:
        return new btSphereShape(std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z));
    case kPhysicsShapeCapsule:
        return new btCapsuleShape(std::sqrt(e.x * e.x + e.z * e.z), e.y);
    case kPhysicsShapeCapsuleX:
    {
        const float r = std::min(e.y, e.z);
        return CapsuleAlong(0, r, std::max(2.0f * e.x - 2.0f * r, 0.0f));
    }
    case kPhysicsShapeCapsuleY:
    {
        const float r = std::min(e.z, e.x);
        return CapsuleAlong(1, r, std::max(2.0f * e.y - 2.0f * r, 0.0f));
    }
    case kPhysicsShapeCapsuleZ:
    {
        const float r = std::min(e.x, e.y);
        return CapsuleAlong(2, r, std::max(2.0f * e.z - 2.0f * r, 0.0f));
    }
    case kPhysicsShapePlane:
        return new btStaticPlaneShape(btVector3(0.0f, 1.0f, 0.0f), 0.0f);
    case kPhysicsShapeBox2D:
        return new btBox2dShape(btVector3(e.x, e.y, 0.0f));
    default:
        return new btBoxShape(ToBullet(e));
    }
}

} // namespace

PhysicsRigidBody2_Bullet::PhysicsRigidBody2_Bullet(const Name& name, PhysicsObject2* object, void* userData,
                                                   btCollisionShape* shape, btCollisionObject* body,
                                                   btRigidBody* rigid, uint16_t group, uint16_t mask)
    : PhysicsRigidBody2(name, object, userData), mShape(shape), mBody(body), mRigid(rigid), mGroup(group),
      mMask(mask)
{
    mBody->setUserPointer(this);
}

PhysicsRigidBody2_Bullet::~PhysicsRigidBody2_Bullet()
{
    if (mRigid != nullptr)
    {
        delete mRigid->getMotionState();
    }
    delete mBody;
    delete mShape;
}

int PhysicsRigidBody2_Bullet::GetMotionType() const
{
    if (mBody->isKinematicObject())
    {
        return 2;
    }
    return mBody->isStaticObject() ? 0 : 1;
}

void PhysicsRigidBody2_Bullet::GetCoords(Coords& out) const
{
    if (mRigid != nullptr && mRigid->getMotionState() != nullptr)
    {
        btTransform transform;
        mRigid->getMotionState()->getWorldTransform(transform);
        out = FromBullet(transform);
        return;
    }
    out = FromBullet(mBody->getWorldTransform());
}

void PhysicsRigidBody2_Bullet::GetLinearVelocity(Vec3& out) const
{
    out = mRigid != nullptr ? FromBullet(mRigid->getLinearVelocity()) : Vec3();
}

void PhysicsRigidBody2_Bullet::GetAngularVelocity(Vec3& out) const
{
    out = mRigid != nullptr ? FromBullet(mRigid->getAngularVelocity()) : Vec3();
}

void PhysicsRigidBody2_Bullet::SetCoords(const Coords& coords)
{
    mBody->setWorldTransform(ToBullet(coords));
}

void PhysicsRigidBody2_Bullet::SetLinearVelocity(const Vec3& velocity)
{
    if (mRigid != nullptr)
    {
        mRigid->setLinearVelocity(ToBullet(velocity));
    }
}

void PhysicsRigidBody2_Bullet::SetAngularVelocity(const Vec3& velocity)
{
    if (mRigid != nullptr)
    {
        mRigid->setAngularVelocity(ToBullet(velocity));
    }
}

void PhysicsRigidBody2_Bullet::ApplyCentralImpulse(const Vec3& impulse)
{
    if (mRigid != nullptr)
    {
        mRigid->applyCentralImpulse(ToBullet(impulse));
    }
}

void PhysicsRigidBody2_Bullet::ApplyTorqueImpulse(const Vec3& torque)
{
    if (mRigid != nullptr)
    {
        mRigid->applyTorqueImpulse(ToBullet(torque));
    }
}

void PhysicsRigidBody2_Bullet::Activate()
{
    if (mRigid != nullptr)
    {
        mRigid->activate(false);
    }
}

void PhysicsRigidBody2_Bullet::Deactivate()
{
    if (mRigid != nullptr && mRigid->getActivationState() != kDisableDeactivation &&
        mRigid->getActivationState() != kDisableSimulation)
    {
        mRigid->setActivationState(kIslandSleeping);
    }
}

bool PhysicsRigidBody2_Bullet::IsActive() const
{
    if (mRigid == nullptr)
    {
        return false;
    }
    const int state = mRigid->getActivationState();
    return state == kActiveTag || state == kDisableDeactivation;
}

void PhysicsRigidBody2_Bullet::AddToWorld(btDiscreteDynamicsWorld* world)
{
    if (mRigid != nullptr)
    {
        world->addRigidBody(mRigid, int(mGroup), int(mMask));
    }
    else
    {
        world->addCollisionObject(mBody, int(mGroup), int(mMask));
    }
}

void PhysicsRigidBody2_Bullet::RemoveFromWorld(btDiscreteDynamicsWorld* world)
{
    if (mRigid != nullptr)
    {
        world->removeRigidBody(mRigid);
    }
    else
    {
        world->removeCollisionObject(mBody);
    }
}

PhysicsSystem2_Bullet::~PhysicsSystem2_Bullet()
{
    if (mWorld != nullptr)
    {
        RemoveFromWorld();
    }
    DestroyAll();
}

PhysicsRigidBody2* PhysicsSystem2_Bullet::CreateShapeRigidBody(const Name& name,
                                                               const PhysicsShapeBodyDescription& desc)
{
    return CreateBody(name, desc, MakeShape(desc.shape));
}

PhysicsRigidBody2* PhysicsSystem2_Bullet::CreateCompoundRigidBody(const Name& name,
                                                                  const PhysicsBodyDescription& desc)
{
    auto* compound = new btCompoundShape(true, int(desc.shapes.size()));
    for (const PhysicsShapeDescription& child : desc.shapes)
    {
        compound->addChildShape(ToBullet(child.coords), MakeShape(child));
    }
    PhysicsShapeBodyDescription body;
    body.motionType = desc.motionType;
    body.shape.coords = desc.coords;
    body.mass = desc.mass;
    body.friction = desc.friction;
    body.restitution = desc.restitution;
    body.group = desc.group;
    body.mask = desc.mask;
    body.userData = desc.userData;
    return CreateBody(name, body, compound);
}

PhysicsRigidBody2* PhysicsSystem2_Bullet::CreateBody(const Name& name,
                                                     const PhysicsShapeBodyDescription& desc,
                                                     btCollisionShape* shape)
{
    const btTransform transform = ToBullet(desc.shape.coords);
    const bool noResponse = (desc.flags & 1) != 0;
    btCollisionObject* body = nullptr;
    btRigidBody* rigid = nullptr;
    PhysicsObject2* object = mObject;
    if (desc.motionType == 1)
    {
        btVector3 inertia(0.0f, 0.0f, 0.0f);
        if (desc.mass != 0.0f)
        {
            shape->calculateLocalInertia(desc.mass, inertia);
        }
        btRigidBody::btRigidBodyConstructionInfo info(desc.mass, new btDefaultMotionState(transform), shape,
                                                      inertia);
        rigid = new btRigidBody(info);
        if (!desc.gravity)
        {
            rigid->setFlags(rigid->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        }
        rigid->setSleepingThresholds(desc.linearSleepingThreshold, desc.angularSleepingThreshold);
        rigid->setDamping(desc.linearDamping, desc.angularDamping);
        rigid->setDeactivationTime(desc.deactivationTime);
        if (desc.startAsleep)
        {
            rigid->setActivationState(kIslandSleeping);
        }
        body = rigid;
    }
    else
    {
        body = new btCollisionObject();
        body->setCollisionShape(shape);
        if (desc.motionType == 2)
        {
            body->forceActivationState(kDisableDeactivation);
            body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        }
        else
        {
            object = nullptr;
            body->forceActivationState(kDisableSimulation);
            int flags = body->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT;
            if (desc.shape.kind != kPhysicsShapePlane)
            {
                flags |= btCollisionObject::CF_DISABLE_VISUALIZE_OBJECT;
            }
            body->setCollisionFlags(flags);
        }
    }
    body->setFriction(desc.friction);
    body->setRestitution(desc.restitution);
    if (noResponse)
    {
        body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    }
    auto* result =
        new PhysicsRigidBody2_Bullet(name, object, desc.userData, shape, body, rigid, desc.group, desc.mask);
    result->SetCoords(desc.shape.coords);
    mBodies.push_back(result);
    if (mWorld != nullptr)
    {
        result->AddToWorld(mWorld);
    }
    return result;
}

PhysicsRigidBody2* PhysicsSystem2_Bullet::FindRigidBody(const Name& name) const
{
    for (PhysicsRigidBody2_Bullet* body : mBodies)
    {
        if (body->GetName() == name)
        {
            return body;
        }
    }
    return nullptr;
}

PhysicsRigidBody2* PhysicsSystem2_Bullet::GetRigidBody(unsigned index) const
{
    return mBodies[index];
}

void PhysicsSystem2_Bullet::DestroyAll()
{
    for (PhysicsRigidBody2_Bullet* body : mBodies)
    {
        delete body;
    }
    mBodies.clear();
}

void PhysicsSystem2_Bullet::AddToWorld(btDiscreteDynamicsWorld* world)
{
    mWorld = world;
    for (PhysicsRigidBody2_Bullet* body : mBodies)
    {
        body->AddToWorld(world);
    }
}

void PhysicsSystem2_Bullet::RemoveFromWorld()
{
    if (mWorld == nullptr)
    {
        return;
    }
    for (PhysicsRigidBody2_Bullet* body : mBodies)
    {
        body->RemoveFromWorld(mWorld);
    }
    mWorld = nullptr;
}

} // namespace GAME

/*
 * Implements physics systems, their bodies and their joints on top of Bullet. A description is
 * turned into a collision shape, CreateBody puts the shape into a Bullet object, and the body
 * wrapper then owns object, shape and motion state. Joints connect bodies already in mBodies and
 * are kept in mJoints. A system can be filled before or after AddToWorld: mWorld tells the
 * creators whether to insert a new item at once. Teardown leaves the world first and deletes
 * afterwards, since Bullet keeps plain pointers to what was added.
 */
#include "physics/physicssystem2_bullet.h"

#include "engine/core/log.h"
#include "physics/bulletconvert.h"
#include "physics/physicsheightfieldshape.h"
#include "physics/physicsmesh_bullet.h"

#include <BulletCollision/CollisionShapes/btBox2dShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace GAME
{

namespace
{

// Bullet's activation states.
constexpr int kActiveTag = 1;
constexpr int kIslandSleeping = 2;
constexpr int kDisableDeactivation = 4;
constexpr int kDisableSimulation = 5;

// Every face's corner, as the hull's points; the mesh's vertices are three packed floats.
btCollisionShape* MakeHull(const PhysicsMeshBase& mesh, const Vec3& scale)
{
    static_assert(sizeof(Vec3) == 12, "hull points are read with a 12-byte stride");
    // Needs at least one vertex, which MakeShape checks. Bullet's hull copies the points, so the
    // mesh is not entered in mMeshes as a triangle mesh is.
    auto* hull = new btConvexHullShape(&mesh.GetVertex(0).x, mesh.GetNumVertices(), int(sizeof(Vec3)));
    hull->setLocalScaling(ToBullet(scale));
    return hull;
}

// A compound's children are not freed with it.
void DeleteShape(btCollisionShape* shape)
{
    if (auto* compound = dynamic_cast<btCompoundShape*>(shape))
    {
        // Runs from the last child down, so a removal does not disturb the indices still to be
        // visited.
        for (int i = compound->getNumChildShapes() - 1; i >= 0; --i)
        {
            btCollisionShape* child = compound->getChildShape(i);
            compound->removeChildShapeByIndex(i);
            DeleteShape(child);
        }
    }
    delete shape;
}

// Expresses a world frame in the body's own space. For an unrotated body at x = 10, a frame at x =
// 12 becomes x = 2.
btTransform Relative(const btTransform& body, const Coords& frame)
{
    return body.inverse() * ToBullet(frame);
}

btTransform CurrentTransform(const PhysicsRigidBody2& body)
{
    Coords coords;
    body.GetCoords(coords);
    return ToBullet(coords);
}

} // namespace

PhysicsRigidBody2_Bullet::PhysicsRigidBody2_Bullet(const Name& name, PhysicsObject2* object, void* userData,
                                                   btCollisionShape* shape, btCollisionObject* body,
                                                   btRigidBody* rigid, uint16_t group, uint16_t mask)
    : PhysicsRigidBody2(name, object, userData), mShape(shape), mBody(body), mRigid(rigid), mGroup(group),
      mMask(mask)
{
    // Lets code that gets a Bullet object from the world find its wrapper again.
    mBody->setUserPointer(this);
}

// The body must be out of the world by now. The motion state goes first because it is reached
// through the rigid body, and the shape goes last because the body points to it.
PhysicsRigidBody2_Bullet::~PhysicsRigidBody2_Bullet()
{
    if (mRigid != nullptr)
    {
        delete mRigid->getMotionState();
    }
    delete mBody;
    DeleteShape(mShape);
}

int PhysicsRigidBody2_Bullet::GetMotionType() const
{
    // Bullet's plain collision objects start with the static flag, and CreateBody leaves it on
    // kinematic ones, so this test has to come before the static one. A btRigidBody of mass 0 is
    // flagged static by Bullet and reports 0.
    if (mBody->isKinematicObject())
    {
        return 2;
    }
    return mBody->isStaticObject() ? 0 : 1;
}

void PhysicsRigidBody2_Bullet::GetCoords(Coords& out) const
{
    // For a dynamic body the motion state holds the transform Bullet interpolates between fixed
    // steps; static and kinematic bodies have none and give their world transform directly.
    if (mRigid != nullptr && mRigid->getMotionState() != nullptr)
    {
        btTransform transform;
        mRigid->getMotionState()->getWorldTransform(transform);
        out = FromBullet(transform);
        return;
    }
    out = FromBullet(mBody->getWorldTransform());
}

// Static and kinematic bodies are plain collision objects without a btRigidBody. They yield a
// default Vec3 here, and the velocity setters, impulses, Activate and Deactivate do nothing for
// them.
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
        // Bullet changes the velocity without waking the body, so a sleeping one needs Activate as
        // well.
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
    // Bodies set to stay awake or to stay out of the simulation keep that state.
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
    // Bullet's state for a body about to fall asleep is not counted as awake.
    return state == kActiveTag || state == kDisableDeactivation;
}

void PhysicsRigidBody2_Bullet::AddToWorld(btDiscreteDynamicsWorld* world)
{
    if (mRigid != nullptr)
    {
        // Dynamic bodies must enter through addRigidBody, which also gives them the world's
        // gravity; the others take part in collision only. RemoveFromWorld makes the same choice.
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

// Takes ownership of the constraint. The noCollision flag is kept because the world needs it again
// whenever the joint is added.
PhysicsJoint2_Bullet::PhysicsJoint2_Bullet(const Name& name, btTypedConstraint* constraint, bool noCollision)
    : PhysicsJoint2(name), mConstraint(constraint), mNoCollision(noCollision)
{
}

PhysicsJoint2_Bullet::~PhysicsJoint2_Bullet()
{
    delete mConstraint;
}

void PhysicsJoint2_Bullet::SetPivot(const Vec3& pivot)
{
    if (mConstraint->getConstraintType() == POINT2POINT_CONSTRAINT_TYPE)
    {
        // End B of a two-body ball joint is in body B's frame; for an anchor it is a point in the
        // world, so this call drags the anchored body.
        static_cast<btPoint2PointConstraint*>(mConstraint)->setPivotB(ToBullet(pivot));
    }
}

PhysicsSystem2_Bullet::~PhysicsSystem2_Bullet()
{
    // Leaving the world first drops the mesh reference counts and keeps the world from holding
    // deleted bodies.
    if (mWorld != nullptr)
    {
        RemoveFromWorld();
    }
    DestroyAll();
}

// Returns a new shape that the caller owns. Leaving the switch by break gives the box at the end,
// which thus also stands in for unusable meshes, compound height fields and unknown kinds.
btCollisionShape* PhysicsSystem2_Bullet::MakeShape(const PhysicsShapeDescription& shape)
{
    const Vec3& e = shape.extents;
    // Heights are the body's to free whatever shape it gets.
    std::unique_ptr<float[]> heights(shape.kind == kPhysicsShapeHeightfield ? shape.heights : nullptr);
    switch (shape.kind)
    {
    case kPhysicsShapeBox:
        break;
    case kPhysicsShapeCylinder:
        return new btCylinderShape(ToBullet(e));
    case kPhysicsShapeSphere:
        // The radius is half the box's diagonal, so the sphere encloses the box: half extents 1,
        // 2, 2 give radius 3.
        return new btSphereShape(std::sqrt(e.x * e.x + e.y * e.y + e.z * e.z));
    case kPhysicsShapeCapsule:
        // Bullet's capsule height is the distance between the cap centres. Extents 3, 10, 4 give
        // radius 5 and a total length of 10 + 2 * 5 = 20.
        return new btCapsuleShape(std::sqrt(e.x * e.x + e.z * e.z), e.y);
    case kPhysicsShapeCapsuleX:
    {
        // Here the caps count within the length: extents 3, 1, 2 give radius 1 and height 6 - 2 =
        // 4, a total of 6. When the radius exceeds e.x the height is clamped to 0 and a sphere
        // remains. The Y and Z kinds work alike along their own axes.
        const float r = std::min(e.y, e.z);
        return new btCapsuleShapeX(r, std::max(2.0f * e.x - 2.0f * r, 0.0f));
    }
    case kPhysicsShapeCapsuleY:
    {
        const float r = std::min(e.z, e.x);
        return new btCapsuleShape(r, std::max(2.0f * e.y - 2.0f * r, 0.0f));
    }
    case kPhysicsShapeCapsuleZ:
    {
        const float r = std::min(e.x, e.y);
        return new btCapsuleShapeZ(r, std::max(2.0f * e.z - 2.0f * r, 0.0f));
    }
    case kPhysicsShapeConvexHull:
        if (shape.mesh != nullptr && shape.mesh->GetNumVertices() > 0)
        {
            return MakeHull(*shape.mesh, e);
        }
        break;
    case kPhysicsShapeTriangleMesh:
        // Only the simulation's own meshes carry a library shape.
        if (auto* mesh = dynamic_cast<PhysicsMesh_Bullet*>(shape.mesh); mesh != nullptr && mesh->GetShape())
        {
            // One entry is stored per shape, so a mesh used twice is counted twice and released
            // twice. Outside the world the count waits for AddToWorld.
            mMeshes.push_back(mesh);
            if (mWorld != nullptr)
            {
                mesh->IncRefCount();
            }
            // The scaled shape refers to the mesh's own shape without owning it, so the mesh has
            // to outlive this body.
            return new btScaledBvhTriangleMeshShape(mesh->GetShape(), ToBullet(e));
        }
        break;
    case kPhysicsShapePlane:
        // The plane passes through the body's origin with its normal along the body's y axis; the
        // extents are not used.
        return new btStaticPlaneShape(btVector3(0.0f, 1.0f, 0.0f), 0.0f);
    case kPhysicsShapeHeightfield:
        // Only a body of one shape can be a height field (CreateShapeRigidBody).
        break;
    case kPhysicsShapeBox2D:
        // Flat in the body's xy plane; e.z is ignored.
        return new btBox2dShape(btVector3(e.x, e.y, 0.0f));
    }
    return new btBoxShape(ToBullet(e));
}

PhysicsRigidBody2* PhysicsSystem2_Bullet::CreateShapeRigidBody(const Name& name,
                                                               const PhysicsShapeBodyDescription& desc)
{
    btCollisionShape* shape = nullptr;
    // For a height field the extents are sample counts, cut to whole numbers; 2 by 2 samples make
    // the smallest field, one cell.
    const int width = int(desc.shape.extents.x);
    const int length = int(desc.shape.extents.z);
    // The library needs a cell at least; anything less falls back to a box.
    if (desc.shape.kind == kPhysicsShapeHeightfield && desc.shape.heights != nullptr && width >= 2 &&
        length >= 2)
    {
        // A height field's damping fields carry its height range.
        shape = new PhysicsHeightfieldShape(width, length, std::unique_ptr<float[]>(desc.shape.heights),
                                            desc.linearDamping, desc.angularDamping);
    }
    else
    {
        // MakeShape frees the heights of a field too small to use.
        shape = MakeShape(desc.shape);
    }
    // The shape's coords become the body's transform, so the shape itself sits at the body's
    // origin. The last argument keeps static planes visible in debug drawing.
    return CreateBody(name, desc, desc.shape.coords, shape, desc.shape.kind == kPhysicsShapePlane);
}

PhysicsRigidBody2* PhysicsSystem2_Bullet::CreateRigidBody(const Name& name,
                                                          const PhysicsBodyDescription& desc)
{
    auto* compound = new btCompoundShape(true, int(desc.shapes.size()));
    for (const PhysicsShapeDescription& child : desc.shapes)
    {
        // Each child keeps its own offset within the compound, while desc.coords places the whole
        // body.
        compound->addChildShape(ToBullet(child.coords), MakeShape(child));
    }
    return CreateBody(name, desc, desc.coords, compound, false);
}

// Serves both description types through the field names they share. Motion type 1 makes a
// btRigidBody, 2 a kinematic collision object, and other values a static one. The result owns the
// shape.
template <typename Description>
PhysicsRigidBody2* PhysicsSystem2_Bullet::CreateBody(const Name& name, const Description& desc,
                                                     const Coords& coords, btCollisionShape* shape,
                                                     bool drawn)
{
    const btTransform transform = ToBullet(coords);
    btCollisionObject* body = nullptr;
    btRigidBody* rigid = nullptr;
    PhysicsObject2* object = mObject;
    if (desc.motionType == 1)
    {
        btVector3 inertia(0.0f, 0.0f, 0.0f);
        // Mass 0 skips the inertia and leaves it zero; Bullet then treats the body as immovable.
        if (desc.mass != 0.0f)
        {
            shape->calculateLocalInertia(desc.mass, inertia);
        }
        // The motion state allocated here is deleted by the wrapper's destructor, as Bullet does
        // not free it.
        btRigidBody::btRigidBodyConstructionInfo info(desc.mass, new btDefaultMotionState(transform), shape,
                                                      inertia);
        rigid = new btRigidBody(info);
        if (!desc.gravity)
        {
            // Has to be set before the body enters the world, because addRigidBody reads it when
            // assigning gravity. The OR keeps Bullet's default flags.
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
            // Keeps Bullet from putting to sleep a body that its owner moves.
            body->forceActivationState(kDisableDeactivation);
            body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        }
        else
        {
            // Static bodies carry no link to an owner.
            object = nullptr;
            body->forceActivationState(kDisableSimulation);
            body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_STATIC_OBJECT);
        }
    }
    if (!drawn && desc.motionType != 1 && desc.motionType != 2)
    {
        body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_DISABLE_VISUALIZE_OBJECT);
    }
    // Compounds are left out of debug drawing whatever their motion type.
    if (shape->isCompound())
    {
        body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_DISABLE_VISUALIZE_OBJECT);
    }
    body->setFriction(desc.friction);
    body->setRestitution(desc.restitution);
    if ((desc.flags & 1) != 0)
    {
        // Contacts are still detected, but they do not push the bodies apart.
        body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    }
    auto* result =
        new PhysicsRigidBody2_Bullet(name, object, desc.userData, shape, body, rigid, desc.group, desc.mask);
    // A plain collision object starts at the identity transform and gets its place here; a rigid
    // body already has it from the motion state. This comes before AddToWorld so that the world's
    // bounds for the body start at the right place.
    result->SetCoords(coords);
    mBodies.push_back(result);
    if (mWorld != nullptr)
    {
        result->AddToWorld(mWorld);
    }
    return result;
}

PhysicsRigidBody2_Bullet* PhysicsSystem2_Bullet::OwnBody(const PhysicsRigidBody2* body) const
{
    // Compared by address only: a body of another system may already be freed.
    const auto found = std::find(mBodies.begin(), mBodies.end(), body);
    if (found == mBodies.end())
    {
        LogRelease(kLogError, "Physics joint refused: its bodies are not all of the system that makes it.");
        return nullptr;
    }
    return *found;
}

PhysicsJoint2* PhysicsSystem2_Bullet::CreateJoint(const Name& name, const PhysicsJointDescription& desc)
{
    if (desc.bodyA == nullptr || desc.bodyB == nullptr)
    {
        return nullptr;
    }
    // A joint lives as long as its system; another owner's body may leave with its system first.
    PhysicsRigidBody2_Bullet* a = OwnBody(desc.bodyA);
    // B is looked up only when A was found, so a refused joint logs one line at most.
    PhysicsRigidBody2_Bullet* b = a != nullptr ? OwnBody(desc.bodyB) : nullptr;
    // Constraints hold library rigid bodies: dynamic bodies alone have one.
    if (a == nullptr || b == nullptr || a->GetRigidBody() == nullptr || b->GetRigidBody() == nullptr)
    {
        return nullptr;
    }
    btRigidBody& rigidA = *a->GetRigidBody();
    btRigidBody& rigidB = *b->GetRigidBody();
    // Both transforms describe the same world frame, so the joint starts without error. With
    // unrotated bodies at x = 0 and x = 4 and the frame at x = 1, A gets 1 and B gets -3.
    const btTransform inA = Relative(CurrentTransform(*a), desc.frame);
    const btTransform inB = Relative(CurrentTransform(*b), desc.frame);
    switch (desc.type)
    {
    case kJointTypeBall:
        // A ball joint needs the two pivot points alone; the frame's axes play no part.
        return AddJoint(name, new btPoint2PointConstraint(rigidA, rigidB, inA.getOrigin(), inB.getOrigin()),
                        0.25f, true);
    case kJointTypeHinge:
    {
        // The axis is used as a column index into the basis below, and the check precedes the
        // allocation so that a refusal leaves nothing behind.
        if (desc.axis < kJointAxisX || desc.axis > kJointAxisZ)
        {
            return nullptr;
        }
        // B is passed as Bullet's first body. The order decides which way the angle counts, so
        // changing it would reverse the meaning of low1 and high1.
        auto* hinge = new btHingeConstraint(rigidB, rigidA, inB.getOrigin(), inA.getOrigin(),
                                            inB.getBasis().getColumn(desc.axis),
                                            inA.getBasis().getColumn(desc.axis), false);
        hinge->setLimit(desc.low1, desc.high1, 0.9f, 0.3f, 1.0f);
        return AddJoint(name, hinge, 0.25f, true);
    }
    case kJointTypeFixed:
    {
        auto* fixed = new btGeneric6DofConstraint(rigidB, rigidA, inB, inA, true);
        // Equal lower and upper limits lock an axis, so zeros in all six hold the bodies rigidly
        // together.
        fixed->setLinearLowerLimit(btVector3(0.0f, 0.0f, 0.0f));
        fixed->setLinearUpperLimit(btVector3(0.0f, 0.0f, 0.0f));
        fixed->setAngularLowerLimit(btVector3(0.0f, 0.0f, 0.0f));
        fixed->setAngularUpperLimit(btVector3(0.0f, 0.0f, 0.0f));
        // Size 0 draws nothing in debug view, and false lets the joined bodies go on colliding
        // with each other.
        return AddJoint(name, fixed, 0.0f, false);
    }
    case kJointTypeUniversal:
    {
        auto* universal = new btGeneric6DofConstraint(rigidA, rigidB, inA, inB, true);
        // Rotation starts locked about the three axes, and the description opens up to two. With x
        // from -0.5 to 0.5 and z from 0 to 1, the limits are (-0.5, 0, 0) and (0.5, 0, 1). If both
        // name the same axis, the second range wins.
        btVector3 lower(0.0f, 0.0f, 0.0f);
        btVector3 upper(0.0f, 0.0f, 0.0f);
        // Negative axes (-x, -y, -z) free nothing.
        if (desc.axis >= kJointAxisX && desc.axis <= kJointAxisZ)
        {
            lower[desc.axis] = desc.low1;
            upper[desc.axis] = desc.high1;
        }
        if (desc.axis2 >= kJointAxisX && desc.axis2 <= kJointAxisZ)
        {
            lower[desc.axis2] = desc.low2;
            upper[desc.axis2] = desc.high2;
        }
        universal->setLinearLowerLimit(btVector3(0.0f, 0.0f, 0.0f));
        universal->setLinearUpperLimit(btVector3(0.0f, 0.0f, 0.0f));
        universal->setAngularLowerLimit(lower);
        universal->setAngularUpperLimit(upper);
        return AddJoint(name, universal, 0.25f, true);
    }
    case kJointTypeConetwist:
    {
        // On B's side only the pivot is taken from the joint frame, with B's own axes; A's side
        // carries the full frame.
        const btTransform frameB(btQuaternion::getIdentity(), inB.getOrigin());
        auto* cone = new btConeTwistConstraint(rigidB, rigidA, frameB, inA);
        // Bullet reads the first three values as two swing spans and a twist span, so low1 and
        // high1 are not a range here, and high2 is unused.
        cone->setLimit(desc.low1, desc.high1, desc.low2, 1.0f, 0.3f, 1.0f);
        return AddJoint(name, cone, 0.25f, true);
    }
    default:
        return nullptr;
    }
}

PhysicsJoint2* PhysicsSystem2_Bullet::CreateAnchor(const Name& name, const PhysicsAnchorDescription& desc)
{
    if (desc.type != kJointTypeBall || desc.body == nullptr)
    {
        return nullptr;
    }
    PhysicsRigidBody2_Bullet* body = OwnBody(desc.body);
    if (body == nullptr || body->GetRigidBody() == nullptr)
    {
        return nullptr;
    }
    const btTransform inBody = Relative(CurrentTransform(*body), desc.frame);
    // With one body given, Bullet computes the other end as a world point from the body's
    // transform and this pivot.
    return AddJoint(name, new btPoint2PointConstraint(*body->GetRigidBody(), inBody.getOrigin()), 0.25f,
                    false);
}

// Takes over the constraint. Names are not checked for duplicates; the lookups return the first
// match.
PhysicsJoint2* PhysicsSystem2_Bullet::AddJoint(const Name& name, btTypedConstraint* constraint,
                                               float debugSize, bool noCollision)
{
    constraint->setDbgDrawSize(debugSize);
    auto* joint = new PhysicsJoint2_Bullet(name, constraint, noCollision);
    mJoints.push_back(joint);
    if (mWorld != nullptr)
    {
        mWorld->addConstraint(constraint, noCollision);
    }
    return joint;
}

void PhysicsSystem2_Bullet::DestroyJoint(const Name& name)
{
    for (size_t i = 0; i < mJoints.size(); ++i)
    {
        if (mJoints[i]->GetName() == name)
        {
            if (mWorld != nullptr)
            {
                // The world must let go of the constraint before it is deleted.
                mWorld->removeConstraint(mJoints[i]->GetConstraint());
            }
            delete mJoints[i];
            // Fills the gap with the last joint: removing b from a, b, c, d leaves a, d, c. If the
            // joint is itself the last, the assignment changes nothing that pop_back does not
            // drop.
            mJoints[i] = mJoints.back();
            mJoints.pop_back();
            return;
        }
    }
}

PhysicsJoint2* PhysicsSystem2_Bullet::FindJoint(const Name& name) const
{
    // Searches in storage order, which differs from creation order once DestroyJoint has moved a
    // joint.
    for (PhysicsJoint2_Bullet* joint : mJoints)
    {
        if (joint->GetName() == name)
        {
            return joint;
        }
    }
    return nullptr;
}

PhysicsJoint2* PhysicsSystem2_Bullet::GetJoint(unsigned index) const
{
    return mJoints[index];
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
    for (PhysicsJoint2_Bullet* joint : mJoints)
    {
        delete joint;
    }
    mJoints.clear();
    // The list does not own the meshes, and RemoveFromWorld has already taken back their counts.
    mMeshes.clear();
}

void PhysicsSystem2_Bullet::AddToWorld(btDiscreteDynamicsWorld* world)
{
    mWorld = world;
    // Counts the meshes gathered while the system was outside the world; shapes made later count
    // theirs in MakeShape.
    for (PhysicsMeshBase* mesh : mMeshes)
    {
        mesh->IncRefCount();
    }
    for (PhysicsRigidBody2_Bullet* body : mBodies)
    {
        body->AddToWorld(world);
    }
    // Joints follow the bodies they connect, the reverse of RemoveFromWorld.
    for (PhysicsJoint2_Bullet* joint : mJoints)
    {
        world->addConstraint(joint->GetConstraint(), joint->HasNoCollision());
    }
}

// Joints leave before their bodies, so no body keeps a reference to a joint outside the world.
void PhysicsSystem2_Bullet::RemoveFromWorld()
{
    if (mWorld == nullptr)
    {
        return;
    }
    for (PhysicsJoint2_Bullet* joint : mJoints)
    {
        mWorld->removeConstraint(joint->GetConstraint());
    }
    for (PhysicsRigidBody2_Bullet* body : mBodies)
    {
        body->RemoveFromWorld(mWorld);
    }
    for (PhysicsMeshBase* mesh : mMeshes)
    {
        // Matches the one increment made per entry, whether by AddToWorld or MakeShape.
        mesh->DecRefCount();
    }
    // Cleared last, since the loops above use it; afterwards new items are again just stored.
    mWorld = nullptr;
}

} // namespace GAME

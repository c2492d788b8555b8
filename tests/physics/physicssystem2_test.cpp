// Bodies, shapes and joints built over the Bullet library, the world's collision filter, the
// ground's height field and the debug drawer.
#include "physics/physicssystem2_bullet.h"

#include "fixtures/enginefixture.h"
#include "lib/physicsmeshwriter.h"
#include "physics/iphysics2.h"
#include "physics/physicscollisiondispatcher.h"
#include "physics/physicsdebugdrawer.h"
#include "physics/physicsheightfieldshape.h"
#include "physics/physicsmesh_bullet.h"
#include "physics/physicsobject2.h"
#include "ui/debugrendermanager.h"

#include <BulletCollision/CollisionShapes/btBox2dShape.h>
#include <BulletCollision/CollisionShapes/btScaledBvhTriangleMeshShape.h>
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// Coordinates with identity axes, so the bodies and joint frames placed with this are moved but
// not turned.
Coords At(const Vec3& origin)
{
    Coords coords = Coords::Identity();
    coords.origin = origin;
    return coords;
}

// Describes a body of one shape. Motion type 0 is static, 1 dynamic and 2 kinematic. Only the
// dynamic one gets a mass, because Bullet takes a body of mass 0 as one that forces cannot move.
// What the extents mean depends on the kind of shape.
PhysicsShapeBodyDescription Single(int motionType, PhysicsShape kind, const Vec3& extents,
                                   const Vec3& at = Vec3())
{
    PhysicsShapeBodyDescription desc;
    desc.motionType = motionType;
    desc.mass = motionType == 1 ? 1.0f : 0.0f;
    desc.shape.kind = kind;
    desc.shape.extents = extents;
    desc.shape.coords = At(at);
    return desc;
}

const btCollisionObject* Library(PhysicsRigidBody2* body)
{
    // The cast is unchecked and holds because the bodies in these tests come from a
    // PhysicsSystem2_Bullet. The same goes for the joints cast further down.
    return static_cast<PhysicsRigidBody2_Bullet*>(body)->GetCollisionObject();
}

const btCollisionShape* ShapeOf(PhysicsRigidBody2* body)
{
    return Library(body)->getCollisionShape();
}

// A two-triangle square of side 2 in the x-z plane, loaded as the simulation loads meshes.
std::unique_ptr<PhysicsMesh_Bullet> Square()
{
    PhysicsMeshSource source;
    source.vertices = {Vec3(-1, 0, -1), Vec3(1, 0, -1), Vec3(1, 0, 1), Vec3(-1, 0, 1)};
    source.faces = {{{0, 1, 2}, PhysicsSurface(1)}, {{0, 2, 3}, PhysicsSurface(1)}};
    // The payload is a local string that dies on return, so the tests rely on Initialize having
    // taken what the mesh needs from it.
    const std::string payload = WritePhysicsMesh(source, 1);
    auto mesh = std::make_unique<PhysicsMesh_Bullet>();
    EXPECT_TRUE(mesh->Initialize(payload.data(), int(payload.size())));
    return mesh;
}

// A world as the engine builds it, with the engine's dispatcher.
struct World
{
    // The order of the members matters: the dispatcher takes the configuration's address and the
    // world takes the addresses of the four before it. Members are destroyed in reverse, so the
    // world goes before the parts it uses.
    btDefaultCollisionConfiguration configuration;
    PhysicsCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    World() { world.setGravity(btVector3(0, -14, 0)); }
};

TEST(PhysicsSystem2, EveryShapeKindGetsItsLibraryShapeAndSize)
{
    const auto mesh = Square();
    // The array is handed over with the shape description and not freed here. A further height
    // field case should bring its own array instead of sharing this one.
    float* heights = new float[9]{0, 1, 2, 3, 4, 5, 6, 7, 8};
    struct Case
    {
        PhysicsShape kind;
        Vec3 extents;
        PhysicsMeshBase* mesh;
        float* heights;
        int shapeType;
        // A sphere's radius is the length of its extents: (3, 4, 0) gives 5, and zero extents give
        // 0. The plain capsule takes the length across x and z, so (3, 2, 4) also gives 5, and
        // uses y as its height unchanged.
        float radius; // sphere and capsule radius, else the first half extent
        // For the capsules along an axis, the extent on that axis includes the round cap, so the
        // height is twice what the radius leaves: 3 along the axis with radius 1 gives 2 * (3 - 1)
        // = 4. Extents (2, 1, 3) along y would give 2 * (1 - 2) = -2 and are held at 0.
        float height; // capsule height (the library's half height twice), else the second half extent
    } cases[] = {
        // Radius and height rules.
        {kPhysicsShapeBox, Vec3(1, 2, 3), nullptr, nullptr, BOX_SHAPE_PROXYTYPE, 1, 2},
        {kPhysicsShapeCylinder, Vec3(1, 2, 1), nullptr, nullptr, CYLINDER_SHAPE_PROXYTYPE, 1, 2},
        {kPhysicsShapeSphere, Vec3(3, 4, 0), nullptr, nullptr, SPHERE_SHAPE_PROXYTYPE, 5, 0},
        {kPhysicsShapeSphere, Vec3(0, 0, 0), nullptr, nullptr, SPHERE_SHAPE_PROXYTYPE, 0, 0},
        {kPhysicsShapeCapsule, Vec3(3, 2, 4), nullptr, nullptr, CAPSULE_SHAPE_PROXYTYPE, 5, 2},
        {kPhysicsShapeCapsuleX, Vec3(3, 1, 2), nullptr, nullptr, CAPSULE_SHAPE_PROXYTYPE, 1, 4},
        {kPhysicsShapeCapsuleY, Vec3(1, 3, 2), nullptr, nullptr, CAPSULE_SHAPE_PROXYTYPE, 1, 4},
        {kPhysicsShapeCapsuleY, Vec3(2, 1, 3), nullptr, nullptr, CAPSULE_SHAPE_PROXYTYPE, 2, 0},
        {kPhysicsShapeCapsuleZ, Vec3(1, 2, 3), nullptr, nullptr, CAPSULE_SHAPE_PROXYTYPE, 1, 4},
        {kPhysicsShapeConvexHull, Vec3(2, 2, 2), mesh.get(), nullptr, CONVEX_HULL_SHAPE_PROXYTYPE, 0, 0},
        {kPhysicsShapeTriangleMesh, Vec3(2, 2, 2), mesh.get(), nullptr, SCALED_TRIANGLE_MESH_SHAPE_PROXYTYPE,
         0, 0},
        {kPhysicsShapePlane, Vec3(1, 1, 1), nullptr, nullptr, STATIC_PLANE_PROXYTYPE, 0, 0},
        {kPhysicsShapeHeightfield, Vec3(3, 0, 3), nullptr, heights, TERRAIN_SHAPE_PROXYTYPE, 0, 0},
        {kPhysicsShapeBox2D, Vec3(1, 2, 3), nullptr, nullptr, BOX_2D_SHAPE_PROXYTYPE, 1, 2},
        // Box fallbacks: no mesh, no heights, too few samples, an unknown kind.
        {kPhysicsShapeConvexHull, Vec3(1, 2, 3), nullptr, nullptr, BOX_SHAPE_PROXYTYPE, 1, 2},
        {kPhysicsShapeTriangleMesh, Vec3(1, 2, 3), nullptr, nullptr, BOX_SHAPE_PROXYTYPE, 1, 2},
        {kPhysicsShapeHeightfield, Vec3(1, 2, 3), nullptr, nullptr, BOX_SHAPE_PROXYTYPE, 1, 2},
        {kPhysicsShapeHeightfield, Vec3(1, 2, 3), nullptr, new float[3]{}, BOX_SHAPE_PROXYTYPE, 1, 2},
        {PhysicsShape(42), Vec3(1, 2, 3), nullptr, nullptr, BOX_SHAPE_PROXYTYPE, 1, 2},
    };
    // Declared after the mesh, so the system and the shapes that refer to the mesh are destroyed
    // while the mesh still exists.
    PhysicsSystem2_Bullet system(nullptr);
    for (const Case& c : cases)
    {
        // Each body is static, because the plane, the height field and the triangle mesh are
        // shapes that Bullet supports for bodies that do not move.
        PhysicsShapeBodyDescription desc = Single(0, c.kind, c.extents);
        desc.shape.mesh = c.mesh;
        desc.shape.heights = c.heights;
        const btCollisionShape* shape = ShapeOf(system.CreateShapeRigidBody(Name::noName, desc));
        const std::string label = "kind " + std::to_string(int(c.kind)) + " extents " +
                                  std::to_string(c.extents.x) + "," + std::to_string(c.extents.y);
        ASSERT_EQ(shape->getShapeType(), c.shapeType) << label;
        // The size is read in the way each shape offers it. Hulls, meshes, planes and height
        // fields fall through without a size check, so the zeros in their rows are fillers.
        if (const auto* sphere = dynamic_cast<const btSphereShape*>(shape))
        {
            EXPECT_FLOAT_EQ(sphere->getRadius(), c.radius) << label;
        }
        else if (const auto* capsule = dynamic_cast<const btCapsuleShape*>(shape))
        {
            EXPECT_FLOAT_EQ(capsule->getRadius(), c.radius) << label;
            // Bullet's half height covers the straight part without the caps, so doubling it gives
            // the height in the table.
            EXPECT_FLOAT_EQ(2.0f * capsule->getHalfHeight(), c.height) << label;
        }
        else if (c.shapeType == BOX_SHAPE_PROXYTYPE || c.shapeType == CYLINDER_SHAPE_PROXYTYPE ||
                 c.shapeType == BOX_2D_SHAPE_PROXYTYPE)
        {
            // These shapes are measured by their bounds around the origin, where the upper corner
            // equals the half extents. The tolerance of 0.1 leaves room for a collision margin.
            btVector3 lo, hi;
            shape->getAabb(btTransform::getIdentity(), lo, hi);
            EXPECT_NEAR(hi.x(), c.radius, 0.1f) << label;
            EXPECT_NEAR(hi.y(), c.height, 0.1f) << label;
        }
    }
    // Capsules lie along their own axis.
    EXPECT_EQ(static_cast<const btCapsuleShape*>(ShapeOf(system.GetRigidBody(5)))->getUpAxis(), 0);
    // The system numbers bodies in the order they were made, which is the order of the table
    // counted from 0: 5 is the capsule along x, 8 the one along z, 9 the hull and 10 the triangle
    // mesh. A row inserted above these shifts the numbers used here.
    EXPECT_EQ(static_cast<const btCapsuleShape*>(ShapeOf(system.GetRigidBody(8)))->getUpAxis(), 2);
    // Mesh shapes are scaled by the extents.
    EXPECT_EQ(ShapeOf(system.GetRigidBody(9))->getLocalScaling(), btVector3(2, 2, 2));
    EXPECT_EQ(ShapeOf(system.GetRigidBody(10))->getLocalScaling(), btVector3(2, 2, 2));
}

TEST(PhysicsSystem2, CompoundBodiesHoldTheirChildrenButNeverAHeightField)
{
    PhysicsSystem2_Bullet system(nullptr);
    // The 3 adds no shapes by itself: the three push_back calls below end as three children, not
    // six.
    PhysicsBodyDescription desc(3);
    desc.motionType = 1;
    desc.mass = 2.0f;
    desc.coords = At(Vec3(0, 5, 0));
    desc.shapes.push_back({kPhysicsShapeSphere, At(Vec3(1, 0, 0)), Vec3(0.5f, 0, 0), nullptr, nullptr});
    // The samples are sufficient, nine for a 3 by 3 field, so the box found below comes from the
    // shape being part of a compound and not from missing data. Bullet's terrain shape is meant
    // for static bodies, and this body is dynamic.
    desc.shapes.push_back(
        {kPhysicsShapeHeightfield, At(Vec3(-1, 0, 0)), Vec3(3, 1, 3), nullptr, new float[9]{}});
    desc.shapes.push_back({kPhysicsShapeCapsuleZ, At(Vec3(0, 1, 0)), Vec3(0.5f, 0.5f, 2), nullptr, nullptr});
    PhysicsRigidBody2* body = system.CreateRigidBody(Name::Create("torso"), desc);
    const auto* compound = static_cast<const btCompoundShape*>(ShapeOf(body));
    ASSERT_EQ(compound->getShapeType(), COMPOUND_SHAPE_PROXYTYPE);
    ASSERT_EQ(compound->getNumChildShapes(), 3);
    EXPECT_EQ(compound->getChildShape(0)->getShapeType(), SPHERE_SHAPE_PROXYTYPE);
    EXPECT_EQ(compound->getChildShape(1)->getShapeType(), BOX_SHAPE_PROXYTYPE);
    // A child's place is relative to the body: it stays (0, 1, 0) although the body itself stands
    // at (0, 5, 0).
    EXPECT_EQ(compound->getChildTransform(2).getOrigin(), btVector3(0, 1, 0));
    EXPECT_NE(compound->getDynamicAabbTree(), nullptr);
    // With this flag set, Bullet's debug drawing skips the body.
    EXPECT_NE(Library(body)->getCollisionFlags() & btCollisionObject::CF_DISABLE_VISUALIZE_OBJECT, 0);
    EXPECT_EQ(system.FindRigidBody(Name::Create("torso")), body);
    EXPECT_EQ(system.FindRigidBody(Name::Create("head")), nullptr);
    Coords coords;
    body->GetCoords(coords);
    EXPECT_EQ(coords.origin, Vec3(0, 5, 0));
}

// The owner whose answers the dispatcher asks for.
class Answering : public IPhysics2
{
public:
    bool PhysicsSetup(PhysicsSystem2*) override { return true; }
    bool PhysicsTest(PhysicsSystem2*, PhysicsObject2*) override { return test; }
    bool PhysicsResponse(PhysicsSystem2*, PhysicsObject2*) override { return response; }
    // Both answers can be changed while a test runs, and the dispatcher asks again at each call,
    // so one set of bodies serves both the willing and the refusing case.
    bool test = true;
    bool response = true;
};

TEST(PhysicsSystem2, MotionTypesSetTheLibraryStateTheDispatcherReads)
{
    World world;
    Answering owner, other;
    PhysicsObject2 object(&owner, true), otherObject(&other, true);
    PhysicsSystem2_Bullet system(&object), otherSystem(&otherObject);
    // Object and system refer to each other. The system takes its object when it is built, so the
    // object has to exist first and learns of its system here.
    object.SetPhysicsSystem(&system);
    otherObject.SetPhysicsSystem(&otherSystem);

    PhysicsRigidBody2* ground =
        system.CreateShapeRigidBody(Name::noName, Single(0, kPhysicsShapeBox, Vec3(1, 1, 1)));
    PhysicsRigidBody2* plane =
        system.CreateShapeRigidBody(Name::noName, Single(0, kPhysicsShapePlane, Vec3()));
    PhysicsRigidBody2* dynamic =
        system.CreateShapeRigidBody(Name::noName, Single(1, kPhysicsShapeBox, Vec3(1, 1, 1)));
    PhysicsRigidBody2* kinematic =
        system.CreateShapeRigidBody(Name::noName, Single(2, kPhysicsShapeBox, Vec3(1, 1, 1)));
    PhysicsShapeBodyDescription sleepy = Single(1, kPhysicsShapeBox, Vec3(1, 1, 1));
    sleepy.startAsleep = true;
    // This flag marks the body whose response is refused below although both owners answer yes.
    sleepy.flags = 1;
    PhysicsRigidBody2* asleep = system.CreateShapeRigidBody(Name::noName, sleepy);
    PhysicsRigidBody2* stranger =
        otherSystem.CreateShapeRigidBody(Name::noName, Single(1, kPhysicsShapeBox, Vec3(1, 1, 1)));
    PhysicsShapeBodyDescription sleepyStranger = Single(1, kPhysicsShapeBox, Vec3(1, 1, 1));
    sleepyStranger.startAsleep = true;
    PhysicsRigidBody2* asleepStranger = otherSystem.CreateShapeRigidBody(Name::noName, sleepyStranger);

    const struct
    {
        PhysicsRigidBody2* body;
        int motionType;
        // The static bodies have no object even though their system has one. That is why the
        // dispatcher cannot ask an owner about them and why they still collide when the other
        // owner refuses.
        bool hasObject;
        bool active;
        // Whether the debug drawing shows the body. The static box is left out, while the static
        // plane and the moving kinds are drawn.
        bool drawn;
    } bodies[] = {{ground, 0, false, false, false},
                  {plane, 0, false, false, true},
                  {dynamic, 1, true, true, true},
                  {kinematic, 2, true, false, true},
                  {asleep, 1, true, false, true}};
    for (const auto& b : bodies)
    {
        EXPECT_EQ(b.body->GetMotionType(), b.motionType);
        EXPECT_EQ(b.body->GetObject() != nullptr, b.hasObject);
        EXPECT_EQ(b.body->IsActive(), b.active);
        EXPECT_EQ((Library(b.body)->getCollisionFlags() & btCollisionObject::CF_DISABLE_VISUALIZE_OBJECT) ==
                      0,
                  b.drawn);
    }

    PhysicsCollisionDispatcher& d = world.dispatcher;
    // The two questions differ: needsCollision decides whether a pair is tested for contacts at
    // all, needsResponse whether the contacts found push the bodies apart.
    auto collide = [&](PhysicsRigidBody2* a, PhysicsRigidBody2* b)
    { return d.needsCollision(Library(a), Library(b)); };
    auto respond = [&](PhysicsRigidBody2* a, PhysicsRigidBody2* b)
    { return d.needsResponse(Library(a), Library(b)); };
    // Both resting: never; a static body: always, without asking.
    EXPECT_FALSE(collide(ground, asleepStranger));
    // Both bodies are dynamic here, so it is their sleep that rules the pair out, not a static
    // motion type.
    EXPECT_FALSE(collide(asleep, asleepStranger));
    EXPECT_TRUE(collide(ground, stranger));
    EXPECT_TRUE(collide(dynamic, stranger));
    // No response where either side wants none, or between static and kinematic bodies.
    EXPECT_FALSE(respond(asleep, stranger));
    // Neither of these two can be pushed by a contact, so there would be nothing for a response to
    // move.
    EXPECT_FALSE(respond(ground, kinematic));
    EXPECT_TRUE(respond(ground, stranger));
    EXPECT_TRUE(respond(kinematic, stranger));

    // The owners decide for their own bodies, static ones aside; a detached owner refuses.
    other.test = false;
    other.response = false;
    EXPECT_FALSE(collide(dynamic, stranger));
    // The refusing body comes first here and second in the line above, so the two lines together
    // show that a refusal counts from either side.
    EXPECT_FALSE(respond(stranger, kinematic));
    EXPECT_TRUE(collide(ground, stranger));
    EXPECT_TRUE(respond(ground, stranger));
    // Both answers go back to yes before the owner is detached, so the refusals that follow can
    // only come from the detaching.
    other.test = true;
    other.response = true;
    otherObject.Detach();
    EXPECT_FALSE(collide(dynamic, stranger));
    EXPECT_FALSE(respond(dynamic, stranger));

    // A joint added without collision keeps its two bodies apart.
    PhysicsJointDescription joint;
    joint.bodyA = dynamic;
    joint.bodyB = asleep;
    joint.type = kJointTypeBall;
    system.AddToWorld(&world.world);
    // Checked before the joint exists, so the change two lines below is the joint's doing. The
    // sleeping body is no obstacle, since its partner is awake.
    EXPECT_TRUE(collide(dynamic, asleep));
    ASSERT_NE(system.CreateJoint(Name::noName, joint), nullptr);
    EXPECT_FALSE(collide(dynamic, asleep));
    system.RemoveFromWorld();
}

TEST(PhysicsSystem2, JointsOfEachTypeHoldTheirBodiesAndUnknownOnesMakeNothing)
{
    World world;
    PhysicsSystem2_Bullet system(nullptr);
    // The two boxes have half extents of 0.5 and centres one apart, so they touch at x = 0.5. The
    // joints' frame is placed on that shared face.
    PhysicsRigidBody2* a = system.CreateShapeRigidBody(
        Name::noName, Single(1, kPhysicsShapeBox, Vec3(0.5f, 0.5f, 0.5f), Vec3(0, 10, 0)));
    PhysicsRigidBody2* b = system.CreateShapeRigidBody(
        Name::noName, Single(1, kPhysicsShapeBox, Vec3(0.5f, 0.5f, 0.5f), Vec3(1, 10, 0)));
    PhysicsRigidBody2* ground =
        system.CreateShapeRigidBody(Name::noName, Single(0, kPhysicsShapeBox, Vec3(1, 1, 1)));

    const struct
    {
        int type;
        int axis;
        // Two kinds of row expect no joint: an axis outside 0 to 2 (3 and -1 on type 2) and a type
        // outside 1 to 5 (0 and 6).
        int constraintType; // -1: no joint
        float debugSize;
    } cases[] = {
        {1, 0, POINT2POINT_CONSTRAINT_TYPE, 0.25f},
        {2, 1, HINGE_CONSTRAINT_TYPE, 0.25f},
        {3, 0, D6_CONSTRAINT_TYPE, 0.0f},
        {4, 2, D6_CONSTRAINT_TYPE, 0.25f},
        {5, 0, CONETWIST_CONSTRAINT_TYPE, 0.25f},
        {2, 3, -1, 0},
        {2, -1, -1, 0},
        {0, 0, -1, 0},
        {6, 0, -1, 0},
    };
    for (const auto& c : cases)
    {
        PhysicsJointDescription desc;
        desc.bodyA = a;
        desc.bodyB = b;
        desc.type = JointType(c.type);
        desc.axis = JointAxis(c.axis);
        desc.frame = At(Vec3(0.5f, 10, 0));
        // Compared after a refusal, so that a joint that was not made is known to leave no entry
        // behind. The joints that are made stay, and the same two bodies gather five of them.
        const unsigned before = system.GetNumJoints();
        PhysicsJoint2* joint =
            system.CreateJoint(Name::Create(("joint" + std::to_string(c.type)).c_str()), desc);
        if (c.constraintType < 0)
        {
            EXPECT_EQ(joint, nullptr) << c.type << " " << c.axis;
            EXPECT_EQ(system.GetNumJoints(), before);
            continue;
        }
        ASSERT_NE(joint, nullptr) << c.type;
        btTypedConstraint* constraint = static_cast<PhysicsJoint2_Bullet*>(joint)->GetConstraint();
        EXPECT_EQ(constraint->getConstraintType(), c.constraintType) << c.type;
        EXPECT_EQ(constraint->getDbgDrawSize(), c.debugSize) << c.type;
        // Type 3 is the one that lets its two bodies go on colliding; it is also the one with a
        // debug size of 0.
        EXPECT_EQ(static_cast<PhysicsJoint2_Bullet*>(joint)->HasNoCollision(), c.type != 3) << c.type;
    }
    // A joint needs two dynamic bodies.
    PhysicsJointDescription toGround;
    toGround.bodyA = a;
    toGround.bodyB = ground;
    toGround.type = kJointTypeBall;
    EXPECT_EQ(system.CreateJoint(Name::noName, toGround), nullptr);
    ASSERT_EQ(system.GetNumJoints(), 5u);

    // Held by five joints, the two boxes fall together and keep their distance.
    system.AddToWorld(&world.world);
    // Each call advances one step of 1/60 s, half a second in total. Under a gravity of 14 that is
    // a fall of about 0.5 * 14 * 0.25 = 1.75, from 10 to near 8.25, which is well below the 9
    // checked for and still clear of the ground box.
    for (int i = 0; i < 30; ++i)
    {
        world.world.stepSimulation(1.0f / 60.0f, 4, 1.0f / 60.0f);
    }
    Coords ca, cb;
    a->GetCoords(ca);
    b->GetCoords(cb);
    EXPECT_LT(ca.origin.y, 9.0f);
    EXPECT_NEAR((cb.origin - ca.origin).Length(), 1.0f, 0.05f);
    system.RemoveFromWorld();
}

TEST(PhysicsSystem2, AnAnchorPinsABodyToAPointThatSetPivotMoves)
{
    World world;
    PhysicsSystem2_Bullet system(nullptr);
    PhysicsRigidBody2* body = system.CreateShapeRigidBody(
        Name::noName, Single(1, kPhysicsShapeSphere, Vec3(0.2f, 0, 0), Vec3(0, 5, 0)));
    PhysicsAnchorDescription desc;
    desc.body = body;
    // An anchor takes the ball type but not the hinge. The refused request must leave the joint
    // count at 0, and the same description is then used again with the type changed.
    desc.type = kJointTypeHinge;
    desc.frame = At(Vec3(0, 6, 0));
    EXPECT_EQ(system.CreateAnchor(Name::noName, desc), nullptr);
    EXPECT_EQ(system.GetNumJoints(), 0u);
    desc.type = kJointTypeBall;
    system.AddToWorld(&world.world);
    PhysicsJoint2* anchor = system.CreateAnchor(Name::Create("rope"), desc);
    ASSERT_NE(anchor, nullptr);
    EXPECT_EQ(system.FindJoint(Name::Create("rope")), anchor);
    const auto* constraint = static_cast<const btPoint2PointConstraint*>(
        static_cast<PhysicsJoint2_Bullet*>(anchor)->GetConstraint());
    // The pivot is kept twice: on the body's side relative to the body, (0, 6, 0) - (0, 5, 0) =
    // (0, 1, 0), and on the other side as a point in the world. A later SetPivot moves the world
    // point, and the body follows.
    EXPECT_EQ(constraint->getPivotInA(), btVector3(0, 1, 0));
    EXPECT_EQ(constraint->getPivotInB(), btVector3(0, 6, 0));

    auto settle = [&]
    {
        // Two seconds of simulation let the body come to rest. It hangs one unit below the pivot,
        // so a pivot at 6 puts it at 5, and after the move to 3 it settles at 2.
        for (int i = 0; i < 120; ++i)
        {
            world.world.stepSimulation(1.0f / 60.0f, 4, 1.0f / 60.0f);
        }
        Coords coords;
        body->GetCoords(coords);
        return coords.origin;
    };
    EXPECT_NEAR(settle().y, 5.0f, 0.1f);
    anchor->SetPivot(Vec3(0, 3, 0));
    EXPECT_NEAR(settle().y, 2.0f, 0.1f);
    system.RemoveFromWorld();
}

TEST(PhysicsSystem2, JointsAndAnchorsTakeOnlyTheSystemsOwnBodies)
{
    // Declared before the systems so that it is there to record whatever they log, from the first
    // body made until they are destroyed.
    test::CapturingEngine log;
    // Systems of owners that come and go: each frees its own bodies when it goes.
    PhysicsSystem2_Bullet own(nullptr);
    PhysicsSystem2_Bullet other(nullptr);
    PhysicsRigidBody2* a = own.CreateShapeRigidBody(Name::noName, Single(1, kPhysicsShapeBox, Vec3(1, 1, 1)));
    PhysicsRigidBody2* b =
        own.CreateShapeRigidBody(Name::noName, Single(1, kPhysicsShapeBox, Vec3(1, 1, 1), Vec3(2, 0, 0)));
    PhysicsRigidBody2* stranger =
        other.CreateShapeRigidBody(Name::noName, Single(1, kPhysicsShapeBox, Vec3(1, 1, 1), Vec3(4, 0, 0)));
    // A system destroys its own bodies, so a joint reaching into another system could be left
    // holding a body that is gone. The foreign body is tried in each of the two joint places and
    // as an anchor's body.
    const struct
    {
        const char* what;
        PhysicsRigidBody2* bodyA;
        PhysicsRigidBody2* bodyB; // null: an anchor of bodyA
        bool made;
    } cases[] = {
        {"a joint of two own bodies", a, b, true},
        {"a joint to another system's body", a, stranger, false},
        {"a joint from another system's body", stranger, b, false},
        {"an anchor of an own body", a, nullptr, true},
        {"an anchor of another system's body", stranger, nullptr, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The records are cleared before each request, so the count below belongs to this case
        // alone: none for a joint that was made, one for a refusal.
        log.Clear();
        const unsigned before = own.GetNumJoints();
        PhysicsJoint2* joint = nullptr;
        if (c.bodyB != nullptr)
        {
            PhysicsJointDescription desc;
            desc.bodyA = c.bodyA;
            desc.bodyB = c.bodyB;
            desc.type = kJointTypeBall;
            joint = own.CreateJoint(Name::noName, desc);
        }
        else
        {
            PhysicsAnchorDescription desc;
            desc.body = c.bodyA;
            desc.type = kJointTypeBall;
            joint = own.CreateAnchor(Name::noName, desc);
        }
        EXPECT_EQ(joint != nullptr, c.made);
        EXPECT_EQ(own.GetNumJoints(), before + (c.made ? 1u : 0u));
        EXPECT_EQ(log.Records().size(), c.made ? 0u : 1u) << "a refusal says why in one line";
    }
    // The refused requests must not have put a joint into the foreign body's system either.
    EXPECT_EQ(other.GetNumJoints(), 0u);
}

TEST(PhysicsSystem2, DestroyingAJointMovesTheLastIntoItsPlace)
{
    World world;
    PhysicsSystem2_Bullet system(nullptr);
    PhysicsRigidBody2* a =
        system.CreateShapeRigidBody(Name::noName, Single(1, kPhysicsShapeBox, Vec3(1, 1, 1)));
    PhysicsRigidBody2* b =
        system.CreateShapeRigidBody(Name::noName, Single(1, kPhysicsShapeBox, Vec3(1, 1, 1), Vec3(2, 0, 0)));
    // The system enters the world before the joints are made, so each joint joins the world as it
    // is created and the world's own count can be followed.
    system.AddToWorld(&world.world);
    const Name names[] = {Name::Create("first"), Name::Create("second"), Name::Create("third")};
    PhysicsJoint2* joints[3];
    for (int i = 0; i < 3; ++i)
    {
        PhysicsJointDescription desc;
        desc.bodyA = a;
        desc.bodyB = b;
        desc.type = kJointTypeBall;
        joints[i] = system.CreateJoint(names[i], desc);
    }
    EXPECT_EQ(world.world.getNumConstraints(), 3);
    system.DestroyJoint(Name::Create("absent"));
    EXPECT_EQ(system.GetNumJoints(), 3u);
    system.DestroyJoint(names[0]);
    ASSERT_EQ(system.GetNumJoints(), 2u);
    // The freed place is filled from the end: first, second, third becomes third, second. An index
    // into the joints is therefore not stable across a destroy, while pointers and names still
    // find the remaining ones.
    EXPECT_EQ(system.GetJoint(0), joints[2]);
    EXPECT_EQ(system.GetJoint(1), joints[1]);
    EXPECT_EQ(system.FindJoint(names[0]), nullptr);
    EXPECT_EQ(world.world.getNumConstraints(), 2);
    system.RemoveFromWorld();
    // Leaving the world takes out the constraints as well as the bodies, though the system keeps
    // its two joints.
    EXPECT_EQ(world.world.getNumConstraints(), 0);
    EXPECT_EQ(world.world.getNumCollisionObjects(), 0);
    // Outside the world the joint goes without the world hearing of it.
    system.DestroyJoint(names[1]);
    EXPECT_EQ(system.GetNumJoints(), 1u);
}

TEST(PhysicsSystem2, ANegativeScaleMirrorsATriangleMesh)
{
    // One floor triangle from x = 1 to 3, at height 0: the mirrored actors' static bodies are
    // meshes scaled with the scale's signs.
    PhysicsMeshSource source;
    source.vertices = {Vec3(1, 0, -1), Vec3(3, 0, -1), Vec3(1, 0, 1)};
    source.faces = {{{0, 1, 2}, PhysicsSurface(1)}};
    const std::string payload = WritePhysicsMesh(source, 1);
    PhysicsMesh_Bullet mesh;
    ASSERT_TRUE(mesh.Initialize(payload.data(), int(payload.size())));
    const struct
    {
        Vec3 scale;
        // A negative factor swaps the ends: with -2 the corners at 1 and 3 go to -2 and -6, so the
        // low end is -6 and the high end -2.
        float lowX, highX; // the body's box along x
    } cases[] = {{Vec3(1, 1, 1), 1, 3}, {Vec3(-1, 1, 1), -3, -1}, {Vec3(-2, -1, -1), -6, -2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.scale.x);
        // World and system are made anew for each scale, so a ray can meet only the one triangle
        // of its own case. The mesh is shared by the three cases and outlives them.
        World world;
        PhysicsSystem2_Bullet system(nullptr);
        PhysicsShapeBodyDescription desc = Single(0, kPhysicsShapeTriangleMesh, c.scale);
        desc.shape.mesh = &mesh;
        const btCollisionShape* shape = ShapeOf(system.CreateShapeRigidBody(Name::noName, desc));
        btVector3 lo, hi;
        shape->getAabb(btTransform::getIdentity(), lo, hi);
        EXPECT_NEAR(lo.x(), c.lowX, 0.1f);
        EXPECT_NEAR(hi.x(), c.highX, 0.1f);
        // A ray down through the place (1.5, -0.5) of the triangle takes under the scale meets it;
        // one through the place mirrored back along x does not.
        system.AddToWorld(&world.world);
        // The place on the mesh is scaled on z as well: a scale of -1 moves it from -0.5 to 0.5.
        // At z = -0.5 the unscaled triangle runs from x = 1 to 2.5, so 1.5 lies well inside.
        const float z = -0.5f * c.scale.z;
        for (const float x : {1.5f * c.scale.x, -1.5f * c.scale.x})
        {
            btCollisionWorld::ClosestRayResultCallback hit(btVector3(x, 5, z), btVector3(x, -5, z));
            world.world.rayTest(hit.m_rayFromWorld, hit.m_rayToWorld, hit);
            // The exact comparison works because x was computed by the same expression. For a
            // scale of -2 the ray at -3 must hit and the one at 3 must miss. The mirrored winding
            // does not matter, since a Bullet ray meets both sides of a triangle unless told to
            // filter back faces.
            EXPECT_EQ(hit.hasHit(), x == 1.5f * c.scale.x) << x;
        }
        system.RemoveFromWorld();
    }
}

TEST(PhysicsSystem2, ATriangleMeshIsCountedWhileItsSystemIsInTheWorld)
{
    World world;
    const auto mesh = Square();
    PhysicsShapeBodyDescription desc = Single(0, kPhysicsShapeTriangleMesh, Vec3(1, 1, 1));
    desc.shape.mesh = mesh.get();
    {
        // The block ends with the system still in the world, so its destructor has to take the
        // bodies out and give back the mesh's references. The two checks after the block look at
        // exactly that.
        PhysicsSystem2_Bullet system(nullptr);
        system.CreateShapeRigidBody(Name::noName, desc);
        // Making a body outside the world takes no reference. The count goes up on entering, once
        // for each body that uses the mesh.
        EXPECT_EQ(mesh->GetRefCount(), 0);
        system.AddToWorld(&world.world);
        EXPECT_EQ(mesh->GetRefCount(), 1);
        // A body made inside the world counts at once, so leaving balances it.
        system.CreateShapeRigidBody(Name::noName, desc);
        EXPECT_EQ(mesh->GetRefCount(), 2);
        system.RemoveFromWorld();
        EXPECT_EQ(mesh->GetRefCount(), 0);
        // Entering again counts both bodies, the one made outside and the one made inside, so they
        // are treated alike from here on.
        system.AddToWorld(&world.world);
        EXPECT_EQ(mesh->GetRefCount(), 2);
    }
    EXPECT_EQ(mesh->GetRefCount(), 0);
    EXPECT_EQ(world.world.getNumCollisionObjects(), 0);
}

// Keeps each triangle with its part and triangle index.
struct TriangleRecorder : btTriangleCallback
{
    struct Triangle
    {
        btVector3 v[3];
        int part;
        int index;
    };
    void processTriangle(btVector3* triangle, int part, int index) override
    {
        // The corners belong to the caller and are valid only during the call, so they are copied
        // and not kept by pointer.
        triangles.push_back({{triangle[0], triangle[1], triangle[2]}, part, index});
    }
    std::vector<Triangle> triangles;
};

TEST(PhysicsHeightfieldShape, CellsSplitAlongTheirOwnDiagonalInRowOrder)
{
    // 3 x 3 samples: height = x + 10 j, between 0 and 22, centred on 11 by the library.
    std::unique_ptr<float[]> heights(new float[9]);
    for (int j = 0; j < 3; ++j)
    {
        for (int x = 0; x < 3; ++x)
        {
            heights[size_t(x + 3 * j)] = float(x + 10 * j);
        }
    }
    // The shape takes over the array, so heights is empty from here on. The range 0 to 22 sets the
    // middle that is subtracted from each height: (0 + 22) / 2 = 11.
    PhysicsHeightfieldShape shape(3, 3, std::move(heights), 0.0f, 22.0f);
    // Gives a grid sample in the shape's own space, where the middle of the grid is the origin.
    // Sample (2, 1) has height 12 and so lies at (1, 1, 0).
    auto sample = [](int x, int j)
    { return btVector3(float(x) - 1.0f, float(x + 10 * j) - 11.0f, float(j) - 1.0f); };

    TriangleRecorder all;
    shape.processAllTriangles(&all, btVector3(-100, -100, -100), btVector3(100, 100, 100));
    // Three samples a side make 2 x 2 cells, and two triangles in each make 8. The test stops here
    // on another count, because the loop below indexes the list directly.
    ASSERT_EQ(all.triangles.size(), 8u);
    const int order[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int cell = 0; cell < 4; ++cell)
    {
        const int x = order[cell][0];
        const int j = order[cell][1];
        // The two triangles of a cell stand next to each other, so cell 1, which is x = 1 and j =
        // 0, has triangles 2 and 3. Both hold the diagonal from (x, j) to (x + 1, j + 1).
        const TriangleRecorder::Triangle& first = all.triangles[size_t(2 * cell)];
        const TriangleRecorder::Triangle& second = all.triangles[size_t(2 * cell + 1)];
        EXPECT_EQ(first.v[0], sample(x, j)) << cell;
        EXPECT_EQ(first.v[1], sample(x, j + 1)) << cell;
        EXPECT_EQ(first.v[2], sample(x + 1, j + 1)) << cell;
        EXPECT_EQ(second.v[0], sample(x, j)) << cell;
        EXPECT_EQ(second.v[1], sample(x + 1, j + 1)) << cell;
        EXPECT_EQ(second.v[2], sample(x + 1, j)) << cell;
        for (const auto* t : {&first, &second})
        {
            // The part carries the column and the index the row, so the two triangles of a cell
            // share one pair of numbers and cannot be told apart by it.
            EXPECT_EQ(t->part, x);
            EXPECT_EQ(t->index, j);
        }
    }

    // The query box is widened by a sample and clipped to the grid, as the library does: a box
    // inside cell (0, 0) reaches that cell alone, a box beyond the far corner the last cell.
    TriangleRecorder corner;
    shape.processAllTriangles(&corner, btVector3(-0.9f, -20, -0.9f), btVector3(-0.8f, 20, -0.8f));
    ASSERT_EQ(corner.triangles.size(), 2u);
    EXPECT_EQ(corner.triangles[0].v[1], sample(0, 1));
    EXPECT_EQ(corner.triangles[1].v[2], sample(1, 0));
    TriangleRecorder beyond;
    // The box lies far outside the grid and still yields two triangles. Whoever asks for triangles
    // has to test them against the box and cannot take their arrival as an overlap.
    shape.processAllTriangles(&beyond, btVector3(50, -20, 50), btVector3(60, 20, 60));
    ASSERT_EQ(beyond.triangles.size(), 2u);
    EXPECT_EQ(beyond.triangles[0].part, 1);
    EXPECT_EQ(beyond.triangles[0].index, 1);
}

TEST(PhysicsDebugDrawer, SingleLinesAreItemsAndCompositeDrawingsOneListEach)
{
    DebugRenderManager* manager = Singleton<DebugRenderManager>::Get();
    // The manager is a singleton shared with other tests, so the queue is emptied first to make
    // the exact counts below hold.
    manager->ClearQueue();
    PhysicsDebugDrawer drawer;
    drawer.drawLine(btVector3(0, 0, 0), btVector3(1, 0, 0), btVector3(1, 0, 0));
    // A contact is drawn as a line of length 1 along its normal, from (1, 2, 3) to (1, 3, 3). The
    // distance of 5 passed here does not change the length.
    drawer.drawContactPoint(btVector3(1, 2, 3), btVector3(0, 1, 0), 5.0f, 1, btVector3(0, 0, 1));
    drawer.drawAabb(btVector3(0, 0, 0), btVector3(1, 1, 1), btVector3(0, 1, 0));
    drawer.drawSphere(btVector3(0, 0, 0), 1.0f, btVector3(1, 1, 0));
    // Neither text nor warnings are drawn: the counts below are already reached by the line, the
    // contact, the box and the sphere.
    drawer.draw3dText(btVector3(0, 0, 0), "ignored");
    drawer.reportErrorWarning("ignored");

    const auto& lines = manager->GetQueuedLines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].color, Color(1, 0, 0, 1));
    EXPECT_EQ(lines[0].region, nullptr);
    EXPECT_EQ(lines[1].from, Vec3(1, 2, 3));
    EXPECT_EQ(lines[1].to, Vec3(1, 3, 3));
    const auto& lists = manager->GetQueuedLineLists();
    ASSERT_EQ(lists.size(), 2u);
    // A box has 12 edges, and each edge gives two points. The sphere's number of segments is left
    // open, and only an even number of points is asked for.
    EXPECT_EQ(lists[0].points.size(), 24u);
    EXPECT_EQ(lists[0].color, Color(0, 1, 0, 1));
    EXPECT_EQ(lists[1].color, Color(1, 1, 0, 1));
    EXPECT_EQ(lists[1].points.size() % 2, 0u);

    // After a batch single lines are single again; a disabled manager keeps nothing.
    drawer.drawLine(btVector3(0, 0, 0), btVector3(0, 0, 1), btVector3(1, 1, 1));
    EXPECT_EQ(manager->GetQueuedLines().size(), 3u);
    manager->SetEnabled(false);
    drawer.drawLine(btVector3(0, 0, 0), btVector3(0, 0, 1), btVector3(1, 1, 1));
    drawer.drawBox(btVector3(0, 0, 0), btVector3(1, 1, 1), btVector3(1, 1, 1));
    EXPECT_EQ(manager->GetQueuedLines().size(), 3u);
    EXPECT_EQ(manager->GetQueuedLineLists().size(), 2u);
    // The manager outlives this test, so it is switched on again and emptied. Left disabled, it
    // would drop the lines of whatever draws next.
    manager->SetEnabled(true);
    manager->ClearQueue();
}

} // namespace

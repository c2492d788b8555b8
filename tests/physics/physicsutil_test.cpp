// The ragdoll helpers: name tables, push directions, body, fused-bone and joint frames and the
// cone-twist re-basing, each against frames worked out by hand.
#include "physics/physicsutil.h"

#include "engine/worldcoords.h"
#include "engine/worldvec3.h"
#include "physics/rigidbodydescription.h"
#include "world/region.h"

#include "fixtures/mathexpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

using namespace GAME;
using GAME::test::ExpectNear;
using GAME::test::Translation;

namespace
{

// Pins the conversions and frame arithmetic that ragdolls are set up with, by comparing
// PhysicsUtil's results with literal values. Text first becomes enum values or push vectors; then
// bone frames become a body frame, body frames become a joint frame, and a cone-twist joint's
// frame is turned so its chosen axis lies on x. The tests share no state and can run in any order.
// Expected frames are spelled out as three axes and an origin, mostly through this helper, so a
// wrong sign or a mirrored frame shows up as a mismatch.
Coords Axes(const Vec3& x, const Vec3& y, const Vec3& z, const Vec3& origin = Vec3())
{
    return Coords(x, y, z, origin);
}

} // namespace

// The fallback differs by table: none for joint types, x for axes, kDefault for effects and Box
// for shapes. Matching is exact in case and spacing, so "Ball" and "ball " both miss. Except for
// joint types and effects, the fallback is also a real choice, so a caller cannot tell a misspelt
// "+y" from a genuine "x".
TEST(PhysicsUtil, NameTablesAreExactAndFallBackToTheFirstValue)
{
    struct JointTypeCase
    {
        const char* text;
        JointType type;
    };
    const JointTypeCase types[] = {
        {"ball", kJointTypeBall},           {"hinge", kJointTypeHinge},         {"fixed", kJointTypeFixed},
        {"universal", kJointTypeUniversal}, {"conetwist", kJointTypeConetwist}, {"Ball", kJointTypeNone},
        {"none", kJointTypeNone},           {"ball ", kJointTypeNone},          {"", kJointTypeNone},
        {nullptr, kJointTypeNone},
    };
    for (const JointTypeCase& c : types)
    {
        EXPECT_EQ(PhysicsUtil::ToJointType(c.text), c.type) << (c.text != nullptr ? c.text : "null");
    }
    struct JointAxisCase
    {
        const char* text;
        JointAxis axis;
    };
    const JointAxisCase axes[] = {
        {"x", kJointAxisX},     {"y", kJointAxisY},     {"z", kJointAxisZ},
        {"-x", kJointAxisNegX}, {"-y", kJointAxisNegY}, {"-z", kJointAxisNegZ},
        {"Y", kJointAxisX},     {"+y", kJointAxisX},    {nullptr, kJointAxisX},
    };
    for (const JointAxisCase& c : axes)
    {
        EXPECT_EQ(PhysicsUtil::ToJointAxis(c.text), c.axis) << (c.text != nullptr ? c.text : "null");
    }

    // Every value names itself back; values outside the tables read as the first name.
    for (int type = kJointTypeNone; type <= kJointTypeConetwist; ++type)
    {
        // The loop counts in int because the enum has no ++, and casts back for the call. It
        // therefore relies on the enumerators being consecutive; a gap would read as "none" and
        // fail here.
        EXPECT_EQ(PhysicsUtil::ToJointType(PhysicsUtil::ToText(JointType(type))), type);
    }
    // One value past the end and one below zero, so a lookup that indexes by the value has to
    // check both bounds.
    EXPECT_STREQ(PhysicsUtil::ToText(JointType(7)), "none");
    EXPECT_STREQ(PhysicsUtil::ToText(JointType(-1)), "none");
    for (int axis = kJointAxisX; axis <= kJointAxisNegZ; ++axis)
    {
        EXPECT_EQ(PhysicsUtil::ToJointAxis(PhysicsUtil::ToText(JointAxis(axis))), axis);
    }
    EXPECT_STREQ(PhysicsUtil::ToText(JointAxis(9)), "x");
    EXPECT_STREQ(PhysicsUtil::ToText(JointAxis(-3)), "x");

    struct EffectCase
    {
        std::string text;
        PhysicsMotion::Type type;
    };
    // These texts are std::string, which cannot hold null, so this table has no null row like the
    // others.
    const EffectCase effects[] = {
        {"Crumple", PhysicsMotion::kCrumple},
        {"Random", PhysicsMotion::kRandom},
        {"crumple", PhysicsMotion::kDefault},
        {"", PhysicsMotion::kDefault},
    };
    for (const EffectCase& c : effects)
    {
        EXPECT_EQ(PhysicsUtil::GetEffectEnum(c.text), c.type) << c.text;
    }

    struct ShapeCase
    {
        const char* text;
        PhysicsShape shape;
    };
    const ShapeCase shapes[] = {
        {"Box", kPhysicsShapeBox},       {"Cylinder", kPhysicsShapeCylinder},
        {"Sphere", kPhysicsShapeSphere}, {"Capsule", kPhysicsShapeCapsule},
        {"capsule", kPhysicsShapeBox},   {"Plane", kPhysicsShapeBox},
        {"", kPhysicsShapeBox},          {nullptr, kPhysicsShapeBox},
    };
    for (const ShapeCase& c : shapes)
    {
        EXPECT_EQ(PhysicsUtil::ToShapeType(c.text), c.shape) << (c.text != nullptr ? c.text : "null");
    }
}

TEST(PhysicsUtil, PushPullAndElevationVectors)
{
    // Two regions 100 apart along x: the direction comes from the world difference, not from
    // the positions inside the regions.
    const ABBox box(Vec3(), Vec3(50, 50, 50));
    Region west(nullptr, 0, "west", box, IntVec3(0, 0, 0), RegionId());
    Region east(nullptr, 1, "east", box, IntVec3(100, 0, 0), RegionId());
    const WorldVec3 a(&west, Vec3(40, 0, 0));
    // In the world b is at (100 - 60, 0, 3) = (40, 0, 3), so a to b is (0, 0, 3) and its unit
    // vector (0, 0, 1). Subtracting the raw positions would give (-100, 0, 3) instead.
    const WorldVec3 b(&east, Vec3(-60, 0, 3));
    const WorldVec3 beside(&east, Vec3(-60, 4, 0)); // the same place as a seen from east, 4 up

    struct DirectionCase
    {
        const char* name;
        WorldVec3 from;
        WorldVec3 to;
        Vec3 expected;
    };
    // Push points from the first place to the second at length 1, and Pull is its negative. An
    // unknown name gives the zero vector rather than falling back to Push, so a misspelt effect
    // moves nothing.
    const DirectionCase directions[] = {
        {"Push", a, b, Vec3(0, 0, 1)},
        {"Pull", a, b, Vec3(0, 0, -1)},
        {"Push", a, beside, Vec3(0, 1, 0)},
        {"push", a, b, Vec3()},
        {"", a, b, Vec3()},
        // No direction between equal places, and none without a region to measure in.
        {"Push", a, WorldVec3(&east, Vec3(-60, 0, 0)), Vec3()},
        {"Pull", a, a, Vec3()},
        {"Push", a, WorldVec3(nullptr, Vec3(1, 2, 3)), Vec3()},
    };
    for (const DirectionCase& c : directions)
    {
        const Vec3 direction = PhysicsUtil::GetDirectionVec(c.name, c.from, c.to);
        ExpectNear(direction, c.expected, std::string("direction ") + c.name);
    }

    // Turned a quarter about y, so its x axis is the world's -z. Left is expected along that x
    // axis and Right against it, which shows the push follows the frame and not the world; the
    // origin (1, 2, 3) must not leak into the result.
    const WorldCoords turned(WorldVec3(&west, Vec3(1, 2, 3)), Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0));
    ExpectNear(PhysicsUtil::GetPushVec("Left", turned), Vec3(0, 0, -1), "left");
    ExpectNear(PhysicsUtil::GetPushVec("Right", turned), Vec3(0, 0, 1), "right");
    ExpectNear(PhysicsUtil::GetPushVec("Up", turned), Vec3(), "no push");
    // Elevation takes no frame, so it stays on the world's y axis, and its length is 3 where the
    // direction vectors have length 1.
    ExpectNear(PhysicsUtil::GetElevationVec("Upward"), Vec3(0, 3, 0), "upward");
    ExpectNear(PhysicsUtil::GetElevationVec("Downward"), Vec3(0, -3, 0), "downward");
    ExpectNear(PhysicsUtil::GetElevationVec("upward"), Vec3(), "no elevation");
}

TEST(PhysicsUtil, ABodyRunsFromItsParentBoneToItsChildRightHanded)
{
    const Coords turned = Axes(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(1, 1, 1));
    // x cross y is (0, 0, 1) but z is (0, 0, -1), which makes this frame left-handed.
    const Coords mirrored = Axes(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, -1), Vec3(1, 1, 1));
    struct Case
    {
        const char* what;
        Coords a;
        Coords b;
        float offset;
        Coords expected;
    };
    // x runs from a to b, y is the child's z cross x, and the origin is the midpoint moved by the
    // offset along x: for "along x" that is 1 + 0.5 = 1.5. For "along y", (0, 0, 1) cross (0, 1,
    // 0) gives y = (-1, 0, 0). With the mirrored child the same product gives y = (0, -1, 0), so
    // its z is kept and y turns over.
    const Case cases[] = {
        {"along x", Translation(0, 0, 0), Translation(2, 0, 0), 0.5f,
         Axes(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(1.5f, 0, 0))},
        {"along y", Translation(0, 0, 0), Translation(0, 3, 0), 0.0f,
         Axes(Vec3(0, 1, 0), Vec3(-1, 0, 0), Vec3(0, 0, 1), Vec3(0, 1.5f, 0))},
        // Bones on one spot keep the child's axes; the offset runs along its x axis.
        {"one spot", Translation(1, 1, 1), turned, 2.0f,
         Axes(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0), Vec3(1, 1, -1))},
        {"left-handed child", Translation(1, 1, 1), mirrored, 0.0f,
         Axes(Vec3(1, 0, 0), Vec3(0, -1, 0), Vec3(0, 0, -1), Vec3(1, 1, 1))},
    };
    for (const Case& c : cases)
    {
        Coords out;
        PhysicsUtil::CalculateRigidBodyCoords(out, c.a, c.b, c.offset);
        ExpectNear(out, c.expected, c.what);
    }

    // A child bone pointing along its own z axis still gives a proper frame, not NaNs.
    Coords out;
    // The child's z is parallel to the body's x here, so their cross product is zero and cannot
    // supply y. Which substitute is picked is left open: the checks below ask only for unit
    // length, a right angle and right-handedness.
    PhysicsUtil::CalculateRigidBodyCoords(out, Translation(0, 0, 0), Translation(0, 0, 2), 0.0f);
    ExpectNear(out.xAxis, Vec3(0, 0, 1), "along z");
    EXPECT_NEAR(out.yAxis.Length(), 1.0f, 1e-5f);
    EXPECT_NEAR(Dot(out.xAxis, out.yAxis), 0.0f, 1e-5f);
    ExpectNear(Cross(out.xAxis, out.yAxis), out.zAxis, "along z, right-handed");
    ExpectNear(out.origin, Vec3(0, 0, 1), "along z, halfway");
}

TEST(PhysicsUtil, JointFramesComeFromTheChosenBodyBoneOrFusedBone)
{
    const Coords quarter = Axes(Vec3(0, 0, -1), Vec3(0, 1, 0), Vec3(1, 0, 0)); // about y
    RigidBodyDescription bodyA;
    bodyA.parentCoords = Translation(0, 1, 0);
    // The child bone is turned against its body, so taking the body's axes in place of the bone's
    // would be noticed.
    bodyA.childCoords = Coords(quarter.xAxis, quarter.yAxis, quarter.zAxis, Vec3(0, -1, 0));
    // Body A gets a single fused bone and body B none, so index 0 of A is the only one that can be
    // found.
    bodyA.fusedBones.push_back({Name::Create("Finger"), Translation(5, 0, 0), "Finger"});
    RigidBodyDescription bodyB;
    bodyB.parentCoords = Translation(0, 0, 2);
    bodyB.childCoords = Translation(0, 0, -2);
    const Coords coordsA = Translation(10, 0, 0);
    const Coords coordsB = Coords(quarter.xAxis, quarter.yAxis, quarter.zAxis, Vec3(0, 0, 10));

    // The world frames the values name, worked out by hand.
    const Coords a = coordsA;
    const Coords b = coordsB;
    const Coords aParent = Translation(10, 1, 0);
    const Coords aChild = Coords(quarter.xAxis, quarter.yAxis, quarter.zAxis, Vec3(10, -1, 0));
    // B's frame carries its local z onto the world's x, so the parent bone at (0, 0, 2) lands at
    // (2, 0, 0) from B's origin, which is (2, 0, 10) in the world.
    const Coords bParent = Coords(quarter.xAxis, quarter.yAxis, quarter.zAxis, Vec3(2, 0, 10));
    const Coords bChild = Coords(quarter.xAxis, quarter.yAxis, quarter.zAxis, Vec3(-2, 0, 10));
    const Coords aFinger = Translation(15, 0, 0);

    struct Case
    {
        int basis;
        int location;
        Coords axesFrom;
        Vec3 origin;
    };
    // Both fields share one numbering: 0 and 1 are the bodies, 2 and 3 the parent and child bones
    // of A, 4 and 5 those of B. From 6 come the fused bones of A, with 14 still falling back to A,
    // and from 15 those of B. Renumbering would change what stored joint values select.
    const Case cases[] = {
        {0, 0, a, a.origin},
        {1, 1, b, b.origin},
        {2, 2, aParent, aParent.origin},
        {3, 3, aChild, aChild.origin},
        {4, 4, bParent, bParent.origin},
        {5, 5, bChild, bChild.origin},
        {6, 6, aFinger, aFinger.origin},
        // Fused bones the body does not have give the body's own frame.
        {7, 14, a, a.origin},
        {15, 23, b, b.origin},
        // Axes and origin are chosen apart.
        {5, 2, bChild, aParent.origin},
        {0, 6, a, aFinger.origin},
        // Values outside the table: body A's axes, its parent bone's origin.
        {24, 24, a, aParent.origin},
        {-1, 99, a, aParent.origin},
    };
    for (const Case& c : cases)
    {
        JointDescription joint;
        joint.jointBasis = c.basis;
        joint.jointLocation = c.location;
        Coords out;
        // The axes and the origin are looked up separately: basis 5 with location 2 gives the axes
        // of B's child bone at A's parent bone, (10, 1, 0).
        PhysicsUtil::CalculateJointCoords(joint, bodyA, coordsA, bodyB, coordsB, out);
        ExpectNear(out, Coords(c.axesFrom.xAxis, c.axesFrom.yAxis, c.axesFrom.zAxis, c.origin),
                   "basis " + std::to_string(c.basis) + ", location " + std::to_string(c.location));
    }

    Coords fused;
    // The function returns the very object passed as its last argument, which lets the calls be
    // nested in an expression as below.
    EXPECT_EQ(&PhysicsUtil::CalculateFusedBoneCoords(coordsA, bodyA, 0, fused), &fused);
    ExpectNear(fused, aFinger, "fused bone 0");
    // The output still holds the finger's frame from the call above, so the fallback has to
    // overwrite it and not just return early.
    ExpectNear(PhysicsUtil::CalculateFusedBoneCoords(coordsA, bodyA, 1, fused), coordsA, "fused bone 1");
}

TEST(PhysicsUtil, ConetwistBasisTurnsTheAxisToXAndStaysRightHanded)
{
    const Vec3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
    const Vec3 origin(1, 2, 3);
    const Coords up = Coords::Identity();
    // A half turn about x: still right-handed, but its y opposes the frame's y, which sends the
    // handedness correction the other way.
    const Coords down = Axes(x, -y, -z);
    struct Case
    {
        JointAxis axis;
        Coords reference;
        Coords expected;
    };
    // The chosen axis, negated for the Neg values, trades places with x, and only a left-handed
    // result is then corrected. NegY gives (-y, x, z) and NegZ gives (-z, y, x), both already
    // right-handed, so nothing flips; NegX gives (-x, y, z), which is left-handed, so z flips. An
    // unknown axis leaves the frame as it was.
    const Case cases[] = {
        {kJointAxisX, up, Axes(x, y, z, origin)},
        // y swaps x and y, left-handed; frame y is square to the reference's, so y flips.
        {kJointAxisY, up, Axes(y, -x, z, origin)},
        // z swaps x and z; frame y agrees with the reference's, so z flips ...
        {kJointAxisZ, up, Axes(z, y, -x, origin)},
        // ... and against it y flips instead.
        {kJointAxisZ, down, Axes(z, -y, x, origin)},
        {kJointAxisNegX, up, Axes(-x, y, -z, origin)},
        {kJointAxisNegY, up, Axes(-y, x, z, origin)},
        {kJointAxisNegZ, up, Axes(-z, y, x, origin)},
        {JointAxis(9), up, Axes(x, y, z, origin)},
    };
    for (const Case& c : cases)
    {
        // The frame is changed in place, so it is rebuilt for each case; its origin must come
        // through untouched.
        Coords frame = Axes(x, y, z, origin);
        PhysicsUtil::ChangeConetwistBasis(c.axis, c.reference, frame);
        ExpectNear(frame, c.expected, std::string("axis ") + PhysicsUtil::ToText(c.axis));
    }
}

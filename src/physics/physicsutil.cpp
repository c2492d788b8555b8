/*
 * Computes the world frames that ragdoll bodies and joints are built on, and maps names from text
 * to enum values or push vectors. A body's frame comes first, from the two bones it spans; a
 * joint's frame is then looked up from both placed bodies, so their bone frames relative to the
 * body must be filled in by that time. Frames combine as outer * local throughout. A name that
 * matches nothing gives a fallback value, not an error.
 */
#include "physics/physicsutil.h"

#include "engine/worldcoords.h"
#include "engine/worldvec3.h"
#include "physics/rigidbodydescription.h"

#include <cmath>
#include <cstring>

namespace GAME
{

namespace
{

// Bodies whose bones lie closer than this keep the child bone's axes.
constexpr float kMinimumSpan = 0.0001f;
// jointBasis and jointLocation values that name a fused bone: 9 of body A, then 9 of body B.
constexpr int kFirstFusedOfA = 6;
constexpr int kFirstFusedOfB = 15;
// Body A's values run from 6 to 14 and body B's from 15 to 23, so 17 is fused bone 2 of B. A is
// tested first: raising this count without moving kFirstFusedOfB would give B's first values to A.
constexpr int kFusedPerBody = 9;

// The position in each table is the enum value, so the order must follow the enums, and the upper
// bounds in ToText must follow the tables' last entries.
const char* const kJointTypeNames[] = {"none", "ball", "hinge", "fixed", "universal", "conetwist"};
const char* const kJointAxisNames[] = {"x", "y", "z", "-x", "-y", "-z"};

struct NamedShape
{
    const char* text;
    PhysicsShape shape;
};

const NamedShape kShapeNames[] = {
    {"Box", kPhysicsShapeBox},
    {"Cylinder", kPhysicsShapeCylinder},
    {"Sphere", kPhysicsShapeSphere},
    {"Capsule", kPhysicsShapeCapsule},
};

// The index of text in the table, or 0 (also for null).
template <size_t N> int IndexOf(const char* const (&table)[N], const char* text)
{
    if (text == nullptr)
    {
        return 0;
    }
    for (size_t i = 0; i < N; ++i)
    {
        if (std::strcmp(table[i], text) == 0)
        {
            return int(i);
        }
    }
    return 0;
}

// The sign of the triple product tells a mirrored frame; a flattened one gives 0 and passes as
// right-handed.
bool IsRightHanded(const Coords& frame)
{
    return Dot(Cross(frame.xAxis, frame.yAxis), frame.zAxis) >= 0.0f;
}

// The frame a jointBasis or jointLocation value names; false for a value outside the table.
bool JointFrame(int value, const RigidBodyDescription& bodyA, const Coords& coordsA,
                const RigidBodyDescription& bodyB, const Coords& coordsB, Coords& out)
{
    switch (value)
    {
    case 0:
        out = coordsA;
        return true;
    case 1:
        out = coordsB;
        return true;
    case 2:
        out = coordsA * bodyA.parentCoords;
        return true;
    case 3:
        out = coordsA * bodyA.childCoords;
        return true;
    case 4:
        out = coordsB * bodyB.parentCoords;
        return true;
    case 5:
        out = coordsB * bodyB.childCoords;
        return true;
    default:
        break;
    }
    // An index past the body's fused bones still returns true, with the body's own frame, so the
    // caller's fallback is not used for it.
    if (value >= kFirstFusedOfA && value < kFirstFusedOfA + kFusedPerBody)
    {
        PhysicsUtil::CalculateFusedBoneCoords(coordsA, bodyA, unsigned(value - kFirstFusedOfA), out);
        return true;
    }
    if (value >= kFirstFusedOfB && value < kFirstFusedOfB + kFusedPerBody)
    {
        PhysicsUtil::CalculateFusedBoneCoords(coordsB, bodyB, unsigned(value - kFirstFusedOfB), out);
        return true;
    }
    return false;
}

} // namespace

void PhysicsUtil::CalculateRigidBodyCoords(Coords& out, const Coords& a, const Coords& b, float offset)
{
    // Overwritten before a is read, so out must not be the same object as a.
    out = b;
    const Vec3 span = b.origin - a.origin;
    const float length = span.Length();
    if (length > kMinimumSpan)
    {
        out.xAxis = span * (1.0f / length);
        Vec3 side = Cross(b.zAxis, out.xAxis);
        // A bone pointing along its own z axis leaves the cross product empty; any
        // perpendicular then serves, rather than a frame of NaNs.
        out.yAxis = side.LengthSquared() > 0.0f ? side.Normalize() : out.xAxis.GetPerpendicular();
        // b's z axis only picks the roll around the span and need not be perpendicular to it, so z
        // is rebuilt from the new x and y.
        out.zAxis = Normalize(Cross(out.xAxis, out.yAxis));
    }
    // With origins (0, 0, 0) and (2, 0, 0) and an offset of 0.5 this gives (1.5, 0, 0).
    out.origin = (a.origin + b.origin) * 0.5f + out.xAxis * offset;
    // Matters only where b's axes were kept: the axes built above are right-handed already.
    if (!IsRightHanded(out))
    {
        out.yAxis = -out.yAxis;
    }
}

Coords& PhysicsUtil::CalculateFusedBoneCoords(const Coords& bodyCoords, const RigidBodyDescription& body,
                                              unsigned index, Coords& out)
{
    out = index < body.fusedBones.size() ? bodyCoords * body.fusedBones[index].coords : bodyCoords;
    return out;
}

void PhysicsUtil::CalculateJointCoords(const JointDescription& joint, const RigidBodyDescription& bodyA,
                                       const Coords& coordsA, const RigidBodyDescription& bodyB,
                                       const Coords& coordsB, Coords& out)
{
    Coords basis;
    if (!JointFrame(joint.jointBasis, bodyA, coordsA, bodyB, coordsB, basis))
    {
        basis = coordsA;
    }
    Coords location;
    if (!JointFrame(joint.jointLocation, bodyA, coordsA, bodyB, coordsB, location))
    {
        // Unlike the axes, which fall back to body A's own frame, the origin falls back to A's
        // parent bone.
        location = coordsA * bodyA.parentCoords;
    }
    out = basis;
    out.origin = location.origin;
}

void PhysicsUtil::ChangeConetwistBasis(JointAxis axis, const Coords& reference, Coords& frame)
{
    // Copies, because the cases below overwrite axes they still have to read.
    const Vec3 x = frame.xAxis;
    const Vec3 y = frame.yAxis;
    const Vec3 z = frame.zAxis;
    switch (axis)
    {
    case kJointAxisY:
        frame.xAxis = y;
        frame.yAxis = x;
        break;
    case kJointAxisZ:
        frame.xAxis = z;
        frame.zAxis = x;
        break;
    case kJointAxisNegX:
        frame.xAxis = -x;
        break;
    case kJointAxisNegY:
        frame.xAxis = -y;
        frame.yAxis = -x;
        break;
    case kJointAxisNegZ:
        frame.xAxis = -z;
        frame.zAxis = -x;
        break;
    default:
        break;
    }
    // Each swap or negation above mirrors a right-handed frame. The x axis was asked for, so y or
    // z is flipped instead: z when y already points the reference's way, else y. For the y axis
    // with both frames the identity, x becomes (0, 1, 0) and y (1, 0, 0); y is at right angles to
    // the reference's y, so it flips to (-1, 0, 0).
    if (!IsRightHanded(frame))
    {
        if (Dot(frame.yAxis, reference.yAxis) > 0.0f)
        {
            frame.zAxis = -frame.zAxis;
        }
        else
        {
            frame.yAxis = -frame.yAxis;
        }
    }
}

JointType PhysicsUtil::ToJointType(const char* text)
{
    return JointType(IndexOf(kJointTypeNames, text));
}

JointAxis PhysicsUtil::ToJointAxis(const char* text)
{
    return JointAxis(IndexOf(kJointAxisNames, text));
}

const char* PhysicsUtil::ToText(JointType type)
{
    return type >= 0 && type <= kJointTypeConetwist ? kJointTypeNames[type] : kJointTypeNames[0];
}

const char* PhysicsUtil::ToText(JointAxis axis)
{
    return axis >= 0 && axis <= kJointAxisNegZ ? kJointAxisNames[axis] : kJointAxisNames[0];
}

PhysicsMotion::Type PhysicsUtil::GetEffectEnum(const std::string& name)
{
    if (name == "Crumple")
    {
        return PhysicsMotion::kCrumple;
    }
    // The fallback is kDefault, which is 1; the zero value is kCrumple.
    return name == "Random" ? PhysicsMotion::kRandom : PhysicsMotion::kDefault;
}

PhysicsShape PhysicsUtil::ToShapeType(const char* text)
{
    for (const NamedShape& entry : kShapeNames)
    {
        if (text != nullptr && std::strcmp(entry.text, text) == 0)
        {
            return entry.shape;
        }
    }
    return kPhysicsShapeBox;
}

Vec3 PhysicsUtil::GetDirectionVec(const std::string& name, const WorldVec3& a, const WorldVec3& b)
{
    const bool push = name == "Push";
    if (!push && name != "Pull")
    {
        return Vec3();
    }
    const Vec3 towardsB = b - a;
    const float length = towardsB.Length();
    // Equal positions have no direction, and positions without a region no finite one.
    if (!(length > 0.0f) || !std::isfinite(length))
    {
        return Vec3();
    }
    // One factor both normalizes and sets the sense: at a distance of 4 it is 0.25 for "Push" and
    // -0.25 for "Pull".
    return towardsB * ((push ? 1.0f : -1.0f) / length);
}

Vec3 PhysicsUtil::GetPushVec(const std::string& name, const WorldCoords& coords)
{
    if (name == "Right")
    {
        return -coords.xAxis;
    }
    return name == "Left" ? coords.xAxis : Vec3();
}

// These vectors have length 3, not 1 as those of GetDirectionVec, so a caller adding the two gets
// a mostly vertical result.
Vec3 PhysicsUtil::GetElevationVec(const std::string& name)
{
    if (name == "Upward")
    {
        return Vec3(0.0f, 3.0f, 0.0f);
    }
    return name == "Downward" ? Vec3(0.0f, -3.0f, 0.0f) : Vec3();
}

} // namespace GAME

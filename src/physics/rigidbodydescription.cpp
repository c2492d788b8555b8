#include "physics/rigidbodydescription.h"

#include "mesh/graphicsmesh.h"
#include "physics/physicsutil.h"

#include <algorithm>
#include <cmath>

namespace GAME
{

namespace
{

// Half extents of the box of a body spanning two bones, in bone distances: four fifths of the
// span long, two fifths of that thick.
constexpr float kLengthFactor = 0.4f;
constexpr float kThicknessFactor = 0.16f;
// Below this share of the vector an angle is not measured.
constexpr float kMinimumComponent = 0.1f;

// The angle of (along, across) from the along axis, signed by across; 0 when across is small.
float PlaneAngle(float along, float across)
{
    const float squared = along * along + across * across;
    if (squared == 0.0f || std::fabs(across) <= kMinimumComponent)
    {
        return 0.0f;
    }
    const float angle = std::acos(std::clamp(along / std::sqrt(squared), -1.0f, 1.0f));
    return across < 0.0f ? -angle : angle;
}

} // namespace

void RigidBodyDescription::Init(const Coords& objectCoords, const GraphicsMesh& mesh,
                                const SkeletalPose& pose, Coords& bodyCoords)
{
    const Coords parent = objectCoords * mesh.GetAbsCoords(pose, mesh.GetBoneIndex(parentName));
    const Coords child = objectCoords * mesh.GetAbsCoords(pose, mesh.GetBoneIndex(childName));
    PhysicsUtil::CalculateRigidBodyCoords(bodyCoords, parent, child, 0.0f);
    const Coords toBody = bodyCoords.GetInverse();
    parentCoords = toBody * parent;
    childCoords = toBody * child;
    const float length = (child.origin - parent.origin).Length();
    shape = kPhysicsShapeBox;
    extents = Vec3(kLengthFactor * length, kThicknessFactor * length, kThicknessFactor * length);
    collides = true;
}

void RigidBodyDescription::GetRotationAngles(Vec3& angles, const Coords& reference, const Coords& frame)
{
    const Vec3& f = frame.xAxis;
    const float alongX = Dot(f, reference.xAxis);
    angles.x = 0.0f;
    angles.y = PlaneAngle(alongX, Dot(f, reference.zAxis));
    angles.z = PlaneAngle(alongX, Dot(f, reference.yAxis));
}

} // namespace GAME

#pragma once
// Static helpers of the ragdoll and of physical reactions: body, fused-bone and joint frames,
// the re-basing of a cone-twist frame, push directions and the name tables of joint types, joint
// axes, motion effects and body shapes. None keeps state.
#include "engine/math/coords.h"
#include "engine/math/vec3.h"
#include "physics/jointdescription.h"
#include "physics/physicsshape.h"

#include <string>

namespace GAME
{

struct RigidBodyDescription;
struct WorldCoords;
struct WorldVec3;

struct PhysicsMotion
{
    enum Type : int32_t
    {
        kCrumple = 0,
        kDefault = 1,
        kRandom = 2,
    };
};

class PhysicsUtil
{
public:
    // The frame of a body spanning from a to b: x along a -> b (b's axes when the two nearly
    // coincide), origin halfway moved by offset along x, right-handed.
    static void CalculateRigidBodyCoords(Coords& out, const Coords& a, const Coords& b, float offset);
    // The world frame of fused bone index of the body placed at bodyCoords; bodyCoords itself
    // for an index past the body's fused bones. Returns out.
    static Coords& CalculateFusedBoneCoords(const Coords& bodyCoords, const RigidBodyDescription& body,
                                            unsigned index, Coords& out);
    // The world frame of a joint between two placed bodies: axes by the joint's jointBasis,
    // origin by its jointLocation.
    static void CalculateJointCoords(const JointDescription& joint, const RigidBodyDescription& bodyA,
                                     const Coords& coordsA, const RigidBodyDescription& bodyB,
                                     const Coords& coordsB, Coords& out);
    // Turns the frame so that the chosen axis becomes its x axis (a cone twist's twist axis) and
    // keeps it right-handed, choosing the axis to flip by the reference's y axis. The origin
    // stays.
    static void ChangeConetwistBasis(JointAxis axis, const Coords& reference, Coords& frame);

    // Exact, case-sensitive names; anything else (and null) gives the first value.
    static JointType ToJointType(const char* text);
    static JointAxis ToJointAxis(const char* text);
    static const char* ToText(JointType type);
    static const char* ToText(JointAxis axis);
    // "Crumple" and "Random"; every other name is the default motion.
    static PhysicsMotion::Type GetEffectEnum(const std::string& name);
    // The "collisionShape" names "Box", "Cylinder", "Sphere" and "Capsule"; anything else is a box.
    static PhysicsShape ToShapeType(const char* text);

    // "Push": the unit vector from a to b; "Pull": from b to a; any other name, and positions
    // that coincide or cannot be compared, (0, 0, 0).
    static Vec3 GetDirectionVec(const std::string& name, const WorldVec3& a, const WorldVec3& b);
    // "Right": the negated x axis of coords; "Left": the x axis; otherwise (0, 0, 0).
    static Vec3 GetPushVec(const std::string& name, const WorldCoords& coords);
    // "Upward" (0, 3, 0), "Downward" (0, -3, 0), otherwise (0, 0, 0).
    static Vec3 GetElevationVec(const std::string& name);
};

} // namespace GAME

#pragma once
// A joint of a mesh's ragdoll: which two of the mesh's rigid bodies it links, how it bends and
// where its frame sits. Read from the mesh information text; the physics system builds the
// constraint from it when an actor falls as a ragdoll.
#include <cstdint>

namespace GAME
{

enum JointType : int32_t
{
    kJointTypeNone = 0,
    kJointTypeBall = 1,
    kJointTypeHinge = 2,
    kJointTypeFixed = 3,
    kJointTypeUniversal = 4,
    kJointTypeConetwist = 5,
};

enum JointAxis : int32_t
{
    kJointAxisX = 0,
    kJointAxisY = 1,
    kJointAxisZ = 2,
    kJointAxisNegX = 3,
    kJointAxisNegY = 4,
    kJointAxisNegZ = 5,
};

struct JointDescription
{
    // Indices into the mesh's rigid body list.
    int32_t rigidBody0 = 0;
    int32_t rigidBody1 = 0;
    JointType jointType = kJointTypeNone;
    // Where the joint frame's origin and axes come from (PhysicsUtil::CalculateJointCoords).
    int32_t jointLocation = 3;
    int32_t jointBasis = 0;
    JointAxis jointAxis0 = kJointAxisX;
    // Limits about the first axis.
    float loStop0 = 0.0f;
    float hiStop0 = 0.0f;
    JointAxis jointAxis1 = kJointAxisX;
    // Limits about the second axis.
    float loStop1 = 0.0f;
    float hiStop1 = 0.0f;
    bool breakable = false;
    int32_t breakChance = 50;

    // Every field zero, location and break chance included: where the information text starts
    // each joint it reads.
    static JointDescription Zero()
    {
        JointDescription joint;
        joint.jointLocation = 0;
        joint.breakChance = 0;
        return joint;
    }
};

} // namespace GAME

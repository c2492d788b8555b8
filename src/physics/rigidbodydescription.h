#pragma once
// A rigid body of a mesh's ragdoll: a shape spanned between a parent bone and a child bone,
// with further bones fused to it. Read from the mesh information text; Init places it on a
// posed mesh before the physics system builds the body.
#include "engine/core/containers.h"
#include "engine/core/name.h"
#include "engine/math/coords.h"
#include "engine/math/vec3.h"
#include "physics/physicsshape.h"

#include <string>

namespace GAME
{

class GraphicsMesh;
class SkeletalPose;

// A bone that moves with a body: its frame relative to the body's.
struct FusedBone
{
    Name name;
    Coords coords;
    std::string nameText;
};

struct RigidBodyDescription
{
    // Computes the body's world frame from the two bones under the pose (objectCoords carries
    // the mesh into the world), re-expresses both bone frames relative to it and sizes a
    // colliding box from the bones' distance. A bone the mesh lacks counts as the identity.
    void Init(const Coords& objectCoords, const GraphicsMesh& mesh, const SkeletalPose& pose,
              Coords& bodyCoords);

    // The angles of frame's x axis as seen in reference: y turns it towards reference's z axis,
    // z towards its y axis, x is 0. A component whose tested part is 0.1 or less stays 0.
    static void GetRotationAngles(Vec3& angles, const Coords& reference, const Coords& frame);

    Name parentName;
    // The parent bone's frame relative to the body.
    Coords parentCoords;
    Name childName;
    // The child bone's frame relative to the body.
    Coords childCoords;
    PhysicsShape shape = kPhysicsShapeBox;
    Vec3 extents;
    bool collides = false;
    float mass = 1.0f;
    float friction = 1.0f;
    float restitution = 0.0f;
    float adjustment = 0.0f;
    mem::vector<FusedBone> fusedBones;
    std::string parentNameText;
    std::string childNameText;
    bool playFallSound = false;
};

} // namespace GAME

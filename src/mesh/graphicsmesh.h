#pragma once
// A mesh resource: its bones, attachment points, hit boxes, bounds, attachment lists and ragdoll
// data. First version: the file records only its size; the tables are filled by their owner (the
// mesh file reader when it comes, tests until then) and answer the queries the actor makes.
#include "engine/core/containers.h"
#include "engine/core/name.h"
#include "engine/math/abbox.h"
#include "engine/math/coords.h"
#include "io/fileresource.h"

#include <string>

namespace GAME
{

class PhysicsMesh;
class SkeletalPose;

class GraphicsMesh : public FileSizeResource
{
public:
    // A named frame on a bone (-1: on the object itself).
    struct AttachPoint
    {
        Name name;
        int bone = -1;
        Coords coords = Coords::Identity();
    };
    // An oriented box on a bone: its frame relative to the bone and its half extents.
    struct HitBox
    {
        Name name;
        int bone = -1;
        Coords coords = Coords::Identity();
        Vec3 halfExtents;
    };
    // One body of the ragdoll, on a bone.
    struct RigidBodyDescription
    {
        Name bone;
        Vec3 halfExtents;
        float mass = 1.0f;
    };

    GraphicsMesh(BaseResourceManager* manager, const std::string& fileName);

    // The bone's object-space frame in the pose; the bind frame where the pose has no such bone,
    // identity for an index outside the skeleton.
    Coords GetAbsCoords(const SkeletalPose& pose, int bone) const;
    // The point's frame composed onto its bone's; identity for an unknown name.
    Coords GetAttachedCoords(const SkeletalPose& pose, const Name& name) const;
    // Hit box `index` for the pose: its frame in object space, half extents and name; false for
    // an index outside the table.
    bool GetHitBox(const SkeletalPose& pose, int index, Coords& frame, Vec3& halfExtents, Name& name) const;
    // -1 when the skeleton has no bone of that name.
    int GetBoneIndex(const Name& name) const;
    bool HasAttachPoint(const Name& name) const;

    int GetNumHitBoxes() const { return int(hitBoxes.size()); }
    int GetNumBones() const { return int(boneNames.size()); }

    // The tables, in the mesh file's order.
    mem::vector<Name> boneNames;
    mem::vector<Coords> bindFrames; // object-space bind frame per bone
    mem::vector<AttachPoint> attachPoints;
    mem::vector<HitBox> hitBoxes;
    // Entities the mesh carries: point names and object record files, parallel lists.
    mem::vector<std::string> attachmentPointNames;
    mem::vector<std::string> attachmentFiles;
    mem::vector<std::string> skeletonEmitterBones;
    mem::vector<RigidBodyDescription> rigidBodies;
    ABBox boundingBox;
    Vec3 centerPoint;
    PhysicsMesh* physicsMesh = nullptr; // not owned
};

} // namespace GAME

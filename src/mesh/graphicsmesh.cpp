#include "mesh/graphicsmesh.h"

#include "mesh/skeletalpose.h"

namespace GAME
{

GraphicsMesh::GraphicsMesh(BaseResourceManager* manager, const std::string& fileName)
    : FileSizeResource(manager, fileName, kResourceTypeMesh)
{
}

Coords GraphicsMesh::GetAbsCoords(const SkeletalPose& pose, int bone) const
{
    if (bone < 0 || bone >= GetNumBones())
    {
        return Coords::Identity();
    }
    if (pose.ContainsBone(boneNames[size_t(bone)]))
    {
        return pose.GetBoneCoords(boneNames[size_t(bone)]);
    }
    return size_t(bone) < bindFrames.size() ? bindFrames[size_t(bone)] : Coords::Identity();
}

Coords GraphicsMesh::GetAttachedCoords(const SkeletalPose& pose, const Name& name) const
{
    for (const AttachPoint& point : attachPoints)
    {
        if (point.name == name)
        {
            return point.bone < 0 ? point.coords : GetAbsCoords(pose, point.bone) * point.coords;
        }
    }
    return Coords::Identity();
}

bool GraphicsMesh::GetHitBox(const SkeletalPose& pose, int index, Coords& frame, Vec3& halfExtents,
                             Name& name) const
{
    if (index < 0 || index >= GetNumHitBoxes())
    {
        return false;
    }
    const HitBox& box = hitBoxes[size_t(index)];
    frame = box.bone < 0 ? box.coords : GetAbsCoords(pose, box.bone) * box.coords;
    halfExtents = box.halfExtents;
    name = box.name;
    return true;
}

int GraphicsMesh::GetBoneIndex(const Name& name) const
{
    for (size_t i = 0; i < boneNames.size(); ++i)
    {
        if (boneNames[i] == name)
        {
            return int(i);
        }
    }
    return -1;
}

bool GraphicsMesh::HasAttachPoint(const Name& name) const
{
    for (const AttachPoint& point : attachPoints)
    {
        if (point.name == name)
        {
            return true;
        }
    }
    return false;
}

} // namespace GAME

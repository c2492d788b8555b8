#include "mesh/skeletalpose.h"

#include "io/binarywriter.h"

namespace GAME
{

const Coords& SkeletalPose::GetBone(int index) const
{
    if (index < 0 || size_t(index) >= mBones.size())
    {
        return Coords::Identity();
    }
    return mBones[size_t(index)];
}

void SkeletalPose::SetBone(int index, const Coords& frame)
{
    if (index >= 0 && size_t(index) < mBones.size())
    {
        mBones[size_t(index)] = frame;
    }
}

void SkeletalPose::WriteData(BinaryWriter& writer, bool) const
{
    writer.WriteUInt32(uint32_t(mBones.size()));
    for (const Coords& bone : mBones)
    {
        writer.WriteVec3(bone.xAxis);
        writer.WriteVec3(bone.yAxis);
        writer.WriteVec3(bone.zAxis);
        writer.WriteVec3(bone.origin);
    }
}

} // namespace GAME

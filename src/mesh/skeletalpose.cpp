#include "mesh/skeletalpose.h"

#include "io/binaryreader.h"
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

bool SkeletalPose::ReadData(BinaryReader& reader)
{
    constexpr uint32_t kBoneBytes = 12 * sizeof(float);
    const uint32_t count = reader.ReadUInt32();
    if (reader.HasFailed() || count > kMaxBones || uint64_t(count) * kBoneBytes > reader.GetRemaining())
    {
        return false;
    }
    mem::vector<Coords> bones(count);
    for (Coords& bone : bones)
    {
        reader.ReadVec3(bone.xAxis);
        reader.ReadVec3(bone.yAxis);
        reader.ReadVec3(bone.zAxis);
        reader.ReadVec3(bone.origin);
    }
    mBones.swap(bones);
    return true;
}

} // namespace GAME

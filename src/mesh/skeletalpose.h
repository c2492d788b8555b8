#pragma once
// A skeleton's pose: one object-space frame per bone of the mesh, in the mesh's bone order.
// First version: the frames are set by the mesh instance or by callers; blending comes with the
// animations.
#include "engine/core/containers.h"
#include "engine/math/coords.h"

#include <cstdint>

namespace GAME
{

class BinaryReader;
class BinaryWriter;

class SkeletalPose
{
public:
    int GetNumBones() const { return int(mBones.size()); }
    // Resizes to the count; new bones start at identity.
    void SetNumBones(int count) { mBones.resize(size_t(count < 0 ? 0 : count), Coords::Identity()); }
    // The bone's object-space frame; identity for an index outside the pose.
    const Coords& GetBone(int index) const;
    void SetBone(int index, const Coords& frame);
    bool IsSetUp() const { return mSetUp; }
    void SetSetUp(bool setUp) { mSetUp = setUp; }

    // The bone count (u32), then each bone as 12 floats (X, Y, Z axes, origin).
    void WriteData(BinaryWriter& writer, bool flag) const;
    // Reads what WriteData wrote; false, the pose unchanged, when the count is above kMaxBones
    // or the bones run past the end.
    bool ReadData(BinaryReader& reader);

    static constexpr uint32_t kMaxBones = 4096;

private:
    mem::vector<Coords> mBones;
    bool mSetUp = false;
};

} // namespace GAME

// Animation files from outside bytes: whatever the counts and name lengths claim, the load
// stays inside the bytes, a refused file keeps nothing, and an accepted one samples anywhere
// (before, between, past and around the loop) and answers every query.
#include "mesh/graphicsanim.h"
#include "mesh/skeletalpose.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
    {
        return 0;
    }
    GraphicsAnim anim(nullptr, "fuzz.anm");
    if (anim.Initialize(anim.GetFileName(), data, int(size)) != Resource::kInitOk)
    {
        if (anim.GetNumBones() != 0 || anim.GetLength() != 0 || anim.GetNumCallbackPoints() != 0 ||
            anim.GetNumCreateEntity() != 0)
        {
            std::abort();
        }
        return 0;
    }
    SkeletalPose pose;
    const float length = float(anim.GetLength());
    const float frames[] = {-1.0f,
                            0.0f,
                            0.5f,
                            length - 0.5f,
                            length,
                            length * 3.25f + 0.5f,
                            1e30f,
                            std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
    for (const float frame : frames)
    {
        anim.GetFramePose(pose, frame, false);
        anim.GetFramePose(pose, frame, true);
    }
    for (unsigned i = 0; i <= anim.GetNumBones(); ++i)
    {
        const std::string name = anim.GetBoneName(i);
        anim.GetPose(pose, 125.0f, true, Name::Create(name.c_str()));
        Vec3 travel;
        anim.GetBoneCoords(Name::Create(name.c_str()), travel, false);
    }
    for (unsigned i = 0; i <= anim.GetNumCallbackPoints(); ++i)
    {
        anim.GetCallbackPoint(i);
    }
    for (unsigned i = 0; i <= anim.GetNumCreateEntity(); ++i)
    {
        anim.GetCreateEntity(i);
    }
    anim.GetAnimSpeed();
    anim.GetSystemMemoryUsage();
    return 0;
}

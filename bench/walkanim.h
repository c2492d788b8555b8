#pragma once
// A looping walk of a 60-bone chain ("Root", "bone1" ... "bone59"), 31 frames at 30 per second,
// for the benchmarks that play animations.
#include "lib/anmwriter.h"
#include "mesh/graphicsanim.h"

#include <cmath>
#include <memory>
#include <string>

namespace GAME::bench
{

constexpr int kWalkBones = 60;
constexpr int kWalkFrames = 31;

inline std::string WalkBoneName(int bone)
{
    return bone == 0 ? "Root" : "bone" + std::to_string(bone);
}

inline AnmKey WalkKey(int bone, int frame)
{
    const float angle = 0.02f * float(frame) + 0.1f * float(bone);
    AnmKey key;
    key.translation = Vec3(0.1f * float(frame), 0.5f, 0.01f * float(bone));
    key.rotation = Quat(0.0f, std::sin(angle), 0.0f, std::cos(angle));
    key.scale = Vec3(1.0f, 1.0f + 0.001f * float(frame), 1.0f);
    return key;
}

// The walk started `phase` frames in.
inline std::unique_ptr<GraphicsAnim> Walk(const std::string& name, int phase)
{
    AnmFile file;
    file.frameRate = 30;
    for (int b = 0; b < kWalkBones; ++b)
    {
        AnmTrack track{WalkBoneName(b), {}};
        for (int f = 0; f < kWalkFrames; ++f)
        {
            track.keys.push_back(WalkKey(b, f + phase));
        }
        file.tracks.push_back(track);
    }
    const std::string bytes = BuildAnmFile(file);
    auto anim = std::make_unique<GraphicsAnim>(nullptr, name);
    anim->Initialize(name, bytes.data(), int(bytes.size()));
    return anim;
}

} // namespace GAME::bench

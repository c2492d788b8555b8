// Animations: a 60-bone frame sampled into a pose beside the same interpolation and matrix
// build over plain arrays, and a crowd of channels each fading two animations out.
#include "engine/math/mat3.h"
#include "lib/anmwriter.h"
#include "mesh/animchannel.h"
#include "mesh/graphicsanim.h"
#include "mesh/skeletalpose.h"

#include "beside.h"
#include "walkanim.h"
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

using bench::Walk;
constexpr int kBones = bench::kWalkBones;
constexpr int kFrames = bench::kWalkFrames;
constexpr int kActors = 200;

AnmKey KeyOf(int bone, int frame)
{
    return bench::WalkKey(bone, frame);
}

void AnimFramePose(benchmark::State& state)
{
    Beside(state, "AnimFramePosePlainArrays");
    const auto anim = Walk("anims/walk.anm", 0);
    SkeletalPose pose;
    float frame = 0.0f;
    for (auto _ : state)
    {
        anim->GetFramePose(pose, frame, true);
        benchmark::DoNotOptimize(pose);
        frame += 0.37f;
    }
}
BENCHMARK(AnimFramePose);

// The same keys in one flat array (already conjugated), interpolated and turned into a 3x3 and
// an origin per bone, written to a flat array of frames.
void AnimFramePosePlainArrays(benchmark::State& state)
{
    struct Key
    {
        Vec3 t;
        Quat r;
        Vec3 s;
        Quat q;
    };
    std::vector<Key> keys;
    for (int b = 0; b < kBones; ++b)
    {
        for (int f = 0; f < kFrames; ++f)
        {
            const AnmKey k = KeyOf(b, f);
            keys.push_back(
                {k.translation, Quat(-k.rotation.x, -k.rotation.y, -k.rotation.z, k.rotation.w), k.scale,
                 Quat(-k.scaleRotation.x, -k.scaleRotation.y, -k.scaleRotation.z, k.scaleRotation.w)});
        }
    }
    std::vector<Coords> frames(kBones);
    float frame = 0.0f;
    const int loop = kFrames - 1;
    for (auto _ : state)
    {
        const float floored = std::floor(frame);
        const int i = int(std::fmod(floored, float(loop)));
        const float f = frame - floored;
        for (int b = 0; b < kBones; ++b)
        {
            const Key& a = keys[size_t(b * kFrames + i)];
            const Key& n = keys[size_t(b * kFrames + i + 1)];
            const Vec3 t = a.t * (1.0f - f) + n.t * f;
            const Vec3 s = a.s * (1.0f - f) + n.s * f;
            const Mat3 r = Slerp(a.r, n.r, f).ToMat3();
            const Mat3 q = Slerp(a.q, n.q, f).ToMat3();
            const float scale[3] = {s.x, s.y, s.z};
            Coords& out = frames[size_t(b)];
            for (int column = 0; column < 3; ++column)
            {
                Vec3& axis = out.GetAxis(column);
                for (int row = 0; row < 3; ++row)
                {
                    axis[row] = r(row, 0) * scale[0] * q(0, column) + r(row, 1) * scale[1] * q(1, column) +
                                r(row, 2) * scale[2] * q(2, column);
                }
            }
            out.origin = t;
        }
        benchmark::DoNotOptimize(frames.data());
        frame += 0.37f;
    }
}
BENCHMARK(AnimFramePosePlainArrays);

// Every actor plays a third walk while the first two fade out over a second.
void AnimChannelUpdateTwoFades(benchmark::State& state)
{
    const auto first = Walk("anims/first.anm", 0);
    const auto second = Walk("anims/second.anm", 5);
    const auto third = Walk("anims/third.anm", 10);
    std::vector<AnimChannel> channels(kActors);
    std::vector<SkeletalPose> poses(kActors);
    const Name root = Name::Create("Root");
    int played = 0;
    auto restart = [&]()
    {
        for (AnimChannel& channel : channels)
        {
            channel.PlayAnimation(first.get(), true, 1.0f, 0);
            channel.PlayAnimation(second.get(), true, 1.0f, 1000);
            channel.PlayAnimation(third.get(), true, 1.0f, 1000);
        }
        played = 0;
    };
    restart();
    Vec3 motion;
    for (auto _ : state)
    {
        // The fades last 1000 ms: start them again before they end.
        if (played >= 900)
        {
            state.PauseTiming();
            restart();
            state.ResumeTiming();
        }
        for (int a = 0; a < kActors; ++a)
        {
            channels[size_t(a)].Update(16, root, poses[size_t(a)], motion, false);
        }
        played += 16;
        benchmark::DoNotOptimize(motion);
    }
    state.SetItemsProcessed(state.iterations() * kActors);
}
BENCHMARK(AnimChannelUpdateTwoFades);

} // namespace

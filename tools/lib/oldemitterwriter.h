#pragma once
// Writes emitter blocks of the older form, which the engine reads but never writes: no magic
// and no counts but the curves'. Bytes are laid out here independently of the engine's own
// writer, so fixtures pin the format rather than echo the reader.
//
//   texture {u32 byte count, bytes}, i32 source blend, i32 destination blend, u32 loop,
//   u32 emit locally, u32 align to velocity, u32 move to centre, i32 spawn shape,
//   u32 random rotation, i32 frame rate, u32 planar, 4 x f32 (life, rotations X, Y, Z),
//   u32 curve count, curve records {f32 domain, f32 range, u32 count, count x {f32 x, f32 y}}.
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace GAME
{

struct OldEmitterCurve
{
    float domain = 10.0f;
    float range = 1.0f;
    std::vector<std::pair<float, float>> points = {{0.0f, 0.0f}, {10.0f, 1.0f}};
};

struct OldEmitterBlock
{
    std::string texture = "Effects/Default/particletest.tex";
    int32_t sourceBlend = 6;      // source alpha
    int32_t destinationBlend = 0; // one
    bool loop = false;
    // Emit locally, align to velocity, move to centre, random rotation, planar.
    std::array<bool, 5> flags = {};
    int32_t spawnShape = 0;
    int32_t frameRate = 0;
    std::array<float, 4> floats = {10.0f, 0.0f, 0.0f, 0.0f};
    std::vector<OldEmitterCurve> curves;
    // The curve count written in place of the number of curves, when not negative.
    int64_t curveCount = -1;
};

// One curve record.
std::string WriteCurveRecord(const OldEmitterCurve& curve);
// One block of the older form.
std::string WriteOldEmitterBlock(const OldEmitterBlock& block);

} // namespace GAME

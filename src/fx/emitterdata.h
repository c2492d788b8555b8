#pragma once
// The definition of one particle emitter: 3 strings, 14 booleans, 2 integers, 4 floats and
// 26 curves addressed by index, plus the enabled and debug-lines flags (never stored).
//
// The emitter block (little-endian), as BinaryWrite writes it:
//   "PFX1", u32 chunk id 0, u32 length of the rest,
//   i32 string count (3),  3 x {u32 byte count, bytes}: texture, shader, drop decal,
//   i32 boolean count (14), 14 x u32,
//   i32 integer count (2),  2 x i32: spawn shape, frame rate,
//   i32 float count (4),    4 x f32: life, rotation X, Y, Z,
//   i32 curve count (26),  26 x curve record (see curvedata.h).
// A reader takes fewer values than the arrays hold and keeps the other slots.
//
// The older block, without magic or counts: texture {u32 count, bytes}, i32 source blend,
// i32 destination blend, u32 loop, u32 x 3 (booleans 1-3), i32 spawn shape, u32 boolean 4,
// i32 frame rate, u32 boolean 5, 4 x f32, u32 curve count (1 to 26), the curve records.
#include "fx/curvedata.h"
#include "render/renderdevice.h"

#include <cstdint>
#include <string>

namespace GAME
{

class BinaryReader;
class BinaryWriter;

enum class EmitterStringParam : int32_t
{
    Texture = 0,
    Shader = 1,
    DropDecal = 2,
    Count = 3,
};

enum class EmitterBoolParam : int32_t
{
    Loop = 0,
    EmitLocally = 1,
    AlignToVelocity = 2,
    MoveToCenter = 3,
    RandomRotation = 4,
    Planar = 5,
    Light = 6,
    LightShadows = 7,
    LightNightScale = 8,
    Reserved9 = 9,
    OrientVertically = 10,
    LightSimpleMode = 11,
    Reserved12 = 12,
    LightAlways = 13,
    Count = 14,
};

enum class EmitterIntParam : int32_t
{
    SpawnShape = 0,
    FrameRate = 1,
    Count = 2,
};

enum class EmitterFloatParam : int32_t
{
    Life = 0,
    RotationX = 1,
    RotationY = 2,
    RotationZ = 3,
    Count = 4,
};

enum class EmitterCurveParam : int32_t
{
    Alpha = 0,
    Red = 1,
    Green = 2,
    Blue = 3,
    Spin = 4,
    Size = 5,
    Rate = 6,
    Speed = 7,
    Gravity = 8,
    OffsetX = 9,
    OffsetY = 10,
    OffsetZ = 11,
    Reserved12 = 12,
    Reserved13 = 13,
    Spread = 14,
    ShapeSize = 15,
    Orbit = 16,
    Stretch = 17,
    SpinX = 18,
    SpinY = 19,
    SpinZ = 20,
    Drag = 21,
    LightRed = 22,
    LightGreen = 23,
    LightBlue = 24,
    LightRadius = 25,
    Count = 26,
};

// Where particles are born; any other value spawns at the centre.
enum class SpawnShape : int32_t
{
    Sphere = 0,
    Disc = 1,
    Ring = 2,
    Line = 3,
    SphereSurface = 4,
};

class EmitterData
{
public:
    static constexpr int kStringCount = int(EmitterStringParam::Count);
    static constexpr int kBoolCount = int(EmitterBoolParam::Count);
    static constexpr int kIntCount = int(EmitterIntParam::Count);
    static constexpr int kFloatCount = int(EmitterFloatParam::Count);
    static constexpr int kCurveCount = int(EmitterCurveParam::Count);
    // The curves sampled at the emitter time, which loop with the emitter.
    static constexpr int kEmitterTimeCurves[14] = {6, 7, 9, 10, 11, 14, 15, 18, 19, 20, 22, 23, 24, 25};

    EmitterData();
    // Copies the parameters (each curve as CurveData::Copy does); the emitter-time curves
    // loop as the copied loop boolean says.
    explicit EmitterData(const EmitterData* source);
    EmitterData(const EmitterData& other) = default;
    EmitterData& operator=(const EmitterData& other) = default;
    ~EmitterData() = default;

    // Out-of-range indices read as empty / false / 0 and are ignored by the setters.
    const std::string& GetString(int index) const;
    void SetString(int index, const std::string& value);
    bool GetBoolean(int index) const;
    // Boolean 0 is the loop flag and goes through SetLoop.
    void SetBoolean(int index, bool value);
    int32_t GetInteger(int index) const;
    void SetInteger(int index, int32_t value);
    float GetFloat(int index) const;
    void SetFloat(int index, float value);
    // Null for an index outside the 26 curves.
    const CurveData* GetCurve(int index) const;
    CurveData* GetCurve(int index);

    const std::string& GetTextureName() const { return mStrings[0]; }
    void SetTextureName(const std::string& name) { mStrings[0] = name; }
    const std::string& GetShaderName() const { return mStrings[1]; }
    void SetShaderName(const std::string& name) { mStrings[1] = name; }
    const std::string& GetDropDecalName() const { return mStrings[2]; }
    void SetDropDecalName(const std::string& name) { mStrings[2] = name; }

    bool GetEnabled() const { return mEnabled; }
    void SetEnabled(bool enabled) { mEnabled = enabled; }
    bool GetDebugLines() const { return mDebugLines; }
    void SetDebugLines(bool on) { mDebugLines = on; }
    bool GetLoop() const { return mBooleans[0]; }
    // Boolean 0 and the loop flag of the emitter-time curves.
    void SetLoop(bool loop);

    // The emitter block.
    void BinaryWrite(BinaryWriter& writer) const;
    // Either block form: a block without the magic is read as the older form from the same
    // position. False, with a log line, when the block runs past the reader's end.
    bool BinaryRead(BinaryReader& reader);

    // Bytes reserved by the strings and the curves.
    uint32_t GetAllocatedSize() const;

private:
    // False for a block without the magic (nothing kept from it); otherwise whether the block
    // was whole.
    bool InternalBinaryRead(BinaryReader& reader, bool& whole);
    bool OldBinaryRead(BinaryReader& reader);
    // The shader of the older form, chosen from its blend pair.
    void UpdateShader(RenderBlendFactor source, RenderBlendFactor destination);
    void CopyLoopToCurves();

    bool mDebugLines = true;
    bool mEnabled = true;
    std::string mStrings[kStringCount];
    bool mBooleans[kBoolCount] = {};
    int32_t mIntegers[kIntCount] = {};
    float mFloats[kFloatCount] = {10.0f, 0.0f, 0.0f, 0.0f};
    CurveData mCurves[kCurveCount];
};

} // namespace GAME

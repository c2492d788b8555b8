/*
 * Keeps one emitter's parameters in fixed arrays addressed by index, gives them their defaults and
 * moves them to and from a binary block. Boolean 0 is mirrored into the loop flag of the
 * emitter-time curves, so code that writes the boolean array directly has to call CopyLoopToCurves
 * afterwards. Reading tries the tagged form first and rewinds to the older form only when the
 * magic is absent. In the tagged form each section passes through ReadSlots, which checks the
 * stored count against the bytes left before looping. Reads go straight into the members, so a
 * read that fails partway leaves the values it had already stored.
 */
#include "fx/emitterdata.h"

#include "engine/core/log.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "io/filesystem.h"

#include <cstring>
#include <type_traits>

namespace GAME
{

namespace
{

// Four characters without a terminating zero, so it is written and compared by sizeof and memcmp,
// not as a string.
constexpr char kEmitterMagic[4] = {'P', 'F', 'X', '1'};
constexpr int kChunkId = 0;
// Fewest bytes a curve record can take: domain, range and a count.
constexpr uint32_t kMinCurveBytes = 12;
// Must not exceed kCurveCount: OldBinaryRead uses the stored count to index mCurves with no other
// bound.
constexpr int32_t kOldMaxCurves = 26;

// How the constructor shapes each curve, in curve order. Ranges set before the half graph
// give a past-end value of half the new range; after it, half the default range.
struct CurveDefault
{
    PSColor color;
    bool halfGraph;
    bool rangeFirst;
    float range;
    // When false, `value` is ignored and the curve keeps the end values it already has, as for the
    // two reserved curves.
    bool flat;
    float value;
};

// Row i shapes mCurves[i], so rows must stay in EmitterCurveParam order. A row missing at the end
// would still compile, zero-filled, and give its curve a range of 0.
constexpr CurveDefault kCurveDefaults[EmitterData::kCurveCount] = {
    {PSColorAlpha, false, false, 1.0f, true, 1.0f},    // Alpha
    {PSColorRed, false, false, 1.0f, true, 0.5f},      // Red
    {PSColorGreen, false, false, 1.0f, true, 0.5f},    // Green
    {PSColorBlue, false, false, 1.0f, true, 0.5f},     // Blue
    {PSColorWhite, true, false, 720.0f, true, 360.0f}, // Spin
    {PSColorWhite, false, false, 0.5f, true, 0.25f},   // Size
    {PSColorWhite, false, false, 200.0f, true, 80.0f}, // Rate
    {PSColorWhite, false, false, 10.0f, true, 0.0f},   // Speed
    {PSColorWhite, true, false, 10.0f, true, 5.0f},    // Gravity
    {PSColorWhite, true, false, 10.0f, true, 5.0f},    // OffsetX
    {PSColorWhite, true, false, 10.0f, true, 5.0f},    // OffsetY
    {PSColorWhite, true, false, 10.0f, true, 5.0f},    // OffsetZ
    {PSColorWhite, false, false, 1.0f, false, 0.0f},   // Reserved12
    {PSColorWhite, false, false, 1.0f, false, 0.0f},   // Reserved13
    {PSColorWhite, false, false, 360.0f, true, 10.0f}, // Spread
    {PSColorWhite, false, false, 1.0f, true, 0.5f},    // ShapeSize
    {PSColorWhite, true, false, 10.0f, true, 5.0f},    // Orbit
    {PSColorWhite, false, false, 4.0f, true, 0.0f},    // Stretch
    {PSColorWhite, true, true, 6.0f, true, 3.0f},      // SpinX
    {PSColorWhite, true, true, 6.0f, true, 3.0f},      // SpinY
    {PSColorWhite, true, true, 6.0f, true, 3.0f},      // SpinZ
    {PSColorWhite, false, false, 1.0f, true, 0.0f},    // Drag
    {PSColorRed, false, false, 1.0f, true, 0.5f},      // LightRed
    {PSColorGreen, false, false, 1.0f, true, 0.5f},    // LightGreen
    {PSColorBlue, false, false, 1.0f, true, 0.5f},     // LightBlue
    {PSColorWhite, false, false, 15.0f, true, 5.0f},   // LightRadius
};

// GetString returns a reference, so an out-of-range index needs a string that outlives the call.
const std::string kEmptyString;

// A count read from a block, checked against the bytes its values need at the least.
// Negative counts read nothing.
bool CheckCount(const BinaryReader& reader, int32_t count, uint32_t minBytes, const char* what)
{
    // Tested first because after a failed read the count itself means nothing.
    if (reader.HasFailed())
    {
        LogRelease(kLogError, "EmitterData: an emitter block ends before its %s", what);
        return false;
    }
    // The product is taken in 64 bits: 400000000 curves of 12 bytes are 4800000000, which would
    // wrap to 505032704 in 32 bits and could pass the test.
    if (count > 0 && uint64_t(count) * minBytes > reader.GetRemaining())
    {
        LogRelease(kLogError, "EmitterData: %d %s run past the %u bytes left in the emitter block", count,
                   what, reader.GetRemaining());
        return false;
    }
    return true;
}

// Reads a count and that many values into the first slots of `slots`, skipping those past
// its size. False when the count does not fit in the bytes left.
template <class T, class ReadOne>
bool ReadSlots(BinaryReader& reader, T* slots, int size, uint32_t minBytes, const char* what, ReadOne readOne)
{
    const int32_t count = reader.ReadInt32();
    if (!CheckCount(reader, count, minBytes, what))
    {
        return false;
    }
    for (int32_t i = 0; i < count; ++i)
    {
        // Values beyond the array still have to be consumed, or the next section would start in
        // the wrong place. With 16 stored booleans, 14 land in slots and two end up here.
        T surplus{};
        // Both branches are lvalues of type T, so readOne gets the slot itself and not a copy.
        if (!readOne(i < size ? slots[i] : surplus))
        {
            return false;
        }
    }
    return true;
}

} // namespace

EmitterData::EmitterData()
{
    mStrings[0] = "Effects/Default/particletest.tex";
    mStrings[1] = "Shaders/Particle/ParticleAdditive.ssh";
    for (int i = 0; i < kCurveCount; ++i)
    {
        // Rate, for example, takes no half graph, a range of 200 and 80 at both its first and last
        // point.
        const CurveDefault& d = kCurveDefaults[i];
        CurveData& curve = mCurves[i];
        curve.SetColor(d.color);
        if (d.rangeFirst)
        {
            curve.SetRange(d.range);
            curve.SetHalfGraph(d.halfGraph);
        }
        else
        {
            curve.SetHalfGraph(d.halfGraph);
            if (i == int(EmitterCurveParam::Drag))
            {
                curve.SetRange(6.0f);
            }
            curve.SetRange(d.range);
        }
        if (d.flat)
        {
            curve.SetFirstLastY(d.value, d.value);
        }
    }
    // The booleans start zeroed, so a new definition starts with its emitter-time curves not
    // looping.
    CopyLoopToCurves();
}

// A null source leaves only the in-class initial values: life is 10, the strings are empty and
// none of the default constructor's shader or curve settings apply.
EmitterData::EmitterData(const EmitterData* source)
{
    if (source == nullptr)
    {
        return;
    }
    mDebugLines = source->mDebugLines;
    mEnabled = source->mEnabled;
    for (int i = 0; i < kStringCount; ++i)
    {
        mStrings[i] = source->mStrings[i];
    }
    std::memcpy(mBooleans, source->mBooleans, sizeof mBooleans);
    std::memcpy(mIntegers, source->mIntegers, sizeof mIntegers);
    std::memcpy(mFloats, source->mFloats, sizeof mFloats);
    for (int i = 0; i < kCurveCount; ++i)
    {
        mCurves[i].Copy(&source->mCurves[i]);
    }
    // Has to follow the curve copies, so that the copied boolean has the last word on looping.
    CopyLoopToCurves();
}

const std::string& EmitterData::GetString(int index) const
{
    return index >= 0 && index < kStringCount ? mStrings[index] : kEmptyString;
}

void EmitterData::SetString(int index, const std::string& value)
{
    if (index >= 0 && index < kStringCount)
    {
        mStrings[index] = value;
    }
}

bool EmitterData::GetBoolean(int index) const
{
    return index >= 0 && index < kBoolCount && mBooleans[index];
}

void EmitterData::SetBoolean(int index, bool value)
{
    if (index == int(EmitterBoolParam::Loop))
    {
        SetLoop(value);
    }
    else if (index > 0 && index < kBoolCount)
    {
        mBooleans[index] = value;
    }
}

int32_t EmitterData::GetInteger(int index) const
{
    return index >= 0 && index < kIntCount ? mIntegers[index] : 0;
}

void EmitterData::SetInteger(int index, int32_t value)
{
    if (index >= 0 && index < kIntCount)
    {
        mIntegers[index] = value;
    }
}

float EmitterData::GetFloat(int index) const
{
    return index >= 0 && index < kFloatCount ? mFloats[index] : 0.0f;
}

void EmitterData::SetFloat(int index, float value)
{
    if (index >= 0 && index < kFloatCount)
    {
        mFloats[index] = value;
    }
}

const CurveData* EmitterData::GetCurve(int index) const
{
    return index >= 0 && index < kCurveCount ? &mCurves[index] : nullptr;
}

CurveData* EmitterData::GetCurve(int index)
{
    return index >= 0 && index < kCurveCount ? &mCurves[index] : nullptr;
}

void EmitterData::SetLoop(bool loop)
{
    mBooleans[0] = loop;
    CopyLoopToCurves();
}

// Curves outside kEmitterTimeCurves, such as Alpha and Size, keep their own loop flag.
void EmitterData::CopyLoopToCurves()
{
    for (int index : kEmitterTimeCurves)
    {
        mCurves[index].SetLoop(mBooleans[0]);
    }
}

// The order of the sections is the format: InternalBinaryRead takes them in the same sequence, so
// a change here needs the same change there.
void EmitterData::BinaryWrite(BinaryWriter& writer) const
{
    writer.WriteBytes(kEmitterMagic, sizeof kEmitterMagic);
    writer.BeginChunk(kChunkId);
    writer.WriteInt32(kStringCount);
    for (const std::string& text : mStrings)
    {
        writer.WriteString(text);
    }
    writer.WriteInt32(kBoolCount);
    for (bool value : mBooleans)
    {
        writer.WriteBool(value);
    }
    writer.WriteInt32(kIntCount);
    for (int32_t value : mIntegers)
    {
        writer.WriteInt32(value);
    }
    writer.WriteInt32(kFloatCount);
    for (float value : mFloats)
    {
        writer.WriteFloat(value);
    }
    writer.WriteInt32(kCurveCount);
    for (const CurveData& curve : mCurves)
    {
        curve.BinaryWrite(writer);
    }
    writer.EndChunk();
}

// InternalBinaryRead's result says whether the magic was found, and `whole` says whether the rest
// was read. A damaged tagged block therefore fails at once and is never reinterpreted as the older
// form.
bool EmitterData::BinaryRead(BinaryReader& reader)
{
    const uint32_t start = reader.GetOffset();
    bool whole = false;
    if (InternalBinaryRead(reader, whole))
    {
        return whole;
    }
    // The magic test may have consumed four bytes, which in the older form are the length of the
    // texture name.
    reader.SetOffset(start);
    return OldBinaryRead(reader);
}

bool EmitterData::InternalBinaryRead(BinaryReader& reader, bool& whole)
{
    whole = false;
    char magic[4];
    // The size test comes first, so no read past the end is attempted before the older form gets
    // its turn.
    if (reader.GetRemaining() < sizeof magic || !reader.ReadBytes(magic, sizeof magic) ||
        std::memcmp(magic, kEmitterMagic, sizeof magic) != 0)
    {
        return false;
    }
    reader.Skip(8); // chunk id and length

    // Integers and floats are stored in their own width.
    auto value = [&](auto& slot)
    {
        // decltype(slot) is a reference type, which has to be stripped to give Read the plain
        // int32_t or float.
        slot = reader.Read<std::remove_reference_t<decltype(slot)>>();
        return true;
    };
    // Even an empty string takes four bytes, for its byte count.
    if (!ReadSlots(reader, mStrings, kStringCount, 4, "strings",
                   [&](std::string& text)
                   {
                       reader.ReadString(text);
                       return true;
                   }))
    {
        // True means only that the magic matched; `whole` is still false, so BinaryRead reports
        // failure.
        return true;
    }
    NormalizeFileName(mStrings[2]);
    if (!ReadSlots(reader, mBooleans, kBoolCount, 4, "booleans",
                   [&](bool& b)
                   {
                       b = reader.ReadBool();
                       return true;
                   }))
    {
        return true;
    }
    // ReadSlots wrote boolean 0 without SetLoop, so the curves are brought into line here.
    CopyLoopToCurves();
    // The || chain keeps the sections in stored order and stops at the first one that fails.
    if (!ReadSlots(reader, mIntegers, kIntCount, 4, "integers", value) ||
        !ReadSlots(reader, mFloats, kFloatCount, 4, "floats", value) ||
        !ReadSlots(reader, mCurves, kCurveCount, kMinCurveBytes, "curves",
                   [&](CurveData& curve) { return curve.BinaryRead(reader); }))
    {
        return true;
    }
    // The callbacks for strings, booleans and numbers return true even after a short read, so the
    // reader's own state is asked once more at the end.
    whole = !reader.HasFailed();
    if (!whole)
    {
        LogRelease(kLogError, "EmitterData: an emitter block is cut short");
    }
    return true;
}

// The fixed fields are read without a check in between; one HasFailed test after the curve count
// covers them all. Booleans 6 and up and the drop decal name have no place in this form and keep
// their values.
bool EmitterData::OldBinaryRead(BinaryReader& reader)
{
    reader.ReadString(mStrings[0]);
    const auto source = RenderBlendFactor(reader.ReadInt32());
    const auto destination = RenderBlendFactor(reader.ReadInt32());
    UpdateShader(source, destination);
    SetLoop(reader.ReadBool());
    mBooleans[1] = reader.ReadBool();
    mBooleans[2] = reader.ReadBool();
    mBooleans[3] = reader.ReadBool();
    mIntegers[0] = reader.ReadInt32();
    mBooleans[4] = reader.ReadBool();
    mIntegers[1] = reader.ReadInt32();
    mBooleans[5] = reader.ReadBool();
    for (float& value : mFloats)
    {
        value = reader.ReadFloat();
    }
    const uint32_t count = reader.ReadUInt32();
    if (reader.HasFailed())
    {
        LogRelease(kLogError, "EmitterData: an old emitter block is cut short");
        return false;
    }
    // A count of 0 or above 26 reads no curve records, and the curves stay as they were. Within
    // the range the cast to int32_t cannot turn negative; 26 curves need at least 312 bytes left.
    if (count >= 1 && count <= uint32_t(kOldMaxCurves))
    {
        if (!CheckCount(reader, int32_t(count), kMinCurveBytes, "curves"))
        {
            return false;
        }
        for (uint32_t i = 0; i < count; ++i)
        {
            if (!mCurves[i].BinaryRead(reader))
            {
                return false;
            }
        }
    }
    return true;
}

// A pair that matches no entry leaves the shader name unchanged, which after the default
// constructor is the additive one.
void EmitterData::UpdateShader(RenderBlendFactor source, RenderBlendFactor destination)
{
    struct BlendShader
    {
        RenderBlendFactor source;
        RenderBlendFactor destination;
        const char* shader;
    };
    static constexpr BlendShader kShaders[] = {
        {kRenderBlendSrcAlpha, kRenderBlendOne, "Shaders/Particle/ParticleAdditive.ssh"},
        {kRenderBlendSrcAlpha, kRenderBlendInvSrcAlpha, "Shaders/Particle/ParticleCombine.ssh"},
        {kRenderBlendInvDstColor, kRenderBlendOne, "Shaders/Particle/ParticleAdditiveSmooth.ssh"},
    };
    for (const BlendShader& entry : kShaders)
    {
        // Both factors must match, since two entries share the same source factor.
        if (entry.source == source && entry.destination == destination)
        {
            mStrings[1] = entry.shader;
            return;
        }
    }
}

uint32_t EmitterData::GetAllocatedSize() const
{
    uint32_t size = 0;
    for (const std::string& text : mStrings)
    {
        // Counts capacity, not length, so short strings stored inside the string object may add to
        // the sum as well. The size of the EmitterData object itself is not included.
        size += uint32_t(text.capacity());
    }
    for (const CurveData& curve : mCurves)
    {
        size += curve.GetAllocatedSize();
    }
    return size;
}

} // namespace GAME

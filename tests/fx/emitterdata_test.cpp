// Emitter definitions: the defaults, the loop flag shared with the emitter-time curves, the
// emitter block typed out by hand, blocks with fewer or more values than the slots, cut
// blocks, and the older block form with its shader chosen from the blend pair.
#include "fx/emitterdata.h"

#include "fixtures/enginefixture.h"
#include "fx/fxtesthelpers.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "lib/oldemitterwriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// The first is the shader a fresh definition carries. All three are also what the older block form
// can pick from its blend pair, so the tests compare against these exact paths.
const char* const kAdditive = "Shaders/Particle/ParticleAdditive.ssh";
const char* const kCombine = "Shaders/Particle/ParticleCombine.ssh";
const char* const kSmooth = "Shaders/Particle/ParticleAdditiveSmooth.ssh";

// Text goes in as a 32-bit byte count followed by the bytes, with no terminator. An empty string
// therefore still takes up its count of 0.
void PutText(std::string& out, const std::string& text)
{
    test::Put(out, uint32_t(text.size()));
    out += text;
}

// The length is passed along with the pointer because the block holds zero bytes, the first of
// them right after the four-letter tag. A string built from the pointer alone would end there.
std::string Written(const EmitterData& data)
{
    BinaryWriter writer;
    data.BinaryWrite(writer);
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
}

// The reader is told the exact size of the string, so a shortened string behaves like a cut file.
// The caller supplies the definition, and a test can fill it beforehand to see which values a read
// replaces and which it leaves.
bool ReadInto(EmitterData& data, const std::string& bytes)
{
    BinaryReader reader(bytes.data(), uint32_t(bytes.size()));
    return data.BinaryRead(reader);
}

// Each curve's default: colour, range, past-end value and the y of both end points (the
// reserved curves keep the ramp 0 to 1).
struct CurveRow
{
    // Colour, past-end value and the loop mark are checked on the curve objects only; the block
    // carries just domain, range and points.
    PSColor color;
    float range;
    float pastEnd;
    float first;
    float last;
    // Marks a curve that follows the definition's loop flag. It does not mean the curve loops by
    // default: with the flag off, none does.
    bool loops;
};

// A row's position is its curve's slot number, and the block stores curves in the same order, so
// rows must not be rearranged. Rows 12 and 13 are the reserved ramps.
const CurveRow kCurveRows[26] = {
    {PSColorAlpha, 1, 0.01f, 1, 1, false},
    {PSColorRed, 1, 0.01f, 0.5f, 0.5f, false},
    {PSColorGreen, 1, 0.01f, 0.5f, 0.5f, false},
    {PSColorBlue, 1, 0.01f, 0.5f, 0.5f, false},
    {PSColorWhite, 720, 0.5f, 360, 360, false},
    {PSColorWhite, 0.5f, 0.01f, 0.25f, 0.25f, false},
    {PSColorWhite, 200, 0.01f, 80, 80, true},
    {PSColorWhite, 10, 0.01f, 0, 0, true},
    {PSColorWhite, 10, 0.5f, 5, 5, false},
    {PSColorWhite, 10, 0.5f, 5, 5, true},
    {PSColorWhite, 10, 0.5f, 5, 5, true},
    {PSColorWhite, 10, 0.5f, 5, 5, true},
    {PSColorWhite, 1, 0.01f, 0, 1, false},
    {PSColorWhite, 1, 0.01f, 0, 1, false},
    {PSColorWhite, 360, 0.01f, 10, 10, true},
    {PSColorWhite, 1, 0.01f, 0.5f, 0.5f, true},
    {PSColorWhite, 10, 0.5f, 5, 5, false},
    {PSColorWhite, 4, 0.01f, 0, 0, false},
    {PSColorWhite, 6, 3, 3, 3, true},
    {PSColorWhite, 6, 3, 3, 3, true},
    {PSColorWhite, 6, 3, 3, 3, true},
    {PSColorWhite, 1, 0.01f, 0, 0, false},
    {PSColorRed, 1, 0.01f, 0.5f, 0.5f, true},
    {PSColorGreen, 1, 0.01f, 0.5f, 0.5f, true},
    {PSColorBlue, 1, 0.01f, 0.5f, 0.5f, true},
    {PSColorWhite, 15, 0.01f, 5, 5, true},
};

// The block a default definition writes, from the tables of the format.
std::string DefaultBlock()
{
    // The body is built on its own first because the header in front of it states its size in
    // bytes.
    std::string body;
    // Each group of values, here the strings, is led by a signed 32-bit count. Booleans, integers,
    // floats and curves follow in that order.
    test::Put(body, int32_t(3));
    PutText(body, "Effects/Default/particletest.tex");
    PutText(body, kAdditive);
    PutText(body, "");
    test::Put(body, int32_t(14));
    for (int i = 0; i < 14; ++i)
    {
        // A boolean takes a full 32 bits in the block, so the 14 of them fill 56 bytes.
        test::Put(body, 0u);
    }
    test::Put(body, int32_t(2));
    test::Put(body, int32_t(0));
    test::Put(body, int32_t(0));
    test::Put(body, int32_t(4));
    for (float v : {10.0f, 0.0f, 0.0f, 0.0f})
    {
        test::Put(body, v);
    }
    test::Put(body, int32_t(26));
    for (const CurveRow& row : kCurveRows)
    {
        // A curve record is its domain, its range, a point count and then x, y pairs. Row 4 gives
        // 10, 720, 2, then 0, 360, 10, 360.
        for (float v : {10.0f, row.range})
        {
            test::Put(body, v);
        }
        test::Put(body, 2u);
        for (float v : {0.0f, row.first, 10.0f, row.last})
        {
            test::Put(body, v);
        }
    }
    std::string block = "PFX1";
    test::Put(block, 0u);
    // The size counts the body alone, without the 12 bytes of tag, zero word and size that precede
    // it.
    test::Put(block, uint32_t(body.size()));
    return block + body;
}

// Compares what the block stores plus each curve's loop state. The enabled and debug-line flags,
// curve colours and past-end values are left out, so a test that cares about those must check them
// itself.
void ExpectSameParameters(const EmitterData& a, const EmitterData& b)
{
    for (int i = 0; i < EmitterData::kStringCount; ++i)
    {
        EXPECT_EQ(a.GetString(i), b.GetString(i)) << "string " << i;
    }
    for (int i = 0; i < EmitterData::kBoolCount; ++i)
    {
        EXPECT_EQ(a.GetBoolean(i), b.GetBoolean(i)) << "boolean " << i;
    }
    for (int i = 0; i < EmitterData::kIntCount; ++i)
    {
        EXPECT_EQ(a.GetInteger(i), b.GetInteger(i)) << "integer " << i;
    }
    for (int i = 0; i < EmitterData::kFloatCount; ++i)
    {
        EXPECT_EQ(a.GetFloat(i), b.GetFloat(i)) << "float " << i;
    }
    for (int i = 0; i < EmitterData::kCurveCount; ++i)
    {
        EXPECT_EQ(a.GetCurve(i)->GetPoints(), b.GetCurve(i)->GetPoints()) << "curve " << i;
        EXPECT_EQ(a.GetCurve(i)->GetDomain(), b.GetCurve(i)->GetDomain()) << "curve " << i;
        EXPECT_EQ(a.GetCurve(i)->GetRange(), b.GetCurve(i)->GetRange()) << "curve " << i;
        EXPECT_EQ(a.GetCurve(i)->GetLoop(), b.GetCurve(i)->GetLoop()) << "curve " << i;
    }
}

// ---- Defaults and the loop flag ----

TEST(EmitterData, DefaultsFollowTheParameterTables)
{
    const EmitterData data;
    EXPECT_TRUE(data.GetEnabled());
    EXPECT_TRUE(data.GetDebugLines());
    EXPECT_EQ(data.GetTextureName(), "Effects/Default/particletest.tex");
    EXPECT_EQ(data.GetShaderName(), kAdditive);
    EXPECT_EQ(data.GetDropDecalName(), "");
    EXPECT_FLOAT_EQ(data.GetFloat(int(EmitterFloatParam::Life)), 10.0f);
    for (int i = 0; i < EmitterData::kCurveCount; ++i)
    {
        const CurveRow& row = kCurveRows[i];
        const CurveData& curve = *data.GetCurve(i);
        EXPECT_EQ(curve.GetColor(), row.color) << i;
        EXPECT_FLOAT_EQ(curve.GetRange(), row.range) << i;
        EXPECT_FLOAT_EQ(curve.GetPastEndValue(), row.pastEnd) << i;
        EXPECT_FLOAT_EQ(curve.GetY(0.0f), row.first) << i;
        // At x = 10, the very end of the domain, the curve still gives its last point and not the
        // past-end value: row 12 gives 1 here, not 0.01.
        EXPECT_FLOAT_EQ(curve.GetY(10.0f), row.last) << i;
        EXPECT_FALSE(curve.GetLoop()) << i;
    }
    // 26 is one past the last slot. An index outside 0 to 25 yields null, so callers with an
    // unchecked index must test the pointer.
    EXPECT_EQ(data.GetCurve(26), nullptr);
    EXPECT_EQ(data.GetCurve(-1), nullptr);
    // Two points for each of 26 curves is the least the curves can hold, so the reported size has
    // to include their point storage.
    EXPECT_GT(data.GetAllocatedSize(), 26 * 2 * sizeof(Vec2));
}

TEST(EmitterData, LoopReachesExactlyTheEmitterTimeCurves)
{
    // Checks both directions: with the flag on, marked curves loop and the others do not; with it
    // off, no curve may loop.
    auto expectLoops = [](const EmitterData& data, bool on)
    {
        EXPECT_EQ(data.GetLoop(), on);
        for (int i = 0; i < EmitterData::kCurveCount; ++i)
        {
            EXPECT_EQ(data.GetCurve(i)->GetLoop(), on && kCurveRows[i].loops) << i;
        }
    };
    EmitterData data;
    data.SetLoop(true);
    expectLoops(data, true);
    // These two look curves up by name, which ties the table's loop column to the named slots.
    EXPECT_TRUE(data.GetCurve(int(EmitterCurveParam::Rate))->GetLoop());
    EXPECT_FALSE(data.GetCurve(int(EmitterCurveParam::Size))->GetLoop());

    const EmitterData copied(&data);
    expectLoops(copied, true);
    ExpectSameParameters(copied, data);

    // Setting the flag by its slot number must reach the curves just as SetLoop does, or flag and
    // curves would disagree.
    EmitterData viaBoolean;
    viaBoolean.SetBoolean(int(EmitterBoolParam::Loop), true);
    expectLoops(viaBoolean, true);

    // Curve records hold no loop state, so after a read the curves can only have it from the loop
    // boolean in the same block.
    EmitterData read;
    ASSERT_TRUE(ReadInto(read, Written(data)));
    expectLoops(read, true);
    read.SetLoop(false);
    expectLoops(read, false);
}

// ---- The emitter block ----

TEST(EmitterData, DefaultDefinitionWritesTheBlockOfTheTablesAndReadsBackEqual)
{
    const EmitterData data;
    const std::string block = Written(data);
    // Asserting the size first ends the test on a wrong length, before two long binary strings are
    // compared.
    ASSERT_EQ(block.size(), DefaultBlock().size());
    EXPECT_EQ(block, DefaultBlock());

    // Values are moved off their defaults first. Otherwise a read that ignored the shader, or one
    // that reset the two flags, would go unnoticed.
    EmitterData read;
    read.SetEnabled(false);
    read.SetDebugLines(false);
    read.SetShaderName("x");
    ASSERT_TRUE(ReadInto(read, block));
    ExpectSameParameters(read, data);
    // Neither flag is part of the block.
    EXPECT_FALSE(read.GetEnabled());
    EXPECT_FALSE(read.GetDebugLines());
}

TEST(EmitterData, EveryParameterRoundTripsAndTheDropDecalIsNormalised)
{
    EmitterData data;
    data.SetTextureName("Effects\\Fire\\Flame.TEX");
    data.SetShaderName(kCombine);
    data.SetDropDecalName("Decals\\Blood\\Splat_A");
    for (int i = 0; i < EmitterData::kBoolCount; ++i)
    {
        // Sets slots 0, 3, 6, 9 and 12, a pattern in which a shift by one slot shows up.
        data.SetBoolean(i, i % 3 == 0);
    }
    data.SetInteger(int(EmitterIntParam::SpawnShape), int32_t(SpawnShape::Ring));
    data.SetInteger(int(EmitterIntParam::FrameRate), 12);
    data.SetFloat(int(EmitterFloatParam::Life), 2.5f);
    data.SetFloat(int(EmitterFloatParam::RotationZ), -90.0f);
    *data.GetCurve(int(EmitterCurveParam::Size))->GetPointList() = {{0, 0.1f}, {4, 0.4f}, {10, 0}};
    // The points were replaced through the list itself, so the curve has to bring its segments in
    // line with them.
    data.GetCurve(int(EmitterCurveParam::Size))->UpdateSegmentList();

    EmitterData read;
    ASSERT_TRUE(ReadInto(read, Written(data)));
    EXPECT_EQ(read.GetDropDecalName(), "decals/blood/splat_a");
    EXPECT_EQ(read.GetTextureName(), "Effects\\Fire\\Flame.TEX");
    // The decal name is the one value the round trip changes, lower-cased and with forward
    // slashes. Giving both sides the same name lets the rest be compared as a whole.
    read.SetDropDecalName(data.GetDropDecalName());
    ExpectSameParameters(read, data);
    // x = 2 lies halfway between the points (0, 0.1) and (4, 0.4), which gives 0.25.
    EXPECT_FLOAT_EQ(read.GetCurve(int(EmitterCurveParam::Size))->GetY(2.0f), 0.25f);
}

// A block with the given counts and as many recognisable values, up to 40 of each.
int32_t ValuesWritten(int32_t count)
{
    // A negative count passes through unchanged and the loops that use it simply do not run. The
    // cap lets a block claim billions of values without writing them.
    return count < 40 ? count : 40;
}

// The counts are written exactly as given, even when negative or larger than the values that
// follow. Apart from the booleans, a value names its slot: slot 1 gets "S1", 101, 1.5 and a flat
// curve at 1, so a read that slips out of step is visible.
std::string TaggedBlock(int32_t strings, int32_t booleans, int32_t integers, int32_t floats, int32_t curves)
{
    std::string body;
    test::Put(body, strings);
    for (int32_t i = 0; i < ValuesWritten(strings); ++i)
    {
        PutText(body, "S" + std::to_string(i));
    }
    test::Put(body, booleans);
    for (int32_t i = 0; i < ValuesWritten(booleans); ++i)
    {
        test::Put(body, 1u);
    }
    test::Put(body, integers);
    for (int32_t i = 0; i < ValuesWritten(integers); ++i)
    {
        test::Put(body, int32_t(100 + i));
    }
    test::Put(body, floats);
    for (int32_t i = 0; i < ValuesWritten(floats); ++i)
    {
        test::Put(body, 0.5f + float(i));
    }
    test::Put(body, curves);
    for (int32_t i = 0; i < ValuesWritten(curves); ++i)
    {
        body += WriteCurveRecord({10.0f, 1.0f, {{0.0f, float(i)}, {10.0f, float(i)}}});
    }
    std::string block = "PFX1";
    test::Put(block, 0u);
    test::Put(block, uint32_t(body.size()));
    return block + body;
}

TEST(EmitterData, CountsSmallerThanTheSlotsKeepTheRestAndLargerOnesSkipTheSurplus)
{
    struct Case
    {
        int32_t strings, booleans, integers, floats, curves;
    };
    // In order: exact counts, fewer, none, negative ones that act like none, and more than the
    // slots. In the last row the surplus, such as 6 booleans, must be consumed in full, or the
    // next group's count would be read from the wrong place.
    const Case cases[] = {
        {3, 14, 2, 4, 26}, {2, 6, 1, 2, 5}, {0, 0, 0, 0, 0}, {-4, -1, -7, -2, -3}, {5, 20, 4, 9, 30},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.booleans);
        EmitterData data;
        data.SetDropDecalName("keep");
        for (int i = 1; i < EmitterData::kBoolCount; ++i)
        {
            data.SetBoolean(i, false);
        }
        // A value that is not the default shows that an unfilled slot keeps what the definition
        // held before the read.
        data.SetFloat(3, 7.0f);
        const std::string block = TaggedBlock(c.strings, c.booleans, c.integers, c.floats, c.curves);
        ASSERT_TRUE(ReadInto(data, block));
        const EmitterData defaults;
        for (int i = 0; i < EmitterData::kStringCount; ++i)
        {
            // Slot 2 is the drop decal, whose name is lower-cased on reading, so "S2" comes back
            // as "s2".
            const std::string tagged = i == 2 ? "s2" : "S" + std::to_string(i);
            EXPECT_EQ(data.GetString(i), i < c.strings ? tagged : i == 2 ? "keep" : defaults.GetString(i));
        }
        for (int i = 0; i < EmitterData::kBoolCount; ++i)
        {
            EXPECT_EQ(data.GetBoolean(i), i < c.booleans) << i;
        }
        for (int i = 0; i < EmitterData::kIntCount; ++i)
        {
            EXPECT_EQ(data.GetInteger(i), i < c.integers ? 100 + i : 0) << i;
        }
        for (int i = 0; i < EmitterData::kFloatCount; ++i)
        {
            const float kept = i == 0 ? 10.0f : i == 3 ? 7.0f : 0.0f;
            EXPECT_FLOAT_EQ(data.GetFloat(i), i < c.floats ? 0.5f + float(i) : kept) << i;
        }
        for (int i = 0; i < EmitterData::kCurveCount; ++i)
        {
            // With 5 curves in the block, slot 4 reads 4 while slot 5 keeps its default of 0.25.
            EXPECT_FLOAT_EQ(data.GetCurve(i)->GetY(5.0f),
                            i < c.curves ? float(i) : defaults.GetCurve(i)->GetY(5.0f))
                << i;
        }
        EXPECT_EQ(data.GetCurve(int(EmitterCurveParam::Rate))->GetLoop(), c.booleans > 0);
    }
}

TEST(EmitterData, CutBlocksAndImpossibleCountsAreRefusedWithALogLine)
{
    test::CapturingEngine log;
    const std::string block = Written(EmitterData());
    // Runs over each shorter length from 0 up, including cuts that fall neatly between two values.
    // The full length is left out because that block reads well.
    for (size_t length = 0; length < block.size(); ++length)
    {
        EmitterData data;
        EXPECT_FALSE(ReadInto(data, block.substr(0, length))) << length;
    }
    EXPECT_TRUE(log.Logged("EmitterData"));

    // Counts far beyond the bytes left stop the read before any value of theirs.
    const int32_t huge = 0x7FFFFFFF;
    const std::string blocks[] = {TaggedBlock(huge, 0, 0, 0, 0), TaggedBlock(0, huge, 0, 0, 0),
                                  TaggedBlock(0, 0, huge, 0, 0), TaggedBlock(0, 0, 0, huge, 0),
                                  TaggedBlock(0, 0, 0, 0, huge)};
    for (const std::string& bad : blocks)
    {
        // Clearing the log makes each block produce its own line; an earlier one cannot satisfy
        // the check.
        log.Clear();
        EmitterData data;
        EXPECT_FALSE(ReadInto(data, bad));
        EXPECT_TRUE(log.Logged("run past"));
    }
}

// ---- The older form ----

TEST(EmitterData, OldBlockFillsItsSlotsAndPicksTheShaderFromTheBlendPair)
{
    struct Case
    {
        int32_t source;
        int32_t destination;
        const char* shader;
    };
    // Three pairs select a shader. The last two match none of them and must leave the name set
    // before the read in place.
    const Case cases[] = {
        {6, 0, kAdditive},          {6, 8, kCombine},           {9, 0, kSmooth},
        {1, 1, "Shaders/Mine.ssh"}, {8, 6, "Shaders/Mine.ssh"},
    };
    for (const Case& c : cases)
    {
        OldEmitterBlock old;
        old.texture = "Effects/Old/Spark.tex";
        old.sourceBlend = c.source;
        old.destinationBlend = c.destination;
        old.loop = true;
        old.flags = {true, false, true, false, true};
        old.spawnShape = 3;
        old.frameRate = 24;
        old.floats = {4.0f, 10.0f, 20.0f, 30.0f};
        old.curves = {{10.0f, 2.0f, {{0.0f, 2.0f}, {10.0f, 0.0f}}}, {5.0f, 1.0f, {{0.0f, 1.0f}}}};

        EmitterData data;
        data.SetShaderName("Shaders/Mine.ssh");
        data.SetDropDecalName("stays");
        data.SetBoolean(int(EmitterBoolParam::Light), true);
        ASSERT_TRUE(ReadInto(data, WriteOldEmitterBlock(old)));
        EXPECT_EQ(data.GetShaderName(), c.shader);
        EXPECT_EQ(data.GetTextureName(), "Effects/Old/Spark.tex");
        EXPECT_EQ(data.GetDropDecalName(), "stays");
        // Five slots are true. Four come from the block, its loop flag and three set flags; the
        // fifth is Light, set before the read and left alone. The seven slots not listed here are
        // false.
        const bool booleans[14] = {true, true, false, true, false, true, true};
        for (int i = 0; i < EmitterData::kBoolCount; ++i)
        {
            EXPECT_EQ(data.GetBoolean(i), booleans[i]) << i;
        }
        EXPECT_EQ(data.GetInteger(0), 3);
        EXPECT_EQ(data.GetInteger(1), 24);
        EXPECT_FLOAT_EQ(data.GetFloat(0), 4.0f);
        EXPECT_FLOAT_EQ(data.GetFloat(3), 30.0f);
        // Halfway along a line falling from 2 to 0 the value is 1.
        EXPECT_FLOAT_EQ(data.GetCurve(0)->GetY(5.0f), 1.0f);
        // A curve with a single point holds that point's value along its domain.
        EXPECT_FLOAT_EQ(data.GetCurve(1)->GetY(3.0f), 1.0f);
        // The block has only two curves, so slot 2 keeps its default of 0.5.
        EXPECT_FLOAT_EQ(data.GetCurve(2)->GetY(5.0f), 0.5f);
        EXPECT_TRUE(data.GetCurve(int(EmitterCurveParam::Speed))->GetLoop());
    }
}

TEST(EmitterData, OldBlockCurveCountOutsideOneToTwentySixReadsNoCurve)
{
    // The counts are 64-bit because 0xFFFFFFFF does not fit a signed 32-bit value. 0 and 27 sit
    // just outside the accepted range on either side.
    for (int64_t count : {int64_t(0), int64_t(27), int64_t(0xFFFFFFFF)})
    {
        OldEmitterBlock old;
        old.curves = {{10.0f, 1.0f, {{0.0f, 9.0f}, {10.0f, 9.0f}}}};
        old.curveCount = count;
        EmitterData data;
        ASSERT_TRUE(ReadInto(data, WriteOldEmitterBlock(old)));
        // A bad count does not fail the read here; it only skips the curves. Had the record been
        // taken, this would be 9 and not the default 1.
        EXPECT_FLOAT_EQ(data.GetCurve(0)->GetY(5.0f), 1.0f) << count;
    }
}

TEST(EmitterData, CutOldBlocksAreRefused)
{
    test::CapturingEngine log;
    OldEmitterBlock old;
    // Three curves give the block a curve section, so that cuts land inside it as well.
    old.curves.resize(3);
    const std::string block = WriteOldEmitterBlock(old);
    for (size_t length = 0; length < block.size(); ++length)
    {
        EmitterData data;
        EXPECT_FALSE(ReadInto(data, block.substr(0, length))) << length;
    }
    EXPECT_TRUE(log.Logged("EmitterData"));
}

} // namespace

// Shore waves: a wave segment's counts from its length and widths, its random state, the waves
// and bands it writes each frame, its three draws, and the wave set that keeps one segment per
// pair of points and reads and writes its record.
#include "terrain/waterwavesegment.h"
#include "terrain/waterwaveset.h"

#include "engine/core/random.h"
#include "fixtures/enginefixture.h"
#include "fixtures/recordingdevice.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// A point of a straight curve along +x: the tangents a third of the way to the neighbours keep
// the parameter proportional to the distance.
ControlPoint Straight(float x, float width, float third)
{
    // A Vec2 here lies in the ground plane: its first part is world x and its second is world z. A
    // side of (0, 1) therefore puts the left of the curve towards +z, which the vertex tests rely
    // on when they expect positive z values.
    ControlPoint point;
    point.position = Vec2(x, 0.0f);
    point.tangent = Vec2(third, 0.0f);
    point.side = Vec2(0.0f, 1.0f);
    point.width = width;
    return point;
}

// A segment from x = 0 to x = length, both points of the given width, built on the device.
struct SegmentKit
{
    // The segment is given the address of params, so params must be declared before segment to be
    // built first and destroyed last. The tests use this link: they change kit.params after
    // construction and expect the segment to follow.
    SegmentKit(float length, float width, RenderDevice* onDevice = nullptr) : segment(&params, onDevice)
    {
        segment.CreateGeometry(Straight(0.0f, width, length / 3.0f), Straight(length, width, length / 3.0f),
                               2.0f);
    }
    // Writing a frame also advances the segment's phases, so each call moves the animation on. A
    // test that needs the state a frame was drawn with must read it before calling this.
    std::vector<WaterVertex> Frame(int elapsedMs)
    {
        std::vector<WaterVertex> vertices(segment.GetNumVertices());
        segment.WriteVertices(elapsedMs, vertices.data());
        return vertices;
    }
    WaveParams params;
    WaterWaveSegment segment;
};

// Earlier calls are cleared first, so the returned strings belong to this one Render alone and
// several segments can share a device.
std::vector<std::string> Draws(test::RecordingDevice& device, WaterWaveSegment& segment, unsigned variant)
{
    device.ClearCalls();
    segment.Render(device, variant);
    return device.CallsTo("Draw");
}

} // namespace

// ---- Counts ----------------------------------------------------------------------------------

TEST(WaterWaveSegmentTest, CountsFollowLengthSpacingAndWidths)
{
    // Waves are 2 / spacing x length, cut to a whole number and held to 1..100: 3.7 gives 7.4 and
    // so 7, 0.2 gives 0.4 and is raised to 1, and 21 at spacing 4 gives 10.5 and so 10. Samples
    // are the whole part of the length held to 8..50, so 20.25 gives 20.
    struct Case
    {
        float length;
        float width;
        float spacing;
        unsigned waves;
        unsigned samples;
        bool bands;
    } cases[] = {
        {3.7f, 2.0f, 1.0f, 7, 8, true},      // few samples raised to 8
        {60.0f, 2.0f, 1.0f, 100, 50, true},  // 120 waves held to 100, samples to 50
        {0.2f, 2.0f, 1.0f, 1, 8, true},      // no wave raised to one
        {21.0f, 2.0f, 4.0f, 10, 21, true},   // a wider spacing, fewer waves
        {20.25f, 1.0f, 1.0f, 40, 20, false}, // a width of exactly 1 has no bands
    };
    for (const Case& c : cases)
    {
        WaveParams params;
        // Spacing has to be set before CreateGeometry, because the wave count is worked out during
        // the build.
        params.waveSpacing = c.spacing;
        // No device is needed for the counts, so they can be checked without any buffer.
        WaterWaveSegment segment(&params, nullptr);
        segment.CreateGeometry(Straight(0.0f, c.width, c.length / 3.0f),
                               Straight(c.length, c.width, c.length / 3.0f), 0.0f);
        const unsigned n = c.samples;
        // Foam has four rows of n + 1 vertices and crest has two. For n = 8 that is 36 and 18. The
        // three gaps between foam rows hold 2n triangles each, which gives the 6n checked below,
        // and the single crest gap holds 2n.
        const unsigned foam = c.bands ? 4 * n + 4 : 0;
        const unsigned crest = c.bands ? 2 * n + 2 : 0;
        SCOPED_TRACE(c.length);
        EXPECT_NEAR(segment.GetLength(), c.length, 1e-4f) << "a straight segment measures its distance";
        EXPECT_EQ(segment.GetNumWaves(), c.waves);
        EXPECT_EQ(segment.GetNumSamples(), n);
        EXPECT_EQ(segment.GetNumWaveTriangles(), 2 * c.waves);
        EXPECT_EQ(segment.GetNumFoamVertices(), foam);
        EXPECT_EQ(segment.GetNumCrestVertices(), crest);
        EXPECT_EQ(segment.GetNumFoamTriangles(), c.bands ? 6 * n : 0);
        EXPECT_EQ(segment.GetNumCrestTriangles(), c.bands ? 2 * n : 0);
        // Waves come first in the buffer with four vertices each, followed by the first band's
        // foam and then its crest. Without bands both bases are 0 and not the end of the waves.
        EXPECT_EQ(segment.GetFoamBaseVertex(), c.bands ? 4 * c.waves : 0);
        EXPECT_EQ(segment.GetCrestBaseVertex(), c.bands ? 4 * c.waves + foam : 0);
        // The factor 2 is for the two bands, each with its own foam and crest. The 3.7 case has 4
        // x 7 + 2 x (36 + 18) = 136 vertices.
        EXPECT_EQ(segment.GetNumVertices(), 4 * c.waves + 2 * (foam + crest));
    }
}

// ---- Random state ----------------------------------------------------------------------------

TEST(WaterWaveSegmentTest, RandomStateComesFromTheGeneratorOnceAndSurvivesRebuilds)
{
    // The same seed is set twice: once to record the sequence, and again just before the segment
    // is built so that it draws the same values. Any other use of Rand between the second seed and
    // the kit would shift all the expected values.
    SRand(77);
    // 105 draws are 100 wave phases, one offset shared by the bands, and a length and a start for
    // each of the two bands.
    std::vector<int> draws(105);
    for (int& value : draws)
    {
        value = Rand();
    }
    SRand(77);
    SegmentKit kit(10.0f, 2.0f);
    ASSERT_TRUE(kit.segment.IsRandomised());
    const float scale = 1.0f / float(kRandMax);
    // Phases are drawn for the full 100 waves, although a length of 10 uses only 20. A later build
    // with more waves then finds its phases ready.
    for (unsigned i = 0; i < WaterWaveSegment::kMaxWaves; ++i)
    {
        EXPECT_EQ(kit.segment.GetWavePhase(i), 2.0f * float(draws[i]) * scale) << i;
    }
    // Maps the shared draw from 0..1 to -1..1.
    const float r = 2.0f * float(draws[100]) * scale - 1.0f;
    for (unsigned k = 0; k < 2; ++k)
    {
        // A band covers 0.6 to 1.0 of the segment. Its length is drawn before its start, and the
        // start is scaled by what the length leaves free, so the band ends within the segment.
        // With a length of 0.8 the start lies between 0 and 0.2.
        const float length = 0.6f + 0.4f * float(draws[101 + 2 * k]) * scale;
        EXPECT_EQ(kit.segment.GetBandLength(k), length);
        EXPECT_EQ(kit.segment.GetBandStart(k), float(draws[102 + 2 * k]) * scale * (1.0f - length));
        // Phases live in -1..1, a period of 2, so one unit apart means half a period. With r = 0.4
        // the first band gets 0.4, and the second gets 1.4, which wraps to -0.6.
        const float phase = float(k) + r;
        EXPECT_EQ(kit.segment.GetBandPhase(k), phase > 1.0f ? phase - 2.0f : phase) << "one unit apart";
    }

    // A rebuild over other points and another height keeps every random value.
    const float phase0 = kit.segment.GetWavePhase(0);
    const float start1 = kit.segment.GetBandStart(1);
    // Both points, the width and the height differ from the first build, so a value that was drawn
    // again or derived from the geometry would show up here.
    kit.segment.CreateGeometry(Straight(5.0f, 3.0f, 2.0f), Straight(30.0f, 3.0f, 2.0f), 9.0f);
    EXPECT_EQ(kit.segment.GetWavePhase(0), phase0);
    EXPECT_EQ(kit.segment.GetBandStart(1), start1);
}

// ---- Per-frame waves and bands ---------------------------------------------------------------

TEST(WaterWaveSegmentTest, WavePhasesAdvanceByTheCappedStepAndRestartAtZero)
{
    test::RecordingDevice device;
    // A width of 1 gives no bands, so the frame holds just the 20 wave quads.
    SegmentKit kit(10.0f, 1.0f, &device);
    const unsigned w = kit.segment.GetNumWaves();
    // The step is 0.333 per second with the time capped at one second, so 5000 ms moves a phase no
    // further than 1000 ms. The cases share one segment, and each starts from the phases the
    // previous one left.
    struct Case
    {
        int elapsedMs;
        float step;
    } cases[] = {{100, 0.1f * 0.333f}, {5000, 0.333f}, {1000, 0.333f}};
    for (const Case& c : cases)
    {
        // The old phases must be saved before Frame, since the quads are written from them and the
        // getters return the advanced values afterwards.
        std::vector<float> before(w);
        for (unsigned i = 0; i < w; ++i)
        {
            before[i] = kit.segment.GetWavePhase(i);
        }
        const std::vector<WaterVertex> frame = kit.Frame(c.elapsedMs);
        for (unsigned i = 0; i < w; ++i)
        {
            const float g = before[i];
            // Passing 2 restarts at exactly 0 and drops the excess: 1.9 + 0.333 becomes 0, not
            // 0.233.
            const float next = g + c.step;
            EXPECT_FLOAT_EQ(kit.segment.GetWavePhase(i), next > 2.0f ? 0.0f : next)
                << c.elapsedMs << " " << i;
            // The quad of wave i is drawn with the phase it had: alpha from how near it is to 1.
            const uint32_t alpha = uint32_t(std::pow(1.0f - std::fabs(g - 1.0f), 3.0f) * 255.0f) << 24;
            // All four corners share one alpha, held in the top byte with the other bytes 0. A
            // phase of 1 gives 255, 0.5 gives 0.125 x 255 cut to 31, and the ends 0 and 2 give 0,
            // so the restart is not seen.
            for (unsigned v = 0; v < 4; ++v)
            {
                EXPECT_EQ(frame[4 * i + v].color, alpha);
                EXPECT_EQ(frame[4 * i + v].flowX, 1.0f) << "the curve's direction";
            }
            // Out on the left side (+z), 1.5 to 0.5 units from the curve, the far pair raised.
            EXPECT_FLOAT_EQ(frame[4 * i].z, (3.0f - g) * 0.5f);
            // The near pair lies 0.1 above the build height of 2. The far pair rises with the
            // phase by a quarter of the wave spacing: at g = 1 and a spacing of 10 / 20 = 0.5 it
            // is 0.125 higher.
            EXPECT_FLOAT_EQ(frame[4 * i].y, 2.1f);
            EXPECT_FLOAT_EQ(frame[4 * i + 1].y, 2.1f + g * (kit.segment.GetLength() / float(w)) * 0.25f);
            EXPECT_EQ(frame[4 * i + 2].u, 0.0f);
            EXPECT_EQ(frame[4 * i + 2].v, 1.0f);
        }
    }
}

TEST(WaterWaveSegmentTest, BandsFallTowardsTheCurveAndTakeANewExtentAfterWrapping)
{
    test::RecordingDevice device;
    SegmentKit kit(20.0f, 4.0f, &device);
    const unsigned n = kit.segment.GetNumSamples();
    const float phase = kit.segment.GetBandPhase(0);
    // A band falls by (|phase| + 0.5) x seconds x speed x 0.1, so it is slowest near 0. From 0.3,
    // half a second at speed 1 takes off 0.8 x 0.05 = 0.04 and leaves 0.26.
    const float expected = phase - (std::fabs(phase) + 0.5f) * 0.5f * 0.1f;
    const float start = kit.segment.GetBandStart(0);
    kit.Frame(500);
    EXPECT_FLOAT_EQ(kit.segment.GetBandPhase(0), expected);
    EXPECT_EQ(kit.segment.GetBandStart(0), start) << "no wrap, same extent";

    // A fast band passes below -1 within one frame: it continues from phase + 2 with a new extent.
    kit.params.bandSpeed = 100.0f;
    float fallen[2], oldStart[2], oldLength[2];
    for (unsigned k = 0; k < 2; ++k)
    {
        const float p = kit.segment.GetBandPhase(k);
        // At speed 100 one second takes off at least 5, so any starting phase in -1..1 ends at -5
        // or lower and both bands must wrap.
        fallen[k] = p - (std::fabs(p) + 0.5f) * 1.0f * 100.0f * 0.1f;
        ASSERT_LT(fallen[k], -1.0f);
        oldStart[k] = kit.segment.GetBandStart(k);
        oldLength[k] = kit.segment.GetBandLength(k);
    }
    const std::vector<WaterVertex> frame = kit.Frame(1000);
    for (unsigned k = 0; k < 2; ++k)
    {
        // The period is added just once, so after so large a step the phase may still be below -1:
        // -5 continues as -3.
        EXPECT_FLOAT_EQ(kit.segment.GetBandPhase(k), fallen[k] + 2.0f);
        EXPECT_GE(kit.segment.GetBandLength(k), 0.6f);
        EXPECT_LE(kit.segment.GetBandLength(k), 1.0f);
        EXPECT_LE(kit.segment.GetBandStart(k) + kit.segment.GetBandLength(k), 1.0f + 1e-6f);
        // A new extent may happen to repeat one of the two values, so a change in either is
        // enough.
        EXPECT_TRUE(kit.segment.GetBandStart(k) != oldStart[k] ||
                    kit.segment.GetBandLength(k) != oldLength[k]);
        // This frame still draws the old extent: the foam's first column sits at its start.
        const WaterVertex& first = frame[kit.segment.GetFoamBaseVertex() + k * (4 * n + 4 + 2 * n + 2)];
        // The start is a fraction of the length, and the segment runs from x = 0 to 20, so a start
        // of 0.1 lies at x = 2. With n = 20 the second band's vertices begin 126 after the
        // first's.
        EXPECT_NEAR(first.x, oldStart[k] * 20.0f, 1e-3f) << k;
    }
}

TEST(WaterWaveSegmentTest, ANonPositiveTimeLeavesPhasesAndBufferAlone)
{
    test::RecordingDevice device;
    SegmentKit kit(10.0f, 2.0f, &device);
    ASSERT_TRUE(kit.segment.HasBuffer());
    const float phase = kit.segment.GetWavePhase(0);
    const float band = kit.segment.GetBandPhase(1);
    for (int elapsed : {0, -50})
    {
        kit.segment.Update(elapsed);
        EXPECT_EQ(kit.segment.GetWavePhase(0), phase);
        EXPECT_EQ(kit.segment.GetBandPhase(1), band);
    }
    // A positive time must still move the phase, which shows that the checks above passed because
    // of the time given and not because Update does nothing.
    kit.segment.Update(16);
    EXPECT_NE(kit.segment.GetWavePhase(0), phase);
}

// ---- Drawing ---------------------------------------------------------------------------------

TEST(WaterWaveSegmentTest, EachVariantDrawsItsIndexRangesWhenItsFlagIsSet)
{
    test::RecordingDevice device;
    SegmentKit kit(20.25f, 2.0f, &device); // 40 waves, 20 samples
    kit.segment.Update(16);
    const std::string foam0 = " 84 40 160 0"; // F vertices, 2n triangles, base 4w
    const std::string foam1 = " 84 40 286 0"; // base 4w + F + R
    struct Case
    {
        // Variants 0 and 1, the foam and the crest, need the flag of value 2, and variant 2, the
        // waves, needs the flag of value 1. Variant 3 draws nothing even with both set.
        uint32_t flags;
        unsigned variant;
        // After the primitive type come the first index, the vertex count, the triangle count and
        // the base vertex. Foam takes three strips per band, starting 102 indices apart. The base
        // vertex selects the band: 160 for the first and 160 + 84 + 42 = 286 for the second, with
        // each crest 84 further on.
        std::vector<std::string> draws;
    } cases[] = {
        {3,
         0,
         {"Draw 1 600" + foam0, "Draw 1 702" + foam0, "Draw 1 804" + foam0, "Draw 1 600" + foam1,
          "Draw 1 702" + foam1, "Draw 1 804" + foam1}},
        {3, 1, {"Draw 1 906 42 40 244 0", "Draw 1 906 42 40 370 0"}},
        {3, 2, {"Draw 0 0 160 80 0 0"}},
        {1, 0, {}},
        {1, 1, {}},
        {2, 2, {}},
        {3, 3, {}},
    };
    for (const Case& c : cases)
    {
        // Flags are read when drawing, so a change takes effect without a rebuild.
        kit.params.flags = c.flags;
        EXPECT_EQ(Draws(device, kit.segment, c.variant), c.draws) << c.flags << " " << c.variant;
    }

    // Without bands only the waves draw.
    SegmentKit narrow(20.25f, 1.0f, &device);
    EXPECT_TRUE(Draws(device, narrow.segment, 0).empty());
    EXPECT_TRUE(Draws(device, narrow.segment, 1).empty());
    EXPECT_EQ(Draws(device, narrow.segment, 2).size(), 1u);
}

// ---- The wave set ----------------------------------------------------------------------------

namespace
{

// The wave set refers to the space and the device, so it is declared last: it is built after them
// and destroyed before them.
struct WaveSetKit
{
    WaveSetKit() : space(Vec2(64.0f, 64.0f), Vec2(64.0f, 64.0f)), waveSet(0, space, &device, nullptr) {}

    bool Load(const std::string& bytes)
    {
        BinaryReader reader(bytes.data(), uint32_t(bytes.size()));
        return waveSet.Load(reader, 2);
    }

    test::CapturingEngine engine;
    test::RecordingDevice device;
    WaterElementSpace space;
    WaterWaveSet waveSet;
};

// A wave-set record typed out field by field.
std::string WaveSetRecord(float spacing, uint32_t points, uint32_t pointsWritten)
{
    // The layout is 20 bytes of fields, 40 reserved, the count at 60, and then 64 bytes per point
    // from offset 64. The count and the number of points written are separate so that a record can
    // claim more than it holds.
    BinaryWriter writer;
    writer.WriteFloat(4.0f);    // height
    writer.WriteFloat(2.0f);    // bandSpeed
    writer.WriteFloat(0.25f);   // bandScroll
    writer.WriteUInt32(1);      // flags
    writer.WriteFloat(spacing); // waveSpacing
    // A non-zero first byte makes it visible whether saving copies the reserved block or clears
    // it. The point padding does the same with 9.
    const uint8_t reserved[40] = {7};
    writer.WriteBytes(reserved, 40);
    writer.WriteUInt32(points);
    for (uint32_t i = 0; i < pointsWritten; ++i)
    {
        const float fields[7] = {10.0f * float(i), 5.0f, 3.0f, 0.0f, 0.0f, 1.0f, 2.0f};
        writer.WriteBytes(fields, 28);
        const uint8_t padding[36] = {9};
        writer.WriteBytes(padding, 36);
    }
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
}

// A two-point record with the float at that offset replaced: 4 is bandSpeed, 8 bandScroll, 64
// the first point's x.
std::string WithFloat(size_t offset, float value)
{
    std::string bytes = WaveSetRecord(2.0f, 2, 2);
    std::memcpy(bytes.data() + offset, &value, 4);
    return bytes;
}

} // namespace

TEST(WaterWaveSetTest, RecordsLoadTheirPointsHoldTheSpacingAndRefuseWhatIsCutShort)
{
    // Spacing is held to 1..10, and a value that is not a number becomes 1. A refused record
    // leaves spacing 1 and no segments, although most of these records carry a spacing of 2. The
    // coordinate 1e30 is finite, but its square does not fit in a float. The cut at 30 bytes falls
    // inside the reserved block.
    struct Case
    {
        const char* what;
        std::string bytes;
        bool ok;
        float spacing;
        unsigned segments;
    } cases[] = {
        {"three points", WaveSetRecord(2.0f, 3, 3), true, 2.0f, 2},
        {"a small spacing", WaveSetRecord(0.25f, 2, 2), true, 1.0f, 1},
        {"a large spacing", WaveSetRecord(40.0f, 2, 2), true, 10.0f, 1},
        {"a spacing that is not a number", WaveSetRecord(std::nanf(""), 2, 2), true, 1.0f, 1},
        {"one point", WaveSetRecord(2.0f, 1, 1), true, 2.0f, 0},
        {"no point", WaveSetRecord(2.0f, 0, 0), true, 2.0f, 0},
        {"more points than bytes", WaveSetRecord(2.0f, 4, 3), false, 1.0f, 0},
        {"a count past any size", WaveSetRecord(2.0f, 0xFFFFFFFF, 1), false, 1.0f, 0},
        {"a cut parameter block", WaveSetRecord(2.0f, 0, 0).substr(0, 30), false, 1.0f, 0},
        {"a point at infinity", WithFloat(64, INFINITY), false, 1.0f, 0},
        {"a point that is not a number", WithFloat(64, std::nanf("")), false, 1.0f, 0},
        {"a point too far out to measure", WithFloat(64, 1.0e30f), false, 1.0f, 0},
        {"a band speed that is not a number", WithFloat(4, std::nanf("")), false, 1.0f, 0},
        {"an endless band scroll", WithFloat(8, INFINITY), false, 1.0f, 0},
    };
    for (const Case& c : cases)
    {
        // A new kit for each case ensures that a refused record is compared with the initial state
        // and not with what an earlier case loaded.
        WaveSetKit kit;
        EXPECT_EQ(kit.Load(c.bytes), c.ok) << c.what;
        EXPECT_EQ(kit.waveSet.GetWaveParams()->waveSpacing, c.spacing) << c.what;
        EXPECT_EQ(kit.waveSet.GetNumSegments(), c.segments) << c.what;
        int lines = 0;
        for (const auto& record : kit.engine.Records())
        {
            // Each refusal writes exactly one line in the release category, and a good record
            // writes none.
            lines += record.mCategory == gLogRelease;
        }
        EXPECT_EQ(lines, c.ok ? 0 : 1) << c.what;
        if (c.ok)
        {
            EXPECT_EQ(kit.waveSet.GetHeight(), 4.0f);
            EXPECT_EQ(kit.waveSet.GetWaveParams()->flags, 1u);
        }
    }

    // Written back: the same fields, the reserved block and point padding as zeros.
    WaveSetKit kit;
    ASSERT_TRUE(kit.Load(WaveSetRecord(2.0f, 2, 2)));
    BinaryWriter writer;
    kit.waveSet.Save(writer);
    std::string expected = WaveSetRecord(2.0f, 2, 2);
    // These ranges are the reserved block at 20..60 and the last 36 bytes of each 64-byte point,
    // at 92..128 and 156..192.
    std::fill(expected.begin() + 20, expected.begin() + 60, '\0');
    std::fill(expected.begin() + 64 + 28, expected.begin() + 128, '\0');
    std::fill(expected.begin() + 128 + 28, expected.end(), '\0');
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength()), expected);
}

TEST(WaterWaveSetTest, PointsAddAndRemoveSegmentsInTheElementSpace)
{
    WaveSetKit kit;
    const float third = 10.25f / 3.0f;
    kit.waveSet.Initialize(1.0f, Straight(0.0f, 2.0f, third));
    EXPECT_EQ(kit.waveSet.GetNumSegments(), 0u) << "one point makes no segment";
    kit.waveSet.AddControlPoint(Straight(10.25f, 2.0f, third));
    kit.waveSet.AddControlPoint(Straight(20.5f, 2.0f, third));
    ASSERT_EQ(kit.waveSet.GetNumSegments(), 2u);
    EXPECT_EQ(kit.waveSet.GetCurrentControlPointIndex(), 2u);
    for (unsigned i = 0; i < 2; ++i)
    {
        const WaterWaveSegment* segment = kit.waveSet.GetSegment(i);
        EXPECT_NE(segment->GetSpaceNode(), nullptr);
        EXPECT_EQ(segment->GetKind(), WaterElement::kWaveSegment);
        EXPECT_EQ(segment->GetWaterType(), nullptr);
        EXPECT_EQ(segment->GetReflectionSource(), nullptr);
        // The box is centred 0.1 above the height of 1, the same lift the wave vertices have.
        EXPECT_FLOAT_EQ(segment->GetBoundingBox().center.y, 1.1f);
    }

    // Changing the height rebuilds every segment at the new height; the random state stays.
    const float phase = kit.waveSet.GetSegment(1)->GetWavePhase(3);
    kit.waveSet.UpdateHeight(5.0f);
    EXPECT_FLOAT_EQ(kit.waveSet.GetSegment(1)->GetBoundingBox().center.y, 5.1f);
    EXPECT_EQ(kit.waveSet.GetSegment(1)->GetWavePhase(3), phase);

    // Spacing changes the wave count only at the next build.
    kit.waveSet.GetWaveParams()->waveSpacing = 4.0f;
    EXPECT_EQ(kit.waveSet.GetSegment(0)->GetNumWaves(), 20u) << "2 / 1 x 10.25";
    // The new spacing is picked up here because Update builds the segments again: 5.125 is cut to
    // 5 waves.
    kit.waveSet.Update();
    EXPECT_EQ(kit.waveSet.GetSegment(0)->GetNumWaves(), 5u) << "2 / 4 x 10.25";

    kit.waveSet.RemoveEndControlPoint();
    EXPECT_EQ(kit.waveSet.GetNumSegments(), 1u);
    EXPECT_EQ(kit.waveSet.GetNumControlPoints(), 2u);
    EXPECT_EQ(kit.waveSet.GetCurrentControlPointIndex(), 1u);
    // Two points are left and three removals follow, so the last one meets an empty set and must
    // do nothing.
    kit.waveSet.RemoveEndControlPoint();
    kit.waveSet.RemoveEndControlPoint();
    kit.waveSet.RemoveEndControlPoint();
    EXPECT_EQ(kit.waveSet.GetNumSegments(), 0u);
    EXPECT_EQ(kit.waveSet.GetNumControlPoints(), 0u);
    EXPECT_EQ(kit.space.GetRoot()->IsEmpty(), true) << "every segment left the space";
}

// Particle curves: evaluation at and beyond the domain, looping, the degenerate curves a
// record may hold, rescaling, simplification and the curve record.
#include "fx/curvedata.h"

#include "engine/math/mathconstants.h"
#include "fixtures/enginefixture.h"
#include "fx/fxtesthelpers.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// Builds a curve holding exactly the given points. They go in through the raw list, which bypasses
// the setters, so the two calls around that assignment matter and their order does too.
CurveData CurveOf(const std::vector<Vec2>& points, float domain = 10.0f)
{
    CurveData curve;
    // SetDomain rescales whatever points the curve holds, so it runs before they are assigned. Run
    // afterwards, it would move the last point of {0,0}, {4,2} to x = 10, and the curve that ends
    // early would be gone.
    curve.SetDomain(domain);
    *curve.GetPointList() = points;
    // Lookups go through segments derived from the points, and writing through the list pointer
    // does not rebuild them. Without this call GetY would answer from the old segments.
    curve.UpdateSegmentList();
    return curve;
}

// ---- Evaluation ----

TEST(CurveData, EvaluatesInsideAtAndBeyondItsDomain)
{
    struct Case
    {
        const char* what;
        std::vector<Vec2> points;
        float domain;
        bool loop;
        float x;
        float y;
    };
    const std::vector<Vec2> ramp = {{0, 0}, {10, 1}};
    const std::vector<Vec2> step = {{0, 0}, {5, 0}, {5, 1}, {10, 1}};
    // Worked values on the ramp: with loop, 15 wraps to 5 and gives 0.5, and 1000002.5, which a
    // float holds exactly, wraps to 2.5 and gives 0.25. Without loop, 10.5 gives the default
    // past-end value 0.01 rather than the last y. A domain of zero or less cannot be wrapped by,
    // and those two cases expect the first point's y.
    const Case cases[] = {
        {"start", ramp, 10, false, 0.0f, 0.0f},
        {"middle", ramp, 10, false, 5.0f, 0.5f},
        {"the domain itself is inside", ramp, 10, false, 10.0f, 1.0f},
        {"past the end without loop", ramp, 10, false, 10.5f, 0.01f},
        {"past the end wraps with loop", ramp, 10, true, 15.0f, 0.5f},
        {"many turns wrap with loop", ramp, 10, true, 1e6f + 2.5f, 0.25f},
        {"negative is the start", ramp, 10, false, -3.0f, 0.0f},
        {"NaN is the start", ramp, 10, false, std::nanf(""), 0.0f},
        {"infinity with loop stays at the end", ramp, 10, true, kInfinity, 1.0f},
        {"points ending early hold their last y", {{0, 0}, {4, 2}}, 10, false, 7.0f, 2.0f},
        {"no points evaluate to 0", {}, 10, false, 3.0f, 0.0f},
        {"one point evaluates to its y", {{2, 0.7f}}, 10, false, 5.0f, 0.7f},
        {"one point at the start", {{2, 0.7f}}, 10, false, 0.0f, 0.7f},
        {"a step keeps the left value at its x", step, 10, false, 5.0f, 0.0f},
        {"a step takes the right value after it", step, 10, false, 6.0f, 1.0f},
        {"a zero domain with loop does not wrap", {{0, 0.3f}, {0, 0.9f}}, 0, true, 4.0f, 0.3f},
        {"a negative domain with loop does not wrap", ramp, -5, true, 4.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        CurveData curve = CurveOf(c.points, c.domain);
        curve.SetLoop(c.loop);
        const float y = curve.GetY(c.x);
        EXPECT_FALSE(std::isnan(y)) << c.what;
        EXPECT_NEAR(y, c.y, 1e-4f) << c.what;
        // Asked twice, the cached segment gives the same answer.
        EXPECT_EQ(curve.GetY(c.x), y) << c.what;
    }
}

TEST(CurveData, CachedSegmentFollowsArgumentsBackAndForth)
{
    const CurveData curve = CurveOf({{0, 0}, {2, 2}, {4, 0}, {6, 2}, {10, 0}});
    // The order jumps between segments in both directions: third, first, last, then the second
    // twice, back to the first and on to the very end. A cached segment used without checking x
    // would give a wrong y here. For 9, the last segment falls from 2 at x = 6 to 0 at x = 10, so
    // three quarters of the way along y is 0.5.
    const float xs[] = {5.0f, 1.0f, 9.0f, 3.0f, 3.0f, 0.5f, 10.0f};
    const float ys[] = {1.0f, 1.0f, 0.5f, 1.0f, 1.0f, 0.5f, 0.0f};
    for (size_t i = 0; i < std::size(xs); ++i)
    {
        EXPECT_FLOAT_EQ(curve.GetY(xs[i]), ys[i]) << xs[i];
    }
}

TEST(CurveData, FastFormScansSegmentsOnly)
{
    struct Case
    {
        std::vector<Vec2> points;
        float x;
        float y;
    };
    // GetYFast differs from GetY at the edges: past the last segment it gives 0 and not the
    // past-end value, and a single point, having no segment, gives 0 and not its y. Before the
    // first point it extends the first segment: slope 0.5 from {2,1} back to x = 0 gives 1 - 2 *
    // 0.5 = 0. With two points at x = 0 the zero-width segment answers with its left y.
    const Case cases[] = {
        {{{0, 0}, {10, 1}}, 5.0f, 0.5f},
        {{{0, 0}, {10, 1}}, 12.0f, 0.0f}, // beyond the last segment
        {{{2, 1}, {4, 2}}, 0.0f, 0.0f},   // extrapolates the first segment
        {{{0, 0}, {0, 1}, {5, 1}}, 0.0f, 0.0f},
        {{}, 1.0f, 0.0f},
        {{{1, 5}}, 1.0f, 0.0f},
    };
    for (const Case& c : cases)
    {
        const CurveData curve = CurveOf(c.points);
        EXPECT_FLOAT_EQ(curve.GetYFast(c.x), c.y) << c.x;
    }
}

// The special values, a rising and a falling sweep over the domain and past it, and scattered
// values from -1 to 11: the orders in which a reader's kept piece must be left and found again.
std::vector<float> ReaderArguments()
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Both zeros are listed because the results are compared by their bits, where -0 and 0 differ.
    std::vector<float> xs = {nan, -kInfinity, kInfinity, -1.0f, -0.0f, 0.0f, 10.0f, 10.5f};
    for (int i = 0; i <= 400; ++i)
    {
        xs.push_back(float(i) * 0.025f);
    }
    // Every third step on the way down: i runs 400, 397, ... 1, so x falls from 10 to 0.025 and
    // crosses the segments from right to left.
    for (int i = 400; i >= 0; i -= 3)
    {
        xs.push_back(float(i) * 0.025f);
    }
    uint32_t state = 7;
    for (int i = 0; i < 400; ++i)
    {
        // Unsigned arithmetic wraps, so the sequence is well defined and the same on each run.
        // Dropping the low 8 bits leaves 24, which a float holds exactly; scaling by 12 / 2^24 and
        // subtracting 1 spreads them from -1 to about 11, on both sides of the domain.
        state = state * 1664525u + 1013904223u;
        xs.push_back(float(state >> 8) * (12.0f / 16777216.0f) - 1.0f);
    }
    return xs;
}

// A reader kept over many lookups answers every x exactly as the scan does, whatever order the
// x come in and whatever order the points were left in.
TEST(CurveData, ReaderAnswersEveryLookupBitForBitAsTheScan)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Vec2> curves[] = {
        {{0, 0}, {10, 1}},
        {{0, 1}, {0.5f, 0.2f}, {0.5f, 0.9f}, {2, 0.4f}, {2, 0.4f}, {7, 0.8f}, {10, 0.1f}}, // steps
        {{0, 0}, {6, 1}, {3, 2}, {9, 0.5f}, {1, 4}},                                       // out of order
        {{0, 0}, {nan, 1}, {10, 2}},                                                       // NaN end
        {{nan, 0}, {5, 1}, {10, 2}},                                                       // NaN start
        {{1, 5}},
        {},
    };
    const std::vector<float> xs = ReaderArguments();
    for (size_t k = 0; k < std::size(curves); ++k)
    {
        SCOPED_TRACE(k);
        const CurveData curve = CurveOf(curves[k]);
        // One reader serves the whole list of x, so what it kept from one lookup is carried into
        // the next. A new reader for each x would leave that untested.
        CurveReader reader(curve);
        for (float x : xs)
        {
            const float want = curve.GetYFast(x);
            const float got = reader.GetY(x);
            // Comparing bytes is stricter than ==, which takes -0 for 0, and it also lets a NaN
            // match the same NaN, which == never does. The curves with a NaN point need that.
            EXPECT_EQ(std::memcmp(&want, &got, sizeof(float)), 0) << x << ": " << want << " vs " << got;
        }
    }
}

// A set of readers answers each of its curves exactly as the scan does, though their pieces end
// at different x (so the range all of them answer shrinks and moves), and though one curve of the
// set may have no pieces to keep at all.
TEST(CurveData, ReaderSetAnswersEveryCurveBitForBitAsTheScan)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Vec2> ordered[] = {
        {{0, 0}, {10, 1}},
        {{0, 1}, {3, 0.2f}, {7, 0.9f}, {9.5f, 0.4f}},
        {{0, 0.5f}, {0.5f, 0.2f}, {0.5f, 0.9f}, {2, 0.4f}, {2, 0.4f}, {7, 0.8f}, {10, 0.1f}},
        {{0, -2}, {1.25f, 3}, {4.75f, -1}, {6, 2}, {8.5f, 0}, {12, 1}},
    };
    const std::vector<Vec2> unkept[] = {
        {{0, 0}, {6, 1}, {3, 2}, {9, 0.5f}, {1, 4}}, // out of order
        {{0, 0}, {nan, 1}, {10, 2}},                 // NaN end
        {{1, 5}},
        {},
    };
    const std::vector<float> xs = ReaderArguments();
    // Taking the array by reference keeps its length in the type, so a list of any size but four
    // does not compile.
    const auto check = [&xs](const std::vector<Vec2>(&points)[4])
    {
        const CurveData curves[4] = {CurveOf(points[0]), CurveOf(points[1]), CurveOf(points[2]),
                                     CurveOf(points[3])};
        // The set is given pointers, not curves. The curves are declared first and so outlive the
        // set.
        const CurveData* const pointers[4] = {&curves[0], &curves[1], &curves[2], &curves[3]};
        CurveReaderSet<4> set(pointers);
        for (float x : xs)
        {
            float got[4];
            set.Read(x, got);
            for (size_t k = 0; k < 4; ++k)
            {
                const float want = curves[k].GetYFast(x);
                EXPECT_EQ(std::memcmp(&want, &got[k], sizeof(float)), 0)
                    << "curve " << k << " at " << x << ": " << want << " vs " << got[k];
            }
        }
    };
    check(ordered);
    for (size_t k = 0; k < std::size(unkept); ++k)
    {
        SCOPED_TRACE(k);
        // Starts from four ordered curves, the last two swapped against the first check, then puts
        // one unkept curve at position k. Over the loop each position of the set holds an unkept
        // curve once. As k indexes both lists, unkept must not have more than four entries.
        std::vector<Vec2> mixed[4] = {ordered[0], ordered[1], ordered[3], ordered[2]};
        mixed[k] = unkept[k];
        check(mixed);
    }
}

TEST(CurveData, MaxYIsTheHighestPointOrZero)
{
    EXPECT_FLOAT_EQ(CurveOf({{0, -2}, {5, 3}, {10, 1}}).GetMaxY(), 3.0f);
    // With all points below zero the answer is -1, so the search must not start from 0; 0 is only
    // for a curve without points.
    EXPECT_FLOAT_EQ(CurveOf({{0, -2}, {10, -1}}).GetMaxY(), -1.0f);
    EXPECT_FLOAT_EQ(CurveOf({}).GetMaxY(), 0.0f);
}

// ---- Rescaling ----

TEST(CurveData, RangeAndDomainRescaleThePoints)
{
    CurveData curve;
    // A new curve is not empty: it holds a ramp of two points over a domain of 10. Its range is 1,
    // so a range of 4 multiplies each y by 4.
    curve.SetRange(4.0f);
    EXPECT_EQ(curve.GetPoints(), (std::vector<Vec2>{{0, 0}, {10, 4}}));
    EXPECT_FLOAT_EQ(curve.GetY(5.0f), 2.0f);

    CurveData spread = CurveOf({{0, 0}, {5, 1}, {9, 2}});
    spread.SetDomain(20.0f);
    // Going from 10 to 20 doubles the inner x, 5 to 10, but the last point is put on the new
    // domain: 9 becomes 20, not 18. The curve therefore reaches the end of its domain even if it
    // stopped short before.
    EXPECT_EQ(spread.GetPoints(), (std::vector<Vec2>{{0, 0}, {10, 1}, {20, 2}}));
    EXPECT_FLOAT_EQ(spread.GetDomain(), 20.0f);
    EXPECT_FLOAT_EQ(spread.GetY(15.0f), 1.5f);

    // A curve squeezed to nothing is moved, never turned into NaN.
    CurveData flat;
    // Once the range or domain is 0, the next rescale has no ratio to use: 3 / 0 is infinite, and
    // 0 times that is NaN. The second call of each pair takes that path.
    flat.SetRange(0.0f);
    flat.SetRange(3.0f);
    flat.SetDomain(0.0f);
    flat.SetDomain(5.0f);
    for (const Vec2& p : flat.GetPoints())
    {
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
    }
    EXPECT_FLOAT_EQ(flat.GetPoints().back().x, 5.0f);
}

TEST(CurveData, HalfGraphSetsThePastEndValueOnce)
{
    CurveData curve;
    EXPECT_FLOAT_EQ(curve.GetPastEndValue(), 0.01f);
    curve.SetHalfGraph(true);
    curve.SetRange(10.0f);
    // The value is half the range at the time of the SetHalfGraph call: 0.5 from the range of 1.
    // SetRange(10) does not update it; only the next SetHalfGraph(true) makes it 5.
    EXPECT_FLOAT_EQ(curve.GetPastEndValue(), 0.5f);
    EXPECT_FLOAT_EQ(curve.GetY(11.0f), 0.5f);
    curve.SetHalfGraph(true);
    EXPECT_FLOAT_EQ(curve.GetPastEndValue(), 5.0f);
    curve.SetHalfGraph(false);
    EXPECT_FLOAT_EQ(curve.GetPastEndValue(), 0.01f);
}

TEST(CurveData, FirstLastYNeedsTwoPoints)
{
    CurveData curve = CurveOf({{0, 0}, {5, 3}, {10, 1}});
    curve.SetFirstLastY(2.0f, 4.0f);
    EXPECT_EQ(curve.GetPoints(), (std::vector<Vec2>{{0, 2}, {5, 3}, {10, 4}}));
    // Halfway between {5,3} and the new end {10,4}, which shows that the segments were rebuilt
    // along with the points.
    EXPECT_FLOAT_EQ(curve.GetY(7.5f), 3.5f);
    CurveData single = CurveOf({{1, 1}});
    single.SetFirstLastY(2.0f, 4.0f);
    EXPECT_EQ(single.GetPoints(), (std::vector<Vec2>{{1, 1}}));
}

// ---- Simplify ----

TEST(CurveData, SimplifyDropsNearlyCollinearPointsAndKeepsTheEnds)
{
    struct Case
    {
        std::vector<Vec2> points;
        float tolerance;
        std::vector<Vec2> left;
    };
    const std::vector<Vec2> nearLine = {{0, 0}, {1, 1}, {2, 2.001f}, {3, 3}};
    // The point at 2.001 lies about 0.001 off the line and goes at a tolerance of 0.01, while a
    // tolerance of 0 keeps all four points. On the two plateaus only the points inside them go and
    // the corners stay. Both ends survive any tolerance, even when they coincide and the line
    // between them has no length.
    const Case cases[] = {
        {nearLine, 0.01f, {{0, 0}, {3, 3}}},
        {nearLine, 0.0f, nearLine},
        {{{0, 0}, {1, 5}, {2, 0}}, 0.5f, {{0, 0}, {1, 5}, {2, 0}}},
        {{{0, 0}, {1, 0}, {2, 0}, {3, 4}, {4, 4}, {5, 4}}, 0.01f, {{0, 0}, {2, 0}, {3, 4}, {5, 4}}},
        {{{0, 0}, {10, 1}}, 100.0f, {{0, 0}, {10, 1}}},
        {{{3, 3}, {3, 3}, {3, 3}}, 0.01f, {{3, 3}, {3, 3}}},
    };
    for (const Case& c : cases)
    {
        CurveData curve = CurveOf(c.points);
        curve.Simplify(c.tolerance);
        EXPECT_EQ(curve.GetPoints(), c.left) << c.tolerance;
        // Segments join neighbouring points, so there is one fewer than points. Each expected list
        // has at least two points, which keeps the unsigned subtraction from wrapping.
        EXPECT_EQ(curve.GetSegmentCount(), c.left.size() - 1);
    }
}

// ---- Copies ----

TEST(CurveData, CopyAndMoveCarryEveryFieldAndMoveEmptiesTheSource)
{
    CurveData source = CurveOf({{0, 1}, {4, 2}, {8, 0}}, 8.0f);
    source.SetLoop(true);
    source.SetColor(PSColorRed);
    source.SetHalfGraph(true);

    CurveData copied;
    copied.Copy(&source);
    // Copying from null must leave the curve as it was; the checks below would fail if it cleared
    // or reset anything they read.
    copied.Copy(nullptr);
    EXPECT_EQ(copied.GetPoints(), source.GetPoints());
    EXPECT_TRUE(copied.GetLoop());
    EXPECT_EQ(copied.GetColor(), PSColorRed);
    // The loop flag takes part here: 10 is past the domain of 8 and wraps to 2, halfway up the
    // first segment, so both curves give 1.5.
    EXPECT_FLOAT_EQ(copied.GetY(10.0f), source.GetY(10.0f));

    CurveData moved(std::move(source));
    EXPECT_EQ(moved.GetPoints().size(), 3u);
    // Reading the source after the move is deliberate: the class promises an empty, still usable
    // curve, with no segments left that describe points it no longer has.
    EXPECT_TRUE(source.GetPoints().empty());
    EXPECT_EQ(source.GetSegmentCount(), 0u);
    EXPECT_FLOAT_EQ(source.GetY(3.0f), 0.0f);
    // A lower bound only, since a vector may reserve more than it holds. Three points make two
    // segments.
    EXPECT_GE(moved.GetAllocatedSize(), 3 * sizeof(Vec2) + 2 * sizeof(CurveSegment));
}

// ---- The record ----

TEST(CurveData, RecordIsDomainRangeCountAndPoints)
{
    CurveData curve = CurveOf({{0, 0.5f}, {3, 2}, {6, 1}}, 6.0f);
    curve.SetLoop(true);
    curve.SetHalfGraph(true);
    BinaryWriter writer;
    curve.BinaryWrite(writer);

    std::string expected;
    test::Put(expected, 6.0f);
    test::Put(expected, 1.0f);
    // The u suffix matters: the count is stored as an unsigned 32-bit value, between the two
    // floats before it and the x, y pairs after it.
    test::Put(expected, 3u);
    for (float v : {0.0f, 0.5f, 3.0f, 2.0f, 6.0f, 1.0f})
    {
        test::Put(expected, v);
    }
    ASSERT_EQ(std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength()), expected);

    BinaryReader reader(expected.data(), uint32_t(expected.size()));
    CurveData read;
    ASSERT_TRUE(read.BinaryRead(reader));
    EXPECT_EQ(reader.GetRemaining(), 0u);
    EXPECT_EQ(read.GetPoints(), curve.GetPoints());
    EXPECT_FLOAT_EQ(read.GetDomain(), 6.0f);
    EXPECT_FLOAT_EQ(read.GetRange(), 1.0f);
    // Halfway between {3,2} and {6,1}. Reading must rebuild the segments too, or the points would
    // match while lookups did not.
    EXPECT_FLOAT_EQ(read.GetY(4.5f), 1.5f);
    // Not carried by the record.
    EXPECT_FALSE(read.GetLoop());
    EXPECT_FALSE(read.GetHalfGraph());
}

TEST(CurveData, RecordWithMorePointsThanBytesIsRefused)
{
    test::CapturingEngine log;
    // Eight bytes follow the count, room for one point. A count of 3 is plainly too many; the
    // other two catch a size computed in 32 bits, where 0x20000000 * 8 wraps to 0 and would seem
    // to fit.
    const uint32_t counts[] = {3, 0x20000000u, 0xFFFFFFFFu};
    for (uint32_t count : counts)
    {
        std::string bytes;
        test::Put(bytes, 10.0f);
        test::Put(bytes, 1.0f);
        test::Put(bytes, count);
        test::Put(bytes, 1.0f);
        test::Put(bytes, 2.0f);
        BinaryReader reader(bytes.data(), uint32_t(bytes.size()));
        CurveData curve;
        EXPECT_FALSE(curve.BinaryRead(reader)) << count;
        // A refused record also drops the ramp a new curve starts with, so a lookup at 5 gives 0
        // and not 0.5.
        EXPECT_TRUE(curve.GetPoints().empty());
        EXPECT_FLOAT_EQ(curve.GetY(5.0f), 0.0f);
    }
    EXPECT_TRUE(log.Logged("runs past"));

    // Six bytes hold the domain but only half of the range, so reading fails before any count is
    // known and logs a different message.
    const std::string shortRecord(6, '\0');
    BinaryReader reader(shortRecord.data(), uint32_t(shortRecord.size()));
    CurveData curve;
    EXPECT_FALSE(curve.BinaryRead(reader));
    EXPECT_TRUE(log.Logged("cut short"));
}

} // namespace

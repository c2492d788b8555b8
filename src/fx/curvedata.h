#pragma once
// A piecewise-linear curve over [0, domain] scaled to a range: the control points an editor
// moves, and beside them one segment per pair of neighbouring points holding slope and
// intercept, so that evaluating the curve never divides.
//
// The curve record (little-endian, no alignment): f32 domain, f32 range, u32 point count,
// then count x {f32 x, f32 y}. The loop flag, half graph, colour and past-end value are the
// owner's and are not stored.
#include "engine/core/containers.h"
#include "engine/math/vec2.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

namespace GAME
{

class BinaryReader;
class BinaryWriter;

// The colour under which an editor draws a curve; the run time never reads it.
enum PSColor : int32_t
{
    PSColorBlack = 0,
    PSColorWhite = 1,
    PSColorGreen = 2,
    PSColorBlue = 3,
    PSColorAlpha = 4,
    PSColorRed = 5,
};

// One segment of a curve: y = (x - x0) * slope + y0 for x0 <= x <= x1.
struct CurveSegment
{
    float x0;
    float x1;
    float slope;
    float y0;

    float At(float x) const { return (x - x0) * slope + y0; }
};

// The first segment whose end is at or past x, or nullptr: past the last one, or for NaN.
inline const CurveSegment* FindSegment(const CurveSegment* segments, uint32_t count, float x)
{
    for (uint32_t i = 0; i < count; ++i)
    {
        if (x <= segments[i].x1)
        {
            return &segments[i];
        }
    }
    return nullptr;
}

class CurveData
{
public:
    static constexpr float kDefaultPastEndValue = 0.01f;

    // Points (0, 0) and (10, 1), domain 10, range 1.
    CurveData();
    CurveData(const CurveData& other) = default;
    CurveData(CurveData&& other) noexcept;
    CurveData& operator=(const CurveData& other) = default;
    CurveData& operator=(CurveData&& other) noexcept;
    ~CurveData() = default;

    // Every field but the lookup cache; nothing for null.
    void Copy(const CurveData* source);

    void SetLoop(bool loop) { mLoop = loop; }
    bool GetLoop() const { return mLoop; }
    void SetColor(PSColor color) { mColor = color; }
    PSColor GetColor() const { return mColor; }
    float GetDomain() const { return mDomain; }
    float GetRange() const { return mRange; }
    bool GetHalfGraph() const { return mHalfGraph; }
    float GetPastEndValue() const { return mPastEndValue; }
    // For editing; call UpdateSegmentList afterwards.
    mem::vector<Vec2>* GetPointList() { return &mPoints; }
    const mem::vector<Vec2>& GetPoints() const { return mPoints; }
    const mem::vector<CurveSegment>& GetSegments() const { return mSegments; }
    uint32_t GetSegmentCount() const { return mSegmentCount; }

    // The past-end value becomes half the range when on, 0.01 when off; a later SetRange
    // leaves it.
    void SetHalfGraph(bool on);
    // The first and last point's y (with at least two points).
    void SetFirstLastY(float first, float last);
    // Scales every y by new / old range.
    void SetRange(float range);
    // Scales every x but the last by new / old domain; the last point lands on the domain.
    void SetDomain(float domain);

    // The value at x: wrapped into the domain when looping, the past-end value beyond it
    // otherwise, the first point's y below 0.0001 and the last point's y past the points.
    float GetY(float x) const;
    // The segment scan alone: no wrap, no past-end value, no cache; 0 past the last segment.
    float GetYFast(float x) const;
    // The largest y of the points, 0 without points.
    float GetMaxY() const;

    // Removes points that lie within `tolerance` of the line through their neighbours; the
    // end points stay.
    void Simplify(float tolerance);
    // Rebuilds the segments from the points.
    void UpdateSegmentList();

    void BinaryWrite(BinaryWriter& writer) const;
    // False, with a log line, when the record runs past the reader's end; the points read so
    // far are kept.
    bool BinaryRead(BinaryReader& reader);

    // Bytes reserved by the points and the segments.
    uint32_t GetAllocatedSize() const;

private:
    mutable int32_t mLastSegment = 0;
    bool mLoop = false;
    bool mHalfGraph = false;
    PSColor mColor = PSColorWhite;
    float mPastEndValue = kDefaultPastEndValue;
    float mDomain = 10.0f;
    float mInverseDomain = 0.1f;
    float mRange = 1.0f;
    mem::vector<Vec2> mPoints;
    uint32_t mSegmentCount = 0;
    mem::vector<CurveSegment> mSegments;
};

// Reads one curve at many x in a row (a value per particle of an update) with the results of
// CurveData::GetYFast. Neighbouring particles have close ages, so the reader keeps the piece of
// the curve the last x fell in, with the range of x that piece answers for; points in x order (as
// editors make them) find a new piece by binary search. Points out of order, or a NaN end, keep
// the plain scan. The curve must not change while the reader is used.
class CurveReader
{
public:
    explicit CurveReader(const CurveData& curve)
        : mSegments(curve.GetSegments().data()), mCount(curve.GetSegmentCount())
    {
        bool ordered = mCount > 0 && mSegments[mCount - 1].x1 == mSegments[mCount - 1].x1;
        for (uint32_t i = 1; i < mCount && ordered; ++i)
        {
            // NaN ends fail this too.
            ordered = mSegments[i - 1].x1 <= mSegments[i].x1;
        }
        if (ordered)
        {
            // No NaN bound: the kept piece starts empty, so the first read searches.
            mLow = 0.0f;
            mHigh = -1.0f;
            mSearch = true;
        }
    }

    float GetY(float x)
    {
        if (mLow < x && x <= mHigh)
        {
            return Kept(x);
        }
        return Find(x);
    }

    // The kept piece answers low < x <= high; both are NaN while nothing is kept.
    float GetLow() const { return mLow; }
    float GetHigh() const { return mHigh; }
    // The kept piece at x, unchecked: GetY's answer only for x the kept piece answers.
    float Kept(float x) const { return (x - mX0) * mSlope + mY0; }

private:
    float Find(float x)
    {
        if (!mSearch)
        {
            const CurveSegment* s = FindSegment(mSegments, mCount, x);
            return s != nullptr ? s->At(x) : 0.0f;
        }
        const float last = mSegments[mCount - 1].x1;
        if (!(x <= last))
        {
            if (x > last && x <= kLargest)
            {
                // Past the last segment every finite x reads 0; (x - 0) * 0 + 0 is +0 for all of them.
                Keep(last, kLargest, 0.0f, 0.0f, 0.0f);
            }
            return 0.0f;
        }
        uint32_t low = 0;
        uint32_t high = mCount - 1;
        while (low < high)
        {
            const uint32_t middle = low + (high - low) / 2;
            if (mSegments[middle].x1 < x)
            {
                low = middle + 1;
            }
            else
            {
                high = middle;
            }
        }
        const CurveSegment& s = mSegments[low];
        // Segment 0 also answers -infinity, which an open range cannot hold; that x searches.
        Keep(low == 0 ? -kInfinity : mSegments[low - 1].x1, s.x1, s.x0, s.slope, s.y0);
        return s.At(x);
    }

    void Keep(float low, float high, float x0, float slope, float y0)
    {
        mLow = low;
        mHigh = high;
        mX0 = x0;
        mSlope = slope;
        mY0 = y0;
    }

    static constexpr float kInfinity = std::numeric_limits<float>::infinity();
    static constexpr float kLargest = std::numeric_limits<float>::max();

    // The kept piece answers low < x <= high; NaN bounds keep it empty for good.
    float mLow = std::numeric_limits<float>::quiet_NaN();
    float mHigh = std::numeric_limits<float>::quiet_NaN();
    float mX0 = 0.0f;
    float mSlope = 0.0f;
    float mY0 = 0.0f;
    const CurveSegment* mSegments;
    uint32_t mCount;
    bool mSearch = false;
};

// Reads N curves at one x at a time, each value that of CurveData::GetYFast, for updates that
// take every curve of a particle at its age. Beside each curve's kept piece the set keeps the x
// range all of them answer, so an x inside it costs one test for all N; an x outside it asks every
// reader and takes their new common range. The curves must not change while the set is used.
template <size_t N> class CurveReaderSet
{
public:
    explicit CurveReaderSet(const CurveData* const (&curves)[N])
        : CurveReaderSet(curves, std::make_index_sequence<N>())
    {
    }

    void Read(float x, float (&values)[N])
    {
        if (mLow < x && x <= mHigh)
        {
            for (size_t k = 0; k < N; ++k)
            {
                values[k] = mReaders[k].Kept(x);
            }
            return;
        }
        ReadEach(x, values);
    }

private:
    template <size_t... I>
    CurveReaderSet(const CurveData* const (&curves)[N], std::index_sequence<I...>)
        : mReaders{CurveReader(*curves[I])...}
    {
    }

    void ReadEach(float x, float (&values)[N])
    {
        float low = -std::numeric_limits<float>::infinity();
        float high = std::numeric_limits<float>::infinity();
        bool kept = true;
        for (size_t k = 0; k < N; ++k)
        {
            values[k] = mReaders[k].GetY(x);
            const float readerLow = mReaders[k].GetLow();
            const float readerHigh = mReaders[k].GetHigh();
            // A reader keeping nothing (NaN bounds) leaves the set keeping nothing.
            kept = kept && readerLow == readerLow && readerHigh == readerHigh;
            low = readerLow > low ? readerLow : low;
            high = readerHigh < high ? readerHigh : high;
        }
        mLow = kept ? low : std::numeric_limits<float>::quiet_NaN();
        mHigh = kept ? high : std::numeric_limits<float>::quiet_NaN();
    }

    CurveReader mReaders[N];
    float mLow = std::numeric_limits<float>::quiet_NaN();
    float mHigh = std::numeric_limits<float>::quiet_NaN();
};

} // namespace GAME

/*
 * Evaluates a piecewise-linear curve from precomputed segments, and edits, scales, thins and
 * stores the points behind them. The segments are derived from the points, so a change to the
 * points has to end in UpdateSegmentList before the curve is read again. GetY adds wrapping, the
 * past-end value and a cached segment index to the scan that GetYFast does alone. GetY writes that
 * cache though it is const, so threads sharing a curve must not call it at the same time.
 */
#include "fx/curvedata.h"

#include "engine/core/log.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"

#include <cmath>
#include <utility>

namespace GAME
{

namespace
{

// Below this an argument is taken as the curve's start.
constexpr float kStartEpsilon = 0.0001f;
constexpr uint32_t kPointBytes = 8;

// new / old, or 1 when the old scale is no scale at all (a curve squeezed to zero cannot be
// stretched back, and dividing by it would turn every coordinate into NaN).
float ScaleFactor(float oldScale, float newScale, float value)
{
    if (oldScale == 0.0f)
    {
        return value;
    }
    return (1.0f / oldScale) * value * newScale;
}

} // namespace

CurveData::CurveData()
{
    // These points must agree with the member defaults of domain 10 and range 1, since SetDomain
    // and SetRange scale from those.
    mPoints.push_back(Vec2(0.0f, 0.0f));
    mPoints.push_back(Vec2(10.0f, 1.0f));
    UpdateSegmentList();
}

CurveData::CurveData(CurveData&& other) noexcept
    : mLastSegment(other.mLastSegment), mLoop(other.mLoop), mHalfGraph(other.mHalfGraph),
      mColor(other.mColor), mPastEndValue(other.mPastEndValue), mDomain(other.mDomain),
      mInverseDomain(other.mInverseDomain), mRange(other.mRange), mPoints(std::move(other.mPoints)),
      mSegmentCount(other.mSegmentCount), mSegments(std::move(other.mSegments))
{
    // A moved-from curve is left without points and with a count of 0, so lookups find no segment
    // to index.
    other.mPoints.clear();
    other.mSegments.clear();
    other.mSegmentCount = 0;
}

CurveData& CurveData::operator=(CurveData&& other) noexcept
{
    if (this != &other)
    {
        mLastSegment = other.mLastSegment;
        mLoop = other.mLoop;
        mHalfGraph = other.mHalfGraph;
        mColor = other.mColor;
        mPastEndValue = other.mPastEndValue;
        mDomain = other.mDomain;
        mInverseDomain = other.mInverseDomain;
        mRange = other.mRange;
        mPoints = std::move(other.mPoints);
        mSegmentCount = other.mSegmentCount;
        mSegments = std::move(other.mSegments);
        other.mPoints.clear();
        other.mSegments.clear();
        other.mSegmentCount = 0;
    }
    return *this;
}

void CurveData::Copy(const CurveData* source)
{
    if (source == nullptr || source == this)
    {
        return;
    }
    const int32_t cache = mLastSegment;
    *this = *source;
    // The cached index is only a hint that GetY checks before use, but it is kept within the new
    // segments: 5 survives a copy of 8 segments and becomes 0 for one of 3.
    mLastSegment = cache < int32_t(mSegmentCount) ? cache : 0;
}

void CurveData::SetHalfGraph(bool on)
{
    mHalfGraph = on;
    mPastEndValue = on ? mRange * 0.5f : kDefaultPastEndValue;
}

void CurveData::SetFirstLastY(float first, float last)
{
    if (mPoints.size() < 2)
    {
        return;
    }
    mPoints.front().y = first;
    mPoints.back().y = last;
    UpdateSegmentList();
}

void CurveData::SetRange(float range)
{
    for (Vec2& point : mPoints)
    {
        point.y = ScaleFactor(mRange, range, point.y);
    }
    mRange = range;
    UpdateSegmentList();
}

void CurveData::SetDomain(float domain)
{
    const float oldDomain = mDomain;
    mDomain = domain;
    mInverseDomain = domain > 0.0f ? 1.0f / domain : 0.0f;
    if (mPoints.empty())
    {
        return;
    }
    for (size_t i = 0; i + 1 < mPoints.size(); ++i)
    {
        mPoints[i].x = ScaleFactor(oldDomain, domain, mPoints[i].x);
    }
    // Set rather than scaled, so rounding cannot leave the curve's end short of the domain that
    // GetY tests against.
    mPoints.back().x = domain;
    UpdateSegmentList();
}

float CurveData::GetY(float x) const
{
    if (x > mDomain)
    {
        if (!mLoop)
        {
            return mPastEndValue;
        }
        // A domain of zero or less has nothing to wrap into, and an infinite argument has no
        // place inside the domain: both stay at the end.
        if (mDomain > 0.0f && std::isfinite(x))
        {
            // For a domain of 10, an x of 23 makes 2 whole turns and lands on 3. Doubles limit the
            // rounding error for large arguments.
            const double turns = std::trunc(double(x) * double(mInverseDomain));
            x = float(double(x) - turns * double(mDomain));
            if (x < 0.0f)
            {
                // The stored inverse is rounded, so just below a multiple of the domain the turns
                // can come out one too high and the remainder negative.
                x += mDomain;
            }
        }
        else
        {
            x = mDomain;
        }
    }
    if (mPoints.empty())
    {
        return 0.0f;
    }
    // Written as a negated test so that NaN also takes the first point's y.
    if (!(x >= kStartEpsilon))
    {
        return mPoints.front().y;
    }
    if (mLastSegment >= 0 && uint32_t(mLastSegment) < mSegmentCount)
    {
        const CurveSegment& s = mSegments[size_t(mLastSegment)];
        if (s.x0 <= x && x <= s.x1)
        {
            return (x - s.x0) * s.slope + s.y0;
        }
    }
    // The first segment ending at or past x is the right one only while the points are in x order.
    for (uint32_t i = 0; i < mSegmentCount; ++i)
    {
        const CurveSegment& s = mSegments[i];
        if (x <= s.x1)
        {
            mLastSegment = int32_t(i);
            return (x - s.x0) * s.slope + s.y0;
        }
    }
    return mPoints.back().y;
}

float CurveData::GetYFast(float x) const
{
    const CurveSegment* s = FindSegment(mSegments.data(), mSegmentCount, x);
    return s != nullptr ? s->At(x) : 0.0f;
}

float CurveData::GetMaxY() const
{
    if (mPoints.empty())
    {
        return 0.0f;
    }
    float best = mPoints.front().y;
    for (const Vec2& point : mPoints)
    {
        best = point.y > best ? point.y : best;
    }
    return best;
}

void CurveData::Simplify(float tolerance)
{
    bool removed = true;
    while (removed)
    {
        removed = false;
        size_t i = 0;
        while (mPoints.size() > 2 && i + 2 < mPoints.size())
        {
            const Vec2& a = mPoints[i];
            const Vec2 u = Unit(mPoints[i + 2] - a);
            const Vec2 v = mPoints[i + 1] - a;
            // Distance of the middle point from the line through its neighbours, with x and y in
            // their own units. For (0, 0), (5, 0.5), (10, 1) it is about 0, so a tolerance of 0.01
            // drops the middle point.
            const float distance = Length(v - u * Dot(v, u));
            if (distance >= tolerance)
            {
                ++i;
            }
            else
            {
                // The index stays put, so the same left point is tested against its new
                // neighbours; passes repeat until one removes nothing.
                mPoints.erase(mPoints.begin() + std::ptrdiff_t(i + 1));
                removed = true;
            }
        }
    }
    UpdateSegmentList();
}

void CurveData::UpdateSegmentList()
{
    if (mPoints.size() < 2)
    {
        // mSegments keeps its old entries here, so the count and not the vector's size says what
        // is valid.
        mSegmentCount = 0;
        return;
    }
    mSegmentCount = uint32_t(mPoints.size() - 1);
    mSegments.resize(mSegmentCount);
    for (uint32_t i = 0; i < mSegmentCount; ++i)
    {
        const Vec2& a = mPoints[i];
        const Vec2& b = mPoints[i + 1];
        // Two points at one x make a step: the segment holds the left value, the next one
        // starts at the right value.
        const float slope = (b.y - a.y) / (b.x - a.x);
        mSegments[i] = {a.x, b.x, std::isfinite(slope) ? slope : 0.0f, a.y};
    }
}

void CurveData::BinaryWrite(BinaryWriter& writer) const
{
    writer.WriteFloat(mDomain);
    writer.WriteFloat(mRange);
    writer.WriteUInt32(uint32_t(mPoints.size()));
    for (const Vec2& point : mPoints)
    {
        writer.WriteFloat(point.x);
        writer.WriteFloat(point.y);
    }
}

bool CurveData::BinaryRead(BinaryReader& reader)
{
    mPoints.clear();
    const float domain = reader.ReadFloat();
    const float range = reader.ReadFloat();
    // The points are already cleared, so these two calls only set the scales; the stored
    // coordinates are in final units and must not be scaled.
    SetDomain(domain);
    SetRange(range);
    const uint32_t count = reader.ReadUInt32();
    bool whole = !reader.HasFailed();
    // The product needs 64 bits: 536870912 points times 8 would wrap to 0 in 32 bits and pass the
    // check.
    if (whole && uint64_t(count) * kPointBytes > reader.GetRemaining())
    {
        LogRelease(kLogError, "CurveData: a curve of %u points runs past the %u bytes left", count,
                   reader.GetRemaining());
        whole = false;
    }
    else if (!whole)
    {
        LogRelease(kLogError, "CurveData: a curve record is cut short");
    }
    if (whole)
    {
        mPoints.reserve(count);
        for (uint32_t i = 0; i < count; ++i)
        {
            const float x = reader.ReadFloat();
            const float y = reader.ReadFloat();
            mPoints.push_back(Vec2(x, y));
        }
    }
    mLastSegment = 0;
    UpdateSegmentList();
    return whole;
}

uint32_t CurveData::GetAllocatedSize() const
{
    return uint32_t(mPoints.capacity() * sizeof(Vec2) + mSegments.capacity() * sizeof(CurveSegment));
}

} // namespace GAME

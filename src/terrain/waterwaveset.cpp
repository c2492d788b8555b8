/*
 * Holds a chain of control points and keeps one wave segment between each neighbouring pair, so
 * segment i spans points i and i + 1. The set owns its segments and also registers them in the
 * element space, so a segment is inserted after its geometry is built, updated there after a
 * rebuild, and removed before it is deleted. Segments read the set's wave parameters through a
 * pointer, and changes of points or height reach them only through UpdateSegment. Load and Save
 * share one record layout and must change together.
 */
#include "terrain/waterwaveset.h"

#include "engine/core/log.h"
#include "engine/engine.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "terrain/waterwavesegment.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

namespace GAME
{

namespace
{

// Save writes these bytes as zeros and Load skips them, so both must use the same count.
constexpr unsigned kReservedBytes = 40;
// Far beyond any level: lengths of curves between such points still fit a float.
constexpr float kMaxCoordinate = 1.0e7f;

} // namespace

WaterWaveSet::WaterWaveSet(unsigned index, WaterElementSpace& space, RenderDevice* device, Water* water)
    : WaterCurve(index, space, device, water, kWaveSet)
{
}

WaterWaveSet::~WaterWaveSet()
{
    for (WaterWaveSegment* segment : mSegments)
    {
        RemoveSegment(segment);
    }
}

void WaterWaveSet::RemoveSegment(WaterWaveSegment* segment)
{
    if (segment != nullptr)
    {
        // The space must let go of the segment before it is deleted, or it would be left with a
        // dangling pointer.
        mSpace->Remove(nullptr, segment);
        delete segment;
    }
}

void WaterWaveSet::Initialize(float height, const ControlPoint& first)
{
    mHeight = height;
    AddControlPoint(first);
}

void WaterWaveSet::AddSegment(unsigned i)
{
    // The segment keeps the address of mParams, so the parameters must be set before this call:
    // CreateGeometry already divides by the wave spacing.
    auto* segment = new WaterWaveSegment(&mParams, mDevice);
    mSegments.push_back(segment);
    // Building first gives the segment its bounds before it enters the space.
    segment->CreateGeometry(mControlPoints[i], mControlPoints[i + 1], mHeight);
    mSpace->Insert(mSpace->GetRoot(), segment);
}

// Everything is read into locals and checked before the members change, so a rejected record
// leaves the set as it was. Segments are appended, so the set must have none beforehand for their
// indices to match the points.
bool WaterWaveSet::Load(BinaryReader& reader, unsigned)
{
    const float height = reader.ReadFloat();
    WaveParams params;
    params.bandSpeed = reader.ReadFloat();
    params.bandScroll = reader.ReadFloat();
    params.flags = reader.ReadUInt32();
    params.waveSpacing = reader.ReadFloat();
    reader.Skip(kReservedBytes);
    const uint32_t count = reader.ReadUInt32();
    // A height that is not a number would put the segments nowhere in the element space, and band
    // speeds and scrolls that are not numbers would leave the bands nowhere.
    if (reader.HasFailed() || !(std::fabs(height) <= kMaxCoordinate) || !std::isfinite(params.bandSpeed) ||
        !std::isfinite(params.bandScroll) || count > reader.GetRemaining() / ControlPoint::kRecordBytes)
    {
        LogRelease(kLogError, "Water wave set record is cut short or holds more control points than bytes");
        return false;
    }
    // A bad spacing is repaired rather than refused. The separate test is needed because clamp
    // would pass on a value that is not a number.
    params.waveSpacing =
        std::isnan(params.waveSpacing)
            ? WaveParams::kMinWaveSpacing
            : std::clamp(params.waveSpacing, WaveParams::kMinWaveSpacing, WaveParams::kMaxWaveSpacing);
    mem::vector<ControlPoint> points(count);
    for (ControlPoint& point : points)
    {
        point.Read(reader);
        // A point that is not a number, or too far out to measure, puts segments nowhere.
        const float fields[] = {point.position.x, point.position.y, point.tangent.x, point.tangent.y,
                                point.side.x,     point.side.y,     point.width};
        if (!std::all_of(std::begin(fields), std::end(fields),
                         [](float value) { return std::fabs(value) <= kMaxCoordinate; }))
        {
            LogRelease(kLogError, "Water wave set record holds a control point out of range");
            return false;
        }
    }
    mHeight = height;
    mParams = params;
    mControlPoints = std::move(points);
    // Written as i + 1 < count because count - 1 would wrap round for an empty record. Four points
    // give three segments.
    for (unsigned i = 0; i + 1 < count; ++i)
    {
        AddSegment(i);
    }
    return true;
}

void WaterWaveSet::Save(BinaryWriter& writer) const
{
    writer.WriteFloat(mHeight);
    writer.WriteFloat(mParams.bandSpeed);
    writer.WriteFloat(mParams.bandScroll);
    writer.WriteUInt32(mParams.flags);
    writer.WriteFloat(mParams.waveSpacing);
    const uint8_t reserved[kReservedBytes] = {};
    writer.WriteBytes(reserved, int(kReservedBytes));
    writer.WriteUInt32(uint32_t(mControlPoints.size()));
    for (const ControlPoint& point : mControlPoints)
    {
        point.Write(writer);
    }
}

void WaterWaveSet::AddControlPoint(const ControlPoint& point)
{
    mControlPoints.push_back(point);
    mCurrentControlPoint = unsigned(mControlPoints.size() - 1);
    if (mControlPoints.size() < 2)
    {
        return;
    }
    // The third point, for example, adds segment 1 between points 1 and 2, and then segment 0 is
    // rebuilt from points 0 and 1.
    AddSegment(unsigned(mControlPoints.size() - 2));
    if (mSegments.size() > 1)
    {
        UpdateSegment(unsigned(mSegments.size() - 2));
    }
}

void WaterWaveSet::RemoveEndControlPoint()
{
    // With a single point left there is no segment, and only the point goes. Dropping one of each
    // otherwise keeps the segments one fewer than the points.
    if (!mSegments.empty())
    {
        RemoveSegment(mSegments.back());
        mSegments.pop_back();
    }
    if (!mControlPoints.empty())
    {
        mControlPoints.pop_back();
    }
    mCurrentControlPoint = mControlPoints.empty() ? 0 : unsigned(mControlPoints.size() - 1);
}

void WaterWaveSet::UpdateSegment(unsigned i)
{
    if (i >= mSegments.size() || mSegments[i] == nullptr || i + 1 >= mControlPoints.size())
    {
        return;
    }
    mSegments[i]->CreateGeometry(mControlPoints[i], mControlPoints[i + 1], mHeight);
    // The rebuild may have moved or resized the bounds, so the space has to place the segment
    // again.
    mSpace->UpdateItem(mSegments[i]);
}

void WaterWaveSet::Update()
{
    for (unsigned i = 0; i < mSegments.size(); ++i)
    {
        UpdateSegment(i);
    }
}

void WaterWaveSet::UpdateHeight(float height)
{
    // A rebuild recreates the vertex buffer of each segment, so an unchanged height is not worth
    // one.
    if (height == mHeight)
    {
        return;
    }
    mHeight = height;
    Update();
}

void WaterWaveSet::UpdateWaves(int elapsedMs)
{
    for (WaterWaveSegment* segment : mSegments)
    {
        // A segment without a buffer returns at once, so its phases stand still until its geometry
        // is rebuilt.
        segment->Update(elapsedMs);
    }
}

void WaterWaveSet::ConstructSegmentGeometry()
{
    if (mControlPoints.size() >= 2)
    {
        // Makes the buffers again after DestroySegmentGeometry; the waves go on from their old
        // phases.
        Update();
    }
}

void WaterWaveSet::DestroySegmentGeometry()
{
    for (WaterWaveSegment* segment : mSegments)
    {
        // Only the buffers go. The segments stay in the set and in the space, ready for
        // ConstructSegmentGeometry.
        segment->DestroyBuffer();
    }
}

float WaterWaveSet::RayIntersection(const Ray&, float, unsigned&, float&) const
{
    // Infinity stands for no hit, so a ray never picks a wave set, and the output arguments are
    // left untouched.
    return std::numeric_limits<float>::infinity();
}

} // namespace GAME

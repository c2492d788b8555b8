/*
 * Keeps a river's control points and ribbon segments in step: segment i joins points i and i + 1.
 * Points come from Load in one go or from AddControlPoint one at a time, and both build segments
 * through MakeSegment, which also puts them into the element space. The space is given plain
 * pointers, so a segment must leave it before it is freed. A changed point or height rebuilds
 * geometry through UpdateSegment, which then refreshes the reflection plane the segments share.
 * RayIntersection finds the segment and curve parameter that CalcSurfaceVelocity takes to give the
 * current there.
 */
#include "terrain/waterpath.h"

#include "engine/core/log.h"
#include "engine/engine.h"
#include "engine/math/mathconstants.h"
#include "engine/math/ray.h"
#include "engine/uncategorisedlog.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "terrain/water.h"
#include "terrain/watertype.h"
#include "ui/graphicsprimitivedrawer.h"
#include "world/region.h"

#include <cmath>
#include <limits>

namespace GAME
{

namespace
{

// Near a segment's end the curve's step ahead would leave it: the end point's tangent leads.
constexpr float kEndParameter = 0.95f;
// Together with the limit above this makes 1, so a step from below the limit stays on the curve:
// 0.94 leads to 0.99, while 0.97 would lead to 1.02.
constexpr float kFlowStep = 0.05f;

// One NaN or infinity rejects the whole point, since all seven values go into the bank curves.
bool IsFinite(const ControlPoint& p)
{
    for (float value : {p.position.x, p.position.y, p.tangent.x, p.tangent.y, p.side.x, p.side.y, p.width})
    {
        if (!std::isfinite(value))
        {
            return false;
        }
    }
    return true;
}

// Marks the reader failed so whoever reads the enclosing data stops at this record.
void Refuse(BinaryReader& reader, const char* why)
{
    LogRelease(kLogError, "Water path record %s", why);
    // Skipping one byte more than is left cannot succeed, and that is what sets the failure.
    reader.Skip(reader.GetRemaining() + 1);
}

} // namespace

WaterPath::WaterPath(unsigned index, WaterElementSpace& space, RenderDevice* device, Water* water)
    : WaterCurve(index, space, device, water, kWaterPath)
{
}

WaterPath::~WaterPath()
{
    // The segments must leave the space here; the vector's own destructor would free them and
    // leave the space with dangling pointers.
    DestroySegments();
}

void WaterPath::DestroySegments()
{
    for (std::unique_ptr<WaterPathSegment>& segment : mSegments)
    {
        if (segment != nullptr)
        {
            mSpace->Remove(nullptr, segment.get());
        }
    }
    mSegments.clear();
}

void WaterPath::Initialize(const char* typeName, float height, const ControlPoint& first)
{
    TakeWaterType(typeName != nullptr ? typeName : "");
    mHeight = height;
    UpdateReflectionPlane();
    AddControlPoint(first);
}

void WaterPath::SetWaterType(const char* typeName)
{
    TakeWaterType(typeName != nullptr ? typeName : "");
    for (std::unique_ptr<WaterPathSegment>& segment : mSegments)
    {
        segment->SetWaterType(mType);
    }
}

bool WaterPath::Load(BinaryReader& reader, unsigned)
{
    // A path can be loaded over an earlier one, so the old segments go before the points they were
    // built from.
    DestroySegments();
    mControlPoints.clear();
    mCurrentControlPoint = 0;
    std::string name;
    const bool named = reader.ReadString(name);
    TakeWaterType(name);
    const float height = reader.ReadFloat();
    const uint32_t count = reader.ReadUInt32();
    // The three reads are checked together before count is used; on failure the path is left
    // without points or segments.
    if (!named || reader.HasFailed())
    {
        Refuse(reader, "is cut short or holds an unreadable type name");
        return false;
    }
    // Dividing the bytes left, rather than multiplying the count, cannot overflow. The check
    // precedes resize so that a damaged count cannot ask for a huge allocation.
    if (count > reader.GetRemaining() / ControlPoint::kRecordBytes)
    {
        Refuse(reader, "holds more control points than bytes");
        return false;
    }
    mControlPoints.resize(count);
    bool finite = std::isfinite(height);
    for (ControlPoint& point : mControlPoints)
    {
        point.Read(reader);
        finite = finite && IsFinite(point);
    }
    // A position or height that is not a number would put segments nowhere in the element space;
    // the record has been read whole, so what follows stays aligned.
    if (!finite)
    {
        LogRelease(kLogError, "Water path record holds a height or control point that is not a number");
        mControlPoints.clear();
        return false;
    }
    mHeight = height;
    mCurrentControlPoint = count > 0 ? count - 1 : 0;
    // All points are in place by now, so SegmentFlags is right at once and no segment needs a
    // second build. Writing i + 1 < count leaves the loop empty for a count of 0, where count - 1
    // would wrap.
    for (unsigned i = 0; i + 1 < count; ++i)
    {
        mSegments.push_back(MakeSegment(i, SegmentFlags(i)));
    }
    UpdateReflectionPlane();
    // An unknown type is reported last: points and segments stay built, and SetWaterType can still
    // give them a type.
    if (mType == nullptr)
    {
        LogUncategorised(kLogError, "Failed to load water type '%s' for water path.", name.c_str());
        return false;
    }
    return true;
}

void WaterPath::Save(BinaryWriter& writer) const
{
    // Fields go out in the order Load reads them.
    writer.WriteString(mType != nullptr ? mType->TypeName() : std::string());
    writer.WriteFloat(mHeight);
    writer.WriteUInt32(uint32_t(mControlPoints.size()));
    for (const ControlPoint& point : mControlPoints)
    {
        point.Write(writer);
    }
}

unsigned WaterPath::SegmentFlags(unsigned i) const
{
    // While points are counted before their segment is made, the last pair decides "last".
    const size_t last = mControlPoints.size() >= 2 ? mControlPoints.size() - 2 : 0;
    // With 4 points last is 2: segment 0 gets kStartsPath, segment 1 nothing, segment 2 kEndsPath.
    // With 2 points last is 0 and the single segment gets both.
    return (i == 0 ? WaterPathSegment::kStartsPath : 0u) | (i == last ? WaterPathSegment::kEndsPath : 0u);
}

std::unique_ptr<WaterPathSegment> WaterPath::MakeSegment(unsigned i, unsigned flags)
{
    auto segment = std::make_unique<WaterPathSegment>();
    segment->SetWaterType(mType);
    segment->SetReflectionSource(&mReflectionPlane);
    segment->SetCreationFrame(gEngine != nullptr ? gEngine->GetFrameCount() : 0);
    // Geometry comes before Insert so that the space receives the segment with its box already
    // computed.
    segment->CreateGeometry(mControlPoints[i], mControlPoints[i + 1], mHeight, flags,
                            mWater != nullptr ? mWater->GetTerrain() : nullptr,
                            mWater != nullptr ? mWater->GetGrid() : nullptr);
    mSpace->Insert(mSpace->GetRoot(), segment.get());
    return segment;
}

void WaterPath::AddControlPoint(const ControlPoint& point)
{
    // Stored first because SegmentFlags and MakeSegment read the array. A third point gives i = 1:
    // the new segment ends the path, then segment 0 is rebuilt without its fade at the far end.
    mControlPoints.push_back(point);
    mCurrentControlPoint = unsigned(mControlPoints.size() - 1);
    if (mControlPoints.size() < 2)
    {
        return;
    }
    const unsigned i = unsigned(mControlPoints.size() - 2);
    mSegments.push_back(MakeSegment(i, SegmentFlags(i)));
    UpdateReflectionPlane();
    if (i > 0)
    {
        // The segment before is no longer the last.
        UpdateSegment(i - 1);
    }
}

void WaterPath::RemoveEndControlPoint()
{
    if (!mSegments.empty())
    {
        // Out of the space first, since pop_back frees the segment. A path of one point has no
        // segment and loses just the point.
        mSpace->Remove(nullptr, mSegments.back().get());
        mSegments.pop_back();
    }
    if (!mControlPoints.empty())
    {
        mControlPoints.pop_back();
    }
    mCurrentControlPoint = mControlPoints.empty() ? 0 : unsigned(mControlPoints.size() - 1);
    UpdateReflectionPlane();
}

void WaterPath::UpdateSegment(unsigned i)
{
    // An index without a segment or without both end points is ignored.
    if (i >= mSegments.size() || mSegments[i] == nullptr || i + 1 >= mControlPoints.size())
    {
        return;
    }
    WaterPathSegment& segment = *mSegments[i];
    segment.CreateGeometry(mControlPoints[i], mControlPoints[i + 1], mHeight, SegmentFlags(i),
                           mWater != nullptr ? mWater->GetTerrain() : nullptr,
                           mWater != nullptr ? mWater->GetGrid() : nullptr);
    mSpace->UpdateItem(&segment);
    // The reflection box follows the segment, or a moved or mirrored river would reflect where
    // it used to lie.
    UpdateReflectionPlane();
}

void WaterPath::Update()
{
    for (unsigned i = 0; i < mSegments.size(); ++i)
    {
        UpdateSegment(i);
    }
}

void WaterPath::UpdateHeight(float height)
{
    if (height == mHeight)
    {
        return;
    }
    mHeight = height;
    // Set here as well because Update reaches UpdateReflectionPlane only through segments; a path
    // of one point would otherwise keep the old plane.
    mReflectionPlane.plane.d = -height;
    mReflectionPlane.bounds.center.y = height;
    Update();
}

void WaterPath::UpdateReflectionPlane()
{
    // y + d is 0 on the surface: a height of 12 gives d = -12. Without segments the bounds keep
    // their last value.
    mReflectionPlane.plane.d = -mHeight;
    if (mSegments.empty() || mSegments[0] == nullptr)
    {
        return;
    }
    ABBox box = mSegments[0]->GetBoundingBox();
    for (size_t i = 1; i < mSegments.size(); ++i)
    {
        box = box.Merge(mSegments[i]->GetBoundingBox());
    }
    // A segment too short to be rebuilt keeps its earlier box, so the merged centre is put at the
    // current height.
    box.center.y = mHeight;
    mReflectionPlane.bounds = box;
}

void WaterPath::DrawEditing(GraphicsPrimitiveDrawer& drawer, const Vec3& offset)
{
    drawer.SetColor(Color(1.0f, 1.0f, 1.0f, 0.9f));
    const Vec3 at(offset.x, mHeight + offset.y, offset.z);
    for (unsigned i = 0; i < mSegments.size() && i + 1 < mControlPoints.size(); ++i)
    {
        mSegments[i]->DrawEditing(mControlPoints[i], mControlPoints[i + 1], drawer, at);
    }
    WaterCurve::DrawEditing(drawer, offset);
}

void WaterPath::DestroySegmentGeometry()
{
    for (std::unique_ptr<WaterPathSegment>& segment : mSegments)
    {
        segment->DestroyBuffers();
    }
}

void WaterPath::ConstructSegmentGeometry()
{
    // Rebuilds from the control points, which also samples the terrain again, rather than just
    // uploading the kept vertices.
    Update();
}

float WaterPath::RayIntersection(const Ray& ray, float maxDistance, unsigned& segment, float& t) const
{
    if (ray.direction.y == 0.0f)
    {
        return kInfinity;
    }
    // From y = 10 with direction.y = -0.5 down to a height of 0, d is 20. It counts lengths of the
    // direction vector, so it is a true distance for a unit direction.
    const float d = (mHeight - ray.origin.y) / ray.direction.y;
    // The negated comparison also refuses a NaN.
    if (d < 0.0f || !(d < maxDistance))
    {
        return kInfinity;
    }
    // Vec2 holds x and z here. Where segments overlap near a shared point, the lowest index wins.
    const Vec2 p(ray.origin.x + d * ray.direction.x, ray.origin.z + d * ray.direction.z);
    for (unsigned i = 0; i < mSegments.size() && i + 1 < mControlPoints.size(); ++i)
    {
        float at = 0.0f;
        if (mSegments[i] != nullptr &&
            mSegments[i]->IsPointInSegment(p, mControlPoints[i], mControlPoints[i + 1], at))
        {
            segment = i;
            t = at;
            return d;
        }
    }
    return kInfinity;
}

void WaterPath::CalcSurfaceVelocity(unsigned segment, float t, Vec3& velocity) const
{
    if (segment >= mSegments.size() || segment + 1 >= mControlPoints.size() || mType == nullptr)
    {
        return;
    }
    const ControlPoint& a = mControlPoints[segment];
    const ControlPoint& b = mControlPoints[segment + 1];
    // Below the limit a short chord gives the direction: t = 0.9 uses the curve points at 0.9 and
    // 0.95. Unit drops the chord's length, so the speed comes from the type alone.
    const Vec2 direction = t >= kEndParameter
                               ? Unit(b.tangent)
                               : Unit(SegmentPoint(a, b, t + kFlowStep) - SegmentPoint(a, b, t));
    const float speed = mType->ScrollSpeed();
    velocity = Vec3(direction.x * speed, 0.0f, direction.y * speed);
}

IntVec3 WaterPath::GetOffsetFromWorld() const
{
    Region* region = GetRegion();
    return region != nullptr ? region->GetOffsetFromWorld() : IntVec3();
}

} // namespace GAME

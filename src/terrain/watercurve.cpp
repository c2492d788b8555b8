/*
 * Picks, draws, mirrors and measures a curve of control points that lie on one horizontal plane at
 * mHeight. SelectPoint stores the picked point's index in mCurrentControlPoint, and after an edit
 * in place UpdateCurrentControlPoint rebuilds the segments touching that point. The rebuilding
 * itself is left to the subclass through UpdateSegment and Update. Picking and drawing both take
 * handle places from HandleCentres, so the drawn circles match the tested ones.
 */
#include "terrain/watercurve.h"

#include "engine/math/ray.h"
#include "engine/worldcoords.h"
#include "ui/debugdraw.h"
#include "ui/graphicsprimitivedrawer.h"

#include <cmath>

namespace GAME
{

namespace
{

constexpr float kPointRadius = 0.5f;
constexpr float kRingRadius = 1.0f;
constexpr float kHandleRadius = 0.5f;
// cos 45 degrees: the ring half facing along the reference direction.
constexpr float kAlongCosine = 0.70710677f;

// The places of the forward and backward handle circles, half a radius beyond the tangent's tip;
// false for a zero tangent, which has no direction to place them along.
bool HandleCentres(const ControlPoint& point, Vec2& forward, Vec2& backward)
{
    const float length = Length(point.tangent);
    // The negated test turns away a NaN length as well as zero, before the division below.
    if (!(length > 0.0f))
    {
        return false;
    }
    // A tangent of (3, 0) gives a reach of (3.5, 0), so the handle circle just touches the
    // tangent's tip.
    const Vec2 reach = point.tangent + point.tangent * (kHandleRadius / length);
    forward = point.position + reach;
    backward = point.position - reach;
    return true;
}

} // namespace

WaterCurve::WaterCurve(unsigned index, WaterElementSpace& space, RenderDevice* device, Water* water,
                       CurveType type)
    : WaterObject(index, space, device, water), mCurveType(type)
{
}

WaterCurve::~WaterCurve() = default;

void WaterCurve::UpdateCurrentControlPoint()
{
    // Segment i joins points i and i + 1: of four points, point 2 touches segments 1 and 2, while
    // point 0 touches only segment 0.
    if (mCurrentControlPoint > 0)
    {
        UpdateSegment(mCurrentControlPoint - 1);
    }
    // Adding to the index, not subtracting from the size, keeps an empty list from wrapping the
    // unsigned count.
    if (mCurrentControlPoint + 1 < mControlPoints.size())
    {
        UpdateSegment(mCurrentControlPoint);
    }
}

WaterCurve::SelectionType WaterCurve::SelectPoint(const Ray& ray, const WorldCoords& reference)
{
    if (ray.direction.y == 0.0f)
    {
        return kSelectNone;
    }
    const float t = (mHeight - ray.origin.y) / ray.direction.y;
    // A negative t puts the plane behind the ray's origin; an almost level ray can overflow the
    // division to infinity.
    if (t < 0.0f || std::isinf(t))
    {
        return kSelectNone;
    }
    const Vec2 hit(ray.origin.x + t * ray.direction.x, ray.origin.z + t * ray.direction.z);
    for (unsigned i = 0; i < mControlPoints.size(); ++i)
    {
        const ControlPoint& point = mControlPoints[i];
        const float g = Length(hit - point.position);
        // The ring goes before the handles, so it wins where a tangent shorter than 1 makes them
        // overlap. At length 1 the handle's centre is 1.5 away and its circle only touches the
        // ring.
        if (g < kRingRadius)
        {
            mCurrentControlPoint = i;
            if (g < kPointRadius)
            {
                return kSelectPoint;
            }
            const Vec2 along = Unit(Vec2(reference.yAxis.x, reference.yAxis.z));
            // g is at least kPointRadius here, so the division is sound. s is the cosine between
            // the reference direction and the line from hit to point; its sign is dropped below,
            // so opposite sides of the ring count alike.
            const float s = Dot(along, (point.position - hit) * (1.0f / g));
            return std::fabs(s) >= kAlongCosine ? kSelectRingAlong : kSelectRingAcross;
        }
        Vec2 forward, backward;
        if (!HandleCentres(point, forward, backward))
        {
            continue;
        }
        if (Length(hit - forward) < kHandleRadius)
        {
            mCurrentControlPoint = i;
            return kSelectForwardHandle;
        }
        if (Length(hit - backward) < kHandleRadius)
        {
            mCurrentControlPoint = i;
            return kSelectBackwardHandle;
        }
    }
    return kSelectNone;
}

void WaterCurve::DrawSelectionPoints(GraphicsPrimitiveDrawer& drawer, const Vec3& offset) const
{
    for (const ControlPoint& point : mControlPoints)
    {
        const Vec3 c(point.position.x + offset.x, mHeight + offset.y, point.position.y + offset.z);
        DrawWireframeCircle(drawer, c, kPointRadius, 20);
        DrawWireframeCircle(drawer, c, kRingRadius, 20);
        DrawLineVertices(drawer, c - Vec3(kPointRadius, 0.0f, 0.0f), c + Vec3(kPointRadius, 0.0f, 0.0f));
        DrawLineVertices(drawer, c - Vec3(0.0f, 0.0f, kPointRadius), c + Vec3(0.0f, 0.0f, kPointRadius));
    }
}

void WaterCurve::DrawEditing(GraphicsPrimitiveDrawer& drawer, const Vec3& offset)
{
    drawer.SetColor(Color(0.0f, 0.0f, 1.0f, 1.0f));
    const float y = mHeight + offset.y;
    auto at = [&](const Vec2& p) { return Vec3(p.x + offset.x, y, p.y + offset.z); };
    for (const ControlPoint& point : mControlPoints)
    {
        Vec2 forward, backward;
        if (!HandleCentres(point, forward, backward))
        {
            continue;
        }
        drawer.Begin(GraphicsPrimitiveDrawer::kLineList);
        DrawLineVertices(drawer, at(point.position + point.tangent), at(point.position - point.tangent));
        DrawWireframeCircle(drawer, at(forward), kHandleRadius, 16);
        DrawWireframeCircle(drawer, at(backward), kHandleRadius, 16);
    }
}

void WaterCurve::MirrorAxis(float Vec2::*axis, float centre)
{
    for (ControlPoint& point : mControlPoints)
    {
        // With the centre at 10, a coordinate of 3 becomes 17.
        point.position.*axis = 2.0f * centre - point.position.*axis;
        // The tangent is an offset from its point, so it changes sign without the centre.
        point.tangent.*axis = -(point.tangent.*axis);
        point.UpdateSide();
    }
    // Waits for the whole loop, since a segment built earlier could join a mirrored point to an
    // unmirrored one.
    Update();
}

void WaterCurve::MirrorX(float centreX)
{
    MirrorAxis(&Vec2::x, centreX);
}

void WaterCurve::MirrorZ(float centreZ)
{
    // Points keep z in their second coordinate.
    MirrorAxis(&Vec2::y, centreZ);
}

void WaterCurve::MirrorXZ()
{
    for (ControlPoint& point : mControlPoints)
    {
        // Swapping x and z reflects the curve in the line x = z: (2, 5) becomes (5, 2).
        std::swap(point.position.x, point.position.y);
        std::swap(point.tangent.x, point.tangent.y);
        point.UpdateSide();
    }
    Update();
}

float WaterCurve::GetSegmentLength(const ControlPoint& a, const ControlPoint& b, unsigned steps)
{
    if (steps == 0)
    {
        return 0.0f;
    }
    // The parameter advances by adding the step, so the last sample may fall a rounding error
    // short of the end point.
    const float step = 1.0f / float(steps);
    float t = 0.0f;
    float length = 0.0f;
    Vec2 previous = SegmentPoint(a, b, 0.0f);
    for (unsigned i = 0; i < steps; ++i)
    {
        t += step;
        const Vec2 point = SegmentPoint(a, b, t);
        // Straight chords cut across bends, so more steps bring the sum closer to the curve's
        // length.
        length += Length(point - previous);
        previous = point;
    }
    return length;
}

} // namespace GAME

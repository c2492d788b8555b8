/*
 * Draws a set of handles on a coordinate frame and turns mouse input into moving or rotating that
 * frame. While nothing is dragged, mouse movement picks the axes near the cursor; a press on a
 * picked handle saves the frame and the mouse position, and later movement goes to MoveDrag or
 * RotateDrag until the release. Both drags recompute the frame from the saved one, so rounding and
 * snapping do not build up. Picking and drawing share mAxisSelected, the circle step and the
 * far-side test, so an axis circle can be picked just where it is drawn.
 */
#include "objects/transformgizmo.h"

#include "engine/engine.h"
#include "engine/math/mathconstants.h"
#include "render/camera.h"
#include "render/graphicsengine.h"
#include "ui/graphicscanvas.h"
#include "ui/graphicsprimitivedrawer.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace GAME
{

namespace
{

// A handle is under the mouse within this many pixels.
constexpr float kPickPixels = 10.0f;
// 32 segments of 2 pi / 31: the last one repeats the first.
constexpr int kCircleSegments = 32;
constexpr float kGizmoCircleStep = 0.2026834f;
// A circle point whose radial direction points this much away from the eye is on the far side.
constexpr float kFarSide = 0.2f;

const Color kAxisColors[3] = {Color(1.0f, 0.0f, 0.0f, 1.0f), Color(0.0f, 1.0f, 0.0f, 1.0f),
                              Color(0.0f, 0.0f, 1.0f, 1.0f)};
const Color kSelectedColor(1.0f, 1.0f, 0.0f, 1.0f);
const Color kNeutralColor(0.5f, 0.5f, 0.5f, 1.0f);

float Dot2(const Vec2& a, const Vec2& b)
{
    return a.x * b.x + a.y * b.y;
}

float Length2(const Vec2& v)
{
    return std::sqrt(Dot2(v, v));
}

// The distance from p to the segment a-b, and the segment parameter of the nearest point. A
// segment of no length is its first point.
float DistanceToSegment(const Vec2& p, const Vec2& a, const Vec2& b, float& t)
{
    const Vec2 ab = b - a;
    const float lengthSquared = Dot2(ab, ab);
    // t is the projection of p onto a-b, held to the ends. For a (0, 0) and b (10, 0), p (3, 4)
    // gives t 0.3 and distance 4, while p (13, 4) gives t 1 and distance 5.
    t = lengthSquared > 0.0f ? std::clamp(Dot2(p - a, ab) / lengthSquared, 0.0f, 1.0f) : 0.0f;
    return Length2(p - (a + ab * t));
}

// The parameter u of the point of the line p1 + u (p2 - p1) nearest the line p3 + v (p4 - p3);
// false when either line has no direction or the two are parallel.
bool ClosestApproach(const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec3& p4, float& u)
{
    const Vec3 d21 = p2 - p1;
    const Vec3 d43 = p4 - p3;
    auto tiny = [](const Vec3& v)
    { return std::fabs(v.x) < 1e-4f && std::fabs(v.y) < 1e-4f && std::fabs(v.z) < 1e-4f; };
    if (tiny(d43) || tiny(d21))
    {
        return false;
    }
    const Vec3 d13 = p1 - p3;
    const float d4343 = Dot(d43, d43);
    const float d2143 = Dot(d21, d43);
    const float den = Dot(d21, d21) * d4343 - d2143 * d2143;
    if (std::fabs(den) < 1e-4f)
    {
        return false;
    }
    // u counts in lengths of p2 - p1. With one line from the origin along (1, 0, 0) and another
    // through (3, 0, 5) along (0, 0, -1), d13 is (-3, 0, -5), den is 1 and u is 3.
    u = (Dot(d13, d43) * d2143 - Dot(d13, d21) * d4343) / den;
    return true;
}

// The mouse arrives as a fraction of the viewport: 0.5 across a width of 800 is pixel 400.
Vec2 ToPixels(const Vec2& mouse, const Viewport& viewport)
{
    return Vec2(mouse.x * static_cast<float>(viewport.width), mouse.y * static_cast<float>(viewport.height));
}

Vec3 CirclePoint(const Vec3& u, const Vec3& v, float angle)
{
    return u * std::cos(angle) + v * std::sin(angle);
}

// Needs a unit radial. The limit lies a little past the silhouette, at about 78 degrees between
// the line of sight and the radial.
bool FacesAway(const Vec3& point, const Vec3& radial, const Vec3& eye)
{
    return Dot(Normalize(point - eye), radial) > kFarSide;
}

} // namespace

void TransformGizmo::SetMode(Mode mode)
{
    mMode = mode;
    // A drag begun in the old mode must not continue, since its start data belongs to that mode:
    // mRotationStartPoint is filled in when circles are picked, not arrows.
    mDragging = false;
}

bool TransformGizmo::HandleMouseButton(const Camera& camera, const Viewport& viewport, int button, int state,
                                       const Vec2& mouse)
{
    if (button != 0)
    {
        return false;
    }
    if (state == 0)
    {
        mDragging = false;
        return true;
    }
    if (state != 1 || (mMode != kModeMove && mMode != kModeRotate))
    {
        return false;
    }
    // Picking is repeated at the press position, which in rotate mode also records
    // mRotationStartPoint for RotateDrag. The picked axes then stay fixed until the release.
    UpdateAxisSelection(camera, viewport, mouse);
    if (!mAxisSelected[0] && !mAxisSelected[1] && !mAxisSelected[2])
    {
        return false;
    }
    mDragging = true;
    mDragStartMouse = mouse;
    mRotationAngle = 0.0f;
    mDragStartCoords = mCoords;
    return true;
}

bool TransformGizmo::HandleMouseMove(const Camera& camera, const Viewport& viewport, const Vec2& mouse)
{
    if (mMode != kModeMove && mMode != kModeRotate)
    {
        return false;
    }
    if (!mDragging)
    {
        UpdateAxisSelection(camera, viewport, mouse);
        return mAxisSelected[0] || mAxisSelected[1] || mAxisSelected[2];
    }
    if (mMode == kModeMove)
    {
        MoveDrag(camera, viewport, mouse);
    }
    else
    {
        RotateDrag(camera, viewport, mouse);
    }
    return true;
}

void TransformGizmo::UpdateAxisSelection(const Camera& camera, const Viewport& viewport, const Vec2& mouse)
{
    const Vec2 m = ToPixels(mouse, viewport);
    const Vec3& origin = mCoords.origin;
    if (mMode == kModeMove)
    {
        const Vec2 o = camera.Project(origin, viewport);
        for (int axis = 0; axis < 3; ++axis)
        {
            const Vec2 tip = camera.Project(origin + mCoords.GetAxis(axis) * mSize, viewport);
            float t = 0.0f;
            // Each arrow is tested alone, so near the origin two or three can be selected together
            // and the drag then follows their combined motion.
            mAxisSelected[axis] = DistanceToSegment(m, o, tip, t) < kPickPixels;
        }
    }
    else if (mMode == kModeRotate)
    {
        Vec3 points[3];
        const float d[3] = {
            GetDistanceToCircle(m, origin, mCoords.yAxis, mCoords.zAxis, camera, viewport, points[0]),
            GetDistanceToCircle(m, origin, mCoords.xAxis, mCoords.zAxis, camera, viewport, points[1]),
            GetDistanceToCircle(m, origin, mCoords.xAxis, mCoords.yAxis, camera, viewport, points[2]),
        };
        for (int axis = 0; axis < 3; ++axis)
        {
            mAxisSelected[axis] = false;
        }
        for (int axis = 0; axis < 3; ++axis)
        {
            // Only a strictly nearest circle wins, so at most one is selected: distances 4, 6 and
            // 20 select axis 0, while 4, 4 and 20 select none.
            if (d[axis] < kPickPixels && d[axis] < d[(axis + 1) % 3] && d[axis] < d[(axis + 2) % 3])
            {
                mAxisSelected[axis] = true;
                mRotationStartPoint = points[axis];
            }
        }
    }
}

float TransformGizmo::GetDistanceToCircle(const Vec2& mouse, const Vec3& centre, const Vec3& u, const Vec3& v,
                                          const Camera& camera, const Viewport& viewport, Vec3& point) const
{
    const Vec3& eye = camera.GetCoords().origin;
    // Stays infinite when every segment is hidden, which fails the pick test and leaves point
    // unset.
    float best = std::numeric_limits<float>::infinity();
    for (int i = 0; i < kCircleSegments; ++i)
    {
        const Vec3 radial = CirclePoint(u, v, static_cast<float>(i) * kGizmoCircleStep);
        const Vec3 first = centre + radial * mSize;
        if (FacesAway(first, radial, eye))
        {
            continue;
        }
        const Vec3 second = centre + CirclePoint(u, v, static_cast<float>(i + 1) * kGizmoCircleStep) * mSize;
        float t = 0.0f;
        const float distance =
            DistanceToSegment(mouse, camera.Project(first, viewport), camera.Project(second, viewport), t);
        if (distance < best)
        {
            best = distance;
            // t was found in the image but is applied in space, so this is a point on the chord,
            // approximate under perspective.
            point = first + (second - first) * t;
        }
    }
    return best;
}

Vec3 TransformGizmo::SnapToGrid(const Vec3& move) const
{
    if (mGridSpacing.x == 0.0f || mGridSpacing.y == 0.0f || mGridSpacing.z == 0.0f)
    {
        return move;
    }
    Vec3 snapped;
    for (int i = 0; i < 3; ++i)
    {
        // Rounds to the nearest multiple, halves upwards: with spacing 2, a move of 3.1 becomes 4,
        // 2.9 becomes 2 and -3 becomes -2. It is the displacement that is snapped, so a frame that
        // starts off the grid keeps its offset.
        snapped[i] = std::floor(move[i] / mGridSpacing[i] + 0.5f) * mGridSpacing[i];
    }
    return snapped;
}

void TransformGizmo::MoveDrag(const Camera& camera, const Viewport& viewport, const Vec2& mouse)
{
    mCoords = mDragStartCoords;
    const Vec3& origin = mCoords.origin;
    const Vec2 o = camera.ProjectToImageSpace(origin, viewport);
    Vec3 move;
    for (int axis = 0; axis < 3; ++axis)
    {
        if (!mAxisSelected[axis])
        {
            continue;
        }
        const Vec3& a = mCoords.GetAxis(axis);
        const Vec2 toTip = camera.ProjectToImageSpace(origin + a, viewport) - o;
        const float length = Length2(toTip);
        // An axis seen end-on has no image direction to drag along.
        if (!(length > 0.0f))
        {
            continue;
        }
        const Vec2 d = toTip * (1.0f / length);
        // Only mouse travel along the axis's image direction counts: a travel of (0.03, 0.04) with
        // d (1, 0) gives s 0.03. The ray is measured from the projected origin, not from the
        // mouse, so no travel means no jump wherever the arrow was grabbed.
        const float s = Dot2(mouse - mDragStartMouse, d);
        const Ray ray = camera.GetRayThroughImagePoint(o + d * s, viewport);
        float u = 0.0f;
        if (ClosestApproach(origin, origin + a, ray.origin, ray.origin + ray.direction, u))
        {
            move += a * u;
        }
    }
    mCoords.origin += SnapToGrid(move);
}

int TransformGizmo::GetSelectedAxis() const
{
    // Falls back to axis 2 when none is selected, so callers need a selection; if several were
    // selected, the lowest would win.
    return mAxisSelected[0] ? 0 : (mAxisSelected[1] ? 1 : 2);
}

void TransformGizmo::RotateDrag(const Camera& camera, const Viewport& viewport, const Vec2& mouse)
{
    mCoords = mDragStartCoords;
    const int axis = GetSelectedAxis();
    const Vec3& origin = mCoords.origin;
    const Vec3 a = mCoords.GetAxis(axis);
    const Vec3 n = Dot(a, camera.GetCoords().origin - origin) < 0.0f ? -a : a;

    const Ray ray = camera.GetRayThroughImagePoint(mouse, viewport);
    const float w = Dot(ray.direction, n);
    // A ray parallel to the circle's plane, or a plane behind the ray's start, leaves the previous
    // angle in force, and the frame is still rebuilt with it below.
    if (w != 0.0f)
    {
        const float t = -(Dot(ray.origin, n) - Dot(n, origin)) / w;
        if (t >= 0.0f && std::isfinite(t))
        {
            const Vec3 hit = ray.GetPoint(t);
            const Vec3 tangent = Normalize(Cross(a, mRotationStartPoint - origin));
            // The travel is a straight distance along the tangent at the grabbed point, counted as
            // one degree per unit times mRotationSpeed: 90 units at speed 1 give about 1.57
            // radians. It can therefore exceed a full turn.
            mRotationAngle = Dot(hit - mRotationStartPoint, tangent) * kDegreesToRadians * mRotationSpeed;
        }
    }
    Vec3 localAxis;
    localAxis[axis] = 1.0f;
    // localAxis is written in the frame's own coordinates, (0, 1, 0) for axis 1, so the rotation
    // is multiplied on the right of the saved frame.
    mCoords = mCoords * Coords::RotationAxisAngle(localAxis, mRotationAngle);
}

void TransformGizmo::RenderArrow(GraphicsPrimitiveDrawer& drawer, const Vec3& from, const Vec3& to,
                                 const Vec3& viewDirection) const
{
    const Vec3 along = from - to;
    // Seen within about 0.8 degrees of end-on, the arrow has no usable side direction, as the
    // cross product below nearly vanishes.
    if (std::fabs(Dot(Normalize(to - from), viewDirection)) > 0.9999f)
    {
        return;
    }
    const float length = along.Length();
    const Vec3 side = Normalize(Cross(viewDirection, along));
    // along points back from the tip: on an arrow of length 10 the barbs end 1 back and 0.5 to
    // either side.
    const Vec3 barbBase = to + along * 0.1f;
    drawer.SetVertex(from);
    drawer.SetVertex(to);
    drawer.SetVertex(to);
    drawer.SetVertex(barbBase + side * (0.05f * length));
    drawer.SetVertex(to);
    drawer.SetVertex(barbBase - side * (0.05f * length));
}

void TransformGizmo::RenderCircle(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, const Vec3& u,
                                  const Vec3& v) const
{
    for (int i = 0; i < kCircleSegments; ++i)
    {
        drawer.SetVertex(centre + CirclePoint(u, v, static_cast<float>(i) * kGizmoCircleStep) * mSize);
        drawer.SetVertex(centre + CirclePoint(u, v, static_cast<float>(i + 1) * kGizmoCircleStep) * mSize);
    }
}

void TransformGizmo::RenderCircle(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, const Vec3& u,
                                  const Vec3& v, const Vec3& eye) const
{
    for (int i = 0; i < kCircleSegments; ++i)
    {
        const Vec3 radial = CirclePoint(u, v, static_cast<float>(i) * kGizmoCircleStep);
        const Vec3 first = centre + radial * mSize;
        if (FacesAway(first, radial, eye))
        {
            continue;
        }
        drawer.SetVertex(first);
        drawer.SetVertex(centre + CirclePoint(u, v, static_cast<float>(i + 1) * kGizmoCircleStep) * mSize);
    }
}

void TransformGizmo::Render(GraphicsCanvas& canvas, const Camera& camera, const Viewport& viewport) const
{
    if (mMode != kModeMove && mMode != kModeRotate)
    {
        return;
    }
    GraphicsPrimitiveDrawer drawer(canvas);
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    drawer.SetShader(graphics != nullptr ? graphics->GetOverlayShader() : nullptr);
    drawer.SetCamera(nullptr, camera, viewport);

    const Vec3& origin = mCoords.origin;
    const Coords& view = camera.GetCoords();
    drawer.Begin(GraphicsPrimitiveDrawer::kLineList);
    if (mMode == kModeMove)
    {
        for (int axis = 0; axis < 3; ++axis)
        {
            drawer.SetColor(mAxisSelected[axis] ? kSelectedColor : kAxisColors[axis]);
            RenderArrow(drawer, origin, origin + mCoords.GetAxis(axis) * mSize, view.zAxis);
        }
        drawer.Flush();
        return;
    }

    drawer.SetColor(kNeutralColor);
    for (int axis = 0; axis < 3; ++axis)
    {
        drawer.SetVertex(origin);
        drawer.SetVertex(origin + mCoords.GetAxis(axis) * (mSize * 0.5f));
    }
    RenderCircle(drawer, origin, view.xAxis, view.yAxis);
    // These plane pairs must match those in UpdateAxisSelection, or a different circle would light
    // up than the one under the mouse.
    const Vec3* spans[3][2] = {
        {&mCoords.yAxis, &mCoords.zAxis}, {&mCoords.xAxis, &mCoords.zAxis}, {&mCoords.xAxis, &mCoords.yAxis}};
    for (int axis = 0; axis < 3; ++axis)
    {
        drawer.SetColor(mAxisSelected[axis] ? kSelectedColor : kAxisColors[axis]);
        RenderCircle(drawer, origin, *spans[axis][0], *spans[axis][1], view.origin);
    }

    if (mDragging)
    {
        const int axis = GetSelectedAxis();
        const Vec3 fromOrigin = mRotationStartPoint - origin;
        const Vec3 s = Normalize(fromOrigin);
        // The same tangent as in RotateDrag: turning about an axis leaves that axis unchanged, so
        // the saved and the rotated frame give the same direction.
        const Vec3 t = Normalize(Cross(mCoords.GetAxis(axis), fromOrigin));
        // Beyond one turn the fan stops growing, while mRotationAngle itself is not limited.
        const float sweep = std::clamp(mRotationAngle, -kTwoPi, kTwoPi);
        Color fan = kAxisColors[axis];
        fan.a = 0.25f;
        drawer.Begin(GraphicsPrimitiveDrawer::kTriangleList);
        drawer.SetColor(fan);
        for (int i = 0; i < kCircleSegments; ++i)
        {
            const float b0 = static_cast<float>(i) * sweep / 31.0f;
            const float b1 = static_cast<float>(i + 1) * sweep / 31.0f;
            drawer.SetVertex(origin + CirclePoint(s, t, b0) * mSize);
            drawer.SetVertex(origin + CirclePoint(s, t, b1) * mSize);
            drawer.SetVertex(origin);
        }
        drawer.Begin(GraphicsPrimitiveDrawer::kLineList);
        const bool forward = mRotationAngle >= 0.0f;
        drawer.SetColor(forward ? kSelectedColor : kNeutralColor);
        RenderArrow(drawer, mRotationStartPoint, mRotationStartPoint + t * (mSize * 0.5f), view.zAxis);
        drawer.SetColor(forward ? kNeutralColor : kSelectedColor);
        RenderArrow(drawer, mRotationStartPoint, mRotationStartPoint - t * (mSize * 0.5f), view.zAxis);
    }
    drawer.Flush();
}

} // namespace GAME

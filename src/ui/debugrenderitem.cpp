/*
 * Draws debug commands into a primitive drawer, or onto its canvas in the case of text. A command
 * with a region holds positions relative to it, while one without holds world positions that have
 * to be shifted into the local region first. Most shapes run in the same order: Resolve settles
 * the region and the points, Start sets the drawer's state, and the vertices follow. Resolve
 * changes the command itself, so a later Render finds it already converted; 3-D text, the frustum
 * and the line list shift copies and keep their stored values.
 */
#include "ui/debugrenderitem.h"

#include "engine/engine.h"
#include "engine/math/ray.h"
#include "render/renderdevice.h"
#include "ui/debugdraw.h"
#include "ui/graphicscanvas.h"
#include "ui/graphicsprimitivedrawer.h"
#include "world/region.h"

#include <cmath>

namespace GAME
{

namespace
{

// Single-precision steps of the tessellations: 2 pi / 15, pi / 15 and pi / 8.
constexpr float kMeridianStep = 0.41887903f;
constexpr float kRingStep = 0.20943952f;
constexpr float kDebugCircleStep = 0.3926991f;
// Sixteen steps of pi / 8 close a circle. Sixteen of 2 pi / 15 close it after fifteen and go over
// the first piece again.
constexpr int kSteps = 16;
// The half extent of the square each frustum plane's outline is clipped from.
constexpr float kPlaneExtent = 5000.0f;

Vec3 OffsetOf(const Region& region)
{
    const IntVec3 offset = region.GetOffsetFromWorld();
    return Vec3(float(offset.x), float(offset.y), float(offset.z));
}

// A command without a region carries world positions: they become relative to the local region,
// which the command then draws in. False when there is neither, and the command is skipped.
bool Resolve(Region*& region, Region* localRegion, std::initializer_list<Vec3*> points)
{
    // Points that came with a region are already relative to it and stay as they are.
    if (region != nullptr)
    {
        return true;
    }
    if (localRegion == nullptr)
    {
        return false;
    }
    // With the local region at (100, 0, 50), world point (130, 5, 60) becomes (30, 5, 10).
    const Vec3 offset = OffsetOf(*localRegion);
    for (Vec3* point : points)
    {
        *point -= offset;
    }
    // Stored in the command through the reference. A second Render then leaves by the first test,
    // where otherwise the offset would be taken off twice.
    region = localRegion;
    return true;
}

// The common start of every shape: colour, region, primitive.
void Start(GraphicsPrimitiveDrawer& drawer, const Region* region, const Color& color, int primitive)
{
    drawer.SetColor(color);
    drawer.SetRegion(region);
    drawer.Begin(primitive);
}

// The same for the commands that bring their own shader.
void Start(GraphicsPrimitiveDrawer& drawer, const Region* region, const Color& color,
           const GraphicsShader2* shader, int primitive)
{
    drawer.SetColor(color);
    drawer.SetRegion(region);
    drawer.SetShader(shader);
    drawer.Begin(primitive);
}

Vec3 Horizontal(const Vec3& centre, float radius, float angle)
{
    return centre + Vec3(std::cos(angle), 0.0f, std::sin(angle)) * radius;
}

Vec3 SafeNormalize(const Vec3& v)
{
    const float squared = v.LengthSquared();
    // The test keeps a zero vector from being divided by its zero length; callers then get zero
    // and their shapes collapse.
    return squared > 0.0f ? v * (1.0f / std::sqrt(squared)) : Vec3();
}

// The outline of the frustum's plane `index`: a large square on the plane clipped by every other
// plane in turn, keeping the side each faces.
mem::vector<Vec3> PlaneOutline(const Frustum& frustum, uint32_t index)
{
    const Plane& plane = frustum.planes[index];
    const Vec3 n = plane.normal;
    const float ax = std::fabs(n.x);
    const float ay = std::fabs(n.y);
    const float az = std::fabs(n.z);
    // The axis along which the normal is largest, since the height below is divided by that
    // component. The other two axes span the square. For normal (0, 1, 0) dominant is 1, first 0
    // and second 2.
    const int dominant = ax >= ay && ax >= az ? 0 : (ay >= ax && ay >= az ? 1 : 2);
    const int first = dominant == 0 ? 1 : 0;
    const int second = dominant == 2 ? 1 : 2;
    const float square[4][2] = {{-kPlaneExtent, -kPlaneExtent},
                                {kPlaneExtent, -kPlaneExtent},
                                {kPlaneExtent, kPlaneExtent},
                                {-kPlaneExtent, kPlaneExtent}};
    mem::vector<Vec3> polygon;
    for (const auto& corner : square)
    {
        Vec3 p;
        p[first] = corner[0];
        p[second] = corner[1];
        // Solves the plane equation for the remaining coordinate, which puts the corner on the
        // plane: normal (0, 1, 0) with d = -10 gives y = 10. The square is centred on the
        // coordinate origin and not on the frustum, so an outline never reaches past 5000 on the
        // first and second axes.
        p[dominant] = -(n[first] * p[first] + n[second] * p[second] + plane.d) / n[dominant];
        polygon.push_back(p);
    }
    mem::vector<Vec3> clipped;
    for (uint32_t j = 0; j < frustum.GetNumPlanes(); ++j)
    {
        // The polygon lies in this plane, so its distances are about zero and rounding alone would
        // decide which corners stay.
        if (j == index)
        {
            continue;
        }
        const Plane& clip = frustum.planes[j];
        clipped.clear();
        for (size_t k = 0; k < polygon.size(); ++k)
        {
            const Vec3& p = polygon[k];
            // The last corner pairs with the first. An emptied polygon skips this loop, so the
            // remainder by zero is never taken.
            const Vec3& q = polygon[(k + 1) % polygon.size()];
            const bool pIn = clip.GetDistance(p) >= 0.0f;
            const bool qOut = clip.GetDistance(q) < 0.0f;
            const Vec3& kept = pIn ? p : q;
            const Vec3& other = pIn ? q : p;
            if (pIn)
            {
                clipped.push_back(p);
            }
            // Equal flags mean the edge crosses the plane: p in and q out, or p out and q in. Such
            // an edge adds its crossing point, after p if p was kept.
            if (pIn == qOut)
            {
                // Runs from the inside end to the outside one. The direction is the whole
                // remaining edge and not a unit vector, so the intersection value serves as a
                // fraction of it.
                const Ray ray(kept, other - kept);
                clipped.push_back(kept + ray.direction * clip.GetIntersection(ray));
            }
        }
        polygon.swap(clipped);
    }
    return polygon;
}

// What was queued before the text is drawn before it; the text takes the engine's utility style,
// whatever font the request was made with.
void DrawScreenText(GraphicsPrimitiveDrawer& drawer, const Vec2& at, const std::string& text,
                    const Color& color)
{
    // The text style comes from the engine, so without one there is nothing to draw with.
    if (gEngine == nullptr)
    {
        return;
    }
    drawer.Flush();
    drawer.GetCanvas().RenderColoredText2d(static_cast<int>(at.x), static_cast<int>(at.y), text,
                                           gEngine->GetUtilityFontStyle(), color, kFontLayoutDefault);
}

} // namespace

void DebugRenderText2D::Render(GraphicsPrimitiveDrawer& drawer, Region*)
{
    // The font acts as a switch only: null suppresses the text, and any other value gives the same
    // style. The position is already in screen terms, so the region goes unused.
    if (font != nullptr)
    {
        DrawScreenText(drawer, position, text, color);
    }
}

void DebugRenderText3D::Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion)
{
    if (font == nullptr)
    {
        return;
    }
    // Into the camera region's frame: a world position through the local region, which it is
    // relative to once its offset is taken off.
    Vec3 point = position;
    // Works on copies, so the stored position and region stay as they were.
    const Region* from = region;
    if (from == nullptr && localRegion != nullptr)
    {
        point -= OffsetOf(*localRegion);
        from = localRegion;
    }
    const Region* cameraRegion = drawer.GetCameraRegion();
    if (from != nullptr && cameraRegion != nullptr)
    {
        // Adding its own region's offset makes the point a world position, and taking off the
        // camera region's makes it camera-relative: x = 10 in a region at 100, seen from one at
        // 300, becomes -190.
        point += OffsetOf(*from) - OffsetOf(*cameraRegion);
    }
    // Behind the eye the projection mirrors the point back onto the screen.
    const Camera& camera = drawer.GetCamera();
    // The depth of the point along the view axis; zero, level with the eye, is left out too.
    if (Dot(point - camera.GetCoords().origin, camera.GetCoords().zAxis) <= 0.0f)
    {
        return;
    }
    DrawScreenText(drawer, camera.Project(point, drawer.GetViewport()), text, color);
}

void DebugRenderBox::Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion)
{
    // Regions differ by a shift alone, so moving the centre is enough and the box's size needs no
    // change.
    if (!Resolve(region, localRegion, {&box.center}))
    {
        return;
    }
    drawer.SetColor(color);
    drawer.SetRegion(region);
    DrawWireframeBox(drawer, box);
}

void DebugRenderPlane::Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion)
{
    if (!Resolve(region, localRegion, {&centre}))
    {
        return;
    }
    const Vec3 a = axis1 * halfSize;
    const Vec3 b = axis2 * halfSize;
    // Listed in order round the outline, so each corner joins the next and the last joins the
    // first. With unit axes a side is twice halfSize long.
    const Vec3 corners[4] = {centre - a - b, centre + a - b, centre + a + b, centre - a + b};
    Start(drawer, region, color, GraphicsPrimitiveDrawer::kLineList);
    for (int i = 0; i < 4; ++i)
    {
        DrawLineVertices(drawer, corners[i], corners[(i + 1) % 4]);
    }
}

void DebugRenderSphere::Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion)
{
    if (!Resolve(region, localRegion, {&sphere.center}))
    {
        return;
    }
    // theta runs down from the +y pole and phi turns around the y axis.
    const auto point = [this](float theta, float phi)
    {
        return sphere.center +
               Vec3(std::sin(theta) * std::cos(phi), std::cos(theta), std::sin(theta) * std::sin(phi)) *
                   sphere.radius;
    };
    Start(drawer, region, color, GraphicsPrimitiveDrawer::kLineList);
    for (int i = 0; i < kSteps; ++i)
    {
        // Each pass draws one ring and one meridian. The first ring, at theta 0, shrinks to the
        // pole.
        const float theta = float(i) * kRingStep;
        for (int j = 0; j < kSteps; ++j)
        {
            DrawLineVertices(drawer, point(theta, float(j) * kMeridianStep),
                             point(theta, float(j + 1) * kMeridianStep));
        }
        const float phi = float(i) * kMeridianStep;
        for (int k = 0; k < kSteps; ++k)
        {
            // Fifteen steps reach the -y pole; the sixteenth carries on a little way up the
            // opposite side.
            DrawLineVertices(drawer, point(float(k) * kRingStep, phi), point(float(k + 1) * kRingStep, phi));
        }
    }
}

void DebugRenderCircle::Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion)
{
    if (!Resolve(region, localRegion, {&centre}))
    {
        return;
    }
    Start(drawer, region, color, GraphicsPrimitiveDrawer::kLineList);
    float angle = 0.0f;
    for (int k = 0; k < kSteps; ++k)
    {
        const float next = angle + kDebugCircleStep;
        DrawLineVertices(drawer, Horizontal(centre, radius, angle), Horizontal(centre, radius, next));
        // Passing `next` on makes neighbouring segments share the very same end point.
        angle = next;
    }
}

void DebugRenderCylinder::Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion)
{
    if (!Resolve(region, localRegion, {&base}))
    {
        return;
    }
    // Stands along y whatever the region, with `base` the centre of its lower ring when the height
    // is positive. Each pass adds a piece of both rings and one upright.
    const Vec3 up(0.0f, height, 0.0f);
    Start(drawer, region, color, GraphicsPrimitiveDrawer::kLineList);
    float angle = 0.0f;
    for (int k = 0; k < kSteps; ++k)
    {
        const float next = angle + kDebugCircleStep;
        const Vec3 b = Horizontal(base, radius, angle);
        const Vec3 bNext = Horizontal(base, radius, next);
        DrawLineVertices(drawer, b, bNext);
        DrawLineVertices(drawer, b + up, bNext + up);
        DrawLineVertices(drawer, b, b + up);
        angle = next;
    }
}

void DebugRenderFrustum::Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion)
{
    // Resolve does not fit here: the points to shift do not exist until the planes have been
    // clipped against each other in the frustum's own coordinates.
    if (region == nullptr && localRegion == nullptr)
    {
        return;
    }
    if (RenderDevice* device = drawer.GetCanvas().GetRenderDevice())
    {
        // Reaches beyond this shape: the device's clear colour becomes black and is not put back
        // here.
        device->SetClearColor(Color(0.0f, 0.0f, 0.0f, 1.0f));
    }
    for (uint32_t i = 0; i < frustum.GetNumPlanes(); ++i)
    {
        // Empty when the other planes cut this one away completely; the drawing loop then adds
        // nothing.
        mem::vector<Vec3> outline = PlaneOutline(frustum, i);
        Region* drawnIn = region;
        if (drawnIn == nullptr)
        {
            const Vec3 offset = OffsetOf(*localRegion);
            for (Vec3& point : outline)
            {
                point -= offset;
            }
            drawnIn = localRegion;
        }
        Start(drawer, drawnIn, color, GraphicsPrimitiveDrawer::kLineList);
        for (size_t k = 0; k < outline.size(); ++k)
        {
            DrawLineVertices(drawer, outline[k], outline[(k + 1) % outline.size()]);
        }
    }
}

void DebugRenderLine::Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion)
{
    if (!Resolve(region, localRegion, {&from, &to}))
    {
        return;
    }
    Start(drawer, region, color, shader, GraphicsPrimitiveDrawer::kLineList);
    DrawLineVertices(drawer, from, to);
}

void DebugRenderLines::Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion)
{
    Region* drawnIn = region != nullptr ? region : localRegion;
    if (drawnIn == nullptr)
    {
        return;
    }
    // Taken off point by point while drawing, so the stored list is neither copied nor changed.
    const Vec3 offset = region != nullptr ? Vec3() : OffsetOf(*localRegion);
    Start(drawer, drawnIn, color, shader, GraphicsPrimitiveDrawer::kLineList);
    // Whole pairs only: an odd last point would pair with whatever line vertex comes next.
    for (size_t i = 0; i + 1 < points.size(); i += 2)
    {
        DrawLineVertices(drawer, points[i] - offset, points[i + 1] - offset);
    }
}

void DebugRenderThickLine::Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion)
{
    // Written as a negated test so that a NaN width is refused as well as zero and negative ones.
    // It comes before Resolve, so a refused command is not converted.
    if (!(width > 0.0f) || !Resolve(region, localRegion, {&from, &to}))
    {
        return;
    }
    const Vec3 n = SafeNormalize(to - from);
    // The ribbon lies flat, with width reaching out on both sides and beyond both ends. From (0,
    // 0, 0) to (10, 0, 0) with width 1 it covers x -1 to 11 and z -1 to 1. The slope's y part is
    // dropped, so a steep line gets a narrower ribbon and a vertical one none.
    const Vec3 side = Vec3(-n.z, 0.0f, n.x) * width;
    const Vec3 end = Vec3(n.x, 0.0f, n.z) * width;
    drawer.SetRegion(region);
    drawer.SetShader(shader);
    drawer.Begin(GraphicsPrimitiveDrawer::kTriangleList);
    const Vec3 corners[6] = {from - side - end, from + side - end, to - side + end,
                             from + side - end, to - side + end,   to + side + end};
    // Says which end each entry of `corners` belongs to, so the two tables must change together.
    // Colour is set per vertex to give each end its own.
    const bool atFrom[6] = {true, true, false, true, false, false};
    for (int i = 0; i < 6; ++i)
    {
        drawer.SetColor(atFrom[i] ? fromColor : toColor);
        drawer.SetVertex(corners[i]);
    }
}

void DebugRenderTri::Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion)
{
    if (!Resolve(region, localRegion, {&corners[0], &corners[1], &corners[2]}))
    {
        return;
    }
    Start(drawer, region, color, shader, GraphicsPrimitiveDrawer::kTriangleList);
    DrawTriangleVertices(drawer, corners[0], corners[1], corners[2]);
}

void DebugRenderArrow::Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion)
{
    if (!Resolve(region, localRegion, {&from, &to}))
    {
        return;
    }
    Start(drawer, region, color, GraphicsPrimitiveDrawer::kLineList);
    const Vec3 view = drawer.GetCamera().GetCoords().zAxis;
    const Vec3 back = from - to;
    const float length = back.Length();
    const Vec3 beta = SafeNormalize(back);
    // Seen end-on, or of no length, the head has no direction to turn to.
    if (!(length > 0.0f) || std::fabs(Dot(view, beta)) > 0.9999f)
    {
        // Leaves before any vertex is added, so the shaft is not drawn either.
        return;
    }
    // Square to both the view axis and the shaft, which turns the head's flat side to the viewer.
    const Vec3 side = SafeNormalize(Cross(view, beta));
    // A shaft 10 long gets a head that runs back 2 and out 1 to each side.
    const Vec3 headBack = beta * (0.2f * length);
    const Vec3 headSide = side * (0.1f * length);
    DrawLineVertices(drawer, from, to);
    DrawLineVertices(drawer, to, to + headBack + headSide);
    DrawLineVertices(drawer, to, to + headBack - headSide);
}

void DebugRenderCone::Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion)
{
    if (!Resolve(region, localRegion, {&base}))
    {
        return;
    }
    const Vec3 n = SafeNormalize(direction);
    const Vec3 u = n.GetPerpendicular();
    // u and w span the plane across the direction, in which `rim` places its points.
    const Vec3 w = Cross(u, n);
    const auto rim = [&u, &w](const Vec3& centre, float r, float angle)
    { return centre + (u * std::cos(angle) + w * std::sin(angle)) * r; };
    // A nonzero length selects a solid cone: `base` is the centre of its disc, and the tip lies at
    // length times the direction, which is used unnormalised. Otherwise a wire cone is drawn with
    // `base` as its tip, opening along the direction.
    if (length != 0.0f)
    {
        const Vec3 tip = base + direction * length;
        Start(drawer, region, color, GraphicsPrimitiveDrawer::kTriangleList);
        for (int i = 0; i < kSteps; ++i)
        {
            const Vec3 a = rim(base, radius, float(i) * kMeridianStep);
            const Vec3 b = rim(base, radius, float(i + 1) * kMeridianStep);
            DrawTriangleVertices(drawer, tip, a, b);
            // The second triangle of each pass closes the disc under the sides.
            DrawTriangleVertices(drawer, base, a, b);
        }
        return;
    }
    const float height = direction.LengthSquared() > 0.0f ? direction.Length() : 0.0f;
    // The rim's radius at the far end: a half angle of pi / 4 and a direction 3 long give about 3.
    // A zero direction gives height 0 and the cone shrinks to its tip.
    const float spread = std::tan(halfAngle) * height;
    const Vec3 centre = base + direction;
    Start(drawer, region, color, GraphicsPrimitiveDrawer::kLineList);
    for (int i = 0; i < kSteps; ++i)
    {
        const Vec3 a = rim(centre, spread, float(i) * kMeridianStep);
        DrawLineVertices(drawer, a, rim(centre, spread, float(i + 1) * kMeridianStep));
        DrawLineVertices(drawer, base, a);
    }
}

} // namespace GAME

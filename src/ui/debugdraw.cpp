/*
 * Turns simple shapes into vertices for a primitive drawer. A shape function works out its corners
 * or circle points, selects a line or triangle list with Begin, and then feeds vertices in pairs
 * or triples, mostly through shared helpers for index tables, loops and quads. Nothing is stored
 * here: the selected primitive and any colour set stay behind in the drawer. The helpers that only
 * add vertices rely on the caller having selected the matching list first.
 */
#include "ui/debugdraw.h"

#include "engine/math/mathconstants.h"
#include "ui/graphicsprimitivedrawer.h"

#include <algorithm>
#include <cmath>

namespace GAME
{

namespace
{

// The wire box's edges and the solid box's triangles, as corner indices.
constexpr int kBoxEdges[24] = {0, 1, 1, 2, 2, 3, 3, 0, 4, 5, 5, 6, 6, 7, 7, 4, 0, 4, 1, 5, 2, 6, 3, 7};
// Six indices a face, split along a diagonal: 0, 1, 2 and 2, 3, 0 make the first. Both tables
// count on corners 0 to 3 going round one face and 4 to 7 round the opposite one in step, so that
// corner i + 4 lies across from corner i.
constexpr int kBoxTriangles[36] = {0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4, 0, 4, 5, 5, 1, 0,
                                   1, 5, 6, 6, 2, 1, 3, 2, 6, 6, 7, 3, 0, 3, 7, 7, 4, 0};
// The octahedron's corners +X, -X, +Y, -Y, +Z, -Z and its faces and edges over them.
enum
{
    // The values are also the slots OctahedronCorners fills, so the order must stay in step with
    // its six-element array.
    kPX,
    kNX,
    kPY,
    kNY,
    kPZ,
    kNZ
};
// Four faces that meet at +Y, then the same four with -Y in its place.
constexpr int kOctahedronTriangles[24] = {kPZ, kPX, kPY, kPX, kNZ, kPY, kNZ, kNX, kPY, kNX, kPZ, kPY,
                                          kPZ, kPX, kNY, kPX, kNZ, kNY, kNZ, kNX, kNY, kNX, kPZ, kNY};
// Four edges up to +Y, four down to -Y, then the ring of four in the horizontal plane.
constexpr int kOctahedronEdges[24] = {kPZ, kPY, kPX, kPY, kNZ, kPY, kNX, kPY, kPZ, kNY, kPX, kNY,
                                      kNZ, kNY, kNX, kNY, kPZ, kPX, kPX, kNZ, kNZ, kNX, kNX, kPZ};

// The table's length comes from its type, so a loop covers the whole table without a count to keep
// in step. `points` must reach as far as the largest index in it.
template <size_t N> void Indexed(GraphicsPrimitiveDrawer& drawer, const Vec3* points, const int (&order)[N])
{
    for (int index : order)
    {
        drawer.SetVertex(points[index]);
    }
}

// The unit vector along v, or zero for a zero vector.
Vec3 Direction(const Vec3& v)
{
    // Tested before the division, so a zero vector gives zero and not NaN.
    const float squared = v.LengthSquared();
    return squared > 0.0f ? v * (1.0f / std::sqrt(squared)) : Vec3();
}

// Unit, perpendicular u and v give a true circle. Axes of unequal length give an ellipse, which
// DrawCapsule uses by passing scaled axes with a radius of 1.
Vec3 OnCircle(const Vec3& centre, const Vec3& u, const Vec3& v, float radius, float angle)
{
    return centre + (u * std::cos(angle) + v * std::sin(angle)) * radius;
}

// The points - 1 segments of a closed loop spanned by u and v, as lines or as a fan around the
// centre. Fewer than two points draw nothing.
void Loop(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, const Vec3& u, const Vec3& v, float radius,
          unsigned points, bool fan)
{
    if (points < 2)
    {
        return;
    }
    // The count includes the repeated first point: 5 points give a step of a quarter turn and 4
    // segments.
    const float step = kTwoPi / float(points - 1);
    for (unsigned i = 0; i + 1 < points; ++i)
    {
        // Angles come from the index and not from a running sum, so rounding does not build up,
        // and one segment's end is computed exactly as the next one's start.
        const Vec3 a = OnCircle(centre, u, v, radius, float(i) * step);
        const Vec3 b = OnCircle(centre, u, v, radius, float(i + 1) * step);
        if (fan)
        {
            DrawTriangleVertices(drawer, centre, a, b);
        }
        else
        {
            DrawLineVertices(drawer, a, b);
        }
    }
}

// Both box kinds list their corners in one order.
template <class Box> void BoxEdges(GraphicsPrimitiveDrawer& drawer, const Box& box)
{
    // Any box type will do whose GetCorners fills eight corners in the order the index tables
    // expect.
    Vec3 corners[8];
    box.GetCorners(corners);
    drawer.Begin(GraphicsPrimitiveDrawer::kLineList);
    Indexed(drawer, corners, kBoxEdges);
}

template <class Box> void BoxFaces(GraphicsPrimitiveDrawer& drawer, const Box& box)
{
    Vec3 corners[8];
    box.GetCorners(corners);
    drawer.Begin(GraphicsPrimitiveDrawer::kTriangleList);
    Indexed(drawer, corners, kBoxTriangles);
}

void OctahedronCorners(const Vec3& centre, float size, Vec3 (&out)[6])
{
    out[kPX] = centre + Vec3(size, 0.0f, 0.0f);
    out[kNX] = centre - Vec3(size, 0.0f, 0.0f);
    out[kPY] = centre + Vec3(0.0f, size, 0.0f);
    out[kNY] = centre - Vec3(0.0f, size, 0.0f);
    out[kPZ] = centre + Vec3(0.0f, 0.0f, size);
    out[kNZ] = centre - Vec3(0.0f, 0.0f, size);
}

// Two triangles around the centre with a forward and a side vector, texture corners (0, 0) to
// (1, 1), at the drawer's 2-D depth.
void Quad2D(GraphicsPrimitiveDrawer& drawer, const Vec2& c, const Vec2& f, const Vec2& s)
{
    // The forward edge takes v = 0 and the +s side takes u = 0. Entries match the uv table below
    // one for one, so the two must be reordered together.
    const Vec2 corners[6] = {c + f + s, c + f - s, c - f - s, c + f + s, c - f - s, c - f + s};
    const Vec2 uv[6] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    drawer.Begin(GraphicsPrimitiveDrawer::kTriangleList);
    for (int i = 0; i < 6; ++i)
    {
        drawer.SetTexCoord(uv[i]);
        drawer.SetVertex(corners[i]);
    }
}

// The rectangle's two triangles with the six texture coordinates of the uv rectangle, which a
// zero-size uv rectangle makes all one.
void Rectangle2D(GraphicsPrimitiveDrawer& drawer, const Rect& r, const Rect& uv)
{
    // Unit-square corners (0, 0), (1, 0), (1, 1) and (0, 0), (1, 1), (0, 1). The same factors
    // scale position and texture coordinate, which keeps the two matched.
    const float px[6] = {0, 1, 1, 0, 1, 0};
    const float py[6] = {0, 0, 1, 0, 1, 1};
    drawer.Begin(GraphicsPrimitiveDrawer::kTriangleList);
    for (int i = 0; i < 6; ++i)
    {
        drawer.SetTexCoord(Vec2(uv.x + px[i] * uv.width, uv.y + py[i] * uv.height));
        drawer.SetVertex(Vec2(r.x + px[i] * r.width, r.y + py[i] * r.height));
    }
}

} // namespace

void DrawLineVertices(GraphicsPrimitiveDrawer& drawer, const Vec3& a, const Vec3& b)
{
    drawer.SetVertex(a);
    drawer.SetVertex(b);
}

void DrawTriangleVertices(GraphicsPrimitiveDrawer& drawer, const Vec3& a, const Vec3& b, const Vec3& c)
{
    drawer.SetVertex(a);
    drawer.SetVertex(b);
    drawer.SetVertex(c);
}

void DrawWireframeBox(GraphicsPrimitiveDrawer& drawer, const ABBox& box)
{
    BoxEdges(drawer, box);
}

void DrawWireframeBox(GraphicsPrimitiveDrawer& drawer, const OBBox& box)
{
    BoxEdges(drawer, box);
}

void DrawSolidBox(GraphicsPrimitiveDrawer& drawer, const ABBox& box)
{
    BoxFaces(drawer, box);
}

void DrawSolidBox(GraphicsPrimitiveDrawer& drawer, const OBBox& box)
{
    BoxFaces(drawer, box);
}

void DrawArrow(GraphicsPrimitiveDrawer& drawer, const Vec3& from, const Vec3& to, const Color& fill,
               const Color& outline, const Vec3& up)
{
    const Vec3 along = to - from;
    const float length = along.LengthSquared() > 0.0f ? along.Length() : 0.0f;
    // Zero when the arrow has no length or runs along `up`: it then draws as a flat stroke.
    const Vec3 side = Direction(Cross(up, along)) * (0.1f * length);
    // The head's depth is fixed while its width follows the length: an arrow 5 long has a head 0.1
    // deep that reaches 0.5 to each side.
    const Vec3 head = Direction(along) * 0.1f;
    drawer.SetColor(fill);
    drawer.Begin(GraphicsPrimitiveDrawer::kTriangleList);
    // The shaft is one triangle that tapers from the base to the tip.
    DrawTriangleVertices(drawer, from - side, from + side, to);
    drawer.SetColor(outline);
    drawer.Begin(GraphicsPrimitiveDrawer::kLineList);
    DrawLineVertices(drawer, from - side, from + side);
    DrawLineVertices(drawer, from - side, to);
    DrawLineVertices(drawer, from + side, to);
    // The head is queued after the shaft's outline, so colour and primitive have to be switched
    // back to the fill.
    drawer.SetColor(fill);
    drawer.Begin(GraphicsPrimitiveDrawer::kTriangleList);
    DrawTriangleVertices(drawer, to, to - side - head, to + side - head);
    drawer.SetColor(outline);
    drawer.Begin(GraphicsPrimitiveDrawer::kLineList);
    DrawLineVertices(drawer, to, to + side - head);
    DrawLineVertices(drawer, to, to - side - head);
    DrawLineVertices(drawer, to - side - head, to + side - head);
}

void DrawWireframeCircle(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, float radius, unsigned points)
{
    drawer.Begin(GraphicsPrimitiveDrawer::kLineList);
    // Starts at +x and turns toward +z, at the centre's height.
    Loop(drawer, centre, Vec3(1, 0, 0), Vec3(0, 0, 1), radius, points, false);
}

void DrawSolidCircle(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, float radius, unsigned points)
{
    drawer.Begin(GraphicsPrimitiveDrawer::kTriangleList);
    Loop(drawer, centre, Vec3(1, 0, 0), Vec3(0, 0, 1), radius, points, true);
}

void DrawAxisSphere(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, float radius, unsigned points)
{
    const Vec3 x(1, 0, 0);
    const Vec3 y(0, 1, 0);
    const Vec3 z(0, 0, 1);
    // One Begin serves the three loops, since each adds whole pairs to the same line list.
    drawer.Begin(GraphicsPrimitiveDrawer::kLineList);
    Loop(drawer, centre, x, y, radius, points, false);
    Loop(drawer, centre, x, z, radius, points, false);
    Loop(drawer, centre, z, y, radius, points, false);
}

void DrawAxisSphere(GraphicsPrimitiveDrawer& drawer, const Coords& coords, float radius, unsigned points)
{
    drawer.Begin(GraphicsPrimitiveDrawer::kLineList);
    Loop(drawer, coords.origin, coords.xAxis, coords.yAxis, radius, points, false);
    Loop(drawer, coords.origin, coords.yAxis, coords.zAxis, radius, points, false);
    Loop(drawer, coords.origin, coords.xAxis, coords.zAxis, radius, points, false);
}

void DrawAxisLines(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, float length)
{
    drawer.Begin(GraphicsPrimitiveDrawer::kLineList);
    for (int axis = 0; axis < 3; ++axis)
    {
        // One component is set per pass; the other two must start at zero for the line to follow
        // its axis.
        Vec3 offset;
        offset[axis] = length;
        DrawLineVertices(drawer, centre + offset, centre - offset);
    }
}

void DrawSolidTetrahedron(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, float size)
{
    Vec3 corners[6];
    OctahedronCorners(centre, size, corners);
    drawer.Begin(GraphicsPrimitiveDrawer::kTriangleList);
    Indexed(drawer, corners, kOctahedronTriangles);
}

void DrawWireTetrahedron(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, float size)
{
    Vec3 corners[6];
    OctahedronCorners(centre, size, corners);
    drawer.Begin(GraphicsPrimitiveDrawer::kLineList);
    Indexed(drawer, corners, kOctahedronEdges);
}

void DrawArc(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, const Vec3& u, const Vec3& v, float start,
             float end, float radius, unsigned segments)
{
    // With no segments the step is infinite, the loop below never runs, and the arc becomes the
    // straight chord from start to end.
    const float step = kTwoPi / float(segments);
    drawer.Begin(GraphicsPrimitiveDrawer::kLineList);
    DrawLineVertices(drawer, centre, OnCircle(centre, u, v, radius, start));
    DrawLineVertices(drawer, centre, OnCircle(centre, u, v, radius, end));
    float last = start;
    // A step too small to move the angle would never reach the end: the chord stands in for it.
    for (float a = start + step; a < end && a > last; a += step)
    {
        DrawLineVertices(drawer, OnCircle(centre, u, v, radius, last), OnCircle(centre, u, v, radius, a));
        last = a;
    }
    // Closes whatever is left of the last step. From 0 to 2 with 4 segments the step is about
    // 1.571: the loop draws 0 to 1.571 and this line draws 1.571 to 2.
    DrawLineVertices(drawer, OnCircle(centre, u, v, radius, last), OnCircle(centre, u, v, radius, end));
}

void DrawCapsule(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, const Vec3& xAxis, const Vec3& yAxis,
                 const Vec3& zAxis, const Vec3& extents, unsigned segments)
{
    // Extents (1, 3, 2) give a cap of 1 and a half of 2: the end centres sit 2 from the middle and
    // the caps reach 3. When the cap exceeds extents.y, half is held at 0 and both ends fall on
    // the centre.
    const float cap = std::min(extents.x, extents.z);
    const float half = std::max(extents.y - cap, 0.0f);
    const Vec3 ends[2] = {centre + yAxis * half, centre - yAxis * half};
    const Vec3 sideX = xAxis * extents.x;
    const Vec3 sideZ = zAxis * extents.z;
    drawer.Begin(GraphicsPrimitiveDrawer::kLineList);
    // Four side lines join the two end rings at the tips of the x and z axes.
    DrawLineVertices(drawer, ends[0] - sideX, ends[1] - sideX);
    DrawLineVertices(drawer, ends[0] + sideX, ends[1] + sideX);
    DrawLineVertices(drawer, ends[0] - sideZ, ends[1] - sideZ);
    DrawLineVertices(drawer, ends[0] + sideZ, ends[1] + sideZ);
    if (segments == 0)
    {
        // No step to go round by: the side lines are all there is.
        return;
    }
    const float step = kTwoPi / float(segments);
    for (const Vec3& end : ends)
    {
        // Each curve: (cos, sin) of the angle over two of the capsule's scaled axes.
        const Vec3 curves[3][2] = {{sideX, sideZ}, {sideX, yAxis * cap}, {yAxis * cap, sideZ}};
        // Each curve goes the whole way round, so half of both upright ones lies inside the body.
        // Angles are summed here, and the <= may add a piece beyond the full turn, which repeats
        // the first one but leaves no gap where the curve closes.
        for (float a = 0.0f; a <= kTwoPi;)
        {
            const float next = a + step;
            for (const auto& curve : curves)
            {
                DrawLineVertices(drawer, OnCircle(end, curve[0], curve[1], 1.0f, a),
                                 OnCircle(end, curve[0], curve[1], 1.0f, next));
            }
            // A step too small to move the angle would go round for ever.
            if (!(next > a))
            {
                break;
            }
            a = next;
        }
    }
}

void Draw2DRectangle(GraphicsPrimitiveDrawer& drawer, const Rect& rect, float alpha)
{
    drawer.SetColor(Color(1.0f, 1.0f, 1.0f, alpha));
    Rectangle2D(drawer, rect, Rect(0.0f, 0.0f, 1.0f, 1.0f));
}

void Draw2DRectangle(GraphicsPrimitiveDrawer& drawer, const Rect& rect, const Rect& uv)
{
    Rectangle2D(drawer, rect, uv);
}

void Draw2DRectangle(GraphicsPrimitiveDrawer& drawer, const Rect& rect)
{
    Rectangle2D(drawer, rect, Rect());
}

void Draw2DDirectionalQuad(GraphicsPrimitiveDrawer& drawer, const Vec2& centre, const Vec2& direction,
                           const Vec2& size, const Color& color)
{
    drawer.SetColor(color);
    // Both vectors reach out from the centre, so a unit direction gives a quad of twice the size:
    // (4, 8) covers 8 by 16. Direction (0, -1) puts the (0, 0) texture corner at the smallest x
    // and y.
    Quad2D(drawer, centre, direction * size.y, Vec2(direction.y, -direction.x) * size.x);
}

void Draw2DOrientedQuad(GraphicsPrimitiveDrawer& drawer, const Vec2& from, const Vec2& to, const Vec2& size)
{
    // Lifted to 3-D with z = 0 to share Direction. When `to` equals `from` the result is zero and
    // the quad shrinks to a point. The halves make size the full width and height here.
    const Vec3 n = Direction(Vec3(to.x - from.x, to.y - from.y, 0.0f));
    Quad2D(drawer, from, Vec2(n.x, n.y) * (size.y / 2.0f), Vec2(n.y, -n.x) * (size.x / 2.0f));
}

} // namespace GAME

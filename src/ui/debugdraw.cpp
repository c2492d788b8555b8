#include "ui/debugdraw.h"

#include "ui/graphicsprimitivedrawer.h"

#include <algorithm>
#include <cmath>

namespace GAME
{

namespace
{

constexpr float kTwoPi = 6.28318531f;
// The head's barbs: a fifth of the shaft back from the tip, a tenth of it to each side.
constexpr float kHeadLength = 0.2f;
constexpr float kHeadWidth = 0.1f;

void Line(GraphicsPrimitiveDrawer& drawer, const Vec3& a, const Vec3& b)
{
    drawer.SetVertex(a);
    drawer.SetVertex(b);
}

// The point at `angle` on the circle spanned by the unit vectors u and v.
Vec3 CirclePoint(const Vec3& centre, const Vec3& u, const Vec3& v, float radius, float angle)
{
    return centre + (u * std::cos(angle) + v * std::sin(angle)) * radius;
}

void Circle(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, const Vec3& u, const Vec3& v, float radius,
            unsigned segments)
{
    const float step = kTwoPi / float(segments);
    for (unsigned i = 0; i < segments; ++i)
    {
        Line(drawer, CirclePoint(centre, u, v, radius, step * float(i)),
             CirclePoint(centre, u, v, radius, step * float(i + 1 == segments ? 0 : i + 1)));
    }
}

} // namespace

void DrawArrow(GraphicsPrimitiveDrawer& drawer, const Vec3& from, const Vec3& to, const Color& shaft,
               const Color& head, const Vec3& up)
{
    const Vec3 along = to - from;
    const float length = along.Length();
    if (!(length > 0.0f))
    {
        return;
    }
    const Vec3 direction = along / length;
    Vec3 side = Cross(direction, up);
    if (side.LengthSquared() < 1e-8f)
    {
        // Up along the shaft: any direction across it will do.
        side =
            Cross(direction, std::fabs(direction.x) < 0.9f ? Vec3(1.0f, 0.0f, 0.0f) : Vec3(0.0f, 0.0f, 1.0f));
    }
    side.Normalize();
    const Vec3 base = to - direction * (kHeadLength * length);
    const Vec3 spread = side * (kHeadWidth * length);
    drawer.Begin(GraphicsPrimitiveDrawer::kLineList);
    drawer.SetColor(shaft);
    Line(drawer, from, to);
    drawer.SetColor(head);
    Line(drawer, to, base + spread);
    Line(drawer, to, base - spread);
}

void DrawAxisSphere(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, float radius, unsigned segments)
{
    segments = std::max(segments, 3u);
    const Vec3 x(1.0f, 0.0f, 0.0f);
    const Vec3 y(0.0f, 1.0f, 0.0f);
    const Vec3 z(0.0f, 0.0f, 1.0f);
    drawer.Begin(GraphicsPrimitiveDrawer::kLineList);
    Circle(drawer, centre, x, y, radius, segments);
    Circle(drawer, centre, y, z, radius, segments);
    Circle(drawer, centre, z, x, radius, segments);
}

void DrawAxisLines(GraphicsPrimitiveDrawer& drawer, const Vec3& origin, float length)
{
    drawer.Begin(GraphicsPrimitiveDrawer::kLineList);
    drawer.SetColor(Color(1.0f, 0.0f, 0.0f, 1.0f));
    Line(drawer, origin, origin + Vec3(length, 0.0f, 0.0f));
    drawer.SetColor(Color(0.0f, 1.0f, 0.0f, 1.0f));
    Line(drawer, origin, origin + Vec3(0.0f, length, 0.0f));
    drawer.SetColor(Color(0.0f, 0.0f, 1.0f, 1.0f));
    Line(drawer, origin, origin + Vec3(0.0f, 0.0f, length));
}

void DrawSolidCircle(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, float radius, unsigned segments)
{
    segments = std::max(segments, 3u);
    const float step = kTwoPi / float(segments);
    const Vec3 x(1.0f, 0.0f, 0.0f);
    const Vec3 z(0.0f, 0.0f, 1.0f);
    drawer.Begin(GraphicsPrimitiveDrawer::kTriangleList);
    for (unsigned i = 0; i < segments; ++i)
    {
        // Wound so that the disc's face points up.
        drawer.SetVertex(centre);
        drawer.SetVertex(CirclePoint(centre, z, x, radius, step * float(i)));
        drawer.SetVertex(CirclePoint(centre, z, x, radius, step * float(i + 1 == segments ? 0 : i + 1)));
    }
}

} // namespace GAME

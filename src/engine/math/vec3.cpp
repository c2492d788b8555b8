#include "engine/math/vec3.h"

#include <cstdio>

namespace GAME
{

Vec3 Vec3::GetPerpendicular() const
{
    // The threshold assumes a unit vector: near the vertical the y-up cross product vanishes.
    if (std::fabs(y) > 0.9999f)
    {
        return GAME::Normalize(Cross(*this, Vec3(1.0f, 0.0f, 0.0f)));
    }
    return GAME::Normalize(Cross(*this, Vec3(0.0f, 1.0f, 0.0f)));
}

bool Vec3::FromString(const char* text)
{
    if (text == nullptr)
    {
        return false;
    }
    return std::sscanf(text, " ( %f , %f , %f ) ", &x, &y, &z) == 3;
}

bool Vec3::IsInsideTriangle(const Vec3& p1, const Vec3& p2, const Vec3& normal, const Vec3& point) const
{
    // Project onto the coordinate plane that drops the normal's dominant axis.
    const float ax = std::fabs(normal.x);
    const float ay = std::fabs(normal.y);
    const float az = std::fabs(normal.z);
    int u;
    int v;
    if (ax >= ay && ax >= az)
    {
        u = 2;
        v = 1;
    }
    else if (ay >= ax && ay >= az)
    {
        u = 2;
        v = 0;
    }
    else
    {
        u = 0;
        v = 1;
    }
    const Vec3& p0 = *this;
    auto cross2 = [u, v](const Vec3& a, const Vec3& b) { return a[u] * b[v] - a[v] * b[u]; };
    const float den = cross2(p1 - p0, p2 - p0);
    const float s = cross2(point - p0, p2 - p0) / den;
    const float w = cross2(p1 - point, p2 - point) / den;
    // A degenerate triangle gives non-finite weights, which fail every comparison.
    return w >= 0.0f && s >= 0.0f && 1.0f - (s + w) >= 0.0f;
}

} // namespace GAME

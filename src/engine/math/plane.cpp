/*
 * Builds planes, moves them between frames and finds where they meet rays or other planes, all
 * from the equation normal . p + d = 0.
 */
#include "engine/math/plane.h"

#include "engine/math/coords.h"
#include "engine/math/ray.h"

#include <limits>

namespace GAME
{

Plane::Plane(const Vec3& a, const Vec3& b, const Vec3& c)
    : normal(Normalize(Cross(b - a, c - a))), d(-Dot(normal, a))
{
}

Plane Plane::Transform(const Coords& coords, const Plane& plane)
{
    const Vec3 n = coords.TransformVector(plane.normal);
    // Keeps distances unchanged: the plane z = 2 (normal +z, d = -2) moved by 3 along z gets d =
    // -5.
    return Plane(n, plane.d - Dot(n, coords.origin));
}

bool Plane::IntersectPlane(const Plane& other, Ray& line) const
{
    const Vec3& na = normal;
    const Vec3& nb = other.normal;
    const float g = Dot(na, na);
    const float h = Dot(nb, nb);
    const float l = Dot(na, nb);
    const float m = g * h - l * l;
    if (m == 0.0f)
    {
        return false;
    }
    // Solves for the point na * ca + nb * cb that lies on both planes; m is zero when the normals
    // are parallel.
    const float ca = (h * -d - l * -other.d) / m;
    const float cb = (g * -other.d - l * -d) / m;
    line.origin = na * ca + nb * cb;
    line.direction = Cross(na, nb);
    return true;
}

float Plane::GetIntersection(const Ray& ray) const
{
    const float den = Dot(normal, ray.direction);
    if (den == 0.0f)
    {
        return std::numeric_limits<float>::infinity();
    }
    const float t = -GetDistance(ray.origin) / den;
    // A result that is not a number is no hit either.
    if (!(t >= 0.0f))
    {
        return std::numeric_limits<float>::infinity();
    }
    return t;
}

} // namespace GAME

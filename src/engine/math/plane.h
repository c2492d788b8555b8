#pragma once
#include "engine/math/vec3.h"

namespace GAME
{

struct Coords;
struct Ray;

// The points p with normal . p + d = 0; p is on the inner side when normal . p + d >= 0.
struct Plane
{
    Vec3 normal;
    float d = 0.0f;

    Plane() = default;
    Plane(const Vec3& n, float d_) : normal(n), d(d_) {}
    // Through three points: normal = normalise((b - a) x (c - a)).
    Plane(const Vec3& a, const Vec3& b, const Vec3& c);

    float GetDistance(const Vec3& p) const { return Dot(normal, p) + d; }

    // The plane carried by a rigid transform from its local frame into its parent frame.
    static Plane Transform(const Coords& coords, const Plane& plane);

    // The line where the two planes meet (its point nearest the frame origin and the
    // unnormalised direction na x nb). False for parallel planes; the line is then untouched.
    bool IntersectPlane(const Plane& other, Ray& line) const;

    // The ray parameter t >= 0 of the crossing; +infinity when the ray is parallel to the
    // plane or meets it behind its origin.
    float GetIntersection(const Ray& ray) const;
};

} // namespace GAME

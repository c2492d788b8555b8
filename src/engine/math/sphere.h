#pragma once
#include "engine/math/vec3.h"

namespace GAME
{

struct Ray;

struct Sphere
{
    Vec3 center;
    float radius = 0.0f;

    Sphere() = default;
    Sphere(const Vec3& c, float r) : center(c), radius(r) {}

    // The ray direction must be of unit length. 0 when the origin is strictly inside,
    // +infinity on a miss, else the parameter of the first crossing (the far one for an origin
    // lying on the sphere).
    float GetIntersection(const Ray& ray) const;
};

} // namespace GAME

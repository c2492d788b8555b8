/*
 * Finds a ray's first crossing with a sphere from the centre's projection on the ray.
 */
#include "engine/math/sphere.h"

#include "engine/math/ray.h"

#include <limits>

namespace GAME
{

float Sphere::GetIntersection(const Ray& ray) const
{
    const float kMiss = std::numeric_limits<float>::infinity();
    const Vec3 v = center - ray.origin;
    const float c = Dot(v, ray.direction);
    const float r2 = radius * radius;
    const float b = Dot(v, v);
    if (r2 < b && c < 0.0f)
    {
        return kMiss;
    }
    if (r2 > b)
    {
        return 0.0f;
    }
    if (b - c * c > r2)
    {
        return kMiss;
    }
    // Half the chord: a centre 5 ahead and a radius of 1 give c = 5, s = 1 and a hit at 4.
    const float s = std::sqrt(r2 - (b - c * c));
    return r2 < b ? c - s : c + s;
}

} // namespace GAME

#pragma once
#include "engine/math/vec3.h"

namespace GAME
{

// Origin plus t times direction. The direction need not be of unit length unless a test says
// so; hit parameters are then in units of the direction vector.
struct Ray
{
    Vec3 origin;
    Vec3 direction;

    Ray() = default;
    Ray(const Vec3& o, const Vec3& d) : origin(o), direction(d) {}

    Vec3 GetPoint(float t) const { return origin + direction * t; }
};

} // namespace GAME

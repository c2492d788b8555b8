#pragma once
#include "engine/worldvec3.h"

namespace GAME
{

// A region-relative origin and a direction in the origin region's frame.
struct WorldRay
{
    WorldVec3 origin;
    Vec3 direction;

    WorldRay() = default;
    WorldRay(const WorldVec3& o, const Vec3& d) : origin(o), direction(d) {}
};

} // namespace GAME

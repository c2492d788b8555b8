#pragma once
// A ray from high above a point of a ground: when it hits, the hit must lie on the ground's own
// cells, whatever the heights read.
#include "engine/math/ray.h"
#include "terrain/terrainbase.h"

#include <cmath>
#include <cstdlib>
#include <limits>

namespace GAME::fuzz
{

inline void RayLandsOnGrid(const TerrainBase& ground, float x, float z, const Vec3& direction)
{
    const float w = float(ground.GetNumXSamples());
    const float h = float(ground.GetNumYSamples());
    Intersection hit;
    ground.GetIntersection(Ray(Vec3(x, 1e4f, z), direction), hit, kNoPhysicsSurface,
                           std::numeric_limits<float>::infinity());
    if (std::isfinite(hit.distance) &&
        (hit.point.x < -0.01f || hit.point.x > w - 0.99f || hit.point.z < -0.01f || hit.point.z > h - 0.99f))
    {
        std::abort();
    }
}

} // namespace GAME::fuzz

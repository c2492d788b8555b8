#pragma once
// A ground asked at coordinates near the float range, past it and nowhere at all: heights,
// normals and opacities answer from the grid's nearest corner (NaN counts as the first one), a
// ray cast straight down off the grid finds nothing, and one cast from the top of the float
// range over the grid lands on it.
#include "engine/math/ray.h"
#include "terrain/terrainbase.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace GAME::fuzz
{

inline constexpr float kFarCoordinates[] = {-std::numeric_limits<float>::infinity(),
                                            -FLT_MAX,
                                            -3e38f,
                                            3e38f,
                                            FLT_MAX,
                                            std::numeric_limits<float>::infinity(),
                                            std::numeric_limits<float>::quiet_NaN()};

// Whether every height within `reach` samples of the corner is finite and at most `limit` in size,
// so that the interpolations' differences and squares stay finite.
inline bool HeightsBounded(const TerrainBase& ground, unsigned x, unsigned z, unsigned reach, float limit)
{
    const unsigned w = ground.GetNumXSamples();
    const unsigned h = ground.GetNumYSamples();
    for (unsigned j = z > reach ? z - reach : 0; j <= std::min(z + reach, h - 1); ++j)
    {
        for (unsigned i = x > reach ? x - reach : 0; i <= std::min(x + reach, w - 1); ++i)
        {
            if (!(std::fabs(ground.GetHeight(i, j)) <= limit))
            {
                return false;
            }
        }
    }
    return true;
}

inline void FarQueriesAnswerFromTheCorners(const TerrainBase& ground)
{
    const unsigned w = ground.GetNumXSamples();
    const unsigned h = ground.GetNumYSamples();
    if (w == 0 || h == 0)
    {
        return;
    }
    const float inf = std::numeric_limits<float>::infinity();
    for (const float x : kFarCoordinates)
    {
        for (const float z : kFarCoordinates)
        {
            const unsigned cx = x > 0.0f ? w - 1 : 0;
            const unsigned cz = z > 0.0f ? h - 1 : 0;
            if (HeightsBounded(ground, cx, cz, 1, 1e37f) &&
                ground.GetHeightInterpolated(x, z) != ground.GetHeight(cx, cz))
            {
                std::abort();
            }
            const Vec3 n = ground.GetNormalInterpolated(x, z);
            if (HeightsBounded(ground, cx, cz, 2, 1e6f) && !(std::fabs(std::sqrt(Dot(n, n)) - 1.0f) < 1e-3f))
            {
                std::abort();
            }
            // Opacities are kept a cell: the corner cell, or the first of a ground without cells.
            const unsigned cellX = w > 1 && x > 0.0f ? w - 2 : 0;
            const unsigned cellZ = h > 1 && z > 0.0f ? h - 2 : 0;
            for (unsigned layer = 0; layer < ground.GetNumTextureLayers(); ++layer)
            {
                if (ground.GetLayerOpacityInterpolated(layer, x, z) !=
                    ground.GetLayerOpacity(layer, cellX, cellZ))
                {
                    std::abort();
                }
            }
            // Straight down beside the grid, or from nowhere: nothing to hit.
            Intersection hit;
            ground.GetIntersection(Ray(Vec3(x, 1e4f, z), Vec3(0.0f, -1.0f, 0.0f)), hit, kNoPhysicsSurface,
                                   inf);
            if (std::isfinite(hit.distance))
            {
                std::abort();
            }
        }
    }
    // From the top of the float range over the grid's middle: a hit lies under the ray.
    for (const float top : {3e38f, FLT_MAX})
    {
        const Vec3 origin(0.5f * float(w - 1), top, 0.5f * float(h - 1));
        Intersection hit;
        ground.GetIntersection(Ray(origin, Vec3(0.0f, -1.0f, 0.0f)), hit, kNoPhysicsSurface, inf);
        if (std::isfinite(hit.distance) && (hit.point.x != origin.x || hit.point.z != origin.z))
        {
            std::abort();
        }
    }
}

} // namespace GAME::fuzz

/*
 * Edits and queries a convex volume stored as an array of planes. Points are tested by their plane
 * distances, polygons by clipping them against one plane after another until nothing is left or
 * the planes run out.
 */
#include "engine/math/frustum.h"

#include "engine/math/coords.h"
#include "engine/math/intersect.h"

namespace GAME
{

bool Frustum::AddPlane(const Plane& plane)
{
    if (numPlanes >= kMaxPlanes)
    {
        return false;
    }
    planes[numPlanes++] = plane;
    return true;
}

void Frustum::Transform(const Coords& coords)
{
    const uint32_t n = GetNumPlanes();
    for (uint32_t i = 0; i < n; ++i)
    {
        planes[i] = Plane::Transform(coords, planes[i]);
    }
}

bool Frustum::ContainsPoint(const Vec3& point) const
{
    const uint32_t n = GetNumPlanes();
    if (n == 0)
    {
        return false;
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        // Negated so that a NaN distance, which fails every ordered comparison, is rejected too.
        if (!(planes[i].GetDistance(point) >= 0.0f))
        {
            return false;
        }
    }
    return true;
}

bool Frustum::ClipPolygon(const mem::vector<Vec3>& polygon) const
{
    mem::vector<Vec3> copy = polygon;
    const uint32_t n = GetNumPlanes();
    for (uint32_t i = 0; i < n && !copy.empty(); ++i)
    {
        // The qualifier is needed: inside this member the plain name would find
        // Frustum::ClipPolygon, which hides the free function.
        GAME::ClipPolygon(copy, planes[i]);
    }
    return !copy.empty();
}

bool Frustum::IntersectsQuad(const Vec3 corners[4]) const
{
    constexpr unsigned kCapacity = 16;
    Vec3 buffers[2][kCapacity];
    for (int i = 0; i < 4; ++i)
    {
        buffers[0][i] = corners[i];
    }
    unsigned count = 4;
    int current = 0;
    const uint32_t n = GetNumPlanes();
    for (uint32_t i = 0; i < n && count > 0; ++i)
    {
        // Reset for each plane, because the call reads it as the capacity and overwrites it with
        // the corner count.
        unsigned outCount = kCapacity;
        if (!ClipPolygonToBuffer(planes[i], buffers[current], count, buffers[1 - current], outCount))
        {
            // Too many corners for the fixed buffers: start again on a growable polygon.
            return ClipPolygon(mem::vector<Vec3>(corners, corners + 4));
        }
        count = outCount;
        current = 1 - current;
    }
    return count > 0;
}

} // namespace GAME

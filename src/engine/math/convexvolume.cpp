/*
 * Works on convex volumes given as lists of inward-facing planes. The corner search is brute
 * force: it meets planes pairwise in a line, cuts that line with the later planes and keeps the
 * crossings that pass an inside test against the whole list. The shadow volume is a new list, made
 * of the planes facing against the light plus side planes through their edges with the remaining
 * ones.
 */
#include "engine/math/convexvolume.h"

#include "engine/math/ray.h"

#include <limits>

namespace GAME
{

namespace
{

// A corner lies on three of the planes it is tested against, so rounding can put its distance just
// below 0; without this slack real corners would be dropped.
constexpr float kInsideTolerance = 0.001f;

bool InsideAll(const Frustum& planes, const Vec3& point)
{
    const uint32_t n = planes.GetNumPlanes();
    for (uint32_t i = 0; i < n; ++i)
    {
        if (planes.planes[i].GetDistance(point) < -kInsideTolerance)
        {
            return false;
        }
    }
    return true;
}

} // namespace

unsigned GetConvexVolumeCorners(Vec3* out, unsigned maxCount, const Frustum& planes)
{
    const float inf = std::numeric_limits<float>::infinity();
    const uint32_t n = planes.GetNumPlanes();
    unsigned count = 0;
    if (maxCount == 0)
    {
        return 0;
    }
    for (uint32_t i = 0; i < n; ++i)
    {
        const Plane& pi = planes.planes[i];
        for (uint32_t j = i + 1; j < n; ++j)
        {
            const Plane& pj = planes.planes[j];
            const float cosine = Dot(pi.normal, pj.normal);
            // For unit normals this is the squared sine of the angle between the planes. Parallel
            // planes give 0 and have no common line, so they are skipped before the divisions.
            const float det = 1.0f - cosine * cosine;
            if (det == 0.0f)
            {
                continue;
            }
            // The line where planes i and j meet: a point on it and its direction.
            const float ci = (-pi.d + pj.d * cosine) / det;
            const float cj = (-pj.d + pi.d * cosine) / det;
            // Planes x = 2 and y = 3, with normals (1,0,0), (0,1,0) and d of -2, -3, have cosine
            // 0, so ci = 2, cj = 3 and p0 = (2,3,0), with direction (0,0,1).
            const Vec3 p0 = pi.normal * ci + pj.normal * cj;
            const Vec3 direction = Cross(pi.normal, pj.normal);
            // Only a crossing that tightens the segment of the line inside the volume can be a
            // corner: entries (facing along the line) raise its start, exits lower its end.
            float enter = -inf;
            float leave = inf;
            for (uint32_t k = j + 1; k < n; ++k)
            {
                const Plane& pk = planes.planes[k];
                const float along = Dot(direction, pk.normal);
                if (along == 0.0f)
                {
                    continue;
                }
                const float t = -(Dot(p0, pk.normal) + pk.d) / along;
                if (along > 0.0f)
                {
                    if (t <= enter)
                    {
                        continue;
                    }
                    enter = t;
                }
                else
                {
                    if (t >= leave)
                    {
                        continue;
                    }
                    leave = t;
                }
                const Vec3 corner = p0 + direction * t;
                // The segment has been cut only by planes from j + 1 to k, so the remaining planes
                // can still exclude the point.
                if (InsideAll(planes, corner))
                {
                    out[count++] = corner;
                    if (count == maxCount)
                    {
                        return count;
                    }
                }
            }
        }
    }
    return count;
}

Frustum& GetShadowCasterVolume(Frustum& out, const Frustum& planes, const Vec3& lightDirection)
{
    // out must not be the same object as planes: the count is cleared before planes is read, so
    // the result would be empty.
    out.numPlanes = 0;
    const uint32_t n = planes.GetNumPlanes();
    for (uint32_t i = 0; i < n; ++i)
    {
        const Plane& facing = planes.planes[i];
        if (Dot(facing.normal, lightDirection) >= 0.0f)
        {
            continue;
        }
        out.AddPlane(facing);
        for (uint32_t j = 0; j < n; ++j)
        {
            const Plane& away = planes.planes[j];
            if (j == i || Dot(away.normal, lightDirection) < 0.0f)
            {
                continue;
            }
            Ray line;
            if (!facing.IntersectPlane(away, line))
            {
                continue;
            }
            // Perpendicular to both the edge and the light, so the plane contains the edge and
            // runs along the light; d then makes the distance at line.origin zero.
            const Vec3 normal = Normalize(Cross(Normalize(line.direction), -lightDirection));
            out.AddPlane(Plane(normal, -Dot(normal, line.origin)));
        }
    }
    return out;
}

} // namespace GAME

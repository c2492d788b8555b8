/*
 * Tests an oriented box against points, rays, triangles and frustums, mostly by projecting onto
 * the box's axes and comparing with the half extents. That takes the axes to be of unit length and
 * at right angles to each other; nothing here checks or normalises them. Corners are built from
 * sign patterns, which serve both the corner list and the face-by-face frustum test. The other
 * frustum test carries the planes into the box's frame and leaves the rest to ABBox.
 */
#include "engine/math/obbox.h"

#include "engine/math/abbox.h"
#include "engine/math/boxcorners.h"
#include "engine/math/coords.h"
#include "engine/math/frustum.h"
#include "engine/math/ray.h"

#include <cmath>
#include <limits>

namespace GAME
{

namespace
{

// The six faces as sign patterns of (X, Y, Z) half extents, in the order +X, -X, +Y, -Y, +Z, -Z.
const float kFaceSigns[6][4][3] = {
    {{1, 1, 1}, {1, -1, 1}, {1, -1, -1}, {1, 1, -1}}, {{-1, 1, -1}, {-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}},
    {{-1, 1, 1}, {1, 1, 1}, {1, 1, -1}, {-1, 1, -1}}, {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
    {{-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}}, {{1, 1, -1}, {1, -1, -1}, {-1, -1, -1}, {-1, 1, -1}},
};

// Each sign picks a side along one axis: with half extents (2, 1, 1), unrotated axes and the
// centre at the origin, signs (1, -1, 1) give (2, -1, 1).
Vec3 Corner(const OBBox& box, const float signs[3])
{
    return box.center + box.xAxis * (signs[0] * box.halfExtents.x) +
           box.yAxis * (signs[1] * box.halfExtents.y) + box.zAxis * (signs[2] * box.halfExtents.z);
}

// True when the triangle's and the box's projections on the axis overlap (bounds inclusive).
bool OverlapOnAxis(const OBBox& box, const Vec3& axis, const Vec3& a, const Vec3& b, const Vec3& c)
{
    const float pa = Dot(a, axis);
    const float pb = Dot(b, axis);
    const float pc = Dot(c, axis);
    const float lo = std::fmin(pa, std::fmin(pb, pc));
    const float hi = std::fmax(pa, std::fmax(pb, pc));
    const float mid = Dot(box.center, axis);
    // The box reaches r to either side of its projected centre. The axis need not be of unit
    // length, since lo, hi, mid and r all grow with it.
    const float r = std::fabs(Dot(axis, box.xAxis)) * box.halfExtents.x +
                    std::fabs(Dot(axis, box.yAxis)) * box.halfExtents.y +
                    std::fabs(Dot(axis, box.zAxis)) * box.halfExtents.z;
    return lo <= mid + r && hi >= mid - r;
}

} // namespace

OBBox::OBBox(const Coords& coords, const ABBox& box)
    : halfExtents(box.halfExtents), xAxis(coords.xAxis), yAxis(coords.yAxis), zAxis(coords.zAxis),
      center(coords.TransformPoint(box.center))
{
}

Coords OBBox::GetCoords() const
{
    return Coords(xAxis, yAxis, zAxis, center);
}

void OBBox::GetCorners(Vec3 out[8]) const
{
    for (int i = 0; i < 8; ++i)
    {
        out[i] = Corner(*this, kBoxCornerSigns[i]);
    }
}

bool OBBox::Contains(const Vec3& point) const
{
    for (int i = 0; i < 3; ++i)
    {
        const float d = Dot(point, GetAxis(i)) - Dot(center, GetAxis(i));
        // Written as a negated test so that a d that is not a number counts as outside.
        if (!(-halfExtents[i] <= d && d <= halfExtents[i]))
        {
            return false;
        }
    }
    return true;
}

float OBBox::GetIntersection(const Ray& ray) const
{
    const float kMiss = std::numeric_limits<float>::infinity();
    float tmin = -std::numeric_limits<float>::infinity();
    float tmax = std::numeric_limits<float>::infinity();
    int inside = 0;
    for (int i = 0; i < 3; ++i)
    {
        const Vec3& axis = GetAxis(i);
        const float e = halfExtents[i];
        const float proj = Dot(center - ray.origin, axis);
        const float dd = Dot(ray.direction, axis);
        if (std::fabs(proj) < e)
        {
            ++inside;
        }
        // Nearly parallel rays skip the division. The limit applies to dd, so it depends on the
        // length of the ray's direction too.
        if (std::fabs(dd) > 1e-4f)
        {
            // Where the ray crosses the slab's two faces. With e = 1, proj = 3 and dd = 1 these
            // are 4 and 2, swapped below so that t1 is the entry.
            float t1 = (e + proj) / dd;
            float t2 = (proj - e) / dd;
            if (t1 > t2)
            {
                const float s = t1;
                t1 = t2;
                t2 = s;
            }
            tmin = std::fmax(tmin, t1);
            tmax = std::fmin(tmax, t2);
            // The running interval is empty, or the box lies wholly behind the origin.
            if (tmin > tmax || tmax < 0.0f)
            {
                return kMiss;
            }
        }
        else if (!(proj >= -e && proj <= e))
        {
            // Parallel to this slab and outside it (a value that is not a number misses too).
            return kMiss;
        }
    }
    if (inside == 3)
    {
        return 0.0f;
    }
    // A ray entering from a point on a face has tmin = 0 and so gets the far crossing.
    return tmin > 0.0f ? tmin : tmax;
}

bool OBBox::IntersectsTriangle(const Vec3& a, const Vec3& b, const Vec3& c) const
{
    // Separating axes: the triangle normal, the three box axes and the nine edge x axis
    // products. A zero axis projects everything to 0 and passes.
    const Vec3 n = Cross(b - a, c - a);
    {
        const float r = std::fabs(Dot(n, xAxis)) * halfExtents.x + std::fabs(Dot(n, yAxis)) * halfExtents.y +
                        std::fabs(Dot(n, zAxis)) * halfExtents.z;
        const float mid = Dot(n, center);
        // The whole triangle projects to one value on its own normal, so corner a alone is
        // compared with the box's interval.
        const float pa = Dot(n, a);
        if (!(mid - r <= pa && pa <= mid + r))
        {
            return false;
        }
    }
    for (int i = 0; i < 3; ++i)
    {
        const Vec3& axis = GetAxis(i);
        const float pa = Dot(a, axis);
        const float pb = Dot(b, axis);
        const float pc = Dot(c, axis);
        const float lo = std::fmin(pa, std::fmin(pb, pc));
        const float hi = std::fmax(pa, std::fmax(pb, pc));
        const float mid = Dot(center, axis);
        if (!(lo <= mid + halfExtents[i] && hi >= mid - halfExtents[i]))
        {
            return false;
        }
    }
    const Vec3 edges[3] = {b - a, c - a, c - b};
    for (const Vec3& edge : edges)
    {
        for (int i = 0; i < 3; ++i)
        {
            if (!OverlapOnAxis(*this, Cross(edge, GetAxis(i)), a, b, c))
            {
                return false;
            }
        }
    }
    return true;
}

bool OBBox::IntersectsFrustum(const Frustum& frustum) const
{
    // Takes the planes into the box's frame, where the box is centred on the origin and aligned
    // with the axes.
    const Coords toBox = GetCoords().GetInverse();
    Frustum local;
    const uint32_t n = frustum.GetNumPlanes();
    for (uint32_t i = 0; i < n; ++i)
    {
        local.planes[i] = Plane::Transform(toBox, frustum.planes[i]);
    }
    local.numPlanes = n;
    return ABBox(Vec3(), halfExtents).IntersectsFrustum(local);
}

bool OBBox::ClipIntersectsFrustum(const Frustum& frustum) const
{
    // Only the six faces are tested, and the first one the frustum meets settles the answer.
    for (int face = 0; face < 6; ++face)
    {
        Vec3 quad[4];
        for (int i = 0; i < 4; ++i)
        {
            // Neighbouring sign rows differ in one sign, so the corners run around the face's edge
            // and not across it.
            quad[i] = Corner(*this, kFaceSigns[face][i]);
        }
        if (frustum.IntersectsQuad(quad))
        {
            return true;
        }
    }
    return false;
}

} // namespace GAME

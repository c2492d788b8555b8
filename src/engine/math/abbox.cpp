/*
 * Queries and reshapes an axis-aligned box held as a centre and half extents. Most tests first
 * derive the minimum and maximum corners, and merging and extending work on those corners before
 * converting back. The triangle and clip tests copy the box into an oriented box and use its code.
 * Touching counts as contact in the containment, sphere, box and frustum tests written out here.
 */
#include "engine/math/abbox.h"

#include "engine/math/boxcorners.h"
#include "engine/math/coords.h"
#include "engine/math/frustum.h"
#include "engine/math/obbox.h"
#include "engine/math/ray.h"
#include "engine/math/sphere.h"

#include <cmath>
#include <limits>

namespace GAME
{

bool ABBox::Contains(const Vec3& point) const
{
    for (int i = 0; i < 3; ++i)
    {
        const float d = point[i] - center[i];
        // Written as a negated range test so that a NaN coordinate fails it and counts as outside.
        if (!(-halfExtents[i] <= d && d <= halfExtents[i]))
        {
            return false;
        }
    }
    return true;
}

void ABBox::GetCorners(Vec3 out[8]) const
{
    for (int i = 0; i < 8; ++i)
    {
        out[i] = Vec3(center.x + kBoxCornerSigns[i][0] * halfExtents.x,
                      center.y + kBoxCornerSigns[i][1] * halfExtents.y,
                      center.z + kBoxCornerSigns[i][2] * halfExtents.z);
    }
}

// The result encloses the transformed box but is usually larger than it, so transforming a result
// again can keep growing it. Transform the original box instead.
ABBox ABBox::Transformed(const Coords& coords) const
{
    Vec3 half;
    for (int i = 0; i < 3; ++i)
    {
        // Absolute values add up the furthest reach of the three scaled axes along axis i. Half
        // extents (1, 1, 1) turned 45 degrees about z give 0.707 + 0.707 = 1.414 in x and y, and 1
        // in z.
        half[i] = std::fabs(coords.xAxis[i]) * halfExtents.x + std::fabs(coords.yAxis[i]) * halfExtents.y +
                  std::fabs(coords.zAxis[i]) * halfExtents.z;
    }
    return ABBox(coords.TransformPoint(center), half);
}

ABBox ABBox::Merge(const ABBox& other) const
{
    return FromMinMax(Min(GetMin(), other.GetMin()), Max(GetMax(), other.GetMax()));
}

void ABBox::Extend(const Vec3* points, int count)
{
    if (points == nullptr || count <= 0)
    {
        return;
    }
    // Starting from the current corners means the box only grows. To fit points alone, begin with
    // a zero-sized box at one of them.
    Vec3 lo = GetMin();
    Vec3 hi = GetMax();
    for (int i = 0; i < count; ++i)
    {
        lo = Min(lo, points[i]);
        hi = Max(hi, points[i]);
    }
    *this = FromMinMax(lo, hi);
}

// Returns the ray parameter of the entry point, 0 when the origin is inside or on the box, and
// infinity for a miss. It is a distance only if the direction has unit length.
float ABBox::GetIntersection(const Ray& ray) const
{
    // The slab method: pick the candidate face of each axis the origin lies outside of.
    const float kMiss = std::numeric_limits<float>::infinity();
    const Vec3 lo = GetMin();
    const Vec3 hi = GetMax();
    // -1 marks an axis without a usable face: the origin lies within that slab, or the ray runs
    // parallel to it.
    float tcand[3] = {-1.0f, -1.0f, -1.0f};
    bool inside = true;
    for (int i = 0; i < 3; ++i)
    {
        const float o = ray.origin[i];
        float candidate;
        if (o < lo[i])
        {
            candidate = lo[i];
        }
        else if (o > hi[i])
        {
            candidate = hi[i];
        }
        else
        {
            continue;
        }
        inside = false;
        if (ray.direction[i] != 0.0f)
        {
            tcand[i] = (candidate - o) / ray.direction[i];
        }
    }
    if (inside)
    {
        return 0.0f;
    }
    // The ray is inside the box only after entering the last slab, so the largest candidate wins.
    // For a box from -1 to 1, origin (-3, -2, 0) and direction (1, 1, 0), x gives 2 and y gives 1;
    // at t = 2 the point is (-1, 0, 0), a hit.
    int axis = 0;
    for (int i = 1; i < 3; ++i)
    {
        if (tcand[i] > tcand[axis])
        {
            axis = i;
        }
    }
    const float t = tcand[axis];
    // Not positive means that the faces lie behind the origin or that no axis had a candidate.
    if (!(t > 0.0f))
    {
        return kMiss;
    }
    for (int j = 0; j < 3; ++j)
    {
        // The chosen axis is skipped because rounding could put the point just off its own face
        // and turn a hit into a miss.
        if (j == axis)
        {
            continue;
        }
        const float p = ray.origin[j] + t * ray.direction[j];
        if (!(lo[j] <= p && p <= hi[j]))
        {
            return kMiss;
        }
    }
    return t;
}

bool ABBox::IntersectsSphere(const Sphere& sphere) const
{
    const Vec3 lo = GetMin();
    const Vec3 hi = GetMax();
    // Sums the squared distance from the centre to the nearest point of the box, which avoids a
    // square root. For a box from -1 to 1 and centre (4, 5, 0), 9 + 16 = 25, so radius 5 just
    // touches.
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i)
    {
        const float c = sphere.center[i];
        // A centre that is not a number lies nowhere, not inside every box.
        if (std::isnan(c))
        {
            return false;
        }
        if (c < lo[i])
        {
            sum += (lo[i] - c) * (lo[i] - c);
        }
        else if (c > hi[i])
        {
            sum += (c - hi[i]) * (c - hi[i]);
        }
    }
    return sphere.radius * sphere.radius >= sum;
}

bool ABBox::IntersectsOBBox(const OBBox& box) const
{
    // Separating axes in this box's frame; every absolute rotation term is enlarged a little so
    // that nearly parallel edges do not produce a zero cross-product axis.
    const Vec3& a = halfExtents;
    const Vec3& b = box.halfExtents;
    float R[3][3];
    float AbsR[3][3];
    for (int k = 0; k < 3; ++k)
    {
        for (int m = 0; m < 3; ++m)
        {
            // Row k holds the other box's axis k in this box's frame, so R[k][m] is also the
            // cosine between the two axes.
            R[k][m] = box.GetAxis(k)[m];
            AbsR[k][m] = std::fabs(R[k][m]) + 1e-4f;
        }
    }
    const Vec3 T = box.center - center;
    for (int m = 0; m < 3; ++m)
    {
        const float rb = b[0] * AbsR[0][m] + b[1] * AbsR[1][m] + b[2] * AbsR[2][m];
        if (std::fabs(T[m]) > a[m] + rb)
        {
            return false;
        }
    }
    for (int k = 0; k < 3; ++k)
    {
        const float ra = a[0] * AbsR[k][0] + a[1] * AbsR[k][1] + a[2] * AbsR[k][2];
        if (std::fabs(Dot(T, box.GetAxis(k))) > b[k] + ra)
        {
            return false;
        }
    }
    // The last nine candidates are cross products of one edge from each box, needed for boxes that
    // pass edge to edge. Axis i of this box and axis k of the other are perpendicular to their
    // product, so their extents do not appear in r.
    for (int i = 0; i < 3; ++i)
    {
        const int i1 = (i + 1) % 3;
        const int i2 = (i + 2) % 3;
        for (int k = 0; k < 3; ++k)
        {
            const int k1 = (k + 1) % 3;
            const int k2 = (k + 2) % 3;
            const float dist = std::fabs(T[i2] * R[k][i1] - T[i1] * R[k][i2]);
            const float r =
                a[i1] * AbsR[k][i2] + a[i2] * AbsR[k][i1] + b[k1] * AbsR[k2][i] + b[k2] * AbsR[k1][i];
            if (dist > r)
            {
                return false;
            }
        }
    }
    return true;
}

bool ABBox::IntersectsTriangle(const Vec3& a, const Vec3& b, const Vec3& c) const
{
    // Only the centre and half extents are set, so the axes stay as OBBox constructs them; the
    // result relies on those being the unit axes.
    OBBox box;
    box.center = center;
    box.halfExtents = halfExtents;
    return box.IntersectsTriangle(a, b, c);
}

bool ABBox::IntersectsFrustum(const Frustum& frustum, float pushOut) const
{
    const uint32_t n = frustum.GetNumPlanes();
    if (n == 0)
    {
        return false;
    }
    const Vec3 lo = GetMin();
    const Vec3 hi = GetMax();
    for (uint32_t i = 0; i < n; ++i)
    {
        const Plane& plane = frustum.planes[i];
        // Picks the corner furthest along the plane normal: normal (1, 0, -1) takes hi.x, hi.y and
        // lo.z. If even that corner is behind the plane, the whole box is. A box outside near a
        // frustum edge can still pass, as no single plane excludes it.
        const Vec3 corner(plane.normal.x >= 0.0f ? hi.x : lo.x, plane.normal.y >= 0.0f ? hi.y : lo.y,
                          plane.normal.z >= 0.0f ? hi.z : lo.z);
        if (!(plane.GetDistance(corner) + pushOut >= 0.0f))
        {
            return false;
        }
    }
    return true;
}

bool ABBox::ClipIntersectsFrustum(const Frustum& frustum) const
{
    OBBox box;
    box.center = center;
    box.halfExtents = halfExtents;
    return box.ClipIntersectsFrustum(frustum);
}

} // namespace GAME

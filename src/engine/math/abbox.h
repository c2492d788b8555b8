#pragma once
#include "engine/math/vec3.h"

#include <cmath>

namespace GAME
{

struct Coords;
struct Frustum;
struct OBBox;
struct Ray;
struct Sphere;

// An axis-aligned box spanning center - halfExtents to center + halfExtents. Boxes are
// closed: points on a face belong to them.
struct ABBox
{
    Vec3 center;
    Vec3 halfExtents;

    ABBox() = default;
    ABBox(const Vec3& c, const Vec3& h) : center(c), halfExtents(h) {}

    // The box spanning lo to hi, halved before adding: ends near the float range cannot overflow.
    static ABBox FromMinMax(const Vec3& lo, const Vec3& hi)
    {
        return ABBox(lo * 0.5f + hi * 0.5f, hi * 0.5f - lo * 0.5f);
    }

    Vec3 GetMin() const { return center - halfExtents; }
    // Centre, half extents and both corners hold only finite values: a box at 3e38 with a
    // finite half extent reaches past the float range, and merged it would spread infinite
    // half extents and then a centre that is not a number.
    bool IsFinite() const
    {
        // |c| + |h| is finite exactly when both corners are (and so c and h).
        return std::isfinite(std::fabs(center.x) + std::fabs(halfExtents.x)) &&
               std::isfinite(std::fabs(center.y) + std::fabs(halfExtents.y)) &&
               std::isfinite(std::fabs(center.z) + std::fabs(halfExtents.z));
    }
    Vec3 GetMax() const { return center + halfExtents; }

    bool Contains(const Vec3& point) const;
    // The corners by signs of (x, y, z): (-,-,-), (+,-,-), (+,-,+), (-,-,+), (-,+,-), (+,+,-),
    // (+,+,+), (-,+,+). Box drawing, shadow bounds and deformation lattices rely on the order.
    void GetCorners(Vec3 out[8]) const;
    // The smallest box enclosing both; of two boxes with finite corners, a box with finite
    // corners however far apart they lie.
    ABBox Merge(const ABBox& other) const;
    // The axis-aligned box around this box carried by the coords: the centre as a point, each
    // half extent the sum of the absolute products of the axes with the half extents.
    ABBox Transformed(const Coords& coords) const;
    // Grows the box to enclose `count` points; a count of 0 leaves it unchanged.
    void Extend(const Vec3* points, int count);

    // 0 when the ray starts inside, else the entry parameter, +infinity on a miss.
    float GetIntersection(const Ray& ray) const;

    // Overlap tests; touching counts as overlapping.
    bool IntersectsSphere(const Sphere& sphere) const;
    bool IntersectsOBBox(const OBBox& box) const;
    bool IntersectsTriangle(const Vec3& a, const Vec3& b, const Vec3& c) const;

    // Conservative: may accept a box lying just outside a frustum corner. False for a
    // frustum without planes. Every plane is taken pushOut farther out (inward for a negative
    // value), as when the frustum is widened by a margin without copying it.
    bool IntersectsFrustum(const Frustum& frustum, float pushOut = 0.0f) const;
    // Exact for the box's surface: true when part of a face lies inside the frustum. A frustum
    // wholly inside the box touches no face and gives false.
    bool ClipIntersectsFrustum(const Frustum& frustum) const;
};

} // namespace GAME

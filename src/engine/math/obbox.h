#pragma once
#include "engine/math/vec3.h"

namespace GAME
{

struct ABBox;
struct Coords;
struct Frustum;
struct Ray;

// An oriented box: half extents along three axes around a centre (15 floats in this order).
struct OBBox
{
    Vec3 halfExtents;
    Vec3 xAxis{1.0f, 0.0f, 0.0f};
    Vec3 yAxis{0.0f, 1.0f, 0.0f};
    Vec3 zAxis{0.0f, 0.0f, 1.0f};
    Vec3 center;

    OBBox() = default;
    // The box placed by a transform: the coords' axes, the box centre carried as a point.
    OBBox(const Coords& coords, const ABBox& box);

    const Vec3& GetAxis(int i) const { return i == 0 ? xAxis : (i == 1 ? yAxis : zAxis); }
    // The frame of the box: its axes and its centre.
    Coords GetCoords() const;

    // Same sign order as ABBox::GetCorners, along the box's axes.
    void GetCorners(Vec3 out[8]) const;
    // Both bounds inclusive on each axis.
    bool Contains(const Vec3& point) const;
    bool Contains(float x, float y, float z) const { return Contains(Vec3(x, y, z)); }

    // 0 when the origin is strictly inside, else the entry parameter when positive, else the
    // exit parameter; +infinity on a miss.
    float GetIntersection(const Ray& ray) const;
    bool IntersectsTriangle(const Vec3& a, const Vec3& b, const Vec3& c) const;
    // Conservative, in the box's frame.
    bool IntersectsFrustum(const Frustum& frustum) const;
    // Exact for the box's surface.
    bool ClipIntersectsFrustum(const Frustum& frustum) const;
};

} // namespace GAME

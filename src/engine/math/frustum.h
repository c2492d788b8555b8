#pragma once
#include "engine/core/containers.h"
#include "engine/math/plane.h"

#include <cstdint>

namespace GAME
{

struct Coords;

// A convex volume: the points on the inner side of all of its planes (normals point inwards).
// Only the first numPlanes slots are meaningful; the count never exceeds kMaxPlanes, and the
// operations below clamp it in case a caller wrote a larger one.
struct Frustum
{
    static constexpr uint32_t kMaxPlanes = 64;

    uint32_t numPlanes = 0;
    Plane planes[kMaxPlanes];

    uint32_t GetNumPlanes() const { return numPlanes < kMaxPlanes ? numPlanes : kMaxPlanes; }
    // Appends a plane; false when the frustum is full.
    bool AddPlane(const Plane& plane);

    // Carries every plane through a rigid transform, in place.
    void Transform(const Coords& coords);
    // False for a frustum without planes; a plane value that is not a number is outside.
    bool ContainsPoint(const Vec3& point) const;

    // True when some part of the polygon lies inside.
    bool ClipPolygon(const mem::vector<Vec3>& polygon) const;
    // The same for a quadrilateral, without allocating unless the clipped corners overflow.
    // A frustum without planes accepts every quad.
    bool IntersectsQuad(const Vec3 corners[4]) const;
};

} // namespace GAME

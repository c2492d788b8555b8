#pragma once
#include "engine/math/abbox.h"
#include "engine/worldvec3.h"

namespace GAME
{

struct WorldRay;

// An axis-aligned box whose centre is region-relative; the half extents are in the centre's
// region frame.
struct WorldABBox
{
    WorldVec3 center;
    Vec3 halfExtents;

    WorldABBox() = default;
    WorldABBox(const WorldVec3& c, const Vec3& h) : center(c), halfExtents(h) {}

    // The box in the centre's region frame.
    ABBox GetRegionBox() const { return ABBox(center.position, halfExtents); }
    // ABBox::GetIntersection with the ray origin taken relative to the centre.
    float GetIntersection(const WorldRay& ray) const;
    // The corners, moved from the centre with portals honoured: they can land in another region.
    WorldVec3 GetMin() const;
    WorldVec3 GetMax() const;
    // Inclusive; false when the point or the centre has no region.
    bool Contains(const WorldVec3& point) const;
};

} // namespace GAME

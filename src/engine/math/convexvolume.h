#pragma once
#include "engine/math/frustum.h"

namespace GAME
{

// The corner points of the convex volume bounded by the planes: the points where three planes
// meet that lie inside all of them (within 0.001). Writes at most maxCount points and returns
// how many; a corner where more than three planes meet may be written more than once.
unsigned GetConvexVolumeCorners(Vec3* out, unsigned maxCount, const Frustum& planes);

// The volume that holds every caster whose shadow, cast along lightDirection, can fall into
// the given volume: the planes facing against the light, and for each of them a plane along the
// light through its edge with each plane facing the light. At most 64 planes; returns out.
Frustum& GetShadowCasterVolume(Frustum& out, const Frustum& planes, const Vec3& lightDirection);

} // namespace GAME

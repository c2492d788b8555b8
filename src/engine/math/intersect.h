#pragma once
#include "engine/core/containers.h"
#include "engine/math/vec3.h"

namespace GAME
{

struct Plane;

// The ray parameter t >= 0 where the ray meets the plane, writing the hit point. An origin
// within float tolerance of the plane counts as on it: the result is 0 and the hit point the
// origin. +infinity (hit point not written) when the ray is parallel or points away.
float IntersectRayPlane(const Vec3& origin, const Vec3& direction, const Plane& plane, Vec3& hitPoint);

// A sphere against a cone (apex, unit axis, half angle in radians): true when wholly inside,
// false when wholly outside, straddleResult when it straddles the cone's surface.
bool TestSphereInCone(const Vec3& apex, const Vec3& axis, float halfAngle, const Vec3& center, float radius,
                      bool straddleResult);

// Replaces the polygon by its part on the inner side of the plane (Sutherland-Hodgman); fewer
// than 3 corners left empties it. A corner lying on the plane may appear twice in a row.
void ClipPolygon(mem::vector<Vec3>& polygon, const Plane& plane);

// The same into a fixed array: `count` holds the output capacity on entry and the corner count
// on return. False when the output would not fit (count is then not set).
bool ClipPolygonToBuffer(const Plane& plane, const Vec3* input, unsigned inputCount, Vec3* output,
                         unsigned& count);

} // namespace GAME

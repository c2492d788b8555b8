#pragma once
// Debug shapes drawn with a primitive drawer in the frame its camera and region set. Each
// leaves the drawer in the primitive type it used and its colour at the last one it set.
#include "engine/math/color.h"
#include "engine/math/vec3.h"

namespace GAME
{

class GraphicsPrimitiveDrawer;

// A shaft from `from` to `to` in the first colour and a head of two barbs at `to` in the
// second, spread in the plane that holds the shaft and `up` (or any plane when they are
// parallel). Nothing for a shaft of no length.
void DrawArrow(GraphicsPrimitiveDrawer& drawer, const Vec3& from, const Vec3& to, const Color& shaft,
               const Color& head, const Vec3& up);
// Three circles of the radius around the centre, one in each axis plane, with the drawer's
// colour; at least three segments each.
void DrawAxisSphere(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, float radius, unsigned segments);
// Lines of the length from the point along x (red), y (green) and z (blue).
void DrawAxisLines(GraphicsPrimitiveDrawer& drawer, const Vec3& origin, float length);
// A filled horizontal disc (in the x-z plane) as a fan of triangles in the drawer's colour; at
// least three segments.
void DrawSolidCircle(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, float radius, unsigned segments);

} // namespace GAME

#pragma once
// Shapes drawn into a primitive drawer. Each selects its primitive as Begin does and leaves it
// selected; camera, region, shader, textures and (unless said) colour are the caller's. Angles are
// in radians.
#include "engine/math/abbox.h"
#include "engine/math/color.h"
#include "engine/math/coords.h"
#include "engine/math/obbox.h"
#include "engine/math/rect.h"
#include "engine/math/vec2.h"
#include "engine/math/vec3.h"

namespace GAME
{

class GraphicsPrimitiveDrawer;

// Two or three vertices in order, in whatever primitive the drawer has selected.
void DrawLineVertices(GraphicsPrimitiveDrawer& drawer, const Vec3& a, const Vec3& b);
void DrawTriangleVertices(GraphicsPrimitiveDrawer& drawer, const Vec3& a, const Vec3& b, const Vec3& c);

// The 12 edges: the -y face, the +y face, then the four uprights.
void DrawWireframeBox(GraphicsPrimitiveDrawer& drawer, const ABBox& box);
void DrawWireframeBox(GraphicsPrimitiveDrawer& drawer, const OBBox& box);
// The 12 triangles of the six faces.
void DrawSolidBox(GraphicsPrimitiveDrawer& drawer, const ABBox& box);
void DrawSolidBox(GraphicsPrimitiveDrawer& drawer, const OBBox& box);
// A flat arrow in the plane across `up`: a filled shaft and head in `fill`, outlined in `outline`.
// The head is 0.1 world units deep; the base is a tenth of the length wide on each side.
void DrawArrow(GraphicsPrimitiveDrawer& drawer, const Vec3& from, const Vec3& to, const Color& fill,
               const Color& outline, const Vec3& up);
// A horizontal circle of `points` points including the repeated first, so points - 1 segments; 0
// or 1 point draws nothing.
void DrawWireframeCircle(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, float radius, unsigned points);
void DrawSolidCircle(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, float radius, unsigned points);
// Three circles of points - 1 segments each: in the xy, xz and yz planes around the centre, or
// spanned by the coords' axes X-Y, Y-Z and X-Z around its origin.
void DrawAxisSphere(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, float radius, unsigned points);
void DrawAxisSphere(GraphicsPrimitiveDrawer& drawer, const Coords& coords, float radius, unsigned points);
// Three lines through the centre, `length` each way along the world x, y and z axes.
void DrawAxisLines(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, float length);
// An octahedron marker with corners `size` from the centre along each axis.
void DrawSolidTetrahedron(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, float size);
void DrawWireTetrahedron(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, float size);
// The outline of a sector of the circle spanned by u and v: both radii and the arc in steps of
// 2 pi / segments from start to end.
void DrawArc(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, const Vec3& u, const Vec3& v, float start,
             float end, float radius, unsigned segments);
// A capsule along yAxis: extents.y the half length, the cap radius the smaller of extents.x and
// extents.z.
void DrawCapsule(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, const Vec3& xAxis, const Vec3& yAxis,
                 const Vec3& zAxis, const Vec3& extents, unsigned segments);
// Screen rectangles at the drawer's 2-D depth: textured (0, 0)-(1, 1) in white of that alpha
// (left as the drawer's colour), over the uv rectangle, or with all coordinates (0, 0).
void Draw2DRectangle(GraphicsPrimitiveDrawer& drawer, const Rect& rect, float alpha);
void Draw2DRectangle(GraphicsPrimitiveDrawer& drawer, const Rect& rect, const Rect& uv);
void Draw2DRectangle(GraphicsPrimitiveDrawer& drawer, const Rect& rect);
// A quad around the centre facing along the direction, whose length scales it; in the colour.
void Draw2DDirectionalQuad(GraphicsPrimitiveDrawer& drawer, const Vec2& centre, const Vec2& direction,
                           const Vec2& size, const Color& color);
// A size.x by size.y quad centred on `from`, turned toward `to`.
void Draw2DOrientedQuad(GraphicsPrimitiveDrawer& drawer, const Vec2& from, const Vec2& to, const Vec2& size);

} // namespace GAME

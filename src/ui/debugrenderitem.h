#pragma once
// The debug render manager's queued commands: each keeps a copy of its request and draws itself
// into the manager's primitive drawer once, when the manager flushes. Positions are in their
// region's frame; a command queued without a region holds world positions, made relative to the
// local region when it is drawn.
#include "engine/core/containers.h"
#include "engine/math/color.h"
#include "engine/math/frustum.h"
#include "engine/math/obbox.h"
#include "engine/math/sphere.h"
#include "engine/math/vec2.h"
#include "engine/math/vec3.h"

#include <string>

namespace GAME
{

class GraphicsFont2;
class GraphicsPrimitiveDrawer;
class GraphicsShader2;
class Region;

class DebugRenderItem
{
public:
    // Draws the command; commands without a region are skipped while there is no local region.
    virtual void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) = 0;
    virtual ~DebugRenderItem() = default;
};

class DebugRenderText2D : public DebugRenderItem
{
public:
    void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) override;

    GraphicsFont2* font = nullptr;
    int size = 0;
    std::string text;
    Color color;
    Vec2 position;
};

class DebugRenderText3D : public DebugRenderItem
{
public:
    void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) override;

    GraphicsFont2* font = nullptr;
    int size = 0;
    std::string text;
    Color color;
    Region* region = nullptr;
    Vec3 position;
};

// A wire box.
class DebugRenderBox : public DebugRenderItem
{
public:
    void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) override;

    Region* region = nullptr;
    OBBox box;
    Color color;
};

// The outline of a square spanned by two axes, halfSize along each from the centre.
class DebugRenderPlane : public DebugRenderItem
{
public:
    void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) override;

    Region* region = nullptr;
    Vec3 centre;
    Vec3 axis1;
    Vec3 axis2;
    float halfSize = 0.0f;
    Color color;
};

// 16 rings and 16 meridians of 16 segments each.
class DebugRenderSphere : public DebugRenderItem
{
public:
    void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) override;

    Region* region = nullptr;
    Sphere sphere;
    Color color;
};

// A horizontal circle of 16 segments.
class DebugRenderCircle : public DebugRenderItem
{
public:
    void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) override;

    Region* region = nullptr;
    Vec3 centre;
    float radius = 0.0f;
    Color color;
};

// An upright cylinder of 16 sides standing on its base centre.
class DebugRenderCylinder : public DebugRenderItem
{
public:
    void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) override;

    Region* region = nullptr;
    Vec3 base;
    float radius = 0.0f;
    float height = 0.0f;
    Color color;
};

// The outline of each plane, clipped by the others.
class DebugRenderFrustum : public DebugRenderItem
{
public:
    void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) override;

    Region* region = nullptr;
    Frustum frustum;
    Color color;
};

class DebugRenderLine : public DebugRenderItem
{
public:
    void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) override;

    const GraphicsShader2* shader = nullptr;
    Region* region = nullptr;
    Vec3 from;
    Vec3 to;
    Color color;
};

// Segments between pairs of points; an odd last point is dropped.
class DebugRenderLines : public DebugRenderItem
{
public:
    void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) override;

    const GraphicsShader2* shader = nullptr;
    Region* region = nullptr;
    mem::vector<Vec3> points;
    Color color;
};

// A flat ribbon of the width, shaded from one end's colour to the other's.
class DebugRenderThickLine : public DebugRenderItem
{
public:
    void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) override;

    const GraphicsShader2* shader = nullptr;
    Region* region = nullptr;
    Vec3 from;
    Vec3 to;
    Color fromColor;
    Color toColor;
    float width = 0.0f;
};

class DebugRenderTri : public DebugRenderItem
{
public:
    void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) override;

    const GraphicsShader2* shader = nullptr;
    Region* region = nullptr;
    Vec3 corners[3];
    Color color;
};

// A line with a two-stroke head turned to face the camera.
class DebugRenderArrow : public DebugRenderItem
{
public:
    void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) override;

    Region* region = nullptr;
    Vec3 from;
    Vec3 to;
    Color color;
};

// Solid from its base centre along the direction (length not 0), or a wire cone from the apex
// whose height is the direction's length and whose opening is the half-angle (length 0).
class DebugRenderCone : public DebugRenderItem
{
public:
    void Render(GraphicsPrimitiveDrawer& drawer, Region* localRegion) override;

    Region* region = nullptr;
    Vec3 base;
    Vec3 direction;
    float halfAngle = 0.0f;
    Color color;
    float length = 0.0f;
    float radius = 0.0f;
};

} // namespace GAME

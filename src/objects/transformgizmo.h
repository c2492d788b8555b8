#pragma once
// The level editor's move and rotate handle. The editor places it at the selected object's
// coords, feeds it mouse events and reads the changed coords back; every call brings the camera,
// viewport and mouse it needs. Mouse positions are normalised viewport coordinates (0..1).
#include "engine/math/color.h"
#include "engine/math/coords.h"
#include "engine/math/vec2.h"
#include "engine/math/vec3.h"

#include <cstdint>

namespace GAME
{

class Camera;
class GraphicsCanvas;
class GraphicsPrimitiveDrawer;
struct Viewport;

class TransformGizmo
{
public:
    // Any other value leaves the gizmo inert.
    enum Mode : int32_t
    {
        kModeMove = 0,
        kModeRotate = 1,
    };

    TransformGizmo() = default;
    TransformGizmo(const TransformGizmo&) = default;
    TransformGizmo& operator=(const TransformGizmo&) = default;

    // Also ends any drag.
    void SetMode(Mode mode);
    Mode GetMode() const { return mMode; }
    // Arrow length and circle radius in world units.
    void SetSize(float size) { mSize = size; }
    // Per-axis snapping step of moves; a zero component turns snapping off.
    void SetGridSpacing(const Vec3& spacing) { mGridSpacing = spacing; }
    void SetCoords(const Coords& coords) { mCoords = coords; }
    const Coords& GetCoords() const { return mCoords; }

    // Button 0 only: a press over a handle starts a drag, a release ends it. True when used.
    bool HandleMouseButton(const Camera& camera, const Viewport& viewport, int button, int state,
                           const Vec2& mouse);
    // Idle: updates the selection and tells whether a handle is under the mouse. Dragging: moves
    // or rotates the coords from where the drag began, and returns true.
    bool HandleMouseMove(const Camera& camera, const Viewport& viewport, const Vec2& mouse);
    void Render(GraphicsCanvas& canvas, const Camera& camera, const Viewport& viewport) const;

    bool IsAxisSelected(int axis) const { return mAxisSelected[axis]; }
    bool IsDragging() const { return mDragging; }
    float GetRotationAngle() const { return mRotationAngle; }

private:
    void UpdateAxisSelection(const Camera& camera, const Viewport& viewport, const Vec2& mouse);
    // The pixel distance from the mouse to the circle's nearer side; +infinity when all of it
    // faces away. `point` receives the nearest circle point.
    float GetDistanceToCircle(const Vec2& mouse, const Vec3& centre, const Vec3& u, const Vec3& v,
                              const Camera& camera, const Viewport& viewport, Vec3& point) const;
    Vec3 SnapToGrid(const Vec3& move) const;
    void MoveDrag(const Camera& camera, const Viewport& viewport, const Vec2& mouse);
    void RotateDrag(const Camera& camera, const Viewport& viewport, const Vec2& mouse);
    void RenderArrow(GraphicsPrimitiveDrawer& drawer, const Vec3& from, const Vec3& to,
                     const Vec3& viewDirection) const;
    void RenderCircle(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, const Vec3& u,
                      const Vec3& v) const;
    void RenderCircle(GraphicsPrimitiveDrawer& drawer, const Vec3& centre, const Vec3& u, const Vec3& v,
                      const Vec3& eye) const;
    // The axis being rotated about: X, else Y, else Z.
    int GetSelectedAxis() const;

    Mode mMode = kModeMove;
    float mSize = 1.0f;
    Vec3 mGridSpacing;
    Coords mCoords = Coords::Identity();
    bool mAxisSelected[3] = {false, false, false};
    bool mDragging = false;
    Vec2 mDragStartMouse;
    Coords mDragStartCoords = Coords::Identity();
    Vec3 mRotationStartPoint;
    float mRotationAngle = 0.0f;
    float mRotationSpeed = 100.0f;
};

} // namespace GAME

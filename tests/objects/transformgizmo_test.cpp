// The transform gizmo against a simple camera: 10 units in front of the gizmo, looking along +Z,
// a square 200 x 200 viewport. A world unit along X or Y at the gizmo's depth is 0.0866 of the
// image (X towards the left, Y up); the Z axis is seen end-on.
#include "objects/transformgizmo.h"

#include "render/camera.h"
#include "ui/graphicscanvas.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace GAME;

namespace
{

constexpr float kUnit = 0.08660254f;

void ExpectNear(const Vec3& actual, const Vec3& expected, float tolerance = 1e-3f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

class TransformGizmoTest : public ::testing::Test
{
protected:
    TransformGizmoTest() : mViewport(0, 0, 200, 200)
    {
        mCamera.SetCoords(Coords(Vec3(1.0f, 0.0f, 0.0f), Vec3(0.0f, 1.0f, 0.0f), Vec3(0.0f, 0.0f, 1.0f),
                                 Vec3(0.0f, 0.0f, -10.0f)));
    }

    // The image position of a world point.
    Vec2 At(const Vec3& point) const { return mCamera.ProjectToImageSpace(point, mViewport); }

    bool Press(const Vec2& mouse, int button = 0)
    {
        return mGizmo.HandleMouseButton(mCamera, mViewport, button, 1, mouse);
    }
    bool Move(const Vec2& mouse) { return mGizmo.HandleMouseMove(mCamera, mViewport, mouse); }
    bool Release() { return mGizmo.HandleMouseButton(mCamera, mViewport, 0, 0, Vec2()); }

    // Drags the X arrow from its tip by `units` world units of image distance.
    void DragX(float units)
    {
        mGizmo.SetCoords(Coords::Identity());
        const Vec2 tip(0.5f - kUnit, 0.5f);
        ASSERT_TRUE(Press(tip));
        ASSERT_TRUE(mGizmo.IsAxisSelected(0));
        ASSERT_FALSE(mGizmo.IsAxisSelected(1));
        Move(Vec2(tip.x - units * kUnit, tip.y));
        Release();
    }

    Camera mCamera;
    Viewport mViewport;
    TransformGizmo mGizmo;
};

} // namespace

TEST_F(TransformGizmoTest, OnlyButtonZeroIsUsedAndAReleaseAlwaysIs)
{
    const Vec2 origin(0.5f, 0.5f);
    EXPECT_FALSE(Press(origin, 1));
    EXPECT_FALSE(Press(origin, 2));
    EXPECT_FALSE(mGizmo.IsDragging());
    EXPECT_TRUE(Release());
    EXPECT_FALSE(mGizmo.HandleMouseButton(mCamera, mViewport, 0, 2, origin));

    // Nothing under the mouse: not used, no drag; hovering reports the same.
    EXPECT_FALSE(Press(Vec2(0.1f, 0.9f)));
    EXPECT_FALSE(mGizmo.IsDragging());
    EXPECT_FALSE(Move(Vec2(0.1f, 0.9f)));
    EXPECT_TRUE(Move(Vec2(0.5f - kUnit, 0.5f)));

    EXPECT_TRUE(Press(origin));
    EXPECT_TRUE(mGizmo.IsDragging());
    mGizmo.SetMode(TransformGizmo::kModeRotate);
    EXPECT_FALSE(mGizmo.IsDragging());

    // Another mode leaves the gizmo inert.
    mGizmo.SetMode(static_cast<TransformGizmo::Mode>(2));
    EXPECT_FALSE(Press(origin));
    EXPECT_FALSE(Move(origin));
}

TEST_F(TransformGizmoTest, MoveSelectionFollowsTheArrowsOnScreen)
{
    struct Case
    {
        const char* name;
        Vec2 mouse;
        bool x, y, z;
    };
    const Case cases[] = {
        // The Z arrow points at the camera: its segment is the origin's point.
        {"origin", Vec2(0.5f, 0.5f), true, true, true},
        {"x tip", Vec2(0.5f - kUnit, 0.5f), true, false, false},
        {"y tip", Vec2(0.5f, 0.5f - kUnit), false, true, false},
        {"past the x tip", Vec2(0.5f - kUnit - 0.045f, 0.5f), true, false, false},
        {"beyond reach", Vec2(0.5f - kUnit - 0.055f, 0.5f), false, false, false},
        {"beside x", Vec2(0.5f - kUnit / 2, 0.5f + 0.045f), true, false, false},
    };
    for (const Case& c : cases)
    {
        Move(c.mouse);
        EXPECT_EQ(mGizmo.IsAxisSelected(0), c.x) << c.name;
        EXPECT_EQ(mGizmo.IsAxisSelected(1), c.y) << c.name;
        EXPECT_EQ(mGizmo.IsAxisSelected(2), c.z) << c.name;
    }
}

TEST_F(TransformGizmoTest, MoveDragsAlongTheSelectedAxesFromTheDragStartWithSnapping)
{
    DragX(1.0f);
    ExpectNear(mGizmo.GetCoords().origin, Vec3(1.0f, 0.0f, 0.0f));
    DragX(-0.3f);
    ExpectNear(mGizmo.GetCoords().origin, Vec3(-0.3f, 0.0f, 0.0f));

    // The displacement snaps, halves up; one zero spacing turns snapping off on every axis.
    struct Case
    {
        Vec3 spacing;
        float drag;
        float expected;
    };
    const Case cases[] = {
        {Vec3(1.0f, 1.0f, 1.0f), 0.49f, 0.0f},  {Vec3(1.0f, 1.0f, 1.0f), 0.51f, 1.0f},
        {Vec3(1.0f, 1.0f, 1.0f), -0.6f, -1.0f}, {Vec3(0.5f, 2.0f, 2.0f), 1.3f, 1.5f},
        {Vec3(1.0f, 0.0f, 1.0f), 0.49f, 0.49f},
    };
    for (const Case& c : cases)
    {
        mGizmo.SetGridSpacing(c.spacing);
        DragX(c.drag);
        EXPECT_NEAR(mGizmo.GetCoords().origin.x, c.expected, 1e-3f) << c.drag;
    }
    mGizmo.SetGridSpacing(Vec3());

    // Moves do not accumulate: every move starts again from where the drag began.
    mGizmo.SetCoords(Coords::Identity());
    ASSERT_TRUE(Press(Vec2(0.5f - kUnit, 0.5f)));
    for (int i = 0; i < 20; ++i)
    {
        Move(Vec2(0.5f - kUnit - 0.5f * kUnit, 0.5f));
    }
    ExpectNear(mGizmo.GetCoords().origin, Vec3(0.5f, 0.0f, 0.0f));
    Release();

    // Pressed on the origin, all three axes move: X and Y by their own solutions, Z (end-on)
    // not at all.
    mGizmo.SetCoords(Coords::Identity());
    ASSERT_TRUE(Press(Vec2(0.5f, 0.5f)));
    Move(Vec2(0.5f - kUnit, 0.5f - kUnit));
    ExpectNear(mGizmo.GetCoords().origin, Vec3(1.0f, 1.0f, 0.0f));
    Release();
}

TEST_F(TransformGizmoTest, RotateSelectsTheNearestCircleAndTurnsAboutItsAxis)
{
    mGizmo.SetMode(TransformGizmo::kModeRotate);
    // (1, 0, 0) lies on both the Y and the Z circle: a tie selects nothing.
    Move(At(Vec3(1.0f, 0.0f, 0.0f)));
    EXPECT_FALSE(mGizmo.IsAxisSelected(0) || mGizmo.IsAxisSelected(1) || mGizmo.IsAxisSelected(2));

    // Half-way round the Z circle only the Z circle is near.
    const Vec3 onZ(std::sqrt(0.5f), std::sqrt(0.5f), 0.0f);
    ASSERT_TRUE(Press(At(onZ)));
    EXPECT_TRUE(mGizmo.IsAxisSelected(2));
    EXPECT_FALSE(mGizmo.IsAxisSelected(0) || mGizmo.IsAxisSelected(1));

    // 0.1 units along the circle's tangent: 10 degrees at 100 degrees per unit.
    const Vec3 tangent(-std::sqrt(0.5f), std::sqrt(0.5f), 0.0f);
    EXPECT_TRUE(Move(At(onZ + tangent * 0.1f)));
    const float angle = 0.17453292f;
    EXPECT_NEAR(mGizmo.GetRotationAngle(), angle, 2e-3f);
    ExpectNear(mGizmo.GetCoords().xAxis, Vec3(std::cos(angle), std::sin(angle), 0.0f), 2e-3f);
    ExpectNear(mGizmo.GetCoords().zAxis, Vec3(0.0f, 0.0f, 1.0f));
    ExpectNear(mGizmo.GetCoords().origin, Vec3());

    // Three half turns rotate by that much, though the swept disc stops at a full turn.
    const float threePi = 3.0f * 3.14159265f;
    Move(At(onZ + tangent * (threePi / (0.017453292f * 100.0f))));
    EXPECT_NEAR(mGizmo.GetRotationAngle(), threePi, 1e-2f);
    ExpectNear(mGizmo.GetCoords().xAxis, Vec3(-1.0f, 0.0f, 0.0f), 2e-2f);

    GraphicsCanvas canvas(nullptr, nullptr);
    canvas.SetKeepDrawnItems(true);
    mGizmo.Render(canvas, mCamera, mViewport);
    const auto& batches = canvas.GetDrawnPrimitives();
    const GraphicsCanvas::DrawnPrimitives* fan = nullptr;
    for (const auto& batch : batches)
    {
        if (batch.type == 0)
        {
            fan = &batch;
        }
    }
    ASSERT_NE(fan, nullptr);
    ASSERT_EQ(fan->vertices.size(), 96u);
    EXPECT_EQ(fan->vertices[0].color.a, 0.25f);
    EXPECT_EQ(fan->vertices[0].color.b, 1.0f);
    // Triangle 30 ends where triangle 0 began: the whole disc.
    ExpectNear(fan->vertices[30 * 3 + 1].position, fan->vertices[0].position);
    Release();
}

TEST_F(TransformGizmoTest, MoveModeDrawsTheArrowsNotSeenEndOn)
{
    GraphicsCanvas canvas(nullptr, nullptr);
    canvas.SetKeepDrawnItems(true);
    Move(Vec2(0.5f - kUnit, 0.5f));
    mGizmo.Render(canvas, mCamera, mViewport);
    const auto& batches = canvas.GetDrawnPrimitives();
    ASSERT_EQ(batches.size(), 1u);
    EXPECT_EQ(batches[0].type, 1);
    // X (selected: yellow) and Y (green) as a shaft and two barbs each; Z points at the camera.
    const auto& vertices = batches[0].vertices;
    ASSERT_EQ(vertices.size(), 12u);
    ExpectNear(vertices[0].position, Vec3());
    ExpectNear(vertices[1].position, Vec3(1.0f, 0.0f, 0.0f));
    EXPECT_EQ(vertices[0].color.r, 1.0f);
    EXPECT_EQ(vertices[0].color.g, 1.0f);
    EXPECT_EQ(vertices[6].color.r, 0.0f);
    EXPECT_EQ(vertices[6].color.g, 1.0f);
    // A barb: a tenth back along the shaft, 5% of its length to the side.
    ExpectNear(vertices[3].position, Vec3(0.9f, -0.05f, 0.0f));

    // Rotate mode: the Z circle faces the eye whole, the X circle loses its far side.
    canvas.ClearDrawnItems();
    mGizmo.SetMode(TransformGizmo::kModeRotate);
    EXPECT_FALSE(Move(Vec2(0.1f, 0.9f)));
    mGizmo.Render(canvas, mCamera, mViewport);
    size_t blue = 0;
    size_t red = 0;
    for (const auto& vertex : canvas.GetDrawnPrimitives().at(0).vertices)
    {
        blue += vertex.color.b == 1.0f && vertex.color.r == 0.0f ? 1 : 0;
        red += vertex.color.r == 1.0f && vertex.color.g == 0.0f ? 1 : 0;
    }
    EXPECT_EQ(blue, 64u);
    EXPECT_GT(red, 0u);
    EXPECT_LT(red, 64u);
}

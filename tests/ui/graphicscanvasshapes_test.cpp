/*
 * Checks the vertices and records that GraphicsCanvas produces for rectangles, gradients, fans,
 * wipes, outlines, frusta and text boxes. KeptShapes holds a canvas without a device, so a test
 * draws one shape and reads its pixels back through Points() and Colors(), while the canvas's
 * drawn items show the request itself. Each new KeptShapes starts with no kept shapes, which is
 * why tests make one per shape or case. The last two tests need a device, because they look at
 * texture coordinates and blend calls, and they take it from the DrawerTest fixture.
 */
#include "engine/math/frustum.h"
#include "fixtures/drawerkit.h"
#include "render/graphicsshader2.h"
#include "render/renderdevice.h"
#include "ui/graphicscanvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace GAME
{
namespace
{

// A canvas without a device keeps each shape's vertices in pixels, (x, depth, y).
struct KeptShapes
{
    // Keeping has to be on before the first shape is drawn, as Points() and Colors() read what was
    // kept.
    KeptShapes() { canvas.SetKeepDrawnItems(true); }

    GraphicsCanvas canvas{nullptr, nullptr};

    // The screen points of every kept batch of the type, in order.
    std::vector<Vec2> Points(int type) const
    {
        std::vector<Vec2> points;
        for (const auto& batch : canvas.GetDrawnPrimitives())
        {
            // In these tests type 0 holds triangles, three points each, and type 1 holds line
            // segments, two points each.
            if (batch.type == type)
            {
                for (const auto& vertex : batch.vertices)
                {
                    points.emplace_back(vertex.position.x, vertex.position.z);
                }
            }
        }
        return points;
    }
    // Takes batches of every type, so the colours match Points(type) index by index as long as the
    // canvas drew that one type.
    std::vector<Color> Colors() const
    {
        std::vector<Color> colors;
        for (const auto& batch : canvas.GetDrawnPrimitives())
        {
            for (const auto& vertex : batch.vertices)
            {
                colors.push_back(vertex.color);
            }
        }
        return colors;
    }
};

constexpr float kNear = 1e-3f;

// The size is asserted first so that the loop can't index past the end of expected. A failed
// assertion leaves this helper but not the test that called it.
void ExpectPoints(const std::vector<Vec2>& actual, const std::vector<Vec2>& expected, float tolerance = kNear)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i)
    {
        EXPECT_NEAR(actual[i].x, expected[i].x, tolerance) << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, tolerance) << i;
    }
}

// The corners of the two triangles a rectangle is drawn as.
std::set<std::pair<float, float>> Corners(const std::vector<Vec2>& points)
{
    // The set merges the two corners that both triangles share, so six points become four. It
    // compares floats exactly, which suits coordinates that land on whole pixels.
    std::set<std::pair<float, float>> corners;
    for (const Vec2& p : points)
    {
        corners.emplace(p.x, p.y);
    }
    return corners;
}

TEST(GraphicsCanvasShapes, RectanglesAlignToWholePixelsAfterTheOffset)
{
    const struct
    {
        Rect rect;
        Vec2 offset;
        Rect aligned;
    } cases[] = {
        {Rect(10.4f, 20.6f, 99.5f, 0.49f), Vec2(0, 0), Rect(10, 21, 100, 0)},
        {Rect(-0.5f, -0.6f, 4, 4), Vec2(0, 0), Rect(0, -1, 4, 4)},
        {Rect(1.2f, 2.2f, 3, 3), Vec2(0.4f, 5), Rect(2, 7, 3, 3)},
    };
    for (const auto& c : cases)
    {
        KeptShapes shapes;
        shapes.canvas.SetOffset(c.offset.x, c.offset.y);
        shapes.canvas.RenderRect(c.rect, Color(1, 0, 0, 1));
        const Rect& r = c.aligned;
        // In the first case the height 0.49 rounds to 0, so both sides of the comparison shrink to
        // two distinct corners.
        EXPECT_EQ(
            Corners(shapes.Points(0)),
            (std::set<std::pair<float, float>>{
                {r.x, r.y}, {r.x + r.width, r.y}, {r.x, r.y + r.height}, {r.x + r.width, r.y + r.height}}));
        // The landed record keeps the rectangle as asked.
        ASSERT_EQ(shapes.canvas.GetDrawnItems().size(), 1u);
        // The record is neither rounded nor moved by the offset, unlike the vertices.
        EXPECT_EQ(shapes.canvas.GetDrawnItems()[0].rect, c.rect);
    }
}

TEST(GraphicsCanvasShapes, GradientsColourTheirRowsOrColumnsAndPickTheirStyle)
{
    const Color a(1, 0, 0, 1);
    // The alpha differs from the first colour's as well, so a gradient that dropped alpha would
    // fail.
    const Color b(0, 0, 1, 0.5f);
    KeptShapes vertical;
    vertical.canvas.RenderVerticalGradient(Rect(0, 0, 10, 20), a, b, false);
    ExpectPoints(vertical.Points(0), {{0, 0}, {10, 0}, {10, 20}, {0, 0}, {10, 20}, {0, 20}});
    // The vertices run top left, top right, bottom right, then top left, bottom right, bottom
    // left. The first colour therefore belongs to the three vertices with y = 0.
    EXPECT_EQ(vertical.Colors(), (std::vector<Color>{a, a, b, a, b, b}));
    // The false passed as the last argument is recorded as overwrite being true.
    EXPECT_TRUE(vertical.canvas.GetDrawnItems()[0].overwrite);

    KeptShapes horizontal;
    horizontal.canvas.RenderHorizontalGradient(Rect(0, 0, 10, 20), a, b);
    ExpectPoints(horizontal.Points(0), {{0, 0}, {10, 0}, {10, 20}, {0, 0}, {10, 20}, {0, 20}});
    // Same vertex order as above, with the first colour now on the vertices with x = 0.
    EXPECT_EQ(horizontal.Colors(), (std::vector<Color>{a, b, b, a, b, a}));
}

TEST(GraphicsCanvasShapes, TriFansAndRadialWipes)
{
    KeptShapes fan;
    // The fan starts with the first point as both centre and previous point, so n points give n
    // triangles less one: three points make six vertices.
    fan.canvas.RenderTriFan({Vec2(0, 0), Vec2(5, 0), Vec2(5, 5)}, Color(1, 1, 1, 1));
    // The first triangle is degenerate, the second one visible.
    ExpectPoints(fan.Points(0), {{0, 0}, {0, 0}, {5, 0}, {0, 0}, {5, 0}, {5, 5}});
    KeptShapes single;
    single.canvas.RenderTriFan({Vec2(0, 0)}, Color(1, 1, 1, 1));
    EXPECT_TRUE(single.canvas.GetDrawnPrimitives().empty());

    // A quarter swept on a square from (0, 0) to (10, 10): the fan's rim from three o'clock
    // round to twelve.
    const std::vector<Vec2> quarter{{5, 5}, {10, 5}, {10, 10}, {5, 10}, {0, 10}, {0, 5}, {0, 0}, {5, 0}};
    // Each fan triangle is (centre, previous, next): the third vertices walk the rim from the
    // hand's point on. A full turn leaves one degenerate triangle.
    const struct
    {
        float fraction;
        // The expected number of triangles. At 0 the rim has its eight points plus the first one
        // again to close the turn, which makes 9; at 0.25 the corner and side already swept are
        // gone, which leaves 7.
        size_t rim;
    } cases[] = {{0.25f, 7}, {0.0f, 9}, {-0.5f, 10}, {1.0f, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.fraction);
        KeptShapes wipe;
        wipe.canvas.RenderSquareRadialWipeEffect(Rect(0, 0, 10, 10), Vec2(0, 0), Color(1, 1, 1, 1),
                                                 c.fraction);
        const std::vector<Vec2> points = wipe.Points(0);
        std::vector<Vec2> rim;
        // Starts at the third vertex of the first triangle and steps by whole triangles.
        for (size_t i = 2; i < points.size(); i += 3)
        {
            rim.push_back(points[i]);
        }
        ASSERT_EQ(rim.size(), c.rim);
        if (c.fraction == 0.25f)
        {
            // Skips the centre, which is the first entry of quarter but no rim point.
            ExpectPoints(rim, std::vector<Vec2>(quarter.begin() + 1, quarter.end()));
        }
    }
}

TEST(GraphicsCanvasShapes, OutlinesFollowTheRotatedView)
{
    // Direction +z: world x runs along screen x, world z along screen y.
    KeptShapes rect;
    // The centre lands at 100 + 10 = 110 across and 50 + 0 = 50 down, and the half sizes 2 and 1
    // give 108 to 112 by 49 to 51. Each corner appears twice because the four edges are separate
    // segments.
    rect.canvas.RenderWireframeRect(100, 50, 10, 0, 2, 1, Color(1, 1, 1, 1), Vec3(0, 0, 1));
    ExpectPoints(rect.Points(1),
                 {{108, 49}, {112, 49}, {112, 49}, {112, 51}, {112, 51}, {108, 51}, {108, 51}, {108, 49}});

    // Direction +x turns the view a quarter: world x runs along screen y.
    KeptShapes turned;
    // Half sizes of zero collapse the outline to its centre. The direction has length 3, yet the
    // distance stays 10, so the length must not scale the result.
    turned.canvas.RenderWireframeRect(0, 0, 10, 0, 0, 0, Color(1, 1, 1, 1), Vec3(3, 0, 0));
    EXPECT_NEAR(turned.Points(1)[0].x, 0, kNear);
    EXPECT_NEAR(turned.Points(1)[0].y, 10, kNear);

    KeptShapes circle;
    circle.canvas.RenderCircle(0, 0, 0, 0, 10, Color(1, 1, 1, 1), Vec3(0, 0, 1));
    const std::vector<Vec2> points = circle.Points(1);
    // 32 segments of two points each; the last point has to come back to the first for the circle
    // to close.
    ASSERT_EQ(points.size(), 64u);
    EXPECT_NEAR(points.front().x, 10, kNear);
    EXPECT_NEAR(points.back().x, 10, kNear);
    EXPECT_NEAR(points.back().y, 0, kNear);
    for (const Vec2& p : points)
    {
        EXPECT_NEAR(std::sqrt(p.x * p.x + p.y * p.y), 10, kNear);
    }
}

// The six planes of the box from (-1, -2, -3) to (1, 2, 3), normals pointing in.
Frustum Box()
{
    // A point is inside a plane when normal · point + distance is not negative: for the first
    // plane, x = -1 gives -1 + 1 = 0, right on the face.
    Frustum box;
    const Plane planes[] = {{Vec3(1, 0, 0), 1},  {Vec3(-1, 0, 0), 1}, {Vec3(0, 1, 0), 2},
                            {Vec3(0, -1, 0), 2}, {Vec3(0, 0, 1), 3},  {Vec3(0, 0, -1), 3}};
    for (const Plane& plane : planes)
    {
        // numPlanes is both the count and the next free slot, so a test can append a further plane
        // the same way.
        box.planes[box.numPlanes++] = plane;
    }
    return box;
}

TEST(GraphicsCanvasShapes, FrustaDrawEachFaceClippedByTheOthers)
{
    KeptShapes top;
    top.canvas.RenderFrustum(0, 0, Box(), Color(1, 1, 1, 1), Vec3(0, 0, 1));
    const std::vector<Vec2> points = top.Points(1);
    // Four edges per face, seen from above inside x in [-1, 1] and z in [-3, 3].
    ASSERT_EQ(points.size(), 6u * 8u);
    for (const Vec2& p : points)
    {
        EXPECT_LE(std::fabs(p.x), 1 + kNear);
        EXPECT_LE(std::fabs(p.y), 3 + kNear);
    }
    // The top face is the whole rectangle.
    for (auto p = points.begin() + 16; p != points.begin() + 24; ++p)
    {
        // Two faces of eight points come before these. This face is perpendicular to the y axis,
        // so its edges end at the limits of both x and z.
        EXPECT_NEAR(std::fabs(p->x), 1, kNear);
        EXPECT_NEAR(std::fabs(p->y), 3, kNear);
    }

    // A plane outside the box is clipped away entirely; projected on (x, y) the box keeps its size.
    Frustum shut = Box();
    // Asks for x >= 5 while the box ends at x = 1, so no point satisfies all seven planes and
    // every face loses its edges.
    shut.planes[shut.numPlanes++] = Plane(Vec3(1, 0, 0), -5);
    KeptShapes side;
    side.canvas.RenderFrustum3(10, 20, shut, Color(1, 1, 1, 1), Vec3(0, 1, 0), Vec3(1, 0, 0));
    EXPECT_TRUE(side.Points(1).empty());
    KeptShapes projected;
    // The two vectors are the world directions of screen y and screen x. The world origin lands on
    // (10, 20) and z drops out.
    projected.canvas.RenderFrustum3(10, 20, Box(), Color(1, 1, 1, 1), Vec3(0, 1, 0), Vec3(1, 0, 0));
    for (const Vec2& p : projected.Points(1))
    {
        EXPECT_LE(std::fabs(p.x - 10), 1 + kNear);
        EXPECT_LE(std::fabs(p.y - 20), 2 + kNear);
    }
}

TEST(GraphicsCanvasTextBoxes, TheBoxHasAThreePixelMarginAndCentresOnThePoint)
{
    const struct
    {
        bool centred;
        float alpha;
        std::set<std::pair<float, float>> corners;
    } cases[] = {
        {false, 1.0f, {{10, 10}, {16, 10}, {10, 16}, {16, 16}}},
        {true, 0.5f, {{7, 7}, {13, 7}, {7, 13}, {13, 13}}},
        {false, 0.0f, {}},
    };
    for (const auto& c : cases)
    {
        KeptShapes shapes;
        const Color text(1, 1, 1, 1);
        // Empty text without a font measures nothing, so the box is the margin alone: 3 + 3 = 6
        // pixels from 10 to 16, or from 7 to 13 when centred.
        shapes.canvas.RenderText2dBox(10, 10, Color(0, 0, 0, c.alpha), "", nullptr, 12, c.centred, &text,
                                      kFontStyleNone, kFontLayoutDefault);
        EXPECT_EQ(Corners(shapes.Points(0)), c.corners);
        // The request itself is kept as made.
        ASSERT_EQ(shapes.canvas.GetDrawnItems().size(), 1u);
        // Holds for the transparent box too, which adds no vertices but still leaves its record.
        EXPECT_EQ(shapes.canvas.GetDrawnItems()[0].x, 10);
    }
}

// Supplies the device, canvas and shader for tests that KeptShapes, having no device, can't cover.
class GraphicsCanvasShapesOnDevice : public test::DrawerTest
{
};

TEST_F(GraphicsCanvasShapesOnDevice, TexelRectanglesBecomeTextureCoordinates)
{
    // The sides differ so that swapped divisors show: 128 texels are 128 / 256 = 0.5 across but
    // 128 / 128 = 1 down.
    RenderTexture* texture = mDevice.CreateTexture(256, 128, kRenderFormatColor32, nullptr, 0);
    ASSERT_NE(texture, nullptr);
    // Leaves the rectangle's own vertices as the ones read back below.
    mDevice.ClearBatches();
    mCanvas->RenderShadedRect(Rect(0, 0, 64, 64), Rect(0, 0, 128, 128), texture, mShader.get(),
                              Name::Create("normal"), Color(1, 1, 1, 1), 0);
    std::set<std::pair<float, float>> uv;
    for (const auto& vertex : mDevice.VerticesOf(kRenderTriangleList))
    {
        uv.emplace(vertex.uv[0].x, vertex.uv[0].y);
    }
    EXPECT_EQ(uv, (std::set<std::pair<float, float>>{{0, 0}, {0.5f, 0}, {0, 1}, {0.5f, 1}}));
    mDevice.DestroyTexture(&texture);
}

TEST_F(GraphicsCanvasShapesOnDevice, LinesBlendByAlphaAndRestoreTheCallersBlending)
{
    // Stands for a caller's blending, set before ClearCalls() so that the log holds just the
    // canvas's calls.
    mDevice.SetSrcBlend(kRenderBlendOne);
    mDevice.SetDstBlend(kRenderBlendZero);
    mDevice.ClearCalls();
    mCanvas->RenderLine(Vec2(0, 0), Vec2(10, 10), Color(1, 1, 1, 1));
    // The first call is the line's own blend factor, the second puts back the caller's, logged as
    // its enum number.
    EXPECT_EQ(mDevice.CallsTo("SetSrcBlend"), (std::vector<std::string>{"SetSrcBlend 6", "SetSrcBlend 0"}));
    EXPECT_EQ(mDevice.CallsTo("SetDstBlend"), (std::vector<std::string>{"SetDstBlend 8", "SetDstBlend 1"}));
    EXPECT_EQ(mDevice.GetSrcBlend(), kRenderBlendOne);
    EXPECT_EQ(mDevice.GetDstBlend(), kRenderBlendZero);
}

} // namespace
} // namespace GAME

// Debug shapes and portals drawn through a primitive drawer on a recording canvas.
#include "ui/debugdraw.h"

#include "engine/math/coords.h"
#include "engine/math/triangle.h"
#include "ui/graphicscanvas.h"
#include "ui/graphicsprimitivedrawer.h"
#include "world/portal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace GAME;

namespace
{

void ExpectNear(const Vec3& a, const Vec3& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// What one drawing left on the canvas, once the drawer has flushed.
mem::vector<GraphicsCanvas::DrawnPrimitives> Draw(const std::function<void(GraphicsPrimitiveDrawer&)>& draw)
{
    GraphicsCanvas canvas(nullptr, nullptr);
    {
        GraphicsPrimitiveDrawer drawer(canvas);
        draw(drawer);
    }
    return canvas.GetDrawnPrimitives();
}

TEST(DebugDraw, ShapesHaveTheirVertexCountsAndKinds)
{
    const Vec3 c(1, 2, 3);
    const struct
    {
        const char* what;
        std::function<void(GraphicsPrimitiveDrawer&)> draw;
        int type;
        size_t vertices;
    } cases[] = {
        {"an arrow",
         [](GraphicsPrimitiveDrawer& d)
         { DrawArrow(d, Vec3(), Vec3(0, 0, 10), Color(), Color(), Vec3(0, 1, 0)); },
         GraphicsPrimitiveDrawer::kLineList, 6},
        {"an arrow of no length",
         [&c](GraphicsPrimitiveDrawer& d) { DrawArrow(d, c, c, Color(), Color(), Vec3(0, 1, 0)); },
         GraphicsPrimitiveDrawer::kLineList, 0},
        {"a sphere of 8 segments", [&c](GraphicsPrimitiveDrawer& d) { DrawAxisSphere(d, c, 2.0f, 8); },
         GraphicsPrimitiveDrawer::kLineList, 3 * 8 * 2},
        {"a sphere asking for 1 segment", [&c](GraphicsPrimitiveDrawer& d) { DrawAxisSphere(d, c, 2.0f, 1); },
         GraphicsPrimitiveDrawer::kLineList, 3 * 3 * 2},
        {"axis lines", [&c](GraphicsPrimitiveDrawer& d) { DrawAxisLines(d, c, 1.0f); },
         GraphicsPrimitiveDrawer::kLineList, 6},
        {"a disc of 24 segments", [&c](GraphicsPrimitiveDrawer& d) { DrawSolidCircle(d, c, 0.5f, 24); },
         GraphicsPrimitiveDrawer::kTriangleList, 72},
        {"a disc asking for 0 segments", [&c](GraphicsPrimitiveDrawer& d) { DrawSolidCircle(d, c, 0.5f, 0); },
         GraphicsPrimitiveDrawer::kTriangleList, 9},
    };
    for (const auto& shape : cases)
    {
        SCOPED_TRACE(shape.what);
        const auto drawn = Draw(shape.draw);
        if (shape.vertices == 0)
        {
            EXPECT_TRUE(drawn.empty());
            continue;
        }
        ASSERT_EQ(drawn.size(), 1u);
        EXPECT_EQ(drawn[0].type, shape.type);
        EXPECT_EQ(drawn[0].vertices.size(), shape.vertices);
    }
}

TEST(DebugDraw, ShapesLieWhereTheyAreAsked)
{
    // The arrow: shaft in the first colour, barbs in the second, spread across the up vector.
    const auto arrow =
        Draw([](GraphicsPrimitiveDrawer& d)
             { DrawArrow(d, Vec3(), Vec3(0, 0, 10), Color(1, 0, 0, 1), Color(0, 1, 0, 1), Vec3(0, 1, 0)); });
    const auto& a = arrow.at(0).vertices;
    ExpectNear(a[1].position, Vec3(0, 0, 10));
    EXPECT_EQ(a[0].color.r, 1.0f);
    EXPECT_EQ(a[2].color.g, 1.0f);
    ExpectNear(a[3].position, Vec3(-1, 0, 8));
    ExpectNear(a[5].position, Vec3(1, 0, 8));
    // Up along the shaft still gives a head.
    const auto upward = Draw([](GraphicsPrimitiveDrawer& d)
                             { DrawArrow(d, Vec3(), Vec3(0, 5, 0), Color(), Color(), Vec3(0, 1, 0)); });
    EXPECT_NEAR((upward.at(0).vertices[3].position - Vec3(0, 4, 0)).Length(), 0.5f, 1e-5f);

    // Every point of the sphere's circles lies at the radius, in one of the axis planes.
    const Vec3 centre(1, 2, 3);
    const auto sphere = Draw([&centre](GraphicsPrimitiveDrawer& d) { DrawAxisSphere(d, centre, 2.0f, 12); });
    for (const auto& vertex : sphere.at(0).vertices)
    {
        const Vec3 r = vertex.position - centre;
        EXPECT_NEAR(r.Length(), 2.0f, 1e-5f);
        EXPECT_TRUE(std::fabs(r.x) < 1e-5f || std::fabs(r.y) < 1e-5f || std::fabs(r.z) < 1e-5f);
    }
    const auto axes = Draw([&centre](GraphicsPrimitiveDrawer& d) { DrawAxisLines(d, centre, 3.0f); });
    ExpectNear(axes.at(0).vertices[3].position, centre + Vec3(0, 3, 0));
    EXPECT_EQ(axes.at(0).vertices[5].color.b, 1.0f);

    // The disc is flat, its rim at the radius, and its triangles all face up.
    const auto disc = Draw([&centre](GraphicsPrimitiveDrawer& d) { DrawSolidCircle(d, centre, 0.5f, 8); });
    const auto& t = disc.at(0).vertices;
    for (size_t i = 0; i < t.size(); i += 3)
    {
        ExpectNear(t[i].position, centre);
        EXPECT_NEAR((t[i + 1].position - centre).Length(), 0.5f, 1e-5f);
        EXPECT_EQ(t[i + 1].position.y, centre.y);
        EXPECT_GT(Cross(t[i + 1].position - t[i].position, t[i + 2].position - t[i].position).y, 0.0f);
    }
}

TEST(PortalRender, TrianglesArePlacedByTheGivenAndThePortalsCoordsAfterWhatWasBatched)
{
    Portal portal;
    portal.SetTriangles({Triangle(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)),
                         Triangle(Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0))});
    portal.SetCoords(Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(10, 0, 0)));
    const Coords view(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(0, 0, 5));
    const auto drawn = Draw(
        [&](GraphicsPrimitiveDrawer& d)
        {
            d.Begin(GraphicsPrimitiveDrawer::kLineList);
            d.SetVertex(Vec3());
            d.SetVertex(Vec3(1, 1, 1));
            portal.Render(d, view);
        });
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].type, GraphicsPrimitiveDrawer::kLineList);
    EXPECT_EQ(drawn[1].type, GraphicsPrimitiveDrawer::kTriangleList);
    ASSERT_EQ(drawn[1].vertices.size(), 6u);
    ExpectNear(drawn[1].vertices[0].position, Vec3(10, 0, 5));
    ExpectNear(drawn[1].vertices[4].position, Vec3(11, 1, 5));
}

} // namespace

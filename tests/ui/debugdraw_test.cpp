// Shapes and portals drawn through a primitive drawer.
#include "ui/debugdraw.h"

#include "engine/math/coords.h"
#include "engine/math/triangle.h"
#include "fixtures/drawerkit.h"
#include "ui/graphicscanvas.h"
#include "ui/graphicsprimitivedrawer.h"
#include "world/portal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace GAME;

namespace
{

// The tolerance absorbs rounding from sines, cosines and sums with coordinates as large as 30. A
// failure is reported at the lines in this helper, so callers in a loop need a trace to name the
// case.
void ExpectNear(const Vec3& a, const Vec3& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f);
    EXPECT_NEAR(a.y, b.y, 1e-5f);
    EXPECT_NEAR(a.z, b.z, 1e-5f);
}

// What one drawing left on a canvas without a device, which keeps its batches.
mem::vector<GraphicsCanvas::DrawnPrimitives> Draw(const std::function<void(GraphicsPrimitiveDrawer&)>& draw)
{
    GraphicsCanvas canvas(nullptr, nullptr);
    // Keeping is switched on before the drawer exists, so that no batch is handed over while the
    // canvas is not yet recording.
    canvas.SetKeepDrawnItems(true);
    {
        // The inner scope destroys the drawer before the batches are read, so the result is taken
        // only once the drawer has finished with the canvas.
        GraphicsPrimitiveDrawer drawer(canvas);
        draw(drawer);
    }
    return canvas.GetDrawnPrimitives();
}

using Shape = std::function<void(GraphicsPrimitiveDrawer&)>;
using Batch = test::CapturingDevice::Batch;
constexpr RenderPrimitiveType kLines = kRenderLineList;
constexpr RenderPrimitiveType kTriangles = kRenderTriangleList;

class Shapes : public test::DrawerTest
{
protected:
    // The draws of one shape, drawn with the test shader on a fresh drawer.
    std::vector<Batch> DrawShape(const Shape& shape)
    {
        // The device is shared by all shapes of a test, so earlier batches are dropped first and
        // vertex indices start again at 0.
        mDevice.ClearBatches();
        {
            GraphicsPrimitiveDrawer drawer(*mCanvas);
            drawer.SetShader(mShader.get());
            drawer.SetCamera(nullptr, Camera(), mViewport);
            // The depth 0.25 turns up as the y of every vertex of the screen shapes, while their
            // own second coordinate goes to z. The solid and wire shapes are drawn in the same
            // mode and keep their own three coordinates.
            drawer.Enable2DMode(mViewport, 0.25f);
            shape(drawer);
        }
        return mDevice.Batches();
    }
};

TEST_F(Shapes, EachEmitsItsPrimitivesAndVertexCounts)
{
    // The lambdas below capture this point by reference. The loop at the end reuses the name c for
    // its case, but the shapes still see this one.
    const Vec3 c(1, 2, 3);
    const ABBox box(c, Vec3(1, 2, 3));
    const OBBox oriented(Coords::Identity(), box);
    // A frame turned a quarter about y: its x axis points along +z and its z axis along -x.
    const Coords frame(Vec3(0, 0, 1), Vec3(0, 1, 0), Vec3(-1, 0, 0), c);
    const Color red(1, 0, 0, 1);
    const Vec3 x(1, 0, 0);
    const Vec3 z(0, 0, 1);
    struct Case
    {
        const char* what;
        Shape shape;
        // One entry for each batch in drawing order, so neighbouring primitives of the same type
        // must have been joined. The arrow has four entries because its fill and outline take
        // turns.
        std::vector<std::pair<RenderPrimitiveType, int>> batches;
    };
    // Vertex counts follow from the primitives: 12 box edges x 2 = 24, and 6 faces x 2 triangles x
    // 3 = 36. A circle of 17 points has 16 sides, so 32 line vertices or 48 for the disc, and an
    // axis sphere is three circles, 3 x 8 x 2 = 48 for 9 points. With 0 points, the count less one
    // must not wrap round to a huge number.
    const Case cases[] = {
        // Boxes.
        {"a wire box", [&](auto& d) { DrawWireframeBox(d, box); }, {{kLines, 24}}},
        {"an oriented wire box", [&](auto& d) { DrawWireframeBox(d, oriented); }, {{kLines, 24}}},
        {"a solid box", [&](auto& d) { DrawSolidBox(d, box); }, {{kTriangles, 36}}},
        {"a solid box after a wire one",
         [&](auto& d) { DrawWireframeBox(d, oriented), DrawSolidBox(d, oriented); },
         {{kLines, 24}, {kTriangles, 36}}},
        // The arrow alternates fill and outline.
        {"an arrow",
         [&](auto& d) { DrawArrow(d, c, c + x, red, red, Vec3(0, 1, 0)); },
         {{kTriangles, 3}, {kLines, 6}, {kTriangles, 3}, {kLines, 6}}},
        // Circles count their points with the first repeated.
        {"a circle of 17 points", [&](auto& d) { DrawWireframeCircle(d, c, 2, 17); }, {{kLines, 32}}},
        {"a circle of 2 points", [&](auto& d) { DrawWireframeCircle(d, c, 2, 2); }, {{kLines, 2}}},
        {"a circle of 1 point", [&](auto& d) { DrawWireframeCircle(d, c, 2, 1); }, {}},
        {"a circle of 0 points", [&](auto& d) { DrawWireframeCircle(d, c, 2, 0); }, {}},
        {"a disc of 17 points", [&](auto& d) { DrawSolidCircle(d, c, 2, 17); }, {{kTriangles, 48}}},
        {"a disc of 0 points", [&](auto& d) { DrawSolidCircle(d, c, 2, 0); }, {}},
        {"an axis sphere of 9 points", [&](auto& d) { DrawAxisSphere(d, c, 2, 9); }, {{kLines, 48}}},
        {"an axis sphere of 0 points", [&](auto& d) { DrawAxisSphere(d, c, 2, 0); }, {}},
        {"an axis sphere on coords", [&](auto& d) { DrawAxisSphere(d, frame, 2, 5); }, {{kLines, 24}}},
        {"axis lines", [&](auto& d) { DrawAxisLines(d, c, 1); }, {{kLines, 6}}},
        {"a solid octahedron", [&](auto& d) { DrawSolidTetrahedron(d, c, 1); }, {{kTriangles, 24}}},
        {"a wire octahedron", [&](auto& d) { DrawWireTetrahedron(d, c, 1); }, {{kLines, 24}}},
        // Arcs: two radii, the steps inside the sweep, the closing chord.
        {"an arc of whole steps",
         [&](auto& d) { DrawArc(d, c, x, z, 0.0f, 1.5707964f, 1, 8); },
         {{kLines, 8}}},
        {"an arc shorter than a step",
         [&](auto& d) { DrawArc(d, c, x, z, 0.0f, 1.0f, 1, 4); },
         {{kLines, 6}}},
        {"an arc running backward", [&](auto& d) { DrawArc(d, c, x, z, 1.0f, 0.0f, 1, 8); }, {{kLines, 6}}},
        {"an arc of 0 segments", [&](auto& d) { DrawArc(d, c, x, z, 0.0f, 3.0f, 1, 0); }, {{kLines, 6}}},
        {"an arc of steps too small to move",
         [&](auto& d) { DrawArc(d, c, x, z, 1e6f, 1e6f + 1.0f, 1, 4000000000u); },
         {{kLines, 6}}},
        // Four sides, then 4 + 1 steps of three curves at each end.
        {"a capsule",
         [&](auto& d) { DrawCapsule(d, c, x, Vec3(0, 1, 0), z, Vec3(1, 3, 1), 4); },
         {{kLines, 68}}},
        {"a capsule of 0 segments",
         [&](auto& d) { DrawCapsule(d, c, x, Vec3(0, 1, 0), z, Vec3(1, 3, 1), 0); },
         {{kLines, 8}}},
        // Screen shapes.
        {"a rectangle", [&](auto& d) { Draw2DRectangle(d, Rect(1, 2, 3, 4)); }, {{kTriangles, 6}}},
        {"a faded rectangle",
         [&](auto& d) { Draw2DRectangle(d, Rect(1, 2, 3, 4), 0.5f); },
         {{kTriangles, 6}}},
        {"a directional quad",
         [&](auto& d) { Draw2DDirectionalQuad(d, Vec2(), Vec2(1, 0), Vec2(1, 1), red); },
         {{kTriangles, 6}}},
        {"an oriented quad",
         [&](auto& d) { Draw2DOrientedQuad(d, Vec2(), Vec2(0, 0), Vec2(1, 1)); },
         {{kTriangles, 6}}},
    };
    // An arc steps by a full turn / segments. A quarter turn at 8 segments is two steps, so two
    // radii and two chords make 8 vertices. Near 1e6 neighbouring floats are 0.0625 apart, so a
    // step of about 1.6e-9 leaves the angle where it was, and the arc must end with its closing
    // chord and not loop forever. The capsule has 4 x 2 + 5 x 3 x 2 x 2 = 68.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::pair<RenderPrimitiveType, int>> batches;
        for (const Batch& batch : DrawShape(c.shape))
        {
            batches.emplace_back(batch.type, batch.vertexCount);
        }
        EXPECT_EQ(batches, c.batches);
    }
}

TEST_F(Shapes, VerticesComeInTheirOrder)
{
    // Three different coordinates make a swapped axis or a forgotten centre show in the expected
    // points.
    const Vec3 c(10, 20, 30);
    struct Case
    {
        const char* what;
        Shape shape;
        // Some of the vertices, by their index among all of the shape's vertices of the type.
        RenderPrimitiveType type;
        // The index runs on across batches of the same type. The arrow's vertex 4 is thus the
        // second vertex of its second triangle, although an outline is drawn between the two.
        std::vector<std::pair<int, Vec3>> vertices;
    };
    // Worked corners: Rect(1, 2, 3, 4) is a position and a size, so it reaches (4, 6). The
    // oriented quad is 2 across and 4 along its direction, centred on (5, 5), so it covers x 4..6
    // and z 3..7. The capsule's extent of 1 along its axis equals its radius, so its straight
    // sides shrink to points and both ends of the first line coincide.
    const Case cases[] = {
        {"a wire box: the -y face first, then the +y face, then the uprights",
         [&](auto& d) { DrawWireframeBox(d, ABBox(c, Vec3(1, 2, 3))); },
         kLines,
         {{0, c + Vec3(-1, -2, -3)},
          {1, c + Vec3(1, -2, -3)},
          {3, c + Vec3(1, -2, 3)},
          {8, c + Vec3(-1, 2, -3)},
          {17, c + Vec3(-1, 2, -3)},
          {23, c + Vec3(-1, 2, 3)}}},
        {"a solid box's first and last triangles",
         [&](auto& d) { DrawSolidBox(d, ABBox(c, Vec3(1, 1, 1))); },
         kTriangles,
         {{0, c + Vec3(-1, -1, -1)},
          {2, c + Vec3(1, -1, 1)},
          {33, c + Vec3(-1, 1, 1)},
          {34, c + Vec3(-1, 1, -1)},
          {35, c + Vec3(-1, -1, -1)}}},
        {"an arrow: base across up and the head 0.1 deep",
         [&](auto& d) { DrawArrow(d, Vec3(), Vec3(0, 0, 10), Color(), Color(), Vec3(0, 1, 0)); },
         kTriangles,
         {{0, Vec3(-1, 0, 0)}, {1, Vec3(1, 0, 0)}, {2, Vec3(0, 0, 10)}, {4, Vec3(-1, 0, 9.9f)}}},
        {"a circle from centre + (radius, 0, 0) round through +z",
         [&](auto& d) { DrawWireframeCircle(d, c, 2, 5); },
         kLines,
         {{0, c + Vec3(2, 0, 0)}, {1, c + Vec3(0, 0, 2)}, {7, c + Vec3(2, 0, 0)}}},
        {"axis lines from + to - along x, y, z",
         [&](auto& d) { DrawAxisLines(d, c, 3); },
         kLines,
         {{0, c + Vec3(3, 0, 0)}, {1, c - Vec3(3, 0, 0)}, {4, c + Vec3(0, 0, 3)}}},
        {"an octahedron from (+Z, +X, +Y)",
         [&](auto& d) { DrawSolidTetrahedron(d, c, 1); },
         kTriangles,
         {{0, c + Vec3(0, 0, 1)}, {1, c + Vec3(1, 0, 0)}, {2, c + Vec3(0, 1, 0)}, {23, c - Vec3(0, 1, 0)}}},
        {"an arc backward: the radii and one chord",
         [&](auto& d) { DrawArc(d, c, Vec3(1, 0, 0), Vec3(0, 0, 1), 1.5707964f, 0.0f, 2, 8); },
         kLines,
         {{1, c + Vec3(0, 0, 2)}, {3, c + Vec3(2, 0, 0)}, {4, c + Vec3(0, 0, 2)}, {5, c + Vec3(2, 0, 0)}}},
        {"a capsule as long as it is wide shares its ends",
         [&](auto& d) { DrawCapsule(d, c, Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(1, 1, 2), 4); },
         kLines,
         {{0, c - Vec3(1, 0, 0)}, {1, c - Vec3(1, 0, 0)}}},
        {"a rectangle at the 2-D depth",
         [&](auto& d) { Draw2DRectangle(d, Rect(1, 2, 3, 4)); },
         kTriangles,
         {{0, Vec3(1, 0.25f, 2)}, {1, Vec3(4, 0.25f, 2)}, {2, Vec3(4, 0.25f, 6)}, {5, Vec3(1, 0.25f, 6)}}},
        {"an oriented quad centred on its start",
         [&](auto& d) { Draw2DOrientedQuad(d, Vec2(5, 5), Vec2(5, 9), Vec2(2, 4)); },
         kTriangles,
         {{0, Vec3(6, 0.25f, 7)}, {1, Vec3(4, 0.25f, 7)}, {2, Vec3(4, 0.25f, 3)}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DrawShape(c.shape);
        const auto drawn = mDevice.VerticesOf(c.type);
        for (const auto& [index, expected] : c.vertices)
        {
            // An assertion and not an expectation, because the next line would read past the end
            // if the shape drew too few vertices.
            ASSERT_LT(size_t(index), drawn.size());
            ExpectNear(drawn[index].position, expected);
        }
    }
}

TEST_F(Shapes, ColouredShapesLeaveTheirColourAndCoordinates)
{
    const Color fill(0, 1, 0, 1);
    const Color outline(0, 0, 1, 1);
    DrawShape([&](auto& d) { DrawArrow(d, Vec3(), Vec3(0, 0, 10), fill, outline, Vec3(0, 1, 0)); });
    // The first triangle must carry the fill and the first line the outline, so the arrow has to
    // change colour between its batches. Reading with at() throws if nothing was drawn.
    EXPECT_EQ(mDevice.VerticesOf(kTriangles).at(0).color, PackVertexColor(fill));
    EXPECT_EQ(mDevice.VerticesOf(kLines).at(0).color, PackVertexColor(outline));

    // The faded rectangle and the directional quad set the drawer's colour and do not restore it.
    // Code that draws after them on the same drawer must set its own colour again.
    GraphicsPrimitiveDrawer drawer(*mCanvas);
    Draw2DRectangle(drawer, Rect(0, 0, 1, 1), 0.5f);
    EXPECT_EQ(drawer.GetColor(), Color(1, 1, 1, 0.5f));
    Draw2DDirectionalQuad(drawer, Vec2(), Vec2(1, 0), Vec2(1, 1), fill);
    EXPECT_EQ(drawer.GetColor(), fill);

    struct Case
    {
        const char* what;
        Shape shape;
        std::vector<Vec2> uv;
    };
    // A quad is two triangles over corners 0, 1, 2 and 0, 2, 3, which is why the first and third
    // coordinates appear twice. The uv rectangle is a start and a size: 0.5 + 0.5 and 0.25 + 0.5
    // give the far corner (1, 0.75). The plain rectangle leaves every coordinate at 0.
    const Case cases[] = {
        {"the faded rectangle spans the texture",
         [](auto& d) { Draw2DRectangle(d, Rect(0, 0, 8, 8), 1.0f); },
         {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}}},
        {"the uv rectangle",
         [](auto& d) { Draw2DRectangle(d, Rect(0, 0, 8, 8), Rect(0.5f, 0.25f, 0.5f, 0.5f)); },
         {{0.5f, 0.25f}, {1, 0.25f}, {1, 0.75f}, {0.5f, 0.25f}, {1, 0.75f}, {0.5f, 0.75f}}},
        {"the plain rectangle",
         [](auto& d) { Draw2DRectangle(d, Rect(0, 0, 8, 8)); },
         {{0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}},
        {"a quad",
         [](auto& d) { Draw2DOrientedQuad(d, Vec2(), Vec2(1, 0), Vec2(1, 1)); },
         {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DrawShape(c.shape);
        std::vector<Vec2> uv;
        for (const auto& vertex : mDevice.VerticesOf(kTriangles))
        {
            uv.push_back(vertex.uv[0]);
        }
        // Exact comparison works because 0, 0.25, 0.5, 0.75 and 1 have exact float values.
        EXPECT_EQ(uv, c.uv);
    }
}

TEST(PortalRender, TrianglesArePlacedByTheGivenAndThePortalsCoordsAfterWhatWasBatched)
{
    Portal portal;
    portal.SetTriangles({Triangle(Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)),
                         Triangle(Vec3(1, 0, 0), Vec3(1, 1, 0), Vec3(0, 1, 0))});
    // The portal's own coords move it 10 along x and the given ones move it 5 along z. Neither
    // turns it, so each expected point is a plain sum.
    portal.SetCoords(Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(10, 0, 0)));
    const Coords view(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(0, 0, 5));
    const auto drawn = Draw(
        [&](GraphicsPrimitiveDrawer& d)
        {
            // The line is left open on purpose: Render has to start its own triangle list, and the
            // pending line must come out first as a separate batch.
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
    // Vertex 4 is the second corner of the second triangle: (1, 1, 0) + (10, 0, 0) + (0, 0, 5).
    // Checking it shows that the later triangle is placed like the first.
    ExpectNear(drawn[1].vertices[4].position, Vec3(11, 1, 5));
}

} // namespace

// The debug render queue: requests are copied as they are made and ignored while disabled, each is
// drawn by the flush after it however many updates ran before it, and a game that stops flushing
// holds a bounded queue.
#include "ui/debugrendermanager.h"

#include "engine/core/event.h"
#include "engine/core/singleton.h"
#include "fixtures/drawerkit.h"
#include "render/graphicsfont2.h"
#include "ui/graphicsprimitivedrawer.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iterator>
#include <set>
#include <string>
#include <thread>

using namespace GAME;

namespace
{

// The same requests are made twice, first with the manager disabled and then with it enabled.
// Checking the queues between the halves, before any flush, shows that a disabled manager drops a
// request when it is made rather than storing it and skipping it later.
TEST(DebugRenderManager, RequestsAreCopiedWhileEnabledAndLostWhileDisabled)
{
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    // The manager is reached through a singleton, so the queue is emptied first. The exact sizes
    // checked below then count only the requests made in this test.
    debug->ClearQueue();
    Region region(ABBox(Vec3(), Vec3(10.0f, 10.0f, 10.0f)));
    const Color red(1.0f, 0.0f, 0.0f, 1.0f);
    Frustum frustum;
    frustum.AddPlane(Plane(Vec3(0.0f, 1.0f, 0.0f), 2.0f));
    // The text size belongs to the manager and is not an argument of RenderText. The queued text
    // is expected to carry the 24 set here.
    debug->SetTextSize(24);

    debug->SetEnabled(false);
    debug->RenderCircleXZ(&region, Vec3(1.0f, 2.0f, 3.0f), 4.0f, red);
    debug->RenderFrustum(&region, frustum, red);
    debug->RenderText("lost", &region, Vec3(), red);
    EXPECT_TRUE(debug->GetQueuedCircles().empty());
    EXPECT_TRUE(debug->GetQueuedFrusta().empty());
    EXPECT_TRUE(debug->GetQueuedTexts().empty());

    debug->SetEnabled(true);
    std::string label = "label";
    debug->RenderCircleXZ(&region, Vec3(1.0f, 2.0f, 3.0f), 4.0f, red);
    debug->RenderFrustum(&region, frustum, red);
    debug->RenderText(label.c_str(), &region, Vec3(5.0f, 6.0f, 7.0f), red);
    // Both sources change after the requests: the string is reassigned, and the plane's distance
    // goes from 2 to 9. A queue that kept a pointer to either one would show "changed" or 9 below
    // instead of "label" and 2.
    label = "changed";
    frustum.planes[0].d = 9.0f;

    // The sizes are asserted, not just expected, because the lines after each one index element 0.
    // A size of 1 also confirms that the disabled half left nothing behind.
    ASSERT_EQ(debug->GetQueuedCircles().size(), 1u);
    EXPECT_EQ(debug->GetQueuedCircles()[0].region, &region);
    EXPECT_EQ(debug->GetQueuedCircles()[0].centre, Vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(debug->GetQueuedCircles()[0].radius, 4.0f);
    ASSERT_EQ(debug->GetQueuedFrusta().size(), 1u);
    EXPECT_EQ(debug->GetQueuedFrusta()[0].frustum.numPlanes, 1u);
    EXPECT_EQ(debug->GetQueuedFrusta()[0].frustum.planes[0].d, 2.0f);
    ASSERT_EQ(debug->GetQueuedTexts().size(), 1u);
    EXPECT_EQ(debug->GetQueuedTexts()[0].text, "label");
    EXPECT_EQ(debug->GetQueuedTexts()[0].size, 24);
    EXPECT_EQ(debug->GetQueuedTexts()[0].position, Vec3(5.0f, 6.0f, 7.0f));
    EXPECT_EQ(debug->GetQueuedTexts()[0].color, red);

    debug->ClearQueue();
    EXPECT_TRUE(debug->GetQueuedCircles().empty());
    EXPECT_TRUE(debug->GetQueuedFrusta().empty());
    EXPECT_TRUE(debug->GetQueuedTexts().empty());
    // Destroying the singleton keeps the text size and the enabled state set here from reaching
    // the next test.
    Singleton<DebugRenderManager>::Destroy();
}

TEST(DebugRenderManager, EveryBoxRequestIsKeptAsAnOrientedBox)
{
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    debug->ClearQueue();
    Region region(ABBox(Vec3(), Vec3(10.0f, 10.0f, 10.0f)));
    const Color green(0.0f, 1.0f, 0.0f, 1.0f);
    // The box is turned a quarter turn about z: its x axis points along +y and its y axis along
    // -x. The z axis is left at its default, which the loop below expects to be (0, 0, 1).
    OBBox turned;
    turned.center = Vec3(1.0f, 2.0f, 3.0f);
    turned.halfExtents = Vec3(0.5f, 1.0f, 1.5f);
    turned.xAxis = Vec3(0.0f, 1.0f, 0.0f);
    turned.yAxis = Vec3(-1.0f, 0.0f, 0.0f);

    debug->SetEnabled(false);
    debug->RenderBox(&region, turned, green);
    EXPECT_TRUE(debug->GetQueuedBoxes().empty());
    debug->SetEnabled(true);
    debug->RenderBox(&region, turned, green);
    // A null region is accepted and stored as null. Which frame such a box belongs to is settled
    // only at the flush, from the local region.
    debug->RenderBox(nullptr, ABBox(Vec3(4.0f, 5.0f, 6.0f), Vec3(1.0f, 2.0f, 3.0f)), green);
    // The two corners a = (2, 2, 2) and b = (0, 4, 2) become the centre (a + b) / 2 = (1, 3, 2)
    // and the half extents (b - a) / 2 = (-1, 1, 0).
    debug->RenderBox(&region, Vec3(2.0f, 2.0f, 2.0f), Vec3(0.0f, 4.0f, 2.0f), green);

    struct Expected
    {
        Region* region;
        Vec3 center;
        Vec3 halfExtents;
        Vec3 xAxis;
        Vec3 yAxis;
    };
    // One row per accepted request, in request order. The two boxes given without axes are
    // expected to get the unit x and y axes, so that one queue type can hold every form of the
    // request.
    const Expected expected[] = {
        {&region, Vec3(1, 2, 3), Vec3(0.5f, 1, 1.5f), Vec3(0, 1, 0), Vec3(-1, 0, 0)},
        {nullptr, Vec3(4, 5, 6), Vec3(1, 2, 3), Vec3(1, 0, 0), Vec3(0, 1, 0)},
        // Corners in any order: the half extents keep the sign of b - a.
        {&region, Vec3(1, 3, 2), Vec3(-1, 1, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)},
    };
    const auto& boxes = debug->GetQueuedBoxes();
    ASSERT_EQ(boxes.size(), std::size(expected));
    for (size_t i = 0; i < boxes.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(boxes[i].region, expected[i].region);
        EXPECT_EQ(boxes[i].box.center, expected[i].center);
        EXPECT_EQ(boxes[i].box.halfExtents, expected[i].halfExtents);
        EXPECT_EQ(boxes[i].box.xAxis, expected[i].xAxis);
        EXPECT_EQ(boxes[i].box.yAxis, expected[i].yAxis);
        EXPECT_EQ(boxes[i].box.zAxis, Vec3(0, 0, 1));
        EXPECT_EQ(boxes[i].color, green);
    }
    Singleton<DebugRenderManager>::Destroy();
}

using Vertex = test::CapturingDevice::Vertex;
using Request = std::function<void(DebugRenderManager&)>;

// Fixture for the tests that flush. The canvas, device, shader and viewport come from the base
// class; this class adds the manager, a camera and a region placed away from the world origin, so
// that a position left in the wrong frame shows up as a large shift. Each test starts with an
// empty, enabled queue and no local region, and the manager is destroyed after it.
class DebugFlush : public test::DrawerTest
{
protected:
    DebugFlush()
    {
        mDebug->ClearQueue();
        mDebug->SetEnabled(true);
        // Without a local region, shapes requested with a null region are skipped at the flush.
        // Tests that need such shapes set one themselves.
        mDebug->SetLocalRegion(nullptr);
        mRegion.SetOffsetFromWorld(IntVec3(100, 0, 200));
    }
    // This body runs before mRegion and the base class are destroyed, so the manager goes first
    // and no queued request is left pointing at a dead region.
    ~DebugFlush() override { Singleton<DebugRenderManager>::Destroy(); }

    // Flushes what is queued; the shapes draw with the shader of a short line queued first.
    void Flush()
    {
        // The device keeps its batches until told otherwise, so they are cleared here and the
        // checks after a flush see only what that flush drew.
        mDevice.ClearBatches();
        mDebug->Flush(*mCanvas, &mRegion, mCamera, mViewport);
    }
    // Queues the line that lends the test shader, then the request, and flushes.
    void FlushOne(const Request& request)
    {
        // Shapes such as circles and boxes take no shader argument, so this line has to come
        // before them. Both its ends lie at the origin and it adds exactly two line vertices,
        // which Drawn removes again.
        mDebug->RenderLine(&mRegion, Vec3(), Vec3(), kWhite, mShader.get());
        request(*mDebug);
        Flush();
    }
    // The vertices of one type after the first line's two.
    std::vector<Vertex> Drawn(RenderPrimitiveType type) const
    {
        std::vector<Vertex> vertices = mDevice.VerticesOf(type);
        // Only the line list begins with the lent line, so triangles are returned whole. The size
        // check covers a flush that drew no lines, where erasing two vertices would run past the
        // end.
        if (type == kRenderLineList && vertices.size() >= 2)
        {
            vertices.erase(vertices.begin(), vertices.begin() + 2);
        }
        return vertices;
    }

    static constexpr Color kWhite{1, 1, 1, 1};
    // Fetched by the member initializer, so the pointer is already set when the constructor body
    // uses it.
    DebugRenderManager* mDebug = Singleton<DebugRenderManager>::Get();
    Region mRegion{ABBox(Vec3(), Vec3(50, 50, 50))};
    Camera mCamera;
};

// Each row is flushed on its own and both counts are checked, so a 0 states that the command emits
// nothing of that type. The counts are vertices, two to a segment and three to a triangle: a box's
// 12 edges give 24, a circle's 32 are 16 segments, and the solid cone's 96 are 32 triangles.
TEST_F(DebugFlush, EveryCommandEmitsItsVertexCount)
{
    const Color red(1, 0, 0, 1);
    const Vec3 c(1, 2, 3);
    // Three pairs of opposite planes, each at distance 1, enclose a cube. The 48 line vertices
    // expected for it equal 6 faces times 4 edges times 2 ends, twice the 24 of a plain box, where
    // each edge counts once.
    Frustum box;
    for (const Plane& plane : {Plane(Vec3(1, 0, 0), 1), Plane(Vec3(-1, 0, 0), 1), Plane(Vec3(0, 1, 0), 1),
                               Plane(Vec3(0, -1, 0), 1), Plane(Vec3(0, 0, 1), 1), Plane(Vec3(0, 0, -1), 1)})
    {
        box.AddPlane(plane);
    }
    Region* r = &mRegion;
    const GraphicsShader2* shader = mShader.get();
    struct Case
    {
        const char* what;
        Request request;
        size_t lines;
        size_t triangles;
    };
    // No font is set in this test, which is why the text row expects nothing. The two arrows
    // differ only in direction: the one along x yields three segments, while the one along z, the
    // direction the camera looks in, yields none.
    const Case cases[] = {
        {"a sphere", [&](auto& d) { d.RenderSphere(r, Sphere(c, 2), red); }, 1024, 0},
        {"a circle", [&](auto& d) { d.RenderCircleXZ(r, c, 2, red); }, 32, 0},
        {"a circle with a normal", [&](auto& d) { d.RenderCircle(r, c, Vec3(1, 0, 0), 2, red); }, 32, 0},
        {"a cylinder", [&](auto& d) { d.RenderCylinder(r, c, Vec3(1, 0, 0), 1, 2, red); }, 96, 0},
        {"a box", [&](auto& d) { d.RenderBox(r, c, c + Vec3(1, 1, 1), red); }, 24, 0},
        {"a plane", [&](auto& d) { d.RenderPlane(r, c, Vec3(1, 0, 0), Vec3(0, 0, 1), 2, red); }, 8, 0},
        {"a wire cone", [&](auto& d) { d.RenderCone(r, c, Vec3(0, 2, 0), 0.5f, red); }, 64, 0},
        {"a solid cone", [&](auto& d) { d.RenderCone(r, c, Vec3(0, 1, 0), 2.0f, 1.0f, red); }, 0, 96},
        {"a frustum of six planes", [&](auto& d) { d.RenderFrustum(r, box, red); }, 48, 0},
        {"a line", [&](auto& d) { d.RenderLine(r, c, c * 2, red, shader); }, 2, 0},
        {"lines of an odd count drop the last point",
         [&](auto& d) {
             // The points are taken in pairs as separate segments, not as a strip: c to c * 2 and
             // c * 3 to c * 4 make four vertices, and c * 5 has no partner.
             d.RenderLines(r, {c, c * 2, c * 3, c * 4, c * 5}, red, shader);
         },
         4, 0},
        {"a thick line", [&](auto& d) { d.RenderThickLine(r, c, c * 2, 0.5f, red, shader); }, 0, 6},
        {"a thick line of no width", [&](auto& d) { d.RenderThickLine(r, c, c * 2, 0.0f, red, shader); }, 0,
         0},
        {"a triangle", [&](auto& d) { d.RenderTri(r, c, c * 2, c * 3, red, shader); }, 0, 3},
        {"an arrow across the view", [&](auto& d) { d.RenderArrow(r, c, c + Vec3(4, 0, 0), red); }, 6, 0},
        {"an arrow seen end-on", [&](auto& d) { d.RenderArrow(r, c, c + Vec3(0, 0, 4), red); }, 0, 0},
        {"text waits for fonts", [&](auto& d) { d.RenderText("label", Vec2(4, 4), red); }, 0, 0},
    };
    // This c hides the point c declared above. The requests captured the point before the loop, so
    // they still draw around (1, 2, 3).
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FlushOne(c.request);
        EXPECT_EQ(Drawn(kRenderLineList).size(), c.lines);
        EXPECT_EQ(Drawn(kRenderTriangleList).size(), c.triangles);
    }
}

TEST_F(DebugFlush, CommandsEmitTheirVerticesInOrder)
{
    const Vec3 a(1, 2, 3);
    const Vec3 b(4, 5, 6);
    const Vec3 c(7, 8, 9);
    FlushOne([&](auto& d) { d.RenderTri(&mRegion, a, b, c, kWhite, mShader.get()); });
    const auto triangle = Drawn(kRenderTriangleList);
    ASSERT_EQ(triangle.size(), 3u);
    EXPECT_EQ(triangle[0].position, a);
    // The second and third corners come out swapped: a request for a, b, c is emitted as a, c, b,
    // which reverses the winding.
    EXPECT_EQ(triangle[1].position, c);
    EXPECT_EQ(triangle[2].position, b);

    // Corners in either order draw one box.
    FlushOne([&](auto& d) { d.RenderBox(&mRegion, a, b, kWhite); });
    const auto forward = Drawn(kRenderLineList);
    FlushOne([&](auto& d) { d.RenderBox(&mRegion, b, a, kWhite); });
    const auto backward = Drawn(kRenderLineList);
    ASSERT_EQ(forward.size(), 24u);
    // The two boxes may emit their edges in a different order, so their end points are compared as
    // multisets. Packing y + 10 * z into one float loses nothing here: y is 2 or 5 and z is 3 or
    // 6, which gives 32, 35, 62 and 65. A multiset also keeps how often each corner occurs.
    std::multiset<std::pair<float, float>> ends[2];
    for (int i = 0; i < 24; ++i)
    {
        ends[0].insert({forward[i].position.x, forward[i].position.y + forward[i].position.z * 10});
        ends[1].insert({backward[i].position.x, backward[i].position.y + backward[i].position.z * 10});
    }
    EXPECT_EQ(ends[0], ends[1]);

    // The circle starts at centre + (radius, 0, 0); the thick line is flat and wider than long.
    FlushOne([&](auto& d) { d.RenderCircleXZ(&mRegion, a, 2, kWhite); });
    EXPECT_EQ(Drawn(kRenderLineList).at(0).position, a + Vec3(2, 0, 0));
    FlushOne(
        [&](auto& d) {
            d.RenderThickLine(&mRegion, Vec3(), Vec3(10, 0, 0), 1, Color(1, 0, 0, 1), Color(0, 0, 1, 1),
                              nullptr);
        });
    // A thick line names its own shader, so the one lent by FlushOne's first line does not stand
    // in for a null.
    EXPECT_TRUE(mDevice.VerticesOf(kRenderTriangleList).empty()) << "a null shader leaves the batch undrawn";
    FlushOne(
        [&](auto& d)
        {
            d.RenderThickLine(&mRegion, Vec3(), Vec3(10, 0, 0), 1, Color(1, 0, 0, 1), Color(0, 0, 1, 1),
                              mShader.get());
        });
    // With a width of 1, the line from x = 0 to x = 10 reaches 1 past each end and 1 to either
    // side: it starts at (-1, 0, -1) and ends at (11, 0, 1), all at y = 0. The first vertex has
    // the start colour and the last one the end colour.
    const auto ribbon = Drawn(kRenderTriangleList);
    ASSERT_EQ(ribbon.size(), 6u);
    EXPECT_EQ(ribbon[0].position, Vec3(-1, 0, -1));
    EXPECT_EQ(ribbon[5].position, Vec3(11, 0, 1));
    EXPECT_EQ(ribbon[0].color, PackVertexColor(Color(1, 0, 0, 1)));
    EXPECT_EQ(ribbon[5].color, PackVertexColor(Color(0, 0, 1, 1)));
}

TEST_F(DebugFlush, CommandsShareBatchesInRequestOrder)
{
    // This test calls Flush and not FlushOne, so no lent line shifts the vertex indices. The first
    // line supplies the shader that the box draws with.
    mDebug->RenderLine(&mRegion, Vec3(1, 0, 0), Vec3(2, 0, 0), kWhite, mShader.get());
    mDebug->RenderLine(&mRegion, Vec3(3, 0, 0), Vec3(4, 0, 0), kWhite, mShader.get());
    mDebug->RenderBox(&mRegion, Vec3(), Vec3(1, 1, 1), kWhite);
    // Queued before it is disabled: still drawn.
    mDebug->RenderLine(&mRegion, Vec3(5, 0, 0), Vec3(6, 0, 0), kWhite, mShader.get());
    mDebug->Disable();
    mDebug->RenderLine(&mRegion, Vec3(7, 0, 0), Vec3(8, 0, 0), kWhite, mShader.get());
    Flush();
    // Enabled again before the second flush below, so that its silence comes from an empty queue
    // and not from the disabled state.
    mDebug->Enable();
    ASSERT_EQ(mDevice.Batches().size(), 1u);
    const auto& vertices = mDevice.Batches()[0].vertices;
    // Vertices 0 and 1 are the first line, 2 and 3 the second, 4 to 27 the box, and 28 and 29 the
    // line queued just before Disable. The line requested while disabled would have made it 32.
    ASSERT_EQ(vertices.size(), 2u + 2u + 24u + 2u);
    EXPECT_EQ(vertices[2].position, Vec3(3, 0, 0));
    EXPECT_EQ(vertices[4].position, Vec3());
    EXPECT_EQ(vertices[29].position, Vec3(6, 0, 0));
    // Everything was drawn once: the next flush has nothing to do and touches no device state.
    mDevice.ClearCalls();
    Flush();
    EXPECT_EQ(mDevice.Calls(), std::vector<std::string>{});
}

TEST_F(DebugFlush, ScreenTextIsDrawnBetweenWhatWasQueuedBeforeAndAfterIt)
{
    // The queued font only decides whether text is drawn.
    GraphicsFont2 font(nullptr, "fonts/debug.fnt");
    const Color red(1, 0, 0, 1);
    // Both calls queue the same commands and differ only in the font, so any change in the number
    // of batches is caused by the text.
    const auto queue = [&](GraphicsFont2* with)
    {
        mDebug->SetFont(with);
        mDebug->RenderLine(&mRegion, Vec3(), Vec3(), kWhite, mShader.get());
        mDebug->RenderBox(&mRegion, Vec3(), Vec3(1, 1, 1), red);
        mDebug->RenderText("label", Vec2(4.7f, -3.5f), red);
        mDebug->RenderBox(&mRegion, Vec3(), Vec3(1, 1, 1), red);
        // Texts drawn by the previous call are dropped here. Otherwise the second call, which
        // expects none, would still find the first one's label.
        mCanvas->ClearDrawnItems();
        Flush();
    };
    queue(&font);
    ASSERT_EQ(mDevice.Batches().size(), 2u);
    EXPECT_EQ(mDevice.Batches()[0].vertices.size(), 2u + 24u);
    // The shapes before the text must be drawn before it, so the batch is closed there: 2 + 24
    // vertices go first. The box after the text fills a second batch, without another line to lend
    // it a shader.
    EXPECT_EQ(mDevice.Batches()[1].vertices.size(), 24u);
    const auto& items = mCanvas->GetDrawnItems();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].kind, GraphicsCanvas::DrawnItem::kText);
    EXPECT_EQ(items[0].text, "label");
    // Truncated toward zero, in the command's colour.
    EXPECT_EQ(items[0].x, 4);
    // Rounding down would turn -3.5 into -4, and rounding to the nearest would turn 4.7 into 5.
    EXPECT_EQ(items[0].y, -3);
    EXPECT_EQ(items[0].color, red);
    // An alpha of 0 means the text has no visible box behind it.
    EXPECT_EQ(items[0].boxColor.a, 0.0f);

    // Without a font the text is not drawn and splits nothing.
    queue(nullptr);
    EXPECT_EQ(mDevice.Batches().size(), 1u);
    EXPECT_TRUE(mCanvas->GetDrawnItems().empty());
}

TEST_F(DebugFlush, WorldTextIsProjectedFromTheCameraRegionsFrame)
{
    GraphicsFont2 font(nullptr, "fonts/debug.fnt");
    mDebug->SetFont(&font);
    Region other{ABBox(Vec3(), Vec3(50, 50, 50))};
    // The other region lies (10, 0, 5) from the camera's region, which is at (100, 0, 200). A text
    // at (2, 1, 10) in it is therefore seen at (12, 1, 15), and one at (2, 1, -5) lands at depth
    // 0, which is not in front of the camera.
    other.SetOffsetFromWorld(IntVec3(110, 0, 205));
    const struct
    {
        const char* what;
        Region* region;
        Region* local;
        // Given in the frame of the row's region, or in world coordinates if that is null. With a
        // local region the world position is shifted by its offset, (102, 1, 210) - (100, 0, 200)
        // = (2, 1, 10); with neither region it is used as it stands.
        Vec3 position;
        // In the camera region's frame; drawn only in front of the camera.
        Vec3 seen;
        bool drawn;
    } cases[] = {
        {"in the camera's region", &mRegion, nullptr, Vec3(2, 1, 10), Vec3(2, 1, 10), true},
        {"in another region", &other, nullptr, Vec3(2, 1, 10), Vec3(12, 1, 15), true},
        {"a world position through the local region", nullptr, &mRegion, Vec3(102, 1, 210), Vec3(2, 1, 10),
         true},
        {"a world position without a local region", nullptr, nullptr, Vec3(-3, 2, 8), Vec3(-3, 2, 8), true},
        {"behind the camera", &mRegion, nullptr, Vec3(2, 1, -10), Vec3(), false},
        {"beside the camera", &other, nullptr, Vec3(2, 1, -5), Vec3(), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        mDebug->SetLocalRegion(c.local);
        mDebug->RenderText("label", c.region, c.position, kWhite);
        mCanvas->ClearDrawnItems();
        Flush();
        const auto& items = mCanvas->GetDrawnItems();
        ASSERT_EQ(items.size(), c.drawn ? 1u : 0u);
        if (c.drawn)
        {
            // The expected pixel comes from the same camera's Project, so this checks the change
            // of frame and the truncation to whole pixels, not the projection itself.
            const Vec2 at = mCamera.Project(c.seen, mViewport);
            EXPECT_EQ(items[0].x, static_cast<int>(at.x));
            EXPECT_EQ(items[0].y, static_cast<int>(at.y));
        }
    }
    mDebug->SetLocalRegion(nullptr);
}

TEST_F(DebugFlush, ACanvasWithoutADeviceKeepsTheShapes)
{
    GraphicsCanvas bare(nullptr, nullptr);
    // Without a device there are no batches to look at, so the canvas is told to keep its
    // primitives, and the checks read those instead.
    bare.SetKeepDrawnItems(true);
    mDebug->RenderCircleXZ(&mRegion, Vec3(1, 2, 3), 2, kWhite);
    mDebug->RenderBox(&mRegion, Vec3(), Vec3(1, 1, 1), kWhite);
    mDebug->Flush(bare, &mRegion, mCamera, mViewport);
    // Both shapes are line lists and end up in one primitive, though no shader was ever given. Its
    // first vertex is the circle's start, the centre (1, 2, 3) plus the radius 2 along x.
    ASSERT_EQ(bare.GetDrawnPrimitives().size(), 1u);
    EXPECT_EQ(bare.GetDrawnPrimitives()[0].type, int(GraphicsPrimitiveDrawer::kLineList));
    EXPECT_EQ(bare.GetDrawnPrimitives()[0].vertices.size(), 32u + 24u);
    EXPECT_EQ(bare.GetDrawnPrimitives()[0].vertices[0].position, Vec3(3, 2, 3));
}

TEST_F(DebugFlush, CommandsWithoutARegionAreDrawnInTheLocalRegion)
{
    // In the local region at (100, 0, 200) this point is (5, 1, 3). The expected values follow
    // from it: the box's first corner is one less on each axis, and the circle starts one further
    // along x.
    const Vec3 world(105, 1, 203);
    struct Case
    {
        const char* what;
        Request request;
        RenderPrimitiveType type;
        size_t index;
        Vec3 expected;
    };
    const Case cases[] = {
        {"a line", [&](auto& d) { d.RenderLine(nullptr, world, world, kWhite, mShader.get()); },
         kRenderLineList, 0, Vec3(5, 1, 3)},
        {"lines",
         [&](auto& d) {
             d.RenderLines(nullptr, {world, world}, kWhite, mShader.get());
         },
         kRenderLineList, 0, Vec3(5, 1, 3)},
        {"a box", [&](auto& d) { d.RenderBox(nullptr, ABBox(world, Vec3(1, 1, 1)), kWhite); },
         kRenderLineList, 0, Vec3(4, 0, 2)},
        {"a circle", [&](auto& d) { d.RenderCircleXZ(nullptr, world, 1, kWhite); }, kRenderLineList, 0,
         Vec3(6, 1, 3)},
        {"a triangle", [&](auto& d) { d.RenderTri(nullptr, world, world, world, kWhite, mShader.get()); },
         kRenderTriangleList, 2, Vec3(5, 1, 3)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The previous row left mRegion as the local region, so it is taken away first. FlushOne's
        // own line names a region and is drawn in both halves, so a missing vertex can only come
        // from the request under test.
        mDebug->SetLocalRegion(nullptr);
        FlushOne(c.request);
        EXPECT_TRUE(Drawn(c.type).empty()) << "no local region: skipped";
        mDebug->SetLocalRegion(&mRegion);
        FlushOne(c.request);
        const auto drawn = Drawn(c.type);
        ASSERT_GT(drawn.size(), c.index);
        EXPECT_NEAR((drawn[c.index].position - c.expected).Length(), 0.0f, 1e-4f);
    }
}

TEST_F(DebugFlush, EveryRequestIsDrawnByTheFlushAfterItHoweverManyUpdatesRunBeforeIt)
{
    // Game loops of fixed-step updates (each begins a frame, as Engine::Update does) and renders
    // (each flushes, or every few of them do), with the game's requests at one place of the loop.
    enum Where
    {
        kBeforeEachUpdate,
        kAfterTheUpdates,
        kAfterTheRender,
    };
    // The rows vary how many frame starts a request has to survive before it is drawn. In the
    // fifth, 8 updates times 4 renders make 32 frame starts between flushes, and a request made
    // right after a flush must outlive all of them.
    const struct
    {
        const char* what;
        unsigned updatesPerRender;
        int rendersPerFlush;
        Where where;
    } loops[] = {
        {"two updates a render, requests before each", 2, 1, kBeforeEachUpdate},
        {"a flush every other render, requests before the update", 1, 2, kBeforeEachUpdate},
        {"two updates a render, requests after the render", 2, 1, kAfterTheRender},
        {"requests between the update and the render", 1, 1, kAfterTheUpdates},
        {"eight updates a render and a flush every fourth", 8, 4, kAfterTheRender},
        {"as many updates a render as the limit allows", DebugRenderManager::kUpdatesWithoutFlush, 1,
         kBeforeEachUpdate},
    };
    for (const auto& loop : loops)
    {
        SCOPED_TRACE(loop.what);
        mDebug->ClearQueue();
        size_t made = 0;
        size_t drawn = 0;
        const auto request = [&]
        {
            mDebug->RenderCircleXZ(&mRegion, Vec3(), 1.0f, kWhite);
            ++made;
        };
        // Requests are counted in the queue just before the flush and not on the device, because
        // no line lends these circles a shader. The queue must be empty afterwards, or a request
        // would be counted twice.
        const auto flush = [&]
        {
            drawn += mDebug->GetQueuedCircles().size();
            mDebug->Flush(*mCanvas, &mRegion, mCamera, mViewport);
            EXPECT_TRUE(mDebug->GetQueuedCircles().empty());
        };
        // Counting from 1 makes the first flush fall after a full set of renders. Since 400
        // divides by 2 and 4, the last render flushes in every row.
        for (int render = 1; render <= 400; ++render)
        {
            for (unsigned update = 0; update < loop.updatesPerRender; ++update)
            {
                if (loop.where == kBeforeEachUpdate)
                {
                    request();
                }
                // The frame start comes after the request, so a manager that dropped its queue at
                // each frame start would lose every request made before an update.
                mDebug->BeginFrame();
            }
            if (loop.where == kAfterTheUpdates)
            {
                request();
            }
            if (render % loop.rendersPerFlush == 0)
            {
                flush();
            }
            if (loop.where == kAfterTheRender)
            {
                request();
            }
        }
        // Where requests follow the render, the last one is made after the last flush in the loop.
        // Without this flush, drawn would end up one short of made.
        flush();
        EXPECT_EQ(drawn, made) << made - drawn << " of " << made << " requests deleted undrawn";
    }
}

TEST_F(DebugFlush, AGameThatStopsFlushingHoldsABoundedQueue)
{
    // Three requests an update; the game flushes for a while, then never again.
    constexpr size_t kPerUpdate = 3;
    const size_t limit = DebugRenderManager::kUpdatesWithoutFlush;
    size_t most = 0;
    // The run is four times as long as the limit, so the queue goes well past it after the flushes
    // stop at the tenth update.
    for (size_t update = 0; update < 4 * limit; ++update)
    {
        for (size_t i = 0; i < kPerUpdate; ++i)
        {
            mDebug->RenderCircleXZ(&mRegion, Vec3(), 1.0f, kWhite);
        }
        mDebug->BeginFrame();
        if (update < 10)
        {
            Flush();
        }
        // Measured after the frame start, which is where old requests are dropped, and kept as a
        // maximum, since the queue grows up to the limit and then shrinks.
        most = std::max(most, mDebug->GetQueuedCircles().size());
    }
    // What the limit's updates asked for at most, and from then on what a frame start leaves: the
    // requests made since the previous one.
    EXPECT_LE(most, (limit + 1) * kPerUpdate);
    EXPECT_EQ(mDebug->GetQueuedCircles().size(), kPerUpdate);

    // Flushing again, it keeps every request for the flush once more.
    Flush();
    // The flush above must also restart the count of updates. One request in each of exactly limit
    // updates then brings the queue to the bound with nothing dropped yet.
    for (size_t update = 0; update < limit; ++update)
    {
        mDebug->RenderCircleXZ(&mRegion, Vec3(), 1.0f, kWhite);
        mDebug->BeginFrame();
    }
    EXPECT_EQ(mDebug->GetQueuedCircles().size(), limit);
}

TEST_F(DebugFlush, RequestsFromOtherThreadsAreEachDrawnOnce)
{
    // Two threads queue lines while this one flushes; every line is drawn by exactly one flush.
    constexpr int kLinesPerThread = 2000;
    Event started[2];
    Event finished[2];
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
    {
        threads.emplace_back(
            [this, t, &started, &finished]
            {
                started[t].SetSignaled();
                for (int i = 0; i < kLinesPerThread; ++i)
                {
                    // The position identifies the line: x is the thread and y the index. Both
                    // values are small whole numbers that a float holds exactly, so they can be
                    // compared later without a tolerance.
                    const Vec3 at(float(t), float(i), 0.0f);
                    mDebug->RenderLine(&mRegion, at, at, kWhite, mShader.get());
                }
                finished[t].SetSignaled();
            });
    }
    ASSERT_TRUE(started[0].Wait(10000) && started[1].Wait(10000));
    std::vector<Vertex> drawn;
    // Flush clears the device's batches each time, so the vertices are gathered here after every
    // flush.
    const auto flush = [&]
    {
        Flush();
        const auto vertices = mDevice.VerticesOf(kRenderLineList);
        drawn.insert(drawn.end(), vertices.begin(), vertices.end());
    };
    while (!finished[0].GetSignaled() || !finished[1].GetSignaled())
    {
        flush();
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    // The threads may have queued lines after the loop's last flush began. Once they are joined
    // nothing more can arrive, so this flush takes whatever is left.
    flush();
    std::set<std::pair<float, float>> seen;
    // Both ends of a line lie at the same point, so one vertex of each pair is enough. A failed
    // insert means a line was drawn twice, and the final size of 2 * 2000 = 4000 shows that none
    // was lost.
    for (size_t i = 0; i < drawn.size(); i += 2)
    {
        EXPECT_TRUE(seen.insert({drawn[i].position.x, drawn[i].position.y}).second) << "drawn twice";
    }
    EXPECT_EQ(seen.size(), size_t(2 * kLinesPerThread));
}

} // namespace

// The primitive drawer: batches in the builder's format reach the device through the canvas's
// dynamic buffers, one indexed draw each, never splitting a primitive.
#include "ui/graphicsprimitivedrawer.h"

#include "fixtures/drawerkit.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace GAME;

namespace
{

using Batch = test::CapturingDevice::Batch;

// These tests depend on when a drawer draws: it holds vertices back until a changed setting, a
// full batch, Flush or its destructor sends them. They therefore end the drawer's scope, reset it
// or flush it before they read the finished batches.
class PrimitiveDrawer : public test::DrawerTest
{
protected:
    // A drawer with the test shader on a perspective camera.
    std::unique_ptr<GraphicsPrimitiveDrawer> MakeDrawer()
    {
        auto drawer = std::make_unique<GraphicsPrimitiveDrawer>(*mCanvas);
        drawer->SetShader(mShader.get());
        // With a null camera region, vertices reach the device unshifted, so positions can be
        // compared directly. A test that needs a region calls SetCamera again before its first
        // vertex, which adds no draw.
        drawer->SetCamera(nullptr, Camera(), mViewport);
        return drawer;
    }
    // The vertex counts of the draws so far.
    std::vector<int> Counts() const
    {
        // One entry per draw, in order, so a comparison checks both how many batches there were
        // and where each one ended.
        std::vector<int> counts;
        for (const Batch& batch : mDevice.Batches())
        {
            counts.push_back(batch.vertexCount);
        }
        return counts;
    }
};

TEST_F(PrimitiveDrawer, BatchesEndOnWholePrimitivesAtTheFormatsLimit)
{
    // 1 MiB of 24-byte vertices holds 43,690; of 32-byte ones 32,768.
    GPDTex2VertexBuilder wide(&mDevice);
    struct Case
    {
        const char* what;
        int type;
        const IGPDVertexBuilder* builder;
        int vertices;
        std::vector<int> counts;
    };
    // A batch takes the largest multiple of the primitive's size that fits. Lines use all 43,690
    // vertices, as 2 × 21,845. Triangles stop at 3 × 14,563 = 43,689, so 43,692 vertices give
    // 43,689 and then 3. In the last case the leftover vertex is still uploaded, though no
    // triangle uses it.
    const Case cases[] = {
        {"a full line batch", GraphicsPrimitiveDrawer::kLineList, nullptr, 43690, {43690}},
        {"one line vertex past it", GraphicsPrimitiveDrawer::kLineList, nullptr, 43692, {43690, 2}},
        {"a full triangle batch stops short of a split",
         GraphicsPrimitiveDrawer::kTriangleList,
         nullptr,
         43689,
         {43689}},
        {"the next triangle starts a batch",
         GraphicsPrimitiveDrawer::kTriangleList,
         nullptr,
         43692,
         {43689, 3}},
        {"a wider format holds fewer", GraphicsPrimitiveDrawer::kLineList, &wide, 32770, {32768, 2}},
        {"seven triangle vertices draw two triangles",
         GraphicsPrimitiveDrawer::kTriangleList,
         nullptr,
         7,
         {7}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mDevice.ClearBatches();
        {
            auto drawer = MakeDrawer();
            drawer->Begin(c.type);
            // Nothing is pending yet, so changing the builder here cannot draw early and upset the
            // counts. Null selects the default 24-byte format.
            drawer->SetVertexBuilder(c.builder);
            for (int i = 0; i < c.vertices; ++i)
            {
                // The x coordinate carries the vertex's running number, which lets the last check
                // recognise the final vertex. A float holds whole numbers of this size exactly.
                drawer->SetVertex(Vec3(float(i), 0.0f, 0.0f));
            }
        }
        EXPECT_EQ(Counts(), c.counts);
        const Batch& last = mDevice.Batches().back();
        const int per = c.type == GraphicsPrimitiveDrawer::kLineList ? 2 : 3;
        // Integer division leaves out an unfinished primitive: 7 / 3 gives 2 triangles.
        EXPECT_EQ(last.primitiveCount, last.vertexCount / per);
        EXPECT_EQ(last.type, per == 2 ? kRenderLineList : kRenderTriangleList);
        // Every batch reads its indices 0, 1, 2 ... from where they were written.
        ASSERT_EQ(last.indices.size(), size_t(last.primitiveCount * per));
        EXPECT_EQ(last.indices.front(), 0u);
        // Two triangles use six indices and end at 5, even when a seventh vertex was uploaded.
        EXPECT_EQ(last.indices.back(), uint32_t(last.indices.size() - 1));
        EXPECT_EQ(last.vertices.back().position.x, float(c.vertices - 1));
    }
}

TEST_F(PrimitiveDrawer, OnlyAChangedBatchSettingDrawsThePendingVertices)
{
    Region camera(ABBox(Vec3(), Vec3(4, 4, 4)));
    Region other(ABBox(Vec3(), Vec3(4, 4, 4)));
    GPDTex2VertexBuilder wide(&mDevice);
    // The texture must outlive every drawer made in the loop, because a drawer's destructor may
    // still draw with it.
    RenderTexture* texture = mDevice.CreateTexture(4, 4, kRenderFormatRegionImage, nullptr, 0);
    using Step = std::function<void(GraphicsPrimitiveDrawer&)>;
    struct Case
    {
        const char* what;
        Step step;
        bool draws;
    };
    // Colour, region offset and texture coordinates are packed into each vertex as it arrives, so
    // they can change while others wait. Shader, style, type, texture, format, camera and matrix
    // hold for a whole draw, so a real change first draws what is pending. Repeating a value, an
    // unknown type or a slot out of range changes nothing. The first case also shows that a shader
    // set without a style uses "normal".
    const Case cases[] = {
        {"the same shader and style", [this](auto& d) { d.SetShader(mShader.get(), Name::Create("normal")); },
         false},
        {"another style", [this](auto& d) { d.SetShader(mShader.get(), Name::Create("other")); }, true},
        {"the same triangles", [](auto& d) { d.Begin(GraphicsPrimitiveDrawer::kTriangleList); }, false},
        {"lines", [](auto& d) { d.Begin(GraphicsPrimitiveDrawer::kLineList); }, true},
        {"a type that is neither", [](auto& d) { d.Begin(7); }, false},
        {"a texture", [texture](auto& d) { d.SetTexture0(texture); }, true},
        {"a slot past the eighth", [texture](auto& d) { d.SetTexture(8, Name::Create("extra"), texture); },
         false},
        {"a colour", [](auto& d) { d.SetColor(Color(1, 0, 0, 1)); }, false},
        {"a region", [&other](auto& d) { d.SetRegion(&other); }, false},
        {"texture coordinates", [](auto& d) { d.SetTexCoord(Vec2(1, 1)); }, false},
        {"the default builder again", [](auto& d) { d.SetVertexBuilder(nullptr); }, false},
        {"another builder", [&wide](auto& d) { d.SetVertexBuilder(&wide); }, true},
        {"a camera", [this, &camera](auto& d) { d.SetCamera(&camera, Camera(), mViewport); }, true},
        {"a matrix", [](auto& d) { d.SetWorldToScreenMatrix(Mat4::Identity()); }, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mDevice.ClearBatches();
        auto drawer = MakeDrawer();
        drawer->Begin(GraphicsPrimitiveDrawer::kTriangleList);
        // Three vertices make one whole triangle, so there is something to draw.
        for (int i = 0; i < 3; ++i)
        {
            drawer->SetVertex(Vec3());
        }
        c.step(*drawer);
        // Checked while the drawer is alive, so a draw counted here comes from the step and not
        // from the destructor.
        EXPECT_EQ(mDevice.Batches().size(), c.draws ? 1u : 0u);
        // The total is one either way: if the step drew, nothing is left for the destructor.
        drawer.reset();
        // The destructor draws whatever is still pending.
        EXPECT_EQ(mDevice.Batches().size(), 1u);
    }
    mDevice.DestroyTexture(&texture);
}

TEST_F(PrimitiveDrawer, ABatchThatCannotBeDrawnIsDroppedAndTheDrawerGoesOn)
{
    using Step = std::function<void(GraphicsPrimitiveDrawer&)>;
    struct Case
    {
        const char* what;
        Step before;
        std::vector<int> counts;
    };
    // Six vertices go in and two come out: the four given under the bad setting must vanish, not
    // wait for a good one.
    const Case cases[] = {
        {"no shader", [](auto& d) { d.SetShader(nullptr); }, {2}},
        {"a style the shader lacks",
         [this](auto& d) { d.SetShader(mShader.get(), Name::Create("none")); },
         {2}},
        {"vertices before the first Begin", [](auto&) {}, {2}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mDevice.ClearBatches();
        auto drawer = MakeDrawer();
        // The label steers the test here: the case whose text contains "Begin" is the one that
        // skips the call. Rewording a label can change what its case tests.
        if (std::string(c.what).find("Begin") == std::string::npos)
        {
            drawer->Begin(GraphicsPrimitiveDrawer::kLineList);
        }
        c.before(*drawer);
        for (int i = 0; i < 4; ++i)
        {
            drawer->SetVertex(Vec3(9, 9, 9));
        }
        // Flushing before the shader is restored makes the drop happen under the bad setting.
        drawer->Flush();
        drawer->SetShader(mShader.get());
        drawer->Begin(GraphicsPrimitiveDrawer::kLineList);
        drawer->SetVertex(Vec3(1, 0, 0));
        drawer->SetVertex(Vec3(2, 0, 0));
        drawer->Flush();
        EXPECT_EQ(Counts(), c.counts);
        // The dropped vertices were at (9, 9, 9), so a stale one at the front of the batch would
        // show here.
        EXPECT_EQ(mDevice.Batches().back().vertices[0].position, Vec3(1, 0, 0));
    }
}

TEST_F(PrimitiveDrawer, VerticesAreCarriedFromTheirRegionIntoTheCameras)
{
    Region camera(ABBox(Vec3(), Vec3(4, 4, 4)));
    camera.SetOffsetFromWorld(IntVec3(100, 0, 50));
    Region other(ABBox(Vec3(), Vec3(4, 4, 4)));
    other.SetOffsetFromWorld(IntVec3(90, 5, 70));
    struct Case
    {
        const char* what;
        Region* cameraRegion;
        std::vector<const Region*> regions;
        Vec3 expected;
    };
    // The result is the position plus its region's offset minus the camera region's: 1 + 90 - 100
    // = -9, 2 + 5 - 0 = 7 and 3 + 70 - 50 = 23. The latest SetRegion counts, so null after another
    // region brings the shift back to zero.
    const Case cases[] = {
        {"the camera's own region", &camera, {&camera}, Vec3(1, 2, 3)},
        {"another region", &camera, {&other}, Vec3(-9, 7, 23)},
        {"no region clears the offset", &camera, {&other, nullptr}, Vec3(1, 2, 3)},
        {"without a camera region the offset stays", nullptr, {&other}, Vec3(1, 2, 3)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mDevice.ClearBatches();
        {
            auto drawer = MakeDrawer();
            drawer->SetCamera(c.cameraRegion, Camera(), mViewport);
            for (const Region* region : c.regions)
            {
                drawer->SetRegion(region);
            }
            drawer->Begin(GraphicsPrimitiveDrawer::kLineList);
            drawer->SetVertex(Vec3(1, 2, 3));
            drawer->SetVertex(Vec3(1, 2, 3));
        }
        ASSERT_EQ(mDevice.Batches().size(), 1u);
        EXPECT_EQ(mDevice.Batches()[0].vertices[1].position, c.expected);
    }
}

TEST_F(PrimitiveDrawer, TwoDimensionalVerticesLandOnTheirPixels)
{
    auto drawer = MakeDrawer();
    const Viewport viewport(0, 0, 640, 480);
    // A pixel (x, y) becomes the point (x, 0.5, y): the depth given here goes into y and the
    // pixel's row into z. The drawer's camera must then project that point back onto the same
    // pixel.
    drawer->Enable2DMode(viewport, 0.5f);
    EXPECT_TRUE(drawer->Is2DMode());
    drawer->Begin(GraphicsPrimitiveDrawer::kLineList);
    // Two opposite corners and two uneven points, which would expose a swapped or mirrored axis.
    const Vec2 pixels[] = {{0, 0}, {640, 480}, {320, 10}, {17, 333}};
    for (const Vec2& pixel : pixels)
    {
        drawer->SetVertex(pixel);
    }
    // The drawer must stay alive because its camera is used below, so Flush takes the place of the
    // destructor.
    drawer->Flush();
    ASSERT_EQ(mDevice.Batches().size(), 1u);
    for (size_t i = 0; i < std::size(pixels); ++i)
    {
        const Vec3& position = mDevice.Batches()[0].vertices[i].position;
        EXPECT_EQ(position, Vec3(pixels[i].x, 0.5f, pixels[i].y));
        const Vec2 projected = drawer->GetCamera().Project(position, viewport);
        EXPECT_NEAR(projected.x, pixels[i].x, 1e-3f) << i;
        EXPECT_NEAR(projected.y, pixels[i].y, 1e-3f) << i;
    }
    // Setting an ordinary camera is what ends 2D mode.
    drawer->SetCamera(nullptr, Camera(), mViewport);
    EXPECT_FALSE(drawer->Is2DMode());
}

TEST_F(PrimitiveDrawer, BuildersPackSaturatedColoursAndTheirTextureCoordinates)
{
    GPDTex2VertexBuilder wide(&mDevice);
    struct Case
    {
        const char* what;
        Color color;
        uint32_t packed;
    };
    // Blue, green, red, alpha from the low byte up; each component held to [0, 1] first.
    const Case cases[] = {
        {"in range", Color(1.0f, 0.5f, 0.25f, 0.0f), 0x00FF7F3Fu},
        {"over-bright", Color(2.0f, 1.5f, 1.0f, 300.0f), 0xFFFFFFFFu},
        {"negative", Color(-1.0f, -0.5f, 0.0f, -2.0f), 0x00000000u},
        {"not a number", Color(std::nanf(""), 1.0f, 0.0f, 1.0f), 0xFF00FF00u},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PackVertexColor(c.color), c.packed);
        // The casts give both elements one pointer type, which the braced list needs for its
        // deduction; nullptr has a type of its own.
        for (const IGPDVertexBuilder* builder :
             {static_cast<const IGPDVertexBuilder*>(nullptr), static_cast<const IGPDVertexBuilder*>(&wide)})
        {
            mDevice.ClearBatches();
            {
                auto drawer = MakeDrawer();
                drawer->SetVertexBuilder(builder);
                drawer->Begin(GraphicsPrimitiveDrawer::kLineList);
                drawer->SetColor(c.color);
                // Ten coordinates meet eight slots: the last two are ignored and do not wrap
                // round, so slot 0 keeps (0, 0.5) and slot 1 keeps (1, 0.5).
                for (int i = 0; i < 10; ++i)
                {
                    drawer->SetTexCoord(Vec2(float(i), 0.5f));
                }
                drawer->SetVertex(Vec3(1, 2, 3));
                // No coordinate given: the last ones serve again.
                drawer->SetVertex(Vec3(4, 5, 6));
            }
            ASSERT_EQ(mDevice.Batches().size(), 1u);
            const Batch& batch = mDevice.Batches()[0];
            // Both formats start with 12 bytes of position and 4 of colour. Each texture
            // coordinate adds 8, which makes 24 or 32.
            EXPECT_EQ(batch.stride, builder == nullptr ? 24u : 32u);
            for (const auto& vertex : batch.vertices)
            {
                EXPECT_EQ(vertex.color, c.packed);
                EXPECT_EQ(vertex.uv[0], Vec2(0.0f, 0.5f));
                EXPECT_EQ(vertex.uv[1], builder == nullptr ? Vec2() : Vec2(1.0f, 0.5f));
            }
            EXPECT_EQ(batch.vertices[1].position, Vec3(4, 5, 6));
        }
    }
}

TEST_F(PrimitiveDrawer, EveryByteOfAFewPrimitivesIsWrittenAsBefore)
{
    // Colour changes inside a primitive, coordinates given, left out and overflowed, a region
    // offset, a negative zero and both formats: the exact bytes the device receives.
    Region camera(ABBox(Vec3(), Vec3(4, 4, 4)));
    camera.SetOffsetFromWorld(IntVec3(100, 0, 50));
    Region other(ABBox(Vec3(), Vec3(4, 4, 4)));
    other.SetOffsetFromWorld(IntVec3(90, 5, 70));
    GPDTex2VertexBuilder wide(&mDevice);
    struct Expected
    {
        Vec3 position;
        uint32_t color;
        Vec2 uv[2];
    };
    // Builds the expected buffer for a stride of 24 or 32. The last copy takes stride - 16 bytes,
    // so one or both coordinates; a larger stride would read beyond the four floats of uv.
    const auto bytesOf = [](const std::vector<Expected>& vertices, unsigned int stride)
    {
        std::vector<uint8_t> bytes;
        for (const Expected& v : vertices)
        {
            const float position[3] = {v.position.x, v.position.y, v.position.z};
            const float uv[4] = {v.uv[0].x, v.uv[0].y, v.uv[1].x, v.uv[1].y};
            // The offset is taken before the resize and turned into an address only after it,
            // since growing the vector can move its bytes.
            const size_t at = bytes.size();
            bytes.resize(at + stride);
            std::memcpy(&bytes[at], position, 12);
            std::memcpy(&bytes[at + 12], &v.color, 4);
            std::memcpy(&bytes[at + 16], uv, stride - 16);
        }
        return bytes;
    };
    {
        auto drawer = MakeDrawer();
        drawer->SetCamera(&camera, Camera(), mViewport);
        drawer->Begin(GraphicsPrimitiveDrawer::kTriangleList);
        drawer->SetColor(Color(1.0f, 0.5f, 0.25f, 1.0f));
        drawer->SetTexCoord(Vec2(0.25f, 0.75f));
        drawer->SetTexCoord(Vec2(5.0f, 6.0f));
        // Adding the zero region offset to -0.0 gives +0.0, whose bytes differ, so the expected x
        // is 0.0. A comparison of floats would not tell the two apart.
        drawer->SetVertex(Vec3(-0.0f, 1.5f, -2.0f));
        drawer->SetVertex(Vec3(3.0f, 4.0f, 5.0f));
        drawer->SetColor(Color(2.0f, -1.0f, 0.5f, 0.5f));
        drawer->SetTexCoord(Vec2(-1.0f, 2.0f));
        drawer->SetVertex(Vec3(6.0f, 7.0f, 8.0f));
        drawer->SetRegion(&other);
        // The ninth coordinate finds no slot. Slot 0 is left with (0, 0) and slot 1 with (1, -1),
        // which the narrow format does not write but the wide one picks up later.
        for (int i = 0; i < 9; ++i)
        {
            drawer->SetTexCoord(Vec2(float(i), float(-i)));
        }
        drawer->SetVertex(Vec3(1.0f, 2.0f, 3.0f));
        drawer->SetColor(Color(0.0f, 1.0f, 0.0f, 0.0f));
        drawer->SetVertex(Vec3(0.5f, 0.25f, 0.125f));
        drawer->SetVertex(Vec3(-4.0f, -5.0f, -6.0f));
        drawer->SetRegion(nullptr);
        // The new format draws the six triangle vertices first, so the Begin that follows has
        // nothing left to draw.
        drawer->SetVertexBuilder(&wide);
        drawer->Begin(GraphicsPrimitiveDrawer::kLineList);
        // This fills slot 0 alone. Slot 1 still holds (1, -1) from the loop above, and the first
        // line vertex is expected to carry it.
        drawer->SetTexCoord(Vec2(1.0f, 2.0f));
        drawer->SetVertex(Vec3(10.0f, 20.0f, 30.0f));
        drawer->SetTexCoord(Vec2(3.0f, 4.0f));
        drawer->SetTexCoord(Vec2(5.0f, 6.0f));
        drawer->SetColor(Color(0.1f, 0.2f, 0.3f, 0.4f));
        drawer->SetVertex(Vec3(-0.0f, 0.0f, 1.0f));
    }
    ASSERT_EQ(mDevice.Batches().size(), 2u);
    // From the high byte down: alpha, red, green, blue. In clamped, red 2.0 becomes FF, green -1.0
    // becomes 00 and both halves become 7F. In dim, 0.4 gives 102 (66), 0.1 gives 25 (19), 0.2
    // gives 51 (33) and 0.3 gives 76 (4C).
    const uint32_t orange = 0xFFFF7F3Fu;
    const uint32_t clamped = 0x7FFF007Fu;
    const uint32_t green = 0x0000FF00u;
    const uint32_t dim = 0x6619334Cu;
    // The last three vertices are shifted by (90, 5, 70) - (100, 0, 50) = (-10, 5, 20), so (-4,
    // -5, -6) arrives as (-14, 0, 14).
    const std::vector<Expected> triangles = {
        {Vec3(0.0f, 1.5f, -2.0f), orange, {Vec2(0.25f, 0.75f)}},
        {Vec3(3.0f, 4.0f, 5.0f), orange, {Vec2(0.25f, 0.75f)}},
        {Vec3(6.0f, 7.0f, 8.0f), clamped, {Vec2(-1.0f, 2.0f)}},
        {Vec3(-9.0f, 7.0f, 23.0f), clamped, {Vec2(0.0f, 0.0f)}},
        {Vec3(-9.5f, 5.25f, 20.125f), green, {Vec2(0.0f, 0.0f)}},
        {Vec3(-14.0f, 0.0f, 14.0f), green, {Vec2(0.0f, 0.0f)}},
    };
    const std::vector<Expected> lines = {
        {Vec3(10.0f, 20.0f, 30.0f), green, {Vec2(1.0f, 2.0f), Vec2(1.0f, -1.0f)}},
        {Vec3(0.0f, 0.0f, 1.0f), dim, {Vec2(3.0f, 4.0f), Vec2(5.0f, 6.0f)}},
    };
    // Seen as a DrawRecord, vertices is the raw byte vector that bytesOf can be compared with;
    // seen as a Batch it is the decoded vertices.
    const test::RecordingDevice::DrawRecord& first = mDevice.Batches()[0];
    const test::RecordingDevice::DrawRecord& second = mDevice.Batches()[1];
    EXPECT_EQ(first.vertices, bytesOf(triangles, 24));
    EXPECT_EQ(second.vertices, bytesOf(lines, 32));
}

TEST_F(PrimitiveDrawer, TheTwoCoordinateBuilderMakesAndFreesItsOwnDeclaration)
{
    {
        // The inner scope ends the builder before the calls are counted, so its destructor's call
        // is included.
        GPDTex2VertexBuilder wide(&mDevice);
        ASSERT_NE(wide.GetVertexDeclaration(), nullptr);
        EXPECT_EQ(wide.GetVertexDeclaration()->GetVertexSize(), 32u);
        uint8_t bytes[32] = {};
        const Vec2 coordinates[8] = {{1, 2}, {3, 4}};
        // SetVertex returns the number of bytes it wrote, which matches the declaration's vertex
        // size.
        EXPECT_EQ(wide.SetVertex(bytes, Vec3(), coordinates, Color()), 32u);
    }
    EXPECT_EQ(mDevice.CountCalls("CreateVertexDeclaration"), 1u);
    EXPECT_EQ(mDevice.CountCalls("DestroyVertexDeclaration"), 1u);
    // Without a device there is no declaration and no size.
    GPDTex2VertexBuilder none(nullptr);
    uint8_t bytes[32] = {};
    const Vec2 coordinates[8] = {};
    EXPECT_EQ(none.SetVertex(bytes, Vec3(), coordinates, Color()), 0u);
}

TEST_F(PrimitiveDrawer, EveryDrawerHoldsItsOwnScratchBlocksAndGivesThemBack)
{
    // Two drawers at once stage their batches apart; the canvas lends the same blocks again later.
    {
        auto first = MakeDrawer();
        auto second = MakeDrawer();
        first->Begin(GraphicsPrimitiveDrawer::kLineList);
        second->Begin(GraphicsPrimitiveDrawer::kLineList);
        // Vertices alternate between the drawers, so shared staging memory would mix their
        // positions.
        first->SetVertex(Vec3(1, 0, 0));
        second->SetVertex(Vec3(2, 0, 0));
        first->SetVertex(Vec3(1, 1, 0));
        second->SetVertex(Vec3(2, 1, 0));
    }
    ASSERT_EQ(mDevice.Batches().size(), 2u);
    // Locals are destroyed in reverse order, so the second drawer draws first and its vertices are
    // in batch 0.
    EXPECT_EQ(mDevice.Batches()[0].vertices[1].position, Vec3(2, 1, 0));
    EXPECT_EQ(mDevice.Batches()[1].vertices[1].position, Vec3(1, 1, 0));
    void* block = mCanvas->AcquireScratchVertices();
    void* next = mCanvas->AcquireScratchVertices();
    EXPECT_NE(block, next);
    // No drawer owns these two blocks, so the test has to give them back itself.
    mCanvas->ReleaseScratchBlock(block);
    mCanvas->ReleaseScratchBlock(next);
}

TEST_F(PrimitiveDrawer, TextureSlotsUpToTheEighthAreBoundAtEveryDraw)
{
    RenderTexture* base = mDevice.CreateTexture(4, 4, kRenderFormatRegionImage, nullptr, 0);
    RenderTexture* second = mDevice.CreateTexture(4, 4, kRenderFormatRegionImage, nullptr, 0);
    ASSERT_TRUE(base != nullptr && second != nullptr);
    {
        auto drawer = MakeDrawer();
        drawer->SetTexture0(base);
        drawer->SetTexture1(second);
        // Past the eight slots: ignored, not written beyond them.
        drawer->SetTexture(8, Name::Create("baseTexture"), second);
        drawer->SetTexture(1000, Name::Create("baseTexture"), second);
        drawer->Begin(GraphicsPrimitiveDrawer::kLineList);
        drawer->SetVertex(Vec3());
        drawer->SetVertex(Vec3());
    }
    ASSERT_EQ(mDevice.Draws().size(), 1u);
    // Both ignored calls passed the other texture, so finding base here shows that they displaced
    // nothing.
    EXPECT_EQ(mDevice.Draws()[0].textures[0], base);
    EXPECT_EQ(mDevice.Draws()[0].textures[1], second);
    // The draw that binds the textures happens in the drawer's destructor, so they may go only
    // after its scope has ended.
    mDevice.DestroyTexture(&base);
    mDevice.DestroyTexture(&second);
}

} // namespace

// The canvas's clipping rectangle and its record of what it was asked to draw, on the headless
// render device.
#include "ui/graphicscanvas.h"

#include "engine/core/random.h"
#include "fixtures/enginefixture.h"
#include "fixtures/overlaykit.h"
#include "fixtures/recordingdevice.h"
#include "fixtures/tempfolder.h"
#include "io/baseresourcemanager.h"
#include "io/filesystem.h"
#include "io/options.h"
#include "io/resource.h"
#include "render/graphicsdeferredrenderer.h"
#include "render/graphicsengine.h"
#include "render/graphicsshader2.h"
#include "render/renderdevice.h"
#include "render/viewport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace GAME
{
namespace
{

const std::string kHeadless = "headless";

// The canvases in these tests are locals of the test body, so they are destroyed before TearDown
// destroys the surface and then the device they were built on.
class GraphicsCanvasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mDevice = RenderDevice::Create(kHeadless.c_str(), false);
        // A failed ASSERT leaves SetUp at once. GoogleTest then skips the test body but still runs
        // TearDown, which is why TearDown checks the device for null.
        ASSERT_NE(mDevice, nullptr);
        RenderDeviceSettings settings;
        settings.width = 1280;
        settings.height = 720;
        mPrimary = mDevice->CreatePrimarySurface(nullptr, settings);
        ASSERT_NE(mPrimary, nullptr);
    }
    void TearDown() override
    {
        if (mDevice != nullptr)
        {
            // The surface goes back to the device that made it, so this has to happen before the
            // device itself is destroyed.
            mDevice->DestroySurface(&mPrimary);
            RenderDevice::Destroy(mDevice);
        }
    }

    RenderDevice* mDevice = nullptr;
    RenderSurface* mPrimary = nullptr;
};

// Each row sets an origin and a rectangle and reads back what the canvas kept. With applyOffset
// the rectangle is cut to the canvas and then moved; without it the rectangle is kept exactly as
// given.
TEST_F(GraphicsCanvasTest, ClippingRectanglesAreLimitedToTheCanvasAndMovedByItsOrigin)
{
    GraphicsCanvas canvas(mDevice, mPrimary);
    EXPECT_EQ(canvas.GetWidth(), 1280);
    EXPECT_EQ(canvas.GetHeight(), 720);
    // Before the first clipping call the canvas reports a default Rect, not the full canvas.
    // ClearClippingRect further down is what yields 0, 0, 1280, 720.
    EXPECT_EQ(canvas.GetClippingRect(), Rect());

    // In the row starting at 1200, 700 the width is cut to 1280 - 1200 = 80 and the height to 720
    // - 700 = 20. The origin 5, 7 then moves it to 1205, 707, so its right edge ends at 1285,
    // beyond the canvas. In the last row 1280 - 1300 gives the width -20, which is kept as it is.
    const struct
    {
        Rect given;
        bool applyOffset;
        float offsetX;
        float offsetY;
        Rect kept;
    } cases[] = {
        {{10, 10, 5000, 5000}, true, 0, 0, {10, 10, 1270, 710}},
        {{10, 10, 5000, 5000}, false, 0, 0, {10, 10, 5000, 5000}},
        {{10, 20, 100, 50}, true, 0, 0, {10, 20, 100, 50}},
        // The limit is taken before the origin moves the rectangle.
        {{10, 20, 100, 50}, true, 5, 7, {15, 27, 100, 50}},
        {{1200, 700, 200, 100}, true, 5, 7, {1205, 707, 80, 20}},
        {{10, 20, 100, 50}, false, 5, 7, {10, 20, 100, 50}},
        // Nothing normalises an empty or inverted rectangle.
        {{1300, 10, 10, 10}, true, 0, 0, {1300, 10, -20, 10}},
    };
    for (const auto& c : cases)
    {
        // The origin stays in force between calls, so each row sets its own, zero included.
        canvas.SetOffset(c.offsetX, c.offsetY);
        canvas.SetClippingRect(c.given, c.applyOffset);
        const Rect& kept = canvas.GetClippingRect();
        EXPECT_EQ(kept, c.kept) << c.given.x << ", " << c.given.y << " offset " << c.applyOffset << ": "
                                << kept.x << ", " << kept.y << ", " << kept.width << ", " << kept.height;
    }
    canvas.ClearClippingRect();
    EXPECT_EQ(canvas.GetClippingRect(), Rect(0, 0, 1280, 720));

    // A smaller resolution limits the rectangle and resets the origin.
    canvas.SetResolution(640, 480);
    // At 640 x 480 the limits are 640 - 600 = 40 and 480 - 400 = 80.
    canvas.SetClippingRect(Rect(600, 400, 100, 100), true);
    EXPECT_EQ(canvas.GetClippingRect(), Rect(600, 400, 40, 80));
}

// Two rectangles are drawn under one clip and two texts after it is cleared. Each item must carry
// the clip that was in force at its own request, not the one in force when the list is read.
TEST_F(GraphicsCanvasTest, KeepsWhatItDrawsWithTheClippingInForce)
{
    GraphicsCanvas canvas(mDevice, mPrimary);
    EXPECT_FALSE(canvas.IsKeepingDrawnItems()) << "off unless asked for";
    canvas.SetKeepDrawnItems(true);
    const Color blue(0, 0, 1, 1);
    // Passing false keeps the rectangle as given, so the recorded clip can be compared with the
    // same numbers.
    canvas.SetClippingRect(Rect(0, 0, 100, 100), false);
    // This call names its style, while RenderRect takes none and is recorded with the style
    // "normal". The two items differ in style and share the clip.
    canvas.RenderStyledRect(Rect(1, 2, 3, 4), Name::Create("additive"), blue);
    canvas.RenderRect(Rect(5, 6, 7, 8), blue);
    canvas.ClearClippingRect();
    const Color green(0, 1, 0, 1);
    // The text colour comes in through the pointer near the end. The recorded green of 1 can come
    // only from there, because the Color passed by value is all zeros.
    canvas.RenderText2dBox(12, 34, Color(0, 0, 0, 0), "hello", nullptr, 16, false, &green, kFontStyleBold,
                           kFontLayoutDefault);
    // Text and text colour are both null here, and the request is still recorded, as the fourth
    // item.
    canvas.RenderText2dBox(0, 0, Color(0, 0, 0, 0.5f), nullptr, nullptr, 12, true, nullptr, kFontStyleNone,
                           kFontLayoutDefault);

    // This is a reference to the canvas's own list, so the items have to be examined before
    // ClearDrawnItems empties it.
    const mem::vector<GraphicsCanvas::DrawnItem>& items = canvas.GetDrawnItems();
    // An ASSERT rather than an EXPECT, because the checks below index the list up to 3.
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[0].kind, GraphicsCanvas::DrawnItem::kRect);
    EXPECT_EQ(items[0].style, Name::Create("additive"));
    EXPECT_EQ(items[0].rect, Rect(1, 2, 3, 4));
    EXPECT_EQ(items[0].clip, Rect(0, 0, 100, 100));
    EXPECT_EQ(items[1].style, Name::Create("normal"));
    EXPECT_EQ(items[2].kind, GraphicsCanvas::DrawnItem::kText);
    EXPECT_EQ(items[2].text, "hello");
    EXPECT_EQ(items[2].x, 12);
    EXPECT_EQ(items[2].y, 34);
    EXPECT_EQ(items[2].size, 16);
    EXPECT_EQ(items[2].color.g, 1.0f);
    EXPECT_EQ(items[2].flags, kFontStyleBold);
    EXPECT_EQ(items[2].clip, Rect(0, 0, 1280, 720));
    // No text colour draws white; no text draws the empty text.
    EXPECT_EQ(items[3].text, "");
    EXPECT_TRUE(items[3].centred);
    // Opaque white gives 1 + 1 + 1 + 1 = 4.
    EXPECT_EQ(items[3].color.r + items[3].color.g + items[3].color.b + items[3].color.a, 4.0f);
    canvas.ClearDrawnItems();
    EXPECT_TRUE(canvas.GetDrawnItems().empty());

    // A new frame forgets the last one's requests; with the switch off nothing is kept.
    canvas.RenderRect(Rect(5, 6, 7, 8), blue);
    ASSERT_EQ(canvas.GetDrawnItems().size(), 1u);
    // Clearing happens at the start of a frame, so a frame's requests can still be read after its
    // EndFrame.
    canvas.BeginFrame();
    EXPECT_TRUE(canvas.GetDrawnItems().empty());
    canvas.EndFrame();
    canvas.RenderRect(Rect(5, 6, 7, 8), blue);
    // One request was recorded just before this. Finding the list empty afterwards shows that
    // switching off also drops what was already kept.
    canvas.SetKeepDrawnItems(false);
    EXPECT_TRUE(canvas.GetDrawnItems().empty());
    canvas.RenderRect(Rect(5, 6, 7, 8), blue);
    canvas.RenderText2dBox(12, 34, Color(0, 0, 0, 0), "hello", nullptr, 16, false, &green, kFontStyleBold,
                           kFontLayoutDefault);
    EXPECT_TRUE(canvas.GetDrawnItems().empty());
}

// Runs whole engine frames rather than a bare canvas. With the switch off the lists must stay
// empty however long the game runs; with it on they must hold one frame's requests and not pile
// up.
TEST(GraphicsCanvasFrames, ARunningGameKeepsNoRequestsAndTheSwitchKeepsOneFrame)
{
    test::OverlayKit kit("canvasframes");
    // An ASSERT inside Start only returns from Start. This wrapper also ends the test when that
    // happens, before the engine is used.
    ASSERT_NO_FATAL_FAILURE(kit.Start());
    Engine& engine = kit.GetEngine();
    GraphicsEngine* graphics = engine.GetGraphicsEngine();
    ASSERT_NE(graphics, nullptr);
    GraphicsCanvas* canvas = graphics->GetCanvas();
    ASSERT_NE(canvas, nullptr);
    // The frame-rate lines draw on the canvas every frame.
    graphics->EnableFPS(true);
    // One turn of the game: the clock moves on by 16, then the engine updates and renders. Both
    // loops below use it, so their frames are alike.
    const auto frame = [&]
    {
        kit.AdvanceSystemTime(16);
        engine.Update(nullptr, nullptr, true, nullptr);
        engine.Render();
    };
    // The frame-rate lines draw in each of these 500 frames, so a list that recorded regardless of
    // the switch would hold hundreds of items by the end.
    for (int i = 0; i < 500; ++i)
    {
        frame();
    }
    EXPECT_TRUE(canvas->GetDrawnItems().empty());
    EXPECT_TRUE(canvas->GetDrawnPrimitives().empty());

    canvas->SetKeepDrawnItems(true);
    frame();
    // One frame's count is the yardstick. It must be above zero, or the comparison after ten more
    // frames would pass without anything having been recorded.
    const size_t oneFrame = canvas->GetDrawnItems().size();
    EXPECT_GT(oneFrame, 0u);
    for (int i = 0; i < 10; ++i)
    {
        frame();
    }
    // After eleven recorded frames the count is still that of one. Without the clearing at the
    // start of a frame it would be about eleven times as large.
    EXPECT_EQ(canvas->GetDrawnItems().size(), oneFrame);
    canvas->SetKeepDrawnItems(false);
    graphics->EnableFPS(false);
}

// A frame reuses no surface it has handed out; the next frame reuses them all, matched on every
// property, and the scene renderer fetched for a frame takes the frame's mode and threading.
TEST_F(GraphicsCanvasTest, TemporarySurfacesComeBackEachFrameAndTheRendererTakesTheFramesSwitches)
{
    GraphicsCanvas canvas(mDevice, mPrimary);
    canvas.SetKeepDrawnItems(true);
    ASSERT_TRUE(canvas.BeginFrame());
    // The first two requests are identical, yet within one frame they must give two different
    // surfaces, because the first may still be in use when the second is asked for.
    RenderSurface* first =
        canvas.CreateTemporaryTextureSurface(64, 32, kRenderFormatColor32, kRenderFormatNone, false);
    RenderSurface* second =
        canvas.CreateTemporaryTextureSurface(64, 32, kRenderFormatColor32, kRenderFormatNone, false);
    // Differs from the first two only in the depth format, so it can be told from them in the next
    // frame.
    RenderSurface* depth =
        canvas.CreateTemporaryTextureSurface(64, 32, kRenderFormatColor32, kRenderFormatTargetDepth, false);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(depth, first);
    EXPECT_NE(depth, second);
    canvas.EndFrame();

    ASSERT_TRUE(canvas.BeginFrame());
    // The depth surface was asked for last in the previous frame and is asked for first here.
    // Getting it back shows that the match is made on the properties and not on the order of
    // requests.
    EXPECT_EQ(
        canvas.CreateTemporaryTextureSurface(64, 32, kRenderFormatColor32, kRenderFormatTargetDepth, false),
        depth);
    RenderSurface* again =
        canvas.CreateTemporaryTextureSurface(64, 32, kRenderFormatColor32, kRenderFormatNone, false);
    // Both earlier surfaces fit this request equally well, so either one is accepted.
    EXPECT_TRUE(again == first || again == second);
    // Width and height are swapped. The area is the same, but an existing 64 x 32 surface must not
    // be handed out for it.
    RenderSurface* other =
        canvas.CreateTemporaryTextureSurface(32, 64, kRenderFormatColor32, kRenderFormatNone, false);
    EXPECT_NE(other, first);
    EXPECT_NE(other, second);
    canvas.EndFrame();

    struct Case
    {
        bool deferred;
        bool multithreaded;
    };
    // The order makes each fetch change at least one flag from the fetch before. Going from
    // {false, true} to {true, true}, for instance, changes only the mode.
    for (const Case& c : {Case{true, false}, Case{false, true}, Case{true, true}, Case{false, false}})
    {
        GraphicsMTRenderer& renderer = canvas.GetSceneRenderer(c.deferred, c.multithreaded);
        // Calling without arguments returns the renderer that was last chosen and does not switch
        // it.
        EXPECT_EQ(&renderer, &canvas.GetSceneRenderer());
        EXPECT_EQ(renderer.GetRenderMode(), c.deferred ? GraphicsMTRenderer::kRenderModeDeferred
                                                       : GraphicsMTRenderer::kRenderModeForward);
        EXPECT_EQ(renderer.IsMultithreaded(), c.multithreaded);
    }
}

} // namespace
} // namespace GAME

namespace GAME
{
namespace
{

// Calls each operation once and compares three things: the full list of device calls, the single
// item kept by the canvas, and the numbers stored in that item.
TEST(GraphicsCanvasOperations, EachQuadAndPostEffectIsMarkedOnTheDeviceAndKeptWithItsArguments)
{
    test::RecordingDevice device;
    RenderDeviceSettings settings;
    settings.width = 640;
    settings.height = 480;
    RenderSurface* primary = device.CreatePrimarySurface(nullptr, settings);
    RenderSurface* glow = device.CreateRenderSurface(64, 64, kRenderFormatColor32, kRenderFormatNone, false);
    {
        // The inner block ends the canvas's life before the two surfaces are destroyed, and before
        // the device goes out of scope.
        GraphicsCanvas canvas(&device, primary);
        canvas.SetKeepDrawnItems(true);
        // The glow surface's texture also serves as the depth argument. Only calls and arguments
        // are compared here, so its contents play no part.
        const RenderTexture* depth = glow->GetTexture();
        const Rect quad(1, 2, 30, 40);
        const Rect source(0, 0, 0.5f, 0.25f);
        const Color tint(0.5f, 0.25f, 1, 1);
        using Kind = GraphicsCanvas::DrawnItem::Kind;
        // The calls capture the canvas and the locals by reference, so the table may only be used
        // inside this block. The values are the expected leading numbers of the item; an empty
        // list compares none.
        const struct
        {
            const char* name;
            std::function<void()> call;
            Kind kind;
            std::vector<float> values;
        } operations[] = {
            {"DrawDynamicRect",
             [&] { canvas.DrawDynamicRect(quad, source, tint, 0.75f); },
             GraphicsCanvas::DrawnItem::kDynamicRect,
             {0.75f}},
            {"RenderShadedRect",
             [&] { canvas.RenderShadedRect(quad, source, depth, nullptr, Name::Create("normal"), tint, 0); },
             GraphicsCanvas::DrawnItem::kShadedRect,
             {}},
            {"RenderVerticalGradient",
             [&] { canvas.RenderVerticalGradient(quad, tint, tint, true); },
             GraphicsCanvas::DrawnItem::kGradient,
             {}},
            {"ApplySSAO",
             [&] { canvas.ApplySSAO(depth, 1, 500); },
             GraphicsCanvas::DrawnItem::kAmbientOcclusion,
             {1, 500}},
            {"ApplyGlow",
             [&] { canvas.ApplyGlow(glow, 1.25f, 1); },
             GraphicsCanvas::DrawnItem::kGlow,
             {1.25f, 1}},
            {"HotBlurFrameBuffer",
             [&] { canvas.HotBlurFrameBuffer(512, 256, 0.5f, 0.75f, 2); },
             GraphicsCanvas::DrawnItem::kBloom,
             {512, 256, 0.5f, 0.75f, 2}},
            {"ApplyEnhancement",
             [&] { canvas.ApplyEnhancement(1, 2, 3, 4, 5, 6); },
             GraphicsCanvas::DrawnItem::kEnhancement,
             {1, 2, 3, 4, 5, 6}},
            {"ApplyDepthOfField",
             [&] { canvas.ApplyDepthOfField(depth, 1, 500, 20, 3); },
             GraphicsCanvas::DrawnItem::kDepthOfField,
             {1, 500, 20, 3}},
            {"ApplyFXAA", [&] { canvas.ApplyFXAA(); }, GraphicsCanvas::DrawnItem::kAntiAliasing, {}},
        };
        for (const auto& operation : operations)
        {
            SCOPED_TRACE(operation.name);
            // Both records are emptied before each operation, so the expected lists below are
            // complete and not just the tail of a longer history.
            device.ClearCalls();
            canvas.ClearDrawnItems();
            operation.call();
            // The quads draw through the device inside their marker (the shaded rectangle and
            // the gradient find no shader here, so their batch is dropped); the post effects
            // only mark their place.
            std::vector<std::string> expected{std::string("BeginPerfEvent ") + operation.name};
            if (operation.kind == GraphicsCanvas::DrawnItem::kDynamicRect)
            {
                expected.insert(expected.end(), {"DeviceLost", "DeviceLost", "GetViewport",
                                                 "SetVertexDeclaration ptr", "Draw 1 0 4 2 0 0"});
            }
            if (operation.kind == GraphicsCanvas::DrawnItem::kShadedRect ||
                operation.kind == GraphicsCanvas::DrawnItem::kGradient)
            {
                expected.insert(expected.end(), {"GetViewport", "DeviceLost", "DeviceLost"});
            }
            expected.push_back("EndPerfEvent");
            // The whole sequence is compared in order. An added, missing or moved device call
            // fails the test, even one that only asks whether the device is lost.
            EXPECT_EQ(device.Calls(), expected);
            // One operation keeps exactly one item. It is an ASSERT because front() on an empty
            // list is undefined.
            ASSERT_EQ(canvas.GetDrawnItems().size(), 1u);
            const GraphicsCanvas::DrawnItem& item = canvas.GetDrawnItems().front();
            EXPECT_EQ(item.kind, operation.kind);
            // Compares as many entries as the row lists. For ApplyGlow that is two, 1.25 and 1,
            // and any further entries of the item are left alone.
            for (size_t i = 0; i < operation.values.size(); ++i)
            {
                EXPECT_EQ(item.values[i], operation.values[i]) << i;
            }
            // The quad, source and tint are compared for this operation only; the others are
            // checked by kind and numbers.
            if (operation.kind == GraphicsCanvas::DrawnItem::kDynamicRect)
            {
                EXPECT_EQ(item.rect, quad);
                EXPECT_EQ(item.source, source);
                EXPECT_EQ(item.color, tint);
            }
        }
    }
    device.DestroySurface(&glow);
    device.DestroySurface(&primary);
}

} // namespace
} // namespace GAME

namespace GAME
{
namespace
{

// A canvas over a recording device of 1280 x 720, made after the test has configured the device.
class CanvasOnDeviceTest : public ::testing::Test
{
protected:
    // The canvas goes first because it gives its buffers and surfaces back to the device while
    // being destroyed. The primary surface it draws on follows.
    void TearDown() override
    {
        mCanvas.reset();
        mDevice.DestroySurface(&mPrimary);
    }
    // The configuration starts from its defaults on each call, so settings from an earlier call do
    // not carry over. Calling it a second time needs a TearDown in between, since mPrimary is
    // overwritten here.
    GraphicsCanvas& Make(float pixelOffset = 0.0f)
    {
        HeadlessDeviceConfig config;
        config.pixelOffset = pixelOffset;
        mDevice.Configure(config);
        mPrimary = mDevice.CreatePrimarySurface(1280, 720);
        mCanvas = std::make_unique<GraphicsCanvas>(&mDevice, mPrimary);
        mCanvas->SetKeepDrawnItems(true);
        return *mCanvas;
    }
    // Changes one flag in the configuration currently in force, so the pixel offset chosen in Make
    // survives losing and regaining the device.
    void SetLost(bool lost)
    {
        HeadlessDeviceConfig config = mDevice.GetConfig();
        config.deviceLost = lost;
        mDevice.Configure(config);
    }

    test::RecordingDevice mDevice;
    RenderSurface* mPrimary = nullptr;
    std::unique_ptr<GraphicsCanvas> mCanvas;
};

// Checks the shared objects both by the calls that made them and by their contents, which are read
// back through Lock.
TEST_F(CanvasOnDeviceTest, MakesItsSharedBuffersOnceWithTheQuadIndexPatternAndARandomRotationTexture)
{
    // The generator must be seeded before Make, because building the canvas already uses it to
    // fill the rotation texture. Seeding with the same number again further down replays those
    // draws.
    SRand(1234);
    GraphicsCanvas& canvas = Make();
    EXPECT_EQ(mDevice.CallsTo("CreateDynamicVertexBuffer"),
              (std::vector<std::string>{"CreateDynamicVertexBuffer 1048576"}));
    EXPECT_EQ(mDevice.CallsTo("CreateDynamicIndexBuffer"),
              (std::vector<std::string>{"CreateDynamicIndexBuffer 1048576"}));
    // 18000 indices of 2 bytes are 36000 bytes, the size checked below. At six indices a quad that
    // is room for 3000 quads.
    EXPECT_EQ(mDevice.CallsTo("CreateIndexBuffer"),
              (std::vector<std::string>{"CreateIndexBuffer 18000 2 ptr 0"}));
    EXPECT_EQ(mDevice.CallsTo("CreateTexture"), (std::vector<std::string>{"CreateTexture 4 4 2 ptr 0"}));
    ASSERT_NE(canvas.GetVertexDeclaration(), nullptr);
    // Three floats of position, four bytes of colour and two floats of texture coordinate: 12 + 4
    // + 8 = 24.
    EXPECT_EQ(canvas.GetVertexDeclaration()->GetVertexSize(), 24u);

    // Asking again makes nothing new.
    mDevice.ClearCalls();
    // The buffers already exist, so the call succeeds without making any. The sum of the two
    // counts below can be zero only if both are.
    ASSERT_TRUE(canvas.CreateDynamicBuffers());
    ASSERT_NE(canvas.GetDynamicVertexBuffer(), nullptr);
    EXPECT_EQ(canvas.GetDynamicVertexBuffer()->GetSize(), 1048576u);
    EXPECT_EQ(canvas.GetDynamicIndexBuffer()->GetSize(), 1048576u);
    EXPECT_EQ(mDevice.CountCalls("CreateDynamicVertexBuffer") + mDevice.CountCalls("CreateIndexBuffer"), 0u);

    RenderIndexBuffer* quads = canvas.GetQuadIndexBuffer();
    ASSERT_NE(quads, nullptr);
    ASSERT_EQ(quads->GetSize(), 36000u);
    const uint16_t* indices = quads->Lock();
    ASSERT_NE(indices, nullptr);
    // Samples the first two quads, one in the middle and the last. The last quad's highest vertex
    // is 4 * 2999 + 3 = 11999, which fits a 16-bit index.
    for (unsigned int q : {0u, 1u, 1234u, 2999u})
    {
        const uint16_t b = static_cast<uint16_t>(4 * q);
        // Two triangles share the diagonal from the first to the third vertex. Quad 1 starts at
        // vertex 4 and gives 4, 7, 6 and 6, 5, 4.
        const std::vector<uint16_t> expected{
            b, uint16_t(b + 3), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1), b};
        EXPECT_EQ(std::vector<uint16_t>(indices + q * 6, indices + q * 6 + 6), expected) << "quad " << q;
    }
    quads->Unlock();

    // Each texel is a unit vector of three draws of the engine's generator, blue byte first.
    RenderTexture* rotation = canvas.GetRotationTexture();
    ASSERT_NE(rotation, nullptr);
    // The pitch is the distance in bytes between rows. It is set by the texture and need not equal
    // 4 texels * 4 bytes, so rows are found through it.
    unsigned int pitch = 0;
    const uint8_t* texels = static_cast<const uint8_t*>(rotation->Lock(&pitch, 0));
    ASSERT_NE(texels, nullptr);
    SRand(1234);
    for (int texel = 0; texel < 16; ++texel)
    {
        float v[3];
        for (float& c : v)
        {
            // Maps a draw from 0..32767 to -1..1: 0 gives -1 and 32767 gives 1. The order of the
            // draws matters, since each vector takes the next three.
            c = static_cast<float>(Rand()) / 32767.0f * 2.0f - 1.0f;
        }
        const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        // Texel 6 is in row 1, column 2, so it starts at pitch + 8.
        const uint8_t* bgra = texels + (texel / 4) * pitch + (texel % 4) * 4;
        for (int i = 0; i < 3; ++i)
        {
            // A component of -1 is stored as 0, 0 as 127 after truncation, and 1 as 255. The first
            // component sits in the red byte at index 2 and the third in the blue byte at index 0.
            EXPECT_EQ(bgra[2 - i], static_cast<uint8_t>(v[i] / length * 0.5f * 255.0f + 127.5f))
                << texel << " " << i;
        }
        EXPECT_EQ(bgra[3], 255);
    }
    rotation->Unlock();
}

// Sends the same six requests in two frames. The first frame has to make six surfaces, and the
// second has to be served from the pool alone.
TEST_F(CanvasOnDeviceTest, TemporarySurfacesArePooledByExactSizeFormatsAndFlag)
{
    GraphicsCanvas& canvas = Make();
    struct Request
    {
        int width;
        int height;
        RenderTextureFormat color;
        RenderTextureFormat depth;
        bool flag;
    };
    // The first two rows are equal on purpose. The later rows differ from them in size, colour
    // format, depth format or the flag, so a pool that ignored one of these would fail.
    const Request requests[] = {
        {64, 32, kRenderFormatColor32, kRenderFormatNone, false},
        {64, 32, kRenderFormatColor32, kRenderFormatNone, false},
        {32, 64, kRenderFormatColor32, kRenderFormatNone, false},
        {64, 32, kRenderFormatRegionImage, kRenderFormatNone, false},
        {64, 32, kRenderFormatColor32, kRenderFormatTargetDepth, false},
        {64, 32, kRenderFormatColor32, kRenderFormatNone, true},
    };
    std::vector<RenderSurface*> first;
    for (int frame = 0; frame < 2; ++frame)
    {
        SCOPED_TRACE(frame);
        mDevice.ClearCalls();
        ASSERT_TRUE(canvas.BeginFrame());
        std::vector<RenderSurface*> handed;
        for (const Request& r : requests)
        {
            handed.push_back(
                canvas.CreateTemporaryTextureSurface(r.width, r.height, r.color, r.depth, r.flag));
            ASSERT_NE(handed.back(), nullptr);
        }
        // No surface is handed out twice within a frame.
        for (size_t i = 0; i < handed.size(); ++i)
        {
            // Compares each pair once, so a surface handed out for two requests is reported with
            // both positions.
            for (size_t j = i + 1; j < handed.size(); ++j)
            {
                EXPECT_NE(handed[i], handed[j]) << i << " and " << j;
            }
        }
        if (frame == 0)
        {
            // Kept for the second frame, where the same pointers are expected in the same order,
            // and for the check after the failed request.
            first = handed;
            // Even the two equal requests cost a surface each, which makes six in all.
            EXPECT_EQ(mDevice.CountCalls("CreateRenderSurface"), std::size(requests));
        }
        else
        {
            // The next frame gets the same surfaces in the same order and makes none.
            EXPECT_EQ(handed, first);
            EXPECT_EQ(mDevice.CountCalls("CreateRenderSurface"), 0u);
        }
        canvas.EndFrame();
    }
    // A surface the device cannot make is null and changes nothing in the pool.
    ASSERT_TRUE(canvas.BeginFrame());
    EXPECT_EQ(canvas.CreateTemporaryTextureSurface(100000, 8, kRenderFormatColor32, kRenderFormatNone, false),
              nullptr);
    // The first surface of this kind comes back, so the refused request before it used up no place
    // in the pool and put no null entry there.
    EXPECT_EQ(canvas.CreateTemporaryTextureSurface(64, 32, kRenderFormatColor32, kRenderFormatNone, false),
              first[0]);
    canvas.EndFrame();
}

// A widget blurring the frame behind a panel whose size changes every frame asks for surfaces of
// a new size each frame: those of sizes no longer asked for go back to the device.
TEST_F(CanvasOnDeviceTest, TemporarySurfacesNoLongerAskedForGoBackToTheDevice)
{
    GraphicsCanvas& canvas = Make();
    // Memory in use with the canvas already made. Measuring from here leaves out what the canvas
    // holds for its whole life.
    const unsigned int idle = mDevice.GetTextureMemoryUsage();
    const auto blurBehindPanel = [&](unsigned int width, unsigned int height)
    {
        // Inside this lambda a failed ASSERT returns from the lambda only, and the loop that calls
        // it goes on.
        ASSERT_TRUE(canvas.BeginFrame());
        EXPECT_NE(canvas.BlurFrameBuffer(
                      width, height, Rect(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height))),
                  nullptr);
        canvas.EndFrame();
    };
    // The copy of the frame and the blur's two passes, at the largest size.
    const unsigned int largest = 500 * 300 * 4 + 500 * 150 * 4 + 250 * 150 * 4;
    for (unsigned int frame = 0; frame < 300; ++frame)
    {
        blurBehindPanel(200 + frame, 150 + frame / 2);
        // Allows about sixteen frames' worth of surfaces to wait in the pool. If none went back,
        // the 300 sizes would add up to roughly 200 million bytes, far over the limit of 16800000.
        // The subtraction is unsigned, so usage below the starting level would wrap and fail as
        // well.
        ASSERT_LT(mDevice.GetTextureMemoryUsage() - idle, 16 * largest) << "frame " << frame;
    }

    // Two blurs of one size in a frame, and again after two frames without: the same surfaces,
    // made once.
    const Rect panel(0.0f, 0.0f, 320.0f, 200.0f);
    // Counting starts here, so the six creations checked below belong to these two blurs: three
    // surfaces each, made in the first frame and found again later.
    mDevice.ClearCalls();
    ASSERT_TRUE(canvas.BeginFrame());
    RenderSurface* const first = canvas.BlurFrameBuffer(320, 200, panel);
    RenderSurface* const second = canvas.BlurFrameBuffer(320, 200, panel);
    canvas.EndFrame();
    // Two frames without a blur must not be enough to give the surfaces up, or a panel drawn now
    // and then would make them anew each time.
    for (int frame = 0; frame < 2; ++frame)
    {
        ASSERT_TRUE(canvas.BeginFrame());
        canvas.EndFrame();
    }
    ASSERT_TRUE(canvas.BeginFrame());
    // Both blurs have the same size, so the order decides: the first request gets the earlier
    // surface again and the second gets the other.
    EXPECT_EQ(canvas.BlurFrameBuffer(320, 200, panel), first);
    EXPECT_EQ(canvas.BlurFrameBuffer(320, 200, panel), second);
    canvas.EndFrame();
    EXPECT_NE(first, second);
    EXPECT_EQ(mDevice.CountCalls("CreateRenderSurface"), 6u);

    // Frames that ask for none give them all back.
    for (int frame = 0; frame < 20; ++frame)
    {
        ASSERT_TRUE(canvas.BeginFrame());
        canvas.EndFrame();
    }
    // Exact equality: after twenty frames without a request not one pooled surface is left.
    EXPECT_EQ(mDevice.GetTextureMemoryUsage(), idle);
}

// Follows the clipping one step further, to the scissor call the device receives. The rows repeat
// limits and offsets from the canvas's own clipping test, now read from the recorded calls.
TEST_F(CanvasOnDeviceTest, ClippingReachesTheDeviceScissorAndClearingCoversTheViewport)
{
    GraphicsCanvas& canvas = Make();
    const struct
    {
        Rect given;
        bool applyOffset;
        float offsetX;
        float offsetY;
        const char* scissor;
    } cases[] = {
        {{10, 10, 5000, 5000}, true, 0, 0, "SetScissorRect 10,10,1270,710"},
        {{10, 10, 5000, 5000}, false, 0, 0, "SetScissorRect 10,10,5000,5000"},
        {{10, 20, 100, 50}, true, 5, 7, "SetScissorRect 15,27,100,50"},
        {{10, 20, 100, 50}, false, 5, 7, "SetScissorRect 10,20,100,50"},
    };
    for (const auto& c : cases)
    {
        mDevice.ClearCalls();
        canvas.SetOffset(c.offsetX, c.offsetY);
        canvas.SetClippingRect(c.given, c.applyOffset);
        // One call to SetClippingRect must cause exactly one scissor call, holding x, y, width and
        // height after limiting and moving.
        EXPECT_EQ(mDevice.CallsTo("SetScissorRect"), (std::vector<std::string>{c.scissor}));
    }

    // A viewport smaller than the back buffer: the scissor covers the viewport, the canvas keeps
    // the whole back buffer.
    canvas.SetViewport(Viewport(0, 0, 640, 480));
    mDevice.ClearCalls();
    canvas.ClearClippingRect();
    // Clearing gives two different answers here: the device gets the viewport's 640 x 480, while
    // the canvas reports its full 1280 x 720.
    EXPECT_EQ(mDevice.CallsTo("SetScissorRect"), (std::vector<std::string>{"SetScissorRect 0,0,640,480"}));
    EXPECT_EQ(canvas.GetClippingRect(), Rect(0, 0, 1280, 720));
}

TEST_F(CanvasOnDeviceTest, TargetsFollowTheDeviceAndTheRendererSwitchesOnlyOnAChange)
{
    GraphicsCanvas& canvas = Make();
    RenderSurface* other = canvas.CreateTextureSurface(64, 64, kRenderFormatColor32, kRenderFormatNone);
    ASSERT_NE(other, nullptr);
    mDevice.ClearCalls();
    // Slot 1 reaches the device but leaves GetColorTarget unchanged, since that reports the target
    // in slot 0.
    canvas.SetRenderTarget(1, other);
    EXPECT_EQ(canvas.GetColorTarget(), mPrimary);
    canvas.SetRenderTarget(0, other);
    EXPECT_EQ(canvas.GetColorTarget(), other);
    canvas.SetDepthTarget(nullptr);
    EXPECT_EQ(canvas.GetDepthTarget(), nullptr);
    EXPECT_EQ(mDevice.Calls(), (std::vector<std::string>{"SetRenderTarget 1 ptr", "SetRenderTarget 0 ptr",
                                                         "SetDepthTarget null"}));
    // Null stands for the primary surface here, and it is restored for colour and depth together.
    // SetDepthTarget(nullptr) above, in contrast, really leaves no depth target.
    canvas.SetTargetSurface(nullptr);
    EXPECT_EQ(canvas.GetColorTarget(), mPrimary);
    EXPECT_EQ(canvas.GetDepthTarget(), mPrimary);
    mDevice.ClearCalls();
    // Clearing a surface binds it as colour and depth target first and leaves it bound. The caller
    // has to set its own target again afterwards.
    canvas.ClearRenderSurface(other, Color(0, 0, 1, 1), kRenderClearColor);
    EXPECT_EQ(mDevice.Calls(), (std::vector<std::string>{"SetRenderTarget 0 ptr", "SetDepthTarget ptr",
                                                         "SetClearColor 0,0,1,1", "Clear 1 1"}));
    EXPECT_EQ(canvas.GetDepthTarget(), other);
    // The surface is still bound from the clear, so the canvas is moved back to the primary
    // surface before it is destroyed.
    canvas.SetTargetSurface(nullptr);
    canvas.DestroySurface(&other);
    EXPECT_EQ(other, nullptr);

    EXPECT_FALSE(canvas.GetDeferredRendering());
    mDevice.ClearCalls();
    // Setting the mode that is already in force must cause no device call at all.
    canvas.SetDeferredRendering(false);
    EXPECT_TRUE(mDevice.Calls().empty());
    canvas.SetDeferredRendering(true);
    EXPECT_TRUE(canvas.GetDeferredRendering());
    // The type of the scene renderer shows the mode: a GraphicsDeferredRenderer when deferred,
    // some other renderer when not.
    EXPECT_NE(dynamic_cast<GraphicsDeferredRenderer*>(&canvas.GetSceneRenderer()), nullptr);
    EXPECT_EQ(mDevice.CountCalls("ResetDevice"), 0u);
    canvas.SetDeferredRendering(false);
    EXPECT_EQ(dynamic_cast<GraphicsDeferredRenderer*>(&canvas.GetSceneRenderer()), nullptr);
    canvas.SetMultithreaded(true);
    EXPECT_TRUE(canvas.GetSceneRenderer().IsMultithreadingAllowed());
}

// The canvas vertex: position, colour (alpha, red, green, blue from the top byte down) and one
// texture coordinate, 24 bytes.
struct QuadVertex
{
    float x, y, z;
    uint32_t color;
    float u, v;
};

// Reads a draw's four vertices back as structures. A failed read is reported with EXPECT and the
// function goes on, because an ASSERT cannot be used in a function that returns a value. The
// vector starts zeroed.
std::vector<QuadVertex> QuadOf(const test::RecordingDevice::DrawRecord& draw)
{
    std::vector<QuadVertex> quad(4);
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_TRUE(draw.Read(i, 0, quad[i])) << i;
    }
    return quad;
}

// Draws one rectangle per row and reads the vertices back. The corners are in clip space, from -1
// to 1 with y upwards, in the order top left, bottom left, top right, bottom right.
TEST_F(CanvasOnDeviceTest, DynamicRectanglesLandOnPixelsAtBothPixelOffsetsWithSaturatedColours)
{
    // For the rectangle 50, 25, 100, 50 in a 200 x 100 viewport, the left edge is 50 / 200 * 2 - 1
    // = -0.5 and the top is 1 - 25 / 100 * 2 = 0.5. With a pixel offset of 0.5 the same corners
    // need a rectangle starting at 50.5, 25.5. Colours are truncated: 0.5 * 255 = 127.5 becomes
    // 0x7F and 0.25 * 255 = 63.75 becomes 0x3F.
    const struct
    {
        float pixelOffset;
        Viewport viewport;
        Rect rect;
        Color color;
        float corners[4][2];
        uint32_t packed;
    } cases[] = {
        {0.0f,
         {0, 0, 800, 600},
         {0, 0, 800, 600},
         {1, 1, 1, 1},
         {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}},
         0xFFFFFFFFu},
        {0.5f,
         {0, 0, 800, 600},
         {0.5f, 0.5f, 800, 600},
         {1, 0, 0, 1},
         {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}},
         0xFFFF0000u},
        {0.0f,
         {0, 0, 200, 100},
         {50, 25, 100, 50},
         {0.5f, 0.25f, 0.0f, 1.0f},
         {{-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}},
         0xFF7F3F00u},
        {0.5f,
         {0, 0, 200, 100},
         {50.5f, 25.5f, 100, 50},
         {0, 0, 1, 0.5f},
         {{-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, 0.5f}, {0.5f, -0.5f}},
         0x7F0000FFu},
        // Out-of-range components saturate instead of spilling into their neighbours.
        {0.0f,
         {0, 0, 800, 600},
         {0, 0, 800, 600},
         {1.5f, -0.5f, 2.0f, 1.0f},
         {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}},
         0xFFFF00FFu},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "offset " << c.pixelOffset << " rect " << c.rect.x);
        // The pixel offset is part of the device's configuration, which is set before the canvas
        // is made, so each row gets a canvas of its own.
        GraphicsCanvas& canvas = Make(c.pixelOffset);
        EXPECT_EQ(canvas.GetPixelOffset(), c.pixelOffset);
        canvas.SetViewport(c.viewport);
        // This empties the recorded draws along with the calls; otherwise the second row would
        // find two draws instead of one.
        mDevice.ClearCalls();
        canvas.DrawDynamicRect(c.rect, Rect(0.25f, 0.5f, 0.5f, 0.25f), c.color, 0.75f);
        ASSERT_EQ(mDevice.Draws().size(), 1u);
        const test::RecordingDevice::DrawRecord& draw = mDevice.Draws()[0];
        EXPECT_EQ(draw.type, kRenderTriangleStrip);
        EXPECT_EQ(draw.vertexCount, 4);
        EXPECT_EQ(draw.primitiveCount, 2);
        EXPECT_EQ(draw.stride, 24u);
        EXPECT_EQ(draw.indices, (std::vector<uint32_t>{0, 2, 1, 3}));
        const std::vector<QuadVertex> quad = QuadOf(draw);
        // The source rectangle holds a position and a size: u runs from 0.25 to 0.25 + 0.5 = 0.75
        // and v from 0.5 to 0.5 + 0.25 = 0.75.
        const float uv[4][2] = {{0.25f, 0.5f}, {0.25f, 0.75f}, {0.75f, 0.5f}, {0.75f, 0.75f}};
        for (int i = 0; i < 4; ++i)
        {
            // Positions come out of a division by the viewport size, so they are compared with a
            // small tolerance. Depth, colour and texture coordinates are expected to be exact.
            EXPECT_FLOAT_EQ(quad[i].x, c.corners[i][0]) << i;
            EXPECT_FLOAT_EQ(quad[i].y, c.corners[i][1]) << i;
            EXPECT_EQ(quad[i].z, 0.75f);
            EXPECT_EQ(quad[i].color, c.packed) << std::hex << quad[i].color;
            EXPECT_EQ(quad[i].u, uv[i][0]);
            EXPECT_EQ(quad[i].v, uv[i][1]);
        }
        // Called by hand so that the next Make does not overwrite a canvas and a surface still in
        // use. The Make after the loop is matched by the fixture's own TearDown.
        TearDown();
    }

    // The two-colour form: the top edge's vertices (first and third) in the top colour.
    GraphicsCanvas& canvas = Make();
    mDevice.ClearCalls();
    // This form takes no source rectangle. The last corner's coordinates of 1, 1 show that it uses
    // the full texture.
    canvas.DrawDynamicRect(Rect(0, 0, 10, 10), Color(1, 0, 0, 1), Color(0, 0, 1, 1), 0.0f);
    ASSERT_EQ(mDevice.Draws().size(), 1u);
    const std::vector<QuadVertex> quad = QuadOf(mDevice.Draws()[0]);
    EXPECT_EQ(quad[0].color, 0xFFFF0000u);
    EXPECT_EQ(quad[2].color, 0xFFFF0000u);
    EXPECT_EQ(quad[1].color, 0xFF0000FFu);
    EXPECT_EQ(quad[3].color, 0xFF0000FFu);
    EXPECT_EQ(quad[3].u, 1.0f);
    EXPECT_EQ(quad[3].v, 1.0f);
}

// Goes through a device loss in order: refuse work while lost, let go of the device's objects,
// refuse to make new ones, then rebuild once the device is back.
TEST_F(CanvasOnDeviceTest, NothingIsDrawnWhileTheDeviceIsLostAndEverythingComesBackAfterAReset)
{
    GraphicsCanvas& canvas = Make();
    const Rect quad(0, 0, 10, 10);
    // The buffers already exist at this point. The getters below still return null, because they
    // check for a lost device before handing a buffer out.
    SetLost(true);
    mDevice.ClearCalls();
    canvas.DrawDynamicRect(quad, Rect(0, 0, 1, 1), Color(1, 1, 1, 1), 0.0f);
    EXPECT_EQ(canvas.GetDynamicVertexBuffer(), nullptr);
    EXPECT_EQ(canvas.GetDynamicIndexBuffer(), nullptr);
    EXPECT_EQ(canvas.GetQuadIndexBuffer(), nullptr);
    EXPECT_FALSE(canvas.BeginFrame());
    EXPECT_EQ(mDevice.CountCalls("Draw"), 0u);

    // The reset drops what the device loses; nothing is made while it stays lost.
    EXPECT_TRUE(canvas.PreDeviceReset());
    // The canvas only forgets the primary surface. The test still owns it through mPrimary and
    // hands it back after the reset.
    EXPECT_EQ(canvas.GetPrimarySurface(), nullptr);
    EXPECT_EQ(canvas.GetRotationTexture(), nullptr);
    EXPECT_EQ(mDevice.CountCalls("DestroyDynamicVertexBuffer"), 1u);
    EXPECT_EQ(mDevice.CountCalls("DestroyDynamicIndexBuffer"), 1u);
    EXPECT_EQ(mDevice.CountCalls("DestroyIndexBuffer"), 1u);
    EXPECT_EQ(mDevice.CountCalls("DestroyTexture"), 1u);
    // The buffers are gone and the device is still lost, so the call has to report failure without
    // trying to make one.
    EXPECT_FALSE(canvas.CreateDynamicBuffers());
    EXPECT_EQ(mDevice.CountCalls("CreateDynamicVertexBuffer"), 0u);

    // The device must be back before PostDeviceReset, as nothing can be made on it while it is
    // lost.
    SetLost(false);
    canvas.PostDeviceReset();
    canvas.SetPrimarySurface(mPrimary);
    EXPECT_NE(canvas.GetRotationTexture(), nullptr);
    // The calls are cleared after PostDeviceReset, and yet each buffer is created once below. The
    // reset itself therefore does not make them; the first request for one of them makes all
    // three.
    mDevice.ClearCalls();
    ASSERT_NE(canvas.GetQuadIndexBuffer(), nullptr);
    EXPECT_EQ(mDevice.CountCalls("CreateDynamicVertexBuffer"), 1u);
    EXPECT_EQ(mDevice.CountCalls("CreateDynamicIndexBuffer"), 1u);
    EXPECT_EQ(mDevice.CountCalls("CreateIndexBuffer"), 1u);
    EXPECT_TRUE(canvas.BeginFrame());
    canvas.DrawDynamicRect(quad, Rect(0, 0, 1, 1), Color(1, 1, 1, 1), 0.0f);
    EXPECT_EQ(mDevice.CountCalls("Draw"), 1u);
    canvas.EndFrame();
}

// A buffer that will not lock ends the rectangle without a draw; a failed index lock gives the
// vertex buffer back first, so the next rectangle draws.
TEST_F(CanvasOnDeviceTest, ARectangleWhoseBuffersWillNotLockIsNotDrawnAndLeavesThemUsable)
{
    GraphicsCanvas& canvas = Make();
    RenderDynamicVertexBuffer* vertices = canvas.GetDynamicVertexBuffer();
    RenderDynamicIndexBuffer* indices = canvas.GetDynamicIndexBuffer();
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(indices, nullptr);
    // Tries one rectangle and returns how many draws reached the device. Clearing first keeps the
    // tries from adding up.
    const auto draw = [&]
    {
        mDevice.ClearCalls();
        canvas.DrawDynamicRect(Rect(0, 0, 10, 10), Rect(0, 0, 1, 1), Color(1, 1, 1, 1), 0.0f);
        return mDevice.Draws().size();
    };

    // Held by someone else: neither lock can be had.
    ASSERT_NE(vertices->Lock(24), nullptr);
    EXPECT_EQ(draw(), 0u);
    vertices->Unlock();
    // With only the index buffer held, the vertex lock succeeds and the index lock then fails.
    // This is the case in which the vertex buffer has to be given back.
    ASSERT_NE(indices->Lock(4), nullptr);
    EXPECT_EQ(draw(), 0u);
    indices->Unlock();
    // The vertex buffer was given back after the failed index lock.
    void* free = vertices->Lock(24);
    // A buffer that is already locked gives null, as the failed rectangles show. A pointer here
    // therefore proves that the vertex lock was released.
    EXPECT_NE(free, nullptr);
    vertices->Unlock();
    EXPECT_EQ(draw(), 1u);
}

// Everything the canvas makes on the device, it destroys: buffers, declaration, rotation texture
// and pooled surfaces.
TEST_F(CanvasOnDeviceTest, GivesBackEverythingItMadeOnTheDevice)
{
    GraphicsCanvas& canvas = Make();
    ASSERT_TRUE(canvas.BeginFrame());
    // Three equal requests in one frame cannot share a surface, so the pool holds three of them
    // when the canvas is destroyed.
    for (int i = 0; i < 3; ++i)
    {
        ASSERT_NE(
            canvas.CreateTemporaryTextureSurface(16, 16, kRenderFormatColor32, kRenderFormatNone, false),
            nullptr);
    }
    canvas.EndFrame();
    canvas.DrawDynamicRect(Rect(0, 0, 10, 10), Rect(0, 0, 1, 1), Color(1, 1, 1, 1), 0.0f);
    // Destroys the canvas now, so that its destructor's calls are recorded before the counts are
    // compared. The reset in TearDown then finds nothing to do.
    mCanvas.reset();
    const struct
    {
        const char* create;
        const char* destroy;
    } kinds[] = {
        {"CreateDynamicVertexBuffer", "DestroyDynamicVertexBuffer"},
        {"CreateDynamicIndexBuffer", "DestroyDynamicIndexBuffer"},
        {"CreateIndexBuffer", "DestroyIndexBuffer"},
        {"CreateVertexDeclaration", "DestroyVertexDeclaration"},
        {"CreateTexture", "DestroyTexture"},
        {"CreateRenderSurface", "DestroySurface"},
    };
    for (const auto& kind : kinds)
    {
        // At least one creation is required, since otherwise a kind that was never made would pass
        // as zero equals zero.
        EXPECT_GE(mDevice.CountCalls(kind.create), 1u) << kind.create;
        EXPECT_EQ(mDevice.CountCalls(kind.create), mDevice.CountCalls(kind.destroy)) << kind.create;
    }
}

// Covers the lending rules for scratch blocks: different pointers while several are lent, reuse
// after one is given back, and index blocks that arrive already filled with 0, 1, 2 and so on.
TEST_F(CanvasOnDeviceTest, AScratchBlockIsNeverLentTwiceAndIndexBlocksHoldTheSequence)
{
    GraphicsCanvas& canvas = Make();
    std::vector<void*> vertices;
    for (int i = 0; i < 3; ++i)
    {
        vertices.push_back(canvas.AcquireScratchVertices());
        ASSERT_NE(vertices.back(), nullptr);
    }
    uint32_t* indices = canvas.AcquireScratchIndices();
    ASSERT_NE(indices, nullptr);
    EXPECT_EQ(indices[0], 0u);
    EXPECT_EQ(indices[1], 1u);
    // The last index of a block is 262143, so it holds 262144 indices of 4 bytes, or 1048576
    // bytes.
    EXPECT_EQ(indices[GraphicsCanvas::kScratchBlockBytes / 4 - 1], 262143u);
    for (size_t i = 0; i < vertices.size(); ++i)
    {
        EXPECT_NE(vertices[i], static_cast<void*>(indices));
        for (size_t j = i + 1; j < vertices.size(); ++j)
        {
            EXPECT_NE(vertices[i], vertices[j]);
        }
    }

    // A block given back is the next one lent; one the canvas never lent changes nothing.
    int stranger = 0;
    // A pointer the canvas did not lend must not enter its list of free blocks, or the next
    // request would hand out the address of this local.
    canvas.ReleaseScratchBlock(&stranger);
    void* fourth = canvas.AcquireScratchVertices();
    EXPECT_EQ(std::count(vertices.begin(), vertices.end(), fourth), 0);
    canvas.ReleaseScratchBlock(vertices[1]);
    EXPECT_EQ(canvas.AcquireScratchVertices(), vertices[1]);
    // Index blocks go round in the same way: the returned block is lent again first, and the
    // request after it has to get another one.
    canvas.ReleaseScratchBlock(indices);
    EXPECT_EQ(canvas.AcquireScratchIndices(), indices);
    EXPECT_NE(canvas.AcquireScratchIndices(), indices);
}

} // namespace
} // namespace GAME

namespace GAME
{
namespace
{

// In a started engine the canvas holds its eleven shaders from the graphics engine's manager;
// start-up queues the six post-effect shaders, the others wait for their first use.
TEST(GraphicsCanvasInEngine, HoldsItsElevenShadersAndStartUpQueuesOnlyThePostEffects)
{
    const std::filesystem::path root = test::FreshFolder("canvas-shaders");
    FileSystem files;
    Engine* engine = test::StartGameEngine(root, files);
    // Lets the work queued at start-up finish first, so that the load states read below are
    // settled.
    test::SettleStartUp(*engine);
    GraphicsEngine* graphics = engine->GetGraphicsEngine();
    ASSERT_NE(graphics, nullptr);
    ASSERT_NE(graphics->GetCanvas(), nullptr);
    BaseResourceManager* shaders = graphics->GetShaderManager();
    ASSERT_NE(shaders, nullptr);
    const struct
    {
        const char* path;
        bool queued;
    } cases[] = {
        {"shaders/filter.ssh", true},
        {"shaders/postprocessing/downsample.ssh", true},
        {"shaders/postprocessing/depthoffield.ssh", true},
        {"shaders/postprocessing/ssao.ssh", true},
        {"shaders/postprocessing/enhance.ssh", true},
        {"shaders/postprocessing/glow.ssh", true},
        {"shaders/postprocessing/colorblind.ssh", false},
        {"shaders/postprocessing/gammacorrect.ssh", false},
        {"shaders/postprocessing/fxaa.ssh", false},
        {"shaders/basictexture.ssh", false},
        {"shaders/basic.ssh", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.path);
        // Read before the test fetches the shader itself, so the count comes from the engine and
        // not from the test's own reference.
        EXPECT_GE(shaders->GetReferenceCount(c.path), 1);
        // Fetching a shader this way does not load it; otherwise the unused ones could not still
        // be kNotLoaded below. The reference is given back at the end of each pass.
        Resource* shader = shaders->LoadResource(c.path);
        ASSERT_NE(shader, nullptr);
        // A missing shader file still counts as loaded once its load ran.
        if (c.queued)
        {
            EXPECT_EQ(shader->GetLoadedState(), Resource::kLoaded);
        }
        else if (std::string(c.path) != "shaders/basic.ssh")
        {
            // The basic shader is the graphics engine's too, which may have used it.
            EXPECT_EQ(shader->GetLoadedState(), Resource::kNotLoaded);
        }
        shaders->UnloadResource(shader);
    }
    Resource* textured = shaders->LoadResource("shaders/basictexture.ssh");
    // Asking the manager for the same path gives the very object the canvas holds, so comparing
    // the pointers is enough.
    EXPECT_EQ(static_cast<Resource*>(graphics->GetCanvas()->GetTexturedShader()), textured);
    shaders->UnloadResource(textured);
    test::DestroyGameEngine(engine);
}

// Switching the scene renderer resets the device only when anti-aliasing asks for more than one
// sample, and only on a real change; the engine's settings then carry the options' samples.
TEST(GraphicsCanvasInEngine, SwitchingTheRendererResetsTheDeviceOnlyForAntiAliasing)
{
    const std::filesystem::path root = test::FreshFolder("canvas-deferred");
    FileSystem files;
    Engine* engine = test::StartGameEngine(root, files);
    test::SettleStartUp(*engine);
    GraphicsEngine* graphics = engine->GetGraphicsEngine();
    ASSERT_NE(graphics, nullptr);
    GraphicsCanvas& canvas = *graphics->GetCanvas();
    RenderDevice& device = *graphics->GetRenderDevice();
    Options& options = *engine->GetOptions();
    options.SetBool(Options::kDeferredRendering, false);
    // The rows are written relative to this starting mode, so what counts as a change does not
    // depend on which mode the canvas began in.
    const bool start = canvas.GetDeferredRendering();
    // Each call moves the anisotropy option on; the device shows it only after a reset.
    RenderDeviceSettings expected = device.GetSettings();
    const struct
    {
        int antiAliasing;
        bool deferred;
        bool reset;
    } cases[] = {
        {1, start, false},  // no change: nothing happens
        {4, start, false},  // no change even with anti-aliasing
        {1, !start, false}, // a change without anti-aliasing keeps the device
        {4, start, true},   // a change with anti-aliasing resets it with the options' settings
        {8, start, false},  // the same value again does not
    };
    // Raised before each use, so the five rows set 3 to 7. The reset in the fourth row brings 4
    // samples and anisotropy 6 to the device. The fifth sets the options to 8 and 7, but without a
    // change of mode the device stays at 4 and 6.
    uint32_t anisotropy = 2;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.antiAliasing << " " << c.deferred);
        options.SetInt(Options::kAntiAliasing, c.antiAliasing);
        options.SetInt(Options::kAnisotropicFiltering, static_cast<int>(++anisotropy));
        canvas.SetDeferredRendering(c.deferred);
        EXPECT_EQ(canvas.GetDeferredRendering(), c.deferred);
        // The mode and the type of the renderer must change together, whether or not the device
        // was reset.
        EXPECT_EQ(dynamic_cast<GraphicsDeferredRenderer*>(&canvas.GetSceneRenderer()) != nullptr, c.deferred);
        if (c.reset)
        {
            expected.multisample = static_cast<uint32_t>(c.antiAliasing);
            expected.anisotropy = anisotropy;
        }
        EXPECT_EQ(device.GetSettings().multisample, expected.multisample);
        EXPECT_EQ(device.GetSettings().anisotropy, expected.anisotropy);
    }
    test::DestroyGameEngine(engine);
}

} // namespace
} // namespace GAME

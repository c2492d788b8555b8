// The canvas's clipping rectangle and its record of what it was asked to draw, on the headless
// render device.
#include "ui/graphicscanvas.h"

#include "fixtures/recordingdevice.h"
#include "render/renderdevice.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace GAME
{
namespace
{

const std::string kHeadless = "headless";

class GraphicsCanvasTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mDevice = RenderDevice::Create(kHeadless.c_str(), false);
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
            mDevice->DestroySurface(&mPrimary);
            RenderDevice::Destroy(mDevice);
        }
    }

    RenderDevice* mDevice = nullptr;
    RenderSurface* mPrimary = nullptr;
};

TEST_F(GraphicsCanvasTest, ClippingRectanglesAreLimitedToTheCanvasAndMovedByItsOrigin)
{
    GraphicsCanvas canvas(mDevice, mPrimary);
    EXPECT_EQ(canvas.GetWidth(), 1280);
    EXPECT_EQ(canvas.GetHeight(), 720);
    EXPECT_EQ(canvas.GetClippingRect(), Rect());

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
    canvas.SetClippingRect(Rect(600, 400, 100, 100), true);
    EXPECT_EQ(canvas.GetClippingRect(), Rect(600, 400, 40, 80));
}

TEST_F(GraphicsCanvasTest, KeepsWhatItDrawsWithTheClippingInForce)
{
    GraphicsCanvas canvas(mDevice, mPrimary);
    const Color blue(0, 0, 1, 1);
    canvas.SetClippingRect(Rect(0, 0, 100, 100), false);
    canvas.RenderStyledRect(Rect(1, 2, 3, 4), Name::Create("additive"), blue);
    canvas.RenderRect(Rect(5, 6, 7, 8), blue);
    canvas.ClearClippingRect();
    const Color green(0, 1, 0, 1);
    canvas.RenderText2dBox(12, 34, Color(0, 0, 0, 0), "hello", nullptr, 16, false, &green, kFontStyleBold,
                           kFontLayoutDefault);
    canvas.RenderText2dBox(0, 0, Color(0, 0, 0, 0.5f), nullptr, nullptr, 12, true, nullptr, kFontStyleNone,
                           kFontLayoutDefault);

    const mem::vector<GraphicsCanvas::DrawnItem>& items = canvas.GetDrawnItems();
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
    EXPECT_EQ(items[3].color.r + items[3].color.g + items[3].color.b + items[3].color.a, 4.0f);
    canvas.ClearDrawnItems();
    EXPECT_TRUE(canvas.GetDrawnItems().empty());
}

// A frame reuses no surface it has handed out; the next frame reuses them all, matched on every
// property, and the scene renderer fetched for a frame takes the frame's mode and threading.
TEST_F(GraphicsCanvasTest, TemporarySurfacesComeBackEachFrameAndTheRendererTakesTheFramesSwitches)
{
    GraphicsCanvas canvas(mDevice, mPrimary);
    ASSERT_TRUE(canvas.BeginFrame());
    RenderSurface* first =
        canvas.CreateTemporaryTextureSurface(64, 32, kRenderFormatColor32, kRenderFormatNone, false);
    RenderSurface* second =
        canvas.CreateTemporaryTextureSurface(64, 32, kRenderFormatColor32, kRenderFormatNone, false);
    RenderSurface* depth =
        canvas.CreateTemporaryTextureSurface(64, 32, kRenderFormatColor32, kRenderFormatTargetDepth, false);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_NE(depth, first);
    EXPECT_NE(depth, second);
    canvas.EndFrame();

    ASSERT_TRUE(canvas.BeginFrame());
    EXPECT_EQ(
        canvas.CreateTemporaryTextureSurface(64, 32, kRenderFormatColor32, kRenderFormatTargetDepth, false),
        depth);
    RenderSurface* again =
        canvas.CreateTemporaryTextureSurface(64, 32, kRenderFormatColor32, kRenderFormatNone, false);
    EXPECT_TRUE(again == first || again == second);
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
    for (const Case& c : {Case{true, false}, Case{false, true}, Case{true, true}, Case{false, false}})
    {
        GraphicsMTRenderer& renderer = canvas.GetSceneRenderer(c.deferred, c.multithreaded);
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

TEST(GraphicsCanvasOperations, EachQuadAndPostEffectIsMarkedOnTheDeviceAndKeptWithItsArguments)
{
    test::RecordingDevice device;
    RenderDeviceSettings settings;
    settings.width = 640;
    settings.height = 480;
    RenderSurface* primary = device.CreatePrimarySurface(nullptr, settings);
    RenderSurface* glow = device.CreateRenderSurface(64, 64, kRenderFormatColor32, kRenderFormatNone, false);
    {
        GraphicsCanvas canvas(&device, primary);
        const RenderTexture* depth = glow->GetTexture();
        const Rect quad(1, 2, 30, 40);
        const Rect source(0, 0, 0.5f, 0.25f);
        const Color tint(0.5f, 0.25f, 1, 1);
        using Kind = GraphicsCanvas::DrawnItem::Kind;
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
            device.ClearCalls();
            canvas.ClearDrawnItems();
            operation.call();
            // The dynamic rectangle draws through the device inside its marker; the others
            // only mark their place.
            std::vector<std::string> expected{std::string("BeginPerfEvent ") + operation.name};
            if (operation.kind == GraphicsCanvas::DrawnItem::kDynamicRect)
            {
                expected.insert(expected.end(),
                                {"GetViewport", "SetVertexDeclaration ptr", "Draw 1 0 4 2 0 0"});
            }
            expected.push_back("EndPerfEvent");
            EXPECT_EQ(device.Calls(), expected);
            ASSERT_EQ(canvas.GetDrawnItems().size(), 1u);
            const GraphicsCanvas::DrawnItem& item = canvas.GetDrawnItems().front();
            EXPECT_EQ(item.kind, operation.kind);
            for (size_t i = 0; i < operation.values.size(); ++i)
            {
                EXPECT_EQ(item.values[i], operation.values[i]) << i;
            }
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

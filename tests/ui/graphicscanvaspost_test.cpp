// The canvas's blur, glow, bloom, frame copies and post-processing passes on a started headless
// engine, whose surfaces keep their pixels: clears fill the bound targets, copies copy rectangles
// and draws leave pixels alone, so a pass that copied and cleared shows the clear colour.
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "io/baseresourcemanager.h"
#include "io/filesystem.h"
#include "io/options.h"
#include "lib/shaderwriter.h"
#include "render/graphicsengine.h"
#include "render/graphicsshader2.h"
#include "render/renderdevice.h"
#include "render/viewport.h"
#include "ui/graphicscanvas.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace GAME
{
namespace
{

// Every canvas post shader with the styles its passes ask for, one bare pass each.
const std::map<std::string, std::string> kFullShaders = {
    {"shaders/filter.ssh", "style normal\npass\nstyle extractHot\npass\nstyle alphaMask\npass\n"},
    {"shaders/postprocessing/downsample.ssh", "style normal\npass\n"},
    {"shaders/postprocessing/depthoffield.ssh", "style normal\npass\n"},
    {"shaders/postprocessing/ssao.ssh", "style create\npass\nstyle render\npass\n"},
    {"shaders/postprocessing/enhance.ssh", "style normal\npass\n"},
    {"shaders/postprocessing/glow.ssh", "style normal\npass\n"},
    {"shaders/postprocessing/colorblind.ssh", "style daltonize\npass\n"},
    {"shaders/postprocessing/gammacorrect.ssh", "style normal\npass\nstyle mono\npass\n"},
    {"shaders/postprocessing/fxaa.ssh", "style normal\npass\n"},
};

// The same shaders, each with only a style no pass asks for.
std::map<std::string, std::string> WrongStyles()
{
    std::map<std::string, std::string> shaders;
    for (const auto& [path, text] : kFullShaders)
    {
        shaders[path] = "style other\npass\n";
    }
    return shaders;
}

const Color kFrameColor(1.0f, 0.0f, 0.0f, 1.0f);
const Color kClearColor(0.0f, 0.0f, 1.0f, 1.0f);
constexpr uint32_t kFramePixel = 0xFF0000FFu;   // red, read back red first
constexpr uint32_t kClearedPixel = 0xFFFF0000u; // blue

class CanvasPostTest : public ::testing::Test
{
protected:
    void Start(const std::map<std::string, std::string>& shaders)
    {
        for (const auto& [path, styles] : shaders)
        {
            std::vector<ShaderFileSection> sections;
            std::string error;
            ASSERT_TRUE(ParseShaderDescription("section DirectX11\n" + styles, sections, error)) << error;
            std::filesystem::create_directories((mRoot / path).parent_path());
            std::ofstream(mRoot / path, std::ios::binary) << BuildShaderFile(sections);
        }
        mFiles.AddSource(FileSystem::kPartitionMain, mRoot.string(), "", false, false, false);
        mEngine = test::StartGameEngine(mRoot, mFiles);
        test::SettleStartUp(*mEngine);
        mGraphics = mEngine->GetGraphicsEngine();
        ASSERT_NE(mGraphics, nullptr);
        mCanvas = mGraphics->GetCanvas();
        mDevice = mGraphics->GetRenderDevice();
        ASSERT_NE(mCanvas, nullptr);
        ASSERT_NE(mDevice, nullptr);
    }
    ~CanvasPostTest() override { test::DestroyGameEngine(mEngine); }

    // A new frame whose colour target holds the frame colour; clears from now on paint blue.
    void BeginFrame()
    {
        mCanvas->BeginFrame();
        mCanvas->SetTargetSurface(nullptr);
        mCanvas->SetViewport(Viewport(0, 0, mDevice->GetWidth(), mDevice->GetHeight()));
        mDevice->SetClearColor(kFrameColor);
        mCanvas->Clear(kRenderClearColor, 1.0f);
        mDevice->SetClearColor(kClearColor);
    }
    static std::vector<uint32_t> Pixels(RenderSurface* surface)
    {
        const RenderTexture* texture = surface->GetTexture();
        std::vector<uint32_t> pixels(static_cast<size_t>(texture->GetWidth()) * texture->GetHeight());
        surface->ReadPixels(pixels.data(), texture->GetWidth(), texture->GetHeight(), kRenderFormatColor32);
        return pixels;
    }
    // True when every pixel of the colour target is that pixel.
    bool FrameIs(uint32_t pixel) const
    {
        for (uint32_t value : Pixels(mCanvas->GetColorTarget()))
        {
            if (value != pixel)
            {
                return false;
            }
        }
        return true;
    }
    // Whether the pass took a frame-sized surface from this frame's pool: a request after it then
    // gets another surface than the first the pool hands out.
    bool TookFrameSurface(const std::function<void()>& pass)
    {
        BeginFrame();
        pass();
        RenderSurface* after = FrameSurface();
        mCanvas->EndFrame();
        mCanvas->BeginFrame();
        RenderSurface* first = FrameSurface();
        mCanvas->EndFrame();
        return after != first;
    }
    RenderSurface* FrameSurface()
    {
        return mCanvas->CreateTemporaryTextureSurface(mDevice->GetWidth(), mDevice->GetHeight(),
                                                      kRenderFormatColor32, kRenderFormatNone, false);
    }

    std::filesystem::path mRoot = test::FreshFolder("canvas-post");
    FileSystem mFiles;
    Engine* mEngine = nullptr;
    GraphicsEngine* mGraphics = nullptr;
    GraphicsCanvas* mCanvas = nullptr;
    RenderDevice* mDevice = nullptr;
};

struct Pass
{
    const char* name;
    std::function<void(GraphicsCanvas&)> run;
};

// Every pass that may touch the frame, with arguments that would let it draw.
std::vector<Pass> FramePasses(const RenderTexture* depth)
{
    return {
        {"GammaCorrect", [](GraphicsCanvas& c) { c.GammaCorrect(); }},
        {"ApplyAdjustment without a shader",
         [](GraphicsCanvas& c) { c.ApplyAdjustment(nullptr, nullptr, 0.5f); }},
        {"ApplyEnhancement", [](GraphicsCanvas& c) { c.ApplyEnhancement(1.2f, 0.1f, 0.9f, 1, 1, 1); }},
        {"ApplyFXAA", [](GraphicsCanvas& c) { c.ApplyFXAA(); }},
        {"ApplyColorRemap", [](GraphicsCanvas& c) { c.ApplyColorRemap(); }},
        {"ApplyDepthOfField", [depth](GraphicsCanvas& c) { c.ApplyDepthOfField(depth, 1, 500, 20, 5); }},
        {"ApplySSAO", [depth](GraphicsCanvas& c) { c.ApplySSAO(depth, 1, 500); }},
        {"ApplyGlow", [](GraphicsCanvas& c) { c.ApplyGlow(c.GetColorTarget(), 1, 1); }},
        {"HotBlurFrameBuffer", [](GraphicsCanvas& c) { c.HotBlurFrameBuffer(512, 512, 0.5f, 1, 1); }},
    };
}

// Shaders that are missing, or that lack the style a pass asks for, leave the frame's pixels as
// they were and take nothing from the pool: gamma correction checks before it copies and clears.
class MissingPostShaderTest : public CanvasPostTest
{
protected:
    void ExpectEveryPassLeavesTheFrame()
    {
        mEngine->GetOptions()->SetInt(Options::kColorblind, 2);
        RenderSurface* depthSurface =
            mDevice->CreateRenderSurface(64, 64, kRenderFormatColor32, kRenderFormatNone, false);
        for (const Pass& pass : FramePasses(depthSurface->GetTexture()))
        {
            SCOPED_TRACE(pass.name);
            EXPECT_FALSE(TookFrameSurface([&] { pass.run(*mCanvas); }));
            BeginFrame();
            pass.run(*mCanvas);
            EXPECT_TRUE(FrameIs(kFramePixel));
            mCanvas->EndFrame();
        }
        mDevice->DestroySurface(&depthSurface);
    }
};

TEST_F(MissingPostShaderTest, NoShaderFiles)
{
    Start({});
    ExpectEveryPassLeavesTheFrame();
}

TEST_F(MissingPostShaderTest, ShadersWithoutTheirStyles)
{
    Start(WrongStyles());
    ExpectEveryPassLeavesTheFrame();
}

// With their shaders, the copy-and-clear passes leave only what they draw (nothing, on this
// device), the others leave the frame; each read the frame from a pooled copy.
TEST_F(CanvasPostTest, EachPassCopiesTheFrameAndClearsOnlyWhereItRedrawsIt)
{
    Start(kFullShaders);
    mEngine->GetOptions()->SetInt(Options::kColorblind, 2);
    // Any shader with a "mono" style adjusts.
    BaseResourceManager* manager = mGraphics->GetShaderManager();
    auto* adjustment =
        static_cast<GraphicsShader2*>(manager->LoadResource("shaders/postprocessing/gammacorrect.ssh"));
    const struct
    {
        const char* name;
        std::function<void()> run;
        bool clears;
    } cases[] = {
        {"GammaCorrect", [&] { mCanvas->GammaCorrect(); }, true},
        {"ApplyAdjustment", [&] { mCanvas->ApplyAdjustment(adjustment, nullptr, 0.5f); }, true},
        {"ApplyEnhancement", [&] { mCanvas->ApplyEnhancement(1.2f, 0.1f, 0.9f, 1, 1, 1); }, true},
        {"ApplyFXAA", [&] { mCanvas->ApplyFXAA(); }, false},
        {"ApplyColorRemap", [&] { mCanvas->ApplyColorRemap(); }, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(TookFrameSurface(c.run));
        BeginFrame();
        c.run();
        EXPECT_TRUE(FrameIs(c.clears ? kClearedPixel : kFramePixel));
        mCanvas->EndFrame();
    }
    manager->UnloadResource(adjustment);
}

// The remap runs only for the modes 1 to 3.
TEST_F(CanvasPostTest, TheColourRemapFollowsTheOption)
{
    Start(kFullShaders);
    const struct
    {
        int mode;
        bool runs;
    } cases[] = {{0, false}, {1, true}, {2, true}, {3, true}, {4, false}, {-1, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        mEngine->GetOptions()->SetInt(Options::kColorblind, c.mode);
        EXPECT_EQ(TookFrameSurface([&] { mCanvas->ApplyColorRemap(); }), c.runs);
    }
}

// Depth of field and ambient occlusion leave the viewport at the back buffer's size, even from a
// smaller one, and the targets as they found them.
TEST_F(CanvasPostTest, DepthOfFieldAndOcclusionEndOnTheWholeBackBufferWithTheirTargets)
{
    Start(kFullShaders);
    RenderSurface* depthSurface =
        mDevice->CreateRenderSurface(64, 64, kRenderFormatColor32, kRenderFormatNone, false);
    const RenderTexture* depth = depthSurface->GetTexture();
    const struct
    {
        const char* name;
        std::function<void()> run;
    } cases[] = {
        {"ApplyDepthOfField", [&] { mCanvas->ApplyDepthOfField(depth, 1, 500, 20, 5); }},
        {"ApplySSAO", [&] { mCanvas->ApplySSAO(depth, 1, 500); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        BeginFrame();
        RenderSurface* color = mCanvas->GetColorTarget();
        RenderSurface* depthTarget = mCanvas->GetDepthTarget();
        mCanvas->SetViewport(Viewport(0, 0, 400, 300));
        c.run();
        const Viewport& viewport = mCanvas->GetViewport();
        EXPECT_EQ(viewport.width, mDevice->GetWidth());
        EXPECT_EQ(viewport.height, mDevice->GetHeight());
        EXPECT_EQ(mCanvas->GetColorTarget(), color);
        EXPECT_EQ(mCanvas->GetDepthTarget(), depthTarget);
        mCanvas->EndFrame();
    }
    mDevice->DestroySurface(&depthSurface);
}

// The blur halves height then width (odd sizes round down); frame copies come from the pool, two
// in a frame being two surfaces; the mask copy is the frame whatever its arguments.
TEST_F(CanvasPostTest, BlursHalveTheirSourceAndFrameCopiesArePooledPerFrame)
{
    Start(kFullShaders);
    BeginFrame();
    const struct
    {
        int width;
        int height;
        int blurredWidth;
        int blurredHeight;
    } sizes[] = {{1280, 720, 640, 360}, {1281, 721, 640, 360}, {64, 2, 32, 1}};
    for (const auto& s : sizes)
    {
        SCOPED_TRACE(testing::Message() << s.width << "x" << s.height);
        RenderSurface* source = mCanvas->CreateTemporaryTextureSurface(
            s.width, s.height, kRenderFormatColor32, kRenderFormatNone, false);
        ASSERT_NE(source, nullptr);
        RenderSurface* blurred = mCanvas->BlurSurface(source, 1, kRenderFormatColor32, 1);
        ASSERT_NE(blurred, nullptr);
        EXPECT_EQ(blurred->GetTexture()->GetWidth(), s.blurredWidth);
        EXPECT_EQ(blurred->GetTexture()->GetHeight(), s.blurredHeight);
    }
    EXPECT_EQ(mCanvas->BlurSurface(nullptr, 1, kRenderFormatColor32, 1), nullptr);

    const Rect whole(0, 0, 800, 600);
    RenderSurface* first = mCanvas->BlurFrameBuffer(256, 256, whole);
    RenderSurface* second = mCanvas->BlurFrameBuffer(256, 256, whole);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->GetTexture()->GetWidth(), 128);

    const std::vector<uint32_t> frame = Pixels(mCanvas->GetColorTarget());
    for (const Rect& rect : {whole, Rect(5, 5, 1, 1)})
    {
        RenderSurface* mask = mCanvas->MaskFrameBuffer(3, 7, rect);
        ASSERT_NE(mask, nullptr);
        EXPECT_EQ(Pixels(mask), frame);
    }
    mCanvas->EndFrame();
}

} // namespace
} // namespace GAME

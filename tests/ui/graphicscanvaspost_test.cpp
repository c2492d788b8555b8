// The canvas's blur, glow, bloom, frame copies and post-processing passes on a started headless
// engine, whose surfaces keep their pixels: clears fill the bound targets, copies copy rectangles
// and draws leave pixels alone, so a pass that copied and cleared shows the clear colour.
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "io/baseresourcemanager.h"
#include "io/filesystem.h"
#include "io/options.h"
#include "lib/shaderwriter.h"
#include "platform/module.h"
#include "render/graphicsengine.h"
#include "render/graphicsshader2.h"
#include "render/renderdevice.h"
#include "render/viewport.h"
#include "render_headless/headlessconfig.h"
#include "ui/graphicscanvas.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <numeric>
#include <string>
#include <vector>

namespace GAME
{
namespace
{

// Every canvas post shader with the styles its passes ask for, one bare pass each.
const std::map<std::string, std::string> kFullShaders = {
    {"shaders/filter.ssh",
     "parameter texture texture\nparameter sampleWeight0 float4\nparameter sampleWeight1 float4\n"
     "parameter sampleOffset0 float2\nparameter sampleOffset1 float2\nparameter sampleOffset2 float2\n"
     "parameter sampleOffset3 float2\nparameter sampleOffset4 float2\nparameter sampleOffset5 float2\n"
     "parameter sampleOffset6 float2\nparameter sampleOffset7 float2\nparameter blendDstFactor int\n"
     "parameter extractConst float4\nparameter saturation float\n"
     "style normal\npass\nstyle extractHot\npass\nstyle alphaMask\npass\n"},
    {"shaders/postprocessing/downsample.ssh", "style normal\npass\n"},
    {"shaders/postprocessing/depthoffield.ssh",
     "parameter dofDistance float\nparameter dofRange float\nparameter zNear float\nparameter zFar float\n"
     "style normal\npass\n"},
    {"shaders/postprocessing/ssao.ssh",
     "parameter screenSize float2\nparameter ssaoScale float\nparameter ssaoStrength float\n"
     "parameter zNear float\nparameter zFar float\nstyle create\npass\nstyle render\npass\n"},
    {"shaders/postprocessing/enhance.ssh",
     "parameter contrastAdjustment float\nparameter brightnessAdjustment float\n"
     "parameter saturationAdjustment float\nstyle normal\npass\n"},
    {"shaders/postprocessing/glow.ssh", "style normal\npass\n"},
    {"shaders/postprocessing/colorblind.ssh",
     "parameter red float3\nparameter green float3\nparameter blue float3\nstyle daltonize\npass\n"},
    {"shaders/postprocessing/gammacorrect.ssh", "style normal\npass\nstyle mono\npass\n"},
    {"shaders/postprocessing/fxaa.ssh", "parameter pixelSize float2\nstyle normal\npass\n"},
};

// The same shaders, each with only a style no pass asks for.
std::map<std::string, std::string> WrongStyles()
{
    std::map<std::string, std::string> shaders;
    for (const auto& [path, text] : kFullShaders)
    {
        // The file is still found and still parses, so a pass that gives up on it does so at the
        // style lookup and not at the load.
        shaders[path] = "style other\npass\n";
    }
    return shaders;
}

// The frame and clear colours share no channel but alpha, so an untouched pixel and a cleared one
// can't be mistaken for each other.
const Color kFrameColor(1.0f, 0.0f, 0.0f, 1.0f);
const Color kClearColor(0.0f, 0.0f, 1.0f, 1.0f);
// The lowest byte is red and the highest alpha: opaque red is 0x000000FF plus 0xFF000000, and
// opaque blue puts its 0xFF in bits 16 to 23.
constexpr uint32_t kFramePixel = 0xFF0000FFu;   // red, read back red first
constexpr uint32_t kClearedPixel = 0xFFFF0000u; // blue

// Starting the engine is left to each test or derived fixture, because the shader files must be on
// disk first and differ per test. After Start, a test paints a known frame with BeginFrame, runs a
// pass, and judges it by the pixels left or by the surfaces taken from the pool.
class CanvasPostTest : public ::testing::Test
{
protected:
    // Writes the shaders, then starts the engine on the folder that holds them, then fetches the
    // pointers the tests use. It returns void because the ASSERT macros need that.
    void Start(const std::map<std::string, std::string>& shaders)
    {
        for (const auto& [path, styles] : shaders)
        {
            std::vector<ShaderFileSection> sections;
            std::string error;
            // The sections of the two generations the tests draw with: one and two draws per blur pass.
            std::string text;
            for (RenderGenerationId generation : {kRenderGenerationDirectX11, kRenderGenerationGeForce4})
            {
                // Each round appends a section header and the same styles, so both generations
                // offer identical styles and switching generation in a test can't make a style
                // disappear.
                text +=
                    std::string("section ") + RenderDevice::GetNameForGeneration(generation) + "\n" + styles;
            }
            ASSERT_TRUE(ParseShaderDescription(text, sections, error)) << error;
            // The paths have folders of their own, such as shaders/postprocessing, and an output
            // stream doesn't create them.
            std::filesystem::create_directories((mRoot / path).parent_path());
            // The stream is a temporary, so the file is flushed and closed at the end of this
            // statement, before the engine can open it. Binary mode keeps the bytes from being
            // changed by newline translation.
            std::ofstream(mRoot / path, std::ios::binary) << BuildShaderFile(sections);
        }
        // The source is added before Initialize receives the file system, so the shaders can be
        // found from the start.
        mFiles.AddSource(FileSystem::kPartitionMain, mRoot.string(), "", false, false, false);
        mEngine = test::CreateGameEngine(mRoot);
        mEngine->Initialize(nullptr, test::HeadlessSettings(mWidth, mHeight), false, &mFiles, std::string(),
                            false, true, "nosound", false, false);
        test::SettleStartUp(*mEngine);
        // The graphics engine, and the canvas and device taken from it below, belong to the
        // engine. The fixture only borrows them and frees none of them itself.
        mGraphics = mEngine->GetGraphicsEngine();
        ASSERT_NE(mGraphics, nullptr);
        mCanvas = mGraphics->GetCanvas();
        mDevice = mGraphics->GetRenderDevice();
        ASSERT_NE(mCanvas, nullptr);
        ASSERT_NE(mDevice, nullptr);
    }
    // Destroying the engine here rather than in TearDown lets a derived TearDown still unload
    // shaders through it. The members go after this body, so the file system the engine was given
    // outlives it.
    ~CanvasPostTest() override { test::DestroyGameEngine(mEngine); }

    // A new frame whose colour target holds the frame colour; clears from now on paint blue.
    void BeginFrame()
    {
        mCanvas->BeginFrame();
        mCanvas->SetTargetSurface(nullptr);
        // An earlier frame may have ended with a smaller viewport, so the whole back buffer is set
        // again before the clear.
        mCanvas->SetViewport(Viewport(0, 0, mDevice->GetWidth(), mDevice->GetHeight()));
        // The clear colour is set twice on purpose: red for the clear made here, then blue for
        // whatever a pass clears later. Without the second call a pass that clears would paint red
        // and look like one that left the frame alone.
        mDevice->SetClearColor(kFrameColor);
        mCanvas->Clear(kRenderClearColor, 1.0f);
        mDevice->SetClearColor(kClearColor);
    }
    static std::vector<uint32_t> Pixels(RenderSurface* surface)
    {
        const RenderTexture* texture = surface->GetTexture();
        // The width is widened before the multiplication so that the product is computed as
        // size_t. An 800 x 600 target gives 480000 values, one per pixel.
        std::vector<uint32_t> pixels(static_cast<size_t>(texture->GetWidth()) * texture->GetHeight());
        surface->ReadPixels(pixels.data(), texture->GetWidth(), texture->GetHeight(), kRenderFormatColor32);
        return pixels;
    }
    // True when every pixel of the colour target is that pixel.
    bool FrameIs(uint32_t pixel) const
    {
        // This reads whatever colour target the canvas holds now, so it has to be called before
        // the frame ends and after the pass has put its targets back.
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
        // The pass runs in a frame of its own, which is over when this returns. A test that also
        // wants to look at the pixels must begin another frame and run the pass again.
        BeginFrame();
        pass();
        // Say the pool hands out A, then B. A pass that took A leaves B for this request, while
        // the next frame's first request gets A again, so the two differ. A pass that took nothing
        // leaves A for both. This rests on the pool handing its surfaces out in the same order
        // every frame.
        RenderSurface* after = FrameSurface();
        mCanvas->EndFrame();
        // The canvas's own BeginFrame is enough here: only the pool has to start over, and nothing
        // looks at the pixels.
        mCanvas->BeginFrame();
        RenderSurface* first = FrameSurface();
        mCanvas->EndFrame();
        return after != first;
    }
    // Both requests of TookFrameSurface go through here so that size and formats are equal and the
    // pointers can be compared. The result is compared by address only, and the caller never hands
    // it back.
    RenderSurface* FrameSurface()
    {
        return mCanvas->CreateTemporaryTextureSurface(mDevice->GetWidth(), mDevice->GetHeight(),
                                                      kRenderFormatColor32, kRenderFormatNone, false);
    }

    // The back buffer's size.
    uint32_t mWidth = 800;
    // Start reads both sizes, so a fixture that wants others must set them before calling it, as
    // WideFilterDrawTest does.
    uint32_t mHeight = 600;
    std::filesystem::path mRoot = test::FreshFolder("canvas-post");
    // The engine gets a pointer to this, so it has to stay alive until the engine is destroyed.
    FileSystem mFiles;
    // Stays null until Start has created the engine; the three pointers below are null until Start
    // has got that far, which TearDown in FilterDrawTest checks for.
    Engine* mEngine = nullptr;
    GraphicsEngine* mGraphics = nullptr;
    GraphicsCanvas* mCanvas = nullptr;
    RenderDevice* mDevice = nullptr;
};

// The canvas is a parameter of the call, so the list can be built outside the fixture.
struct Pass
{
    const char* name;
    std::function<void(GraphicsCanvas&)> run;
};

// Every pass that may touch the frame, with arguments that would let it draw.
std::vector<Pass> FramePasses(const RenderTexture* depth)
{
    // The lambdas capture the depth texture as a plain pointer, so its surface must outlive the
    // list. The glow asks for the colour target only when it runs, and so gets the one of the
    // frame then under way.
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
        // Mode 2 is one for which the remap runs, so only the shader can stop it here. With the
        // option off the remap would pass this test without proving anything.
        mEngine->GetOptions()->SetInt(Options::kColorblind, 2);
        // The surface comes from the device and not from the canvas's pool: it has to last over
        // many frames, and taking it from the pool would disturb what TookFrameSurface measures.
        RenderSurface* depthSurface =
            mDevice->CreateRenderSurface(64, 64, kRenderFormatColor32, kRenderFormatNone, false);
        for (const Pass& pass : FramePasses(depthSurface->GetTexture()))
        {
            SCOPED_TRACE(pass.name);
            EXPECT_FALSE(TookFrameSurface([&] { pass.run(*mCanvas); }));
            // TookFrameSurface has already closed its frames, so the pass runs a second time on a
            // freshly painted one, and the pixels are read before EndFrame.
            BeginFrame();
            pass.run(*mCanvas);
            EXPECT_TRUE(FrameIs(kFramePixel));
            mCanvas->EndFrame();
        }
        // Comes after the loop because the passes hold a pointer to this surface's texture.
        mDevice->DestroySurface(&depthSurface);
    }
};

TEST_F(MissingPostShaderTest, NoShaderFiles)
{
    // The engine starts on a folder without a single shader file, so every load a pass tries comes
    // up empty.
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
    // The gamma shader in kFullShaders declares "mono" beside "normal", so it can serve as the
    // adjustment. The reference taken here is given back at the end of the test.
    auto* adjustment =
        static_cast<GraphicsShader2*>(manager->LoadResource("shaders/postprocessing/gammacorrect.ssh"));
    // The last column tells whether the pass clears after copying. Draws change no pixels on this
    // device, so a clearing pass ends blue and the others keep the red frame.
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
    // 0 and 4 lie just outside the accepted range on either side, and -1 shows that a negative
    // option is refused as well.
    const struct
    {
        int mode;
        bool runs;
    } cases[] = {{0, false}, {1, true}, {2, true}, {3, true}, {4, false}, {-1, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.mode);
        mEngine->GetOptions()->SetInt(Options::kColorblind, c.mode);
        // The pool is the evidence here because the pixels can't be: the remap doesn't clear, so
        // the frame stays red whether it ran or not.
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
        // The targets are noted after BeginFrame and before the pass, so the comparison is with
        // what the pass itself found.
        RenderSurface* color = mCanvas->GetColorTarget();
        RenderSurface* depthTarget = mCanvas->GetDepthTarget();
        // A viewport smaller than the back buffer tells the two outcomes apart: a pass that
        // restored what it found would end at 400 x 300, while 800 x 600 is expected.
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
    // 1281 x 721 rounds down to 640 x 360, the same result as 1280 x 720. 64 x 2 goes down to a
    // single row, so a halved height of 1 still has to give a surface.
    const struct
    {
        int width;
        int height;
        int blurredWidth;
        int blurredHeight;
    } sizes[] = {{1280, 720, 640, 360}, {1281, 721, 640, 360}, {64, 2, 32, 1}};
    for (const auto& s : sizes)
    {
        SCOPED_TRACE(::testing::Message() << s.width << "x" << s.height);
        RenderSurface* source = mCanvas->CreateTemporaryTextureSurface(
            s.width, s.height, kRenderFormatColor32, kRenderFormatNone, false);
        ASSERT_NE(source, nullptr);
        RenderSurface* blurred = mCanvas->BlurSurface(source, 1, kRenderFormatColor32, 1);
        ASSERT_NE(blurred, nullptr);
        EXPECT_EQ(blurred->GetTexture()->GetWidth(), s.blurredWidth);
        EXPECT_EQ(blurred->GetTexture()->GetHeight(), s.blurredHeight);
    }
    // A null source is answered with null rather than with a surface.
    EXPECT_EQ(mCanvas->BlurSurface(nullptr, 1, kRenderFormatColor32, 1), nullptr);

    const Rect whole(0, 0, 800, 600);
    // The two calls have equal arguments and fall in the same frame. Were they given one surface,
    // the second blur would overwrite the first. The width is 128 because the requested 256 is
    // halved like any other blur source.
    RenderSurface* first = mCanvas->BlurFrameBuffer(256, 256, whole);
    RenderSurface* second = mCanvas->BlurFrameBuffer(256, 256, whole);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(first->GetTexture()->GetWidth(), 128);

    // Read before the masks are made. Comparing the vectors also compares their lengths, so a mask
    // cut down to 3 x 7 or to the one-pixel rectangle would fail.
    const std::vector<uint32_t> frame = Pixels(mCanvas->GetColorTarget());
    for (const Rect& rect : {whole, Rect(5, 5, 1, 1)})
    {
        RenderSurface* mask = mCanvas->MaskFrameBuffer(3, 7, rect);
        ASSERT_NE(mask, nullptr);
        EXPECT_EQ(Pixels(mask), frame);
    }
    mCanvas->EndFrame();
}

// What the filter shader held at each draw: the viewport, the weights, offsets and blend factor
// of a blur pass, the extraction constant of the bloom.
class FilterDrawTest : public CanvasPostTest
{
protected:
    // Values are copied out at each draw because the shader objects are reused: the next draw or
    // pass sets the same parameters again.
    struct Draw
    {
        Viewport viewport;
        std::vector<float> weights;
        std::vector<Vec2> offsets;
        // Stays -1 when the parameter had no value at the draw, which can't be confused with the 0
        // and 1 the blur test expects.
        int blendDstFactor = -1;
        std::vector<float> extractConst;
        // The watched parameters of the other shaders that were set, by name.
        std::map<std::string, std::vector<float>> values;
    };
    // The float count says how many values Observe copies from the parameter's pointer, so it must
    // match the type declared in kFullShaders: 2 for a float2, 3 for a float3.
    struct Watched
    {
        GraphicsShader2* shader;
        const char* name;
        int floats;
    };

    void SetUp() override
    {
        Start(kFullShaders);
        // The module hands out its entry as an untyped address, so the cast has to name the exact
        // function type of that entry.
        mConfigure = reinterpret_cast<ConfigureHeadlessDeviceFunction>(
            GetModuleEntry(LoadFolderModule("headless"), kConfigureHeadlessDeviceEntry));
        ASSERT_NE(mConfigure, nullptr);
        HeadlessDeviceConfig config;
        // A lambda without captures converts to a plain function pointer, so the fixture travels
        // through the context pointer instead.
        config.drawObserver = [](void* context) { static_cast<FilterDrawTest*>(context)->Observe(); };
        config.drawContext = this;
        mConfigure(&config);
        BaseResourceManager* manager = mGraphics->GetShaderManager();
        // Observe reads parameters from these objects, so the tests rely on LoadResource giving
        // the same shader object the canvas draws with.
        mFilter = static_cast<GraphicsShader2*>(manager->LoadResource("shaders/filter.ssh"));
        auto* dof =
            static_cast<GraphicsShader2*>(manager->LoadResource("shaders/postprocessing/depthoffield.ssh"));
        auto* ssao = static_cast<GraphicsShader2*>(manager->LoadResource("shaders/postprocessing/ssao.ssh"));
        auto* enhance =
            static_cast<GraphicsShader2*>(manager->LoadResource("shaders/postprocessing/enhance.ssh"));
        auto* fxaa = static_cast<GraphicsShader2*>(manager->LoadResource("shaders/postprocessing/fxaa.ssh"));
        auto* remap =
            static_cast<GraphicsShader2*>(manager->LoadResource("shaders/postprocessing/colorblind.ssh"));
        // Keep the entries of one shader next to each other. Each shader was loaded once, and
        // TearDown unloads it once per run of equal pointers, so a split group would be unloaded
        // twice.
        mWatched = {{dof, "dofDistance", 1},
                    {dof, "dofRange", 1},
                    {dof, "zNear", 1},
                    {dof, "zFar", 1},
                    {ssao, "screenSize", 2},
                    {ssao, "ssaoScale", 1},
                    {ssao, "ssaoStrength", 1},
                    {ssao, "zNear", 1},
                    {ssao, "zFar", 1},
                    {enhance, "contrastAdjustment", 1},
                    {enhance, "brightnessAdjustment", 1},
                    {enhance, "saturationAdjustment", 1},
                    {fxaa, "pixelSize", 2},
                    {remap, "red", 3},
                    {remap, "green", 3},
                    {remap, "blue", 3}};
    }
    void TearDown() override
    {
        // The observer is detached first, while the fixture it points to still exists and before
        // its shaders go. SetUp can stop at a failed assertion and TearDown still runs, hence the
        // null checks here and below.
        if (mConfigure != nullptr)
        {
            mConfigure(nullptr);
        }
        if (mGraphics != nullptr && mFilter != nullptr)
        {
            BaseResourceManager* manager = mGraphics->GetShaderManager();
            manager->UnloadResource(mFilter);
            const GraphicsShader2* unloaded = nullptr;
            for (const Watched& watched : mWatched)
            {
                // Compares with the previous shader only. The four depth of field entries, for
                // instance, lead to one unload, at the first of them.
                if (watched.shader != unloaded)
                {
                    manager->UnloadResource(watched.shader);
                    unloaded = watched.shader;
                }
            }
        }
    }
    void Observe()
    {
        Draw& draw = mDraws.emplace_back();
        // The viewport is read from the device, so it is the one in force for the draw.
        draw.viewport = mDevice->GetViewport();
        for (const char* name : {"sampleWeight0", "sampleWeight1"})
        {
            // A parameter without a value adds nothing, so the number of weights tells how many
            // taps the draw had: 4 with only the first vector set, 8 with both.
            if (const float* weights = mFilter->GetParameterElement(Name::Create(name), 0))
            {
                draw.weights.insert(draw.weights.end(), weights, weights + 4);
            }
        }
        for (int i = 0; i < 8; ++i)
        {
            const std::string name = "sampleOffset" + std::to_string(i);
            // Offsets without a value are skipped in the same way, so the list's length is again
            // the number of taps. An entry's index equals its parameter number as long as no
            // earlier one was skipped.
            if (const float* offset = mFilter->GetParameterElement(Name::Create(name.c_str()), 0))
            {
                draw.offsets.emplace_back(offset[0], offset[1]);
            }
        }
        if (const float* blend = mFilter->GetParameterElement(Name::Create("blendDstFactor"), 0))
        {
            // The parameter is an int but comes back through a float pointer. Copying the bytes
            // keeps the integer, whereas converting the float would turn the bits of 1 into a tiny
            // fraction and then into 0.
            std::memcpy(&draw.blendDstFactor, blend, sizeof(int));
        }
        if (const float* extract = mFilter->GetParameterElement(Name::Create("extractConst"), 0))
        {
            draw.extractConst.assign(extract, extract + 4);
        }
        for (const Watched& watched : mWatched)
        {
            if (const float* value = watched.shader->GetParameterElement(Name::Create(watched.name), 0))
            {
                // The key is the name alone. Depth of field and occlusion both have zNear and
                // zFar, so if both had values at one draw, the later entry of mWatched would win.
                draw.values[watched.name].assign(value, value + watched.floats);
            }
        }
    }

    ConfigureHeadlessDeviceFunction mConfigure = nullptr;
    GraphicsShader2* mFilter = nullptr;
    std::vector<Watched> mWatched;
    // Grows with every draw of the test, so tests empty it right before the pass they measure.
    std::vector<Draw> mDraws;
};

// The weights are symmetric and add up to 1 (0.10 + 0.11 + 0.14 + 0.15 is 0.5, twice), so a blur
// of strength 1 neither brightens nor darkens.
constexpr float kWeights[8] = {0.10f, 0.11f, 0.14f, 0.15f, 0.15f, 0.14f, 0.11f, 0.10f};
// Tap positions in source pixels, one apart and centred on zero, before the spread stretches them.
constexpr float kOffsets[8] = {-3.5f, -2.5f, -1.5f, -0.5f, 0.5f, 1.5f, 2.5f, 3.5f};

// A 1280 x 720 blur draws 1280 x 360 then 640 x 360, with the taps spread vertically then
// horizontally; eight taps in one draw on newer pixel programs, four and four (the second draw
// adding) on older ones. The weights scale with the strength.
TEST_F(FilterDrawTest, BlurPassesWeightAndSpreadTheirTapsOnBothPixelShaderPaths)
{
    const struct
    {
        RenderGenerationId generation;
        float strength;
        float spread;
    } cases[] = {{kRenderGenerationDirectX11, 1, 1},
                 {kRenderGenerationDirectX11, 2, 1.5f},
                 {kRenderGenerationGeForce4, 1, 1}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << c.generation << " strength " << c.strength << " spread " << c.spread);
        mGraphics->SetGeneration(c.generation);
        // The expected path is worked out from the shader version the engine reports after the
        // switch and not from the generation in the table.
        const bool eightTaps = mGraphics->GetPixelShaderVersion() >= kPixelShaderVersion2_0;
        BeginFrame();
        RenderSurface* source =
            mCanvas->CreateTemporaryTextureSurface(1280, 720, kRenderFormatColor32, kRenderFormatNone, false);
        mDraws.clear();
        ASSERT_NE(mCanvas->BlurSurface(source, c.strength, kRenderFormatColor32, c.spread), nullptr);
        mCanvas->EndFrame();
        // Two passes make 2 draws with eight taps and 4 draws with four.
        const size_t drawsPerPass = eightTaps ? 1 : 2;
        ASSERT_EQ(mDraws.size(), 2 * drawsPerPass);
        for (size_t d = 0; d < mDraws.size(); ++d)
        {
            SCOPED_TRACE(d);
            const Draw& draw = mDraws[d];
            const bool vertical = d < drawsPerPass;
            EXPECT_EQ(draw.viewport.width, vertical ? 1280 : 640);
            EXPECT_EQ(draw.viewport.height, 360);
            // On the older path draws 0 and 2 carry taps 0 to 3, and draws 1 and 3 carry taps 4 to
            // 7.
            const size_t first = eightTaps ? 0 : (d % 2) * 4;
            const size_t taps = eightTaps ? 8 : 4;
            EXPECT_EQ(draw.blendDstFactor, first == 0 ? 1 : 0) << "the second draw adds";
            ASSERT_EQ(draw.weights.size(), taps);
            ASSERT_EQ(draw.offsets.size(), taps);
            for (size_t i = 0; i < taps; ++i)
            {
                const float o = kOffsets[first + i];
                EXPECT_FLOAT_EQ(draw.weights[i], c.strength * kWeights[first + i]);
                // Each step is one pixel of the source. With spread 1.5 the first vertical tap
                // lies at -3.5 * 1.5 / 720, about -0.0073. The horizontal pass still divides by
                // 1280, because the first pass halved only the height.
                const Vec2 expected =
                    vertical ? Vec2(0, (1.0f / 720) * o * c.spread) : Vec2((1.0f / 1280) * o * c.spread, 0);
                EXPECT_FLOAT_EQ(draw.offsets[i].x, expected.x) << i;
                EXPECT_FLOAT_EQ(draw.offsets[i].y, expected.y) << i;
            }
        }
        float sum = 0;
        for (const Draw& draw : mDraws)
        {
            // Only the vertical pass draws 1280 wide. Counting both passes would give twice the
            // strength, since each carries the full set of weights. On the older path the running
            // sum joins the two draws of four.
            if (draw.viewport.width == 1280)
            {
                sum = std::accumulate(draw.weights.begin(), draw.weights.end(), sum);
            }
        }
        EXPECT_NEAR(sum, c.strength, 1e-5f);
    }
}

// Bloom extracts at half size with the threshold clamped to [0, 1]; a threshold of 0 (or below,
// or NaN) gives a large but finite fourth constant.
TEST_F(FilterDrawTest, BloomExtractsWithTheClampedThresholdsConstants)
{
    // The expected numbers fit 1 - t in the first three places and 0.5 / t in the fourth: 0.8
    // gives 0.2 and 0.625, and 1.5 is clamped to 1 and gives 0 and 0.5. At 0 that division would
    // be infinite, so a finite 32768 is expected instead.
    const struct
    {
        float threshold;
        float expected[4];
    } cases[] = {
        {0.8f, {0.2f, 0.2f, 0.2f, 0.625f}}, {1.5f, {0, 0, 0, 0.5f}},           {0.0f, {1, 1, 1, 32768}},
        {-2.0f, {1, 1, 1, 32768}},          {std::nanf(""), {1, 1, 1, 32768}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.threshold);
        BeginFrame();
        mDraws.clear();
        mCanvas->HotBlurFrameBuffer(512, 256, c.threshold, 1, 1);
        mCanvas->EndFrame();
        ASSERT_FALSE(mDraws.empty());
        // The extraction is the first draw of the bloom; the draws after it aren't looked at here.
        const Draw& extract = mDraws.front();
        EXPECT_EQ(extract.viewport.width, 256);
        EXPECT_EQ(extract.viewport.height, 128);
        ASSERT_EQ(extract.extractConst.size(), 4u);
        for (int i = 0; i < 4; ++i)
        {
            EXPECT_TRUE(std::isfinite(extract.extractConst[i]));
            // The tolerance grows with the expected value: 0.0001 for the small constants, about
            // 3.3 for 32768.
            EXPECT_NEAR(extract.extractConst[i], c.expected[i], 1e-4f * std::max(1.0f, c.expected[i])) << i;
        }
        EXPECT_EQ(extract.offsets.size(), 8u) << "newer pixel programs take eight offsets";
        // The bloom sets the viewport back.
        EXPECT_EQ(mDevice->GetViewport().width, 800);
    }
}

// The glow blurs what glows and draws it once over the whole viewport it found.
TEST_F(FilterDrawTest, TheGlowBlursThenCoversTheFrame)
{
    BeginFrame();
    RenderSurface* glow =
        mCanvas->CreateTemporaryTextureSurface(400, 300, kRenderFormatColor32, kRenderFormatNone, false);
    mDraws.clear();
    mCanvas->ApplyGlow(glow, 1.25f, 2);
    mCanvas->EndFrame();
    // Two blur passes and one covering draw. From the 400 x 300 source the blur draws at 400 x 150
    // and then 200 wide, and the last draw returns to the 800 x 600 viewport.
    ASSERT_EQ(mDraws.size(), 3u);
    EXPECT_EQ(mDraws[0].viewport.width, 400);
    EXPECT_EQ(mDraws[0].viewport.height, 150);
    EXPECT_FLOAT_EQ(mDraws[0].weights[0], 1.25f * 0.10f);
    // A spread of 2 doubles the first tap's distance: -3.5 * 2 / 300, about -0.023.
    EXPECT_FLOAT_EQ(mDraws[0].offsets[0].y, (1.0f / 300) * -3.5f * 2);
    EXPECT_EQ(mDraws[1].viewport.width, 200);
    EXPECT_EQ(mDraws[2].viewport.width, 800) << "the glow covers the frame";
    EXPECT_EQ(mDraws[2].viewport.height, 600);
}

// Depth of field downsamples into integer halves of the viewport and draws with the focus
// distance and range by position; ambient occlusion uses the engine's scale, strength and blur.
TEST_F(FilterDrawTest, DepthOfFieldAndOcclusionUseTheirReducedSurfacesAndTheEnginesParameters)
{
    RenderSurface* depthSurface =
        mDevice->CreateRenderSurface(64, 64, kRenderFormatColor32, kRenderFormatNone, false);
    const RenderTexture* depth = depthSurface->GetTexture();

    BeginFrame();
    // Odd sizes show the rounding: 641 and 481 become 320 and 240. They also differ from the back
    // buffer, so the 800 wide final draw can't have come from this viewport.
    mCanvas->SetViewport(Viewport(0, 0, 641, 481));
    mDraws.clear();
    mCanvas->ApplyDepthOfField(depth, 2, 900, 30, 7);
    mCanvas->EndFrame();
    ASSERT_EQ(mDraws.size(), 2u);
    EXPECT_EQ(mDraws[0].viewport.width, 320);
    EXPECT_EQ(mDraws[0].viewport.height, 240);
    EXPECT_EQ(mDraws[1].viewport.width, 800);
    const std::map<std::string, std::vector<float>> dof = {
        {"dofDistance", {30}}, {"dofRange", {7}}, {"zNear", {2}}, {"zFar", {900}}};
    // The whole map is compared, so no other watched parameter may have a value at this draw. The
    // four arguments all differ, so any two of them swapped would show.
    EXPECT_EQ(mDraws[1].values, dof);

    // A new frame puts the viewport back to 800 x 600, which the sizes expected below depend on.
    BeginFrame();
    mDraws.clear();
    mCanvas->ApplySSAO(depth, 1, 500);
    mCanvas->EndFrame();
    ASSERT_EQ(mDraws.size(), 4u) << "create, two blur passes, render";
    // Scale and strength aren't arguments of the call, so 0.015 and 0.7 have to come from the
    // engine's own settings.
    const std::map<std::string, std::vector<float>> create = {{"screenSize", {800, 600}},
                                                              {"ssaoScale", {0.015f}},
                                                              {"ssaoStrength", {0.7f}},
                                                              {"zNear", {1}},
                                                              {"zFar", {500}}};
    EXPECT_EQ(mDraws[0].values, create);
    EXPECT_EQ(mDraws[1].viewport.height, 300);
    ASSERT_EQ(mDraws[1].offsets.size(), 8u);
    // The last tap lies at 3.5 / 600, about 0.0058, so a spread other than 1 would show here.
    EXPECT_FLOAT_EQ(mDraws[1].offsets[7].y, (1.0f / 600) * 3.5f * 1.0f) << "spread 1";
    EXPECT_EQ(mDraws[3].viewport.width, 800);
    mDevice->DestroySurface(&depthSurface);
}

// A 1920 x 1080 back buffer.
class WideFilterDrawTest : public FilterDrawTest
{
protected:
    void SetUp() override
    {
        // Both sizes must be set before the base SetUp, which starts the engine with them.
        mWidth = 1920;
        mHeight = 1080;
        FilterDrawTest::SetUp();
    }
};

// The values each copy-and-apply pass hands its shader, by parameter, at its one draw.
TEST_F(WideFilterDrawTest, EachPostPassSetsItsShadersParameters)
{
    using Values = std::map<std::string, std::vector<float>>;
    const auto remap = [&](int mode)
    {
        // The mode is captured by value because the outer call has returned by the time the case
        // runs. Setting the option inside the lambda gives each case its own mode; set while the
        // table is built, the last one would hold for all.
        return [this, mode]
        {
            mEngine->GetOptions()->SetInt(Options::kColorblind, mode);
            mCanvas->ApplyColorRemap();
        };
    };
    // For the remap each mode changes one row, red for 1, green for 2 and blue for 3, and leaves
    // the other two rows as in the identity. With a back buffer that isn't square, a swapped pixel
    // size would show.
    const struct
    {
        const char* what;
        std::function<void()> run;
        Values values;
    } cases[] = {
        {"enhancement",
         [&] { mCanvas->ApplyEnhancement(1.2f, 0.1f, 0.9f, 0.5f, 0.25f, 1.0f); },
         {{"contrastAdjustment", {1.2f}},
          {"brightnessAdjustment", {0.1f}},
          {"saturationAdjustment", {0.9f}}}},
        {"anti-aliasing on 1920 x 1080",
         [&] { mCanvas->ApplyFXAA(); },
         {{"pixelSize", {1 / 1920.0f, 1 / 1080.0f}}}},
        {"colour-blind mode 1",
         remap(1),
         {{"red", {0, 2.02344f, -2.5281f}}, {"green", {0, 1, 0}}, {"blue", {0, 0, 1}}}},
        {"colour-blind mode 2",
         remap(2),
         {{"red", {1, 0, 0}}, {"green", {0.494207f, 0, 1.24827f}}, {"blue", {0, 0, 1}}}},
        {"colour-blind mode 3",
         remap(3),
         {{"red", {1, 0, 0}}, {"green", {0, 1, 0}}, {"blue", {-0.395913f, 0.801109f, 0}}}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        BeginFrame();
        mDraws.clear();
        c.run();
        mCanvas->EndFrame();
        ASSERT_EQ(mDraws.size(), 1u);
        EXPECT_EQ(mDraws[0].viewport.width, 1920);
        EXPECT_EQ(mDraws[0].viewport.height, 1080);
        // Only the parameters a case lists are compared. One of them without a value at the draw
        // is left out of this map and fails the comparison, while extra parameters are ignored.
        Values drawn;
        for (const auto& [name, value] : mDraws[0].values)
        {
            if (c.values.count(name) != 0)
            {
                drawn[name] = value;
            }
        }
        EXPECT_EQ(drawn, c.values);
    }
}

} // namespace
} // namespace GAME

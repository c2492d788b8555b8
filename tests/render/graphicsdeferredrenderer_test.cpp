// Deferred lighting on the recording device: the G-buffer surfaces, the order of a frame's passes
// and the light passes with their styles and parameters. Whenever the deferred shader's pass is
// applied the device notes the style and what tells the lights apart, so one list holds the
// renderables' draws and the screen passes in their order.
#include "render/graphicsdeferredrenderer.h"

#include "engine/math/mathconstants.h"
#include "fixtures/deviceshaders.h"
#include "fixtures/enginefixture.h"
#include "fixtures/scenekit.h"
#include "io/baseresourcemanager.h"
#include "lib/shaderwriter.h"
#include "render/camera.h"
#include "render/graphicsengine.h"
#include "render/graphicslight.h"
#include "render/graphicsrenderable.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/renderablepass.h"
#include "render/renderflag.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"
#include "world/regionid.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace GAME
{
namespace
{

// SetUp loads the shader under this name and asserts that it gets the very object the renderer
// holds, so the string has to match the name the renderer uses.
constexpr const char* kDeferredShader = "shaders/deferred/deferred.ssh";

// Takes a pointer because the shader hands out a parameter element by pointer. Null becomes
// "unset", and %g drops trailing zeros, so 6.0f is written as "6" and -0.001f as "-0.001", the
// forms the expected lines use.
std::string Number(const float* value)
{
    if (value == nullptr)
    {
        return "unset";
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%g", *value);
    return text;
}

// Notes the deferred shader's screen passes and the draws of the test renderables.
class ScreenPassDevice : public test::StyledPassDevice
{
public:
    using StyledPassDevice::StyledPassDevice;

    // Keeps the latest reference so that SetPass can write it into a point light's line. A
    // reference set after the pass is applied would show up one line too late, which makes the
    // expected stencil values a check on that order too.
    void SetStencilRef(unsigned int reference) override
    {
        mStencilRef = reference;
        StyledPassDevice::SetStencilRef(reference);
    }
    void SetPass(RenderPassHandle pass, unsigned int passIndex) override
    {
        StyledPassDevice::SetPass(pass, passIndex);
        const std::string style = StyleOf(pass);
        // The scene shader's passes come through here as well. Their style names are not in the
        // set, so the renderables' draws enter the list through GBufferRenderable::RenderPass and
        // are not noted twice.
        if (deferred == nullptr || !kScreenStyles.count(style))
        {
            return;
        }
        std::string line = style;
        // rfind with position 0 is a prefix test: "directional" also covers directionalAmbient,
        // and "point" covers its specular and grouped variants. The ambient, fog and glow lines
        // stay a bare style name.
        if (style.rfind("directional", 0) == 0 || style.rfind("point", 0) == 0)
        {
            line += " bias=" + Number(deferred->GetParameterElement(Name::Create("shadowBias"), 0));
        }
        // Radius and stencil reference are what tell one point light from another: a light of
        // radius 6 in group 3 ends as "radius=6 stencil=3".
        if (style.rfind("point", 0) == 0)
        {
            line += " radius=" + Number(deferred->GetParameterElement(Name::Create("lightMaxDistance"), 0)) +
                    " stencil=" + std::to_string(mStencilRef);
        }
        lines.push_back(line);
    }

    // Not owned. It stays null until SetUp has filled the shader, and until then SetPass notes
    // nothing.
    GraphicsShader2* deferred = nullptr;
    std::vector<std::string> lines;
    // The canvas's depth target at each renderable's draw, in the order of the draws.
    std::vector<const RenderSurface*> drawDepths;

private:
    // The same nine names that SetUp compiles into the deferred shader. A style added there but
    // not here would be applied without leaving a line.
    inline static const std::set<std::string> kScreenStyles = {
        "ambient",      "directionalAmbient",   "directional", "point", "pointSpecular",
        "pointGrouped", "pointSpecularGrouped", "fog",         "glow"};
    unsigned mStencilRef = 0;
};

// One pass for each style it offers, at that style's sort order; each draw is noted as
// "draw <style> group=<the pass's light group>".
class GBufferRenderable : public GraphicsRenderable
{
public:
    // Keeps the shader pointer and the device reference without owning them, so both must outlive
    // the renderable. A style missing from the map is one this renderable does not offer.
    GBufferRenderable(const std::map<std::string, int>& sorts, const GraphicsShader2* shader, unsigned group,
                      ScreenPassDevice& device)
        : mShader(shader), mGroup(group), mDevice(device)
    {
        for (const auto& [style, sort] : sorts)
        {
            // The text is stored beside the sort order so that RenderPass can write the style's
            // name without turning a Name back into a string.
            mSorts[Name::Create(style.c_str())] = {style, sort};
        }
    }
    // Answering 0 for a style that is not offered matters beyond the count: the sort order and the
    // draw look the style up with at(), which throws for a missing key.
    int GetNumRenderPasses(const Name& style, RenderGenerationId) const override
    {
        return mSorts.count(style) != 0 ? 1 : 0;
    }
    // The box is placed at z = 30, between the near plane at 1 and the far plane at 1000 of the
    // camera in Frame.
    ABBox GetRenderPassBoundingBox() const override { return ABBox(Vec3(0, 0, 30), Vec3(2, 2, 2)); }
    int GetRenderPassSortOrder(int, const Name& style, unsigned, RenderGenerationId) const override
    {
        return mSorts.at(style).second;
    }
    const GraphicsShader2* GetShader2(int, const Name&) const override { return mShader; }
    // The render style doubles as the shader style, so the scene shader needs a style of the same
    // name for whatever a test's renderable offers.
    const Name& GetShaderStyle(int, const Name& style, RenderGenerationId,
                               const GraphicsLight*) const override
    {
        return style;
    }
    const GraphicsTexture* GetTexture(int, const Name&) const override { return nullptr; }
    unsigned GetLightGroup() const override { return mGroup; }
    // Draws nothing. The note goes into the list that SetPass also fills, which is how a draw's
    // place among the screen passes can be compared.
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas& canvas,
                    const GraphicsScene&) const override
    {
        // The group is read from the pass and not from mGroup, so the line shows what the renderer
        // carried over from GetLightGroup.
        mDevice.lines.push_back("draw " + mSorts.at(style).first +
                                " group=" + std::to_string(pass.lightGroup));
        mDevice.drawDepths.push_back(canvas.GetDepthTarget());
    }
    void LogInfo() const override {}

private:
    std::map<Name, std::pair<std::string, int>> mSorts;
    const GraphicsShader2* mShader;
    unsigned mGroup;
    ScreenPassDevice& mDevice;
};

// Puts one single-pass block per style after a common head. For {"fog"} the tail is "style fog",
// "pass" and "bind cullmode value two".
std::string ShaderText(const std::vector<std::string>& styles)
{
    // The two parameters are the ones SetPass reads back from the deferred shader, so their names
    // must agree with those there.
    std::string text = "section DirectX11\nvalue two int 2\nparameter shadowBias float\n"
                       "parameter lightMaxDistance float\n";
    for (const std::string& style : styles)
    {
        text += "style " + style + "\npass\nbind cullmode value two\n";
    }
    return text;
}

// Turns the text into sections, the sections into file bytes, and gives those to the shader under
// its own file name, so no shader file is needed on disk. The assertions leave this helper alone;
// the caller carries on after a failure.
void InitializeShader(GraphicsShader2& shader, const std::vector<std::string>& styles)
{
    std::vector<ShaderFileSection> sections;
    std::string error;
    ASSERT_TRUE(ParseShaderDescription(ShaderText(styles), sections, error)) << error;
    const std::string bytes = BuildShaderFile(sections);
    ASSERT_EQ(shader.Initialize(shader.GetFileName(), bytes.data(), int(bytes.size())), Resource::kInitOk);
}

class DeferredRendererTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // ShaderText writes a DirectX11 section, so the generation is set to match before a shader
        // is initialized.
        mGraphics.SetGeneration(kRenderGenerationDirectX11);
        mPrimary = mDevice.CreatePrimarySurface(800, 600);
        mCanvas = std::make_unique<GraphicsCanvas>(&mDevice, mPrimary);
        // Frame's callers read the canvas's drawn items after the frame has ended, which needs
        // them to be kept.
        mCanvas->SetKeepDrawnItems(true);
        mRenderer = std::make_unique<GraphicsDeferredRenderer>(*mCanvas, &mShaders);
        // The renderer's own reference keeps it; the test only fills it.
        auto* deferred = static_cast<GraphicsShader2*>(mShaders.LoadResource(kDeferredShader));
        ASSERT_EQ(deferred, mRenderer->GetDeferredShader());
        // Gives back the reference taken by LoadResource above. The pointer stays usable because
        // the renderer still holds its own.
        mShaders.UnloadResource(deferred);
        InitializeShader(*deferred, {"ambient", "directionalAmbient", "directional", "point", "pointSpecular",
                                     "pointGrouped", "pointSpecularGrouped", "fog", "glow"});
        // From here on the device notes the screen passes, so the assignment comes after the
        // shader has its styles.
        mDevice.deferred = deferred;
        InitializeShader(mSceneShader, {"deferred", "emissiveStyle", "stencilStyle", "outlineStyle"});
        // The G-buffer does not take its size from these arguments: it comes out at the primary
        // surface's 800 x 600, as the first test checks.
        mRenderer->RecreateRenderTargets(64, 64);
    }
    // Undone against the order of construction: the renderer was built on the canvas, and the
    // canvas on the primary surface. A test may already have reset the renderer, and then the
    // first line does nothing.
    void TearDown() override
    {
        mRenderer.reset();
        mCanvas.reset();
        mDevice.DestroySurface(&mPrimary);
    }

    // A light on the z axis. Group 0 is the ungrouped case; another group is expected to turn up
    // as the stencil reference, except 255, which is not drawn.
    static GraphicsLight PointLight(Region* region, float z, float radius, unsigned group, bool specular)
    {
        GraphicsLight light = test::PointLightAt(region, Vec3(0, 0, z), radius);
        light.SetGroup(group);
        light.SetCastsSpecular(specular);
        return light;
    }

    // One frame of the renderables and lights; the device's notes of it.
    std::vector<std::string> Frame(const std::vector<const GraphicsRenderable*>& renderables,
                                   const std::vector<GraphicsLight>& lights)
    {
        Camera camera;
        // A right angle, with planes at 1 and 1000, so the lights at z from 20 to 50 and the
        // renderables at 30 lie within the depth range.
        camera.SetFOV(kPi / 2.0f);
        camera.SetNearPlane(1.0f);
        camera.SetFarPlane(1000.0f);
        const Viewport viewport(0, 0, 800, 600);
        GraphicsScene* scene =
            mRenderer->GetCustomScene(camera, &mViewer, viewport, camera.GetFrustum(viewport), kRenderAll);
        for (const GraphicsRenderable* renderable : renderables)
        {
            scene->AddRenderable(renderable, &mViewer);
        }
        for (const GraphicsLight& light : lights)
        {
            scene->AddLight(light, false);
        }
        // Cleared after the scene is filled and right before it is rendered, so notes, device
        // calls and drawn items belong to this frame. The depth targets in drawDepths are left and
        // pile up over a test's frames.
        mDevice.lines.clear();
        mDevice.ClearCalls();
        mCanvas->ClearDrawnItems();
        mRenderer->RenderCustomScene(scene);
        return mDevice.lines;
    }

    test::CapturingEngine mEngine;
    GraphicsEngine mGraphics;
    // Declared before the shader manager and the scene shader, which take it in their
    // initializers, and so also destroyed after them.
    ScreenPassDevice mDevice;
    test::DeviceShaderManager mShaders{&mGraphics, mDevice};
    GraphicsShader2 mSceneShader{nullptr, "shaders/scene.ssh", &mGraphics, &mDevice};
    RenderSurface* mPrimary = nullptr;
    std::unique_ptr<GraphicsCanvas> mCanvas;
    std::unique_ptr<GraphicsDeferredRenderer> mRenderer;
    // The viewer's region also holds the test lights, so their positions need no shift between
    // regions.
    Region mViewer{nullptr, 0, "viewer", ABBox(Vec3(), Vec3(64, 64, 64)), IntVec3(0, 0, 0), RegionId()};
};

// SetUp has already made one set of surfaces. The second call therefore has to destroy as many as
// it makes, and dropping the renderer destroys that number once more.
TEST_F(DeferredRendererTest, TheGBufferIsFiveScreenSizedSurfacesWithTheDepthInTheFirst)
{
    mDevice.ClearCalls();
    mRenderer->RecreateRenderTargets(64, 64);
    const std::vector<std::string> created = mDevice.CallsTo("CreateRenderSurface");
    // More surfaces may follow the five, hence at least. It is an assertion because the next check
    // takes the range up to begin() + 5.
    ASSERT_GE(created.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(created.begin(), created.begin() + 5),
              std::vector<std::string>(
                  {"CreateRenderSurface 800 600 2 9 false", "CreateRenderSurface 800 600 2 0 false",
                   "CreateRenderSurface 800 600 2 0 false", "CreateRenderSurface 800 600 2 0 false",
                   "CreateRenderSurface 800 600 2 0 false"}));
    // Surfaces made for textures are counted too, since they are destroyed through the same
    // DestroySurface call.
    const size_t made = created.size() + mDevice.CountCalls("CreateSurfaceForTexture");
    EXPECT_EQ(mDevice.CountCalls("DestroySurface"), made) << "the old set went first";

    EXPECT_EQ(mRenderer->GetDepthBuffer(), mRenderer->GetSurface(0));
    mRenderer->SetRenderMode(GraphicsMTRenderer::kRenderModeForward);
    EXPECT_EQ(mRenderer->GetDepthBuffer(), mDevice.GetDepthSurface())
        << "the forward mode reads the device's";
    mRenderer->SetRenderMode(GraphicsMTRenderer::kRenderModeDeferred);

    mDevice.ClearCalls();
    mRenderer.reset();
    EXPECT_EQ(mDevice.CountCalls("DestroySurface"), made) << "each destroyed once";
}

// Each case expects one fixed frame: the G-buffer draw, the case's lighting lines, the emissive
// and stencil draws, fog if its strength asks for it, and glow last.
TEST_F(DeferredRendererTest, AFrameFillsTheGBufferThenLightsItThenDrawsEmissiveStencilAndGlow)
{
    GBufferRenderable body({{"deferred", 0}, {"emissiveStyle", 0}, {"stencilStyle", 0}}, &mSceneShader, 2,
                           mDevice);
    // Past the G-buffer's band: never drawn.
    GBufferRenderable late({{"deferred", 6000}}, &mSceneShader, 0, mDevice);
    const std::vector<std::string> before = {"draw deferred group=2"};
    const std::vector<std::string> after = {"draw emissiveStyle group=2", "draw stencilStyle group=2"};

    const struct
    {
        const char* what;
        std::vector<GraphicsLight> lights;
        Vec3 depthFog;
        Vec3 heightFog;
        // The lines between the G-buffer draw and the emissive draw. In the sun case the point
        // light is added first, yet the sun's line is expected first, and its directionalAmbient
        // style replaces the separate ambient pass.
        std::vector<std::string> lighting;
        bool fog;
    } cases[] = {
        {"no lights: the ambient pass alone", {}, Vec3(), Vec3(), {"ambient"}, false},
        {"the sun first carries the ambient term",
         {PointLight(&mViewer, 20, 6, 0, false), test::SunLight(&mViewer)},
         Vec3(),
         Vec3(),
         {"directionalAmbient bias=-0.001", "point bias=-0.003 radius=6 stencil=0"},
         false},
        {"point lights by group and specular; group 255 is not drawn",
         {PointLight(&mViewer, 20, 8, 0, false), PointLight(&mViewer, 30, 6, 3, true),
          PointLight(&mViewer, 40, 4, 255, false), PointLight(&mViewer, 50, 3, 4, false)},
         Vec3(),
         Vec3(),
         {"ambient", "point bias=-0.003 radius=8 stencil=0",
          "pointSpecularGrouped bias=-0.003 radius=6 stencil=3",
          "pointGrouped bias=-0.003 radius=3 stencil=4"},
         false},
        {"depth fog with a strength", {}, Vec3(10, 60, 0.5f), Vec3(), {"ambient"}, true},
        {"height fog with a strength", {}, Vec3(), Vec3(0, 20, 0.25f), {"ambient"}, true},
        {"fog without strength draws no fog pass", {}, Vec3(10, 60, 0), Vec3(0, 20, 0), {"ambient"}, false},
    };
    for (const auto& c : cases)
    {
        // Both fogs are set for every case because one renderer serves the whole loop and would
        // keep the previous case's values. The third component is the strength: 0.5 or 0.25 gives
        // a fog pass, 0 gives none.
        mRenderer->SetDepthFogParams(c.depthFog);
        mRenderer->SetHeightFogParams(c.heightFog);
        std::vector<std::string> expected = before;
        expected.insert(expected.end(), c.lighting.begin(), c.lighting.end());
        expected.insert(expected.end(), after.begin(), after.end());
        if (c.fog)
        {
            expected.push_back("fog");
        }
        expected.push_back("glow");
        // A draw of the late renderable would add a line with group=0, which no expected list
        // contains.
        EXPECT_EQ(Frame({&body, &late}, c.lights), expected) << c.what;

        // Every rectangle samples the G-buffer where it draws: its texture coordinates are its
        // pixels over the screen's size. The G-buffer's glow surface is glowed first.
        bool glowed = false;
        for (const GraphicsCanvas::DrawnItem& item : mCanvas->GetDrawnItems())
        {
            if (item.kind == GraphicsCanvas::DrawnItem::kDynamicRect)
            {
                // For a rectangle starting at pixel 400 the source must start at 400 / 800 = 0.5.
                EXPECT_FLOAT_EQ(item.source.x * 800, item.rect.x) << c.what;
                EXPECT_FLOAT_EQ(item.source.y * 600, item.rect.y) << c.what;
                EXPECT_FLOAT_EQ(item.source.width * 800, item.rect.width) << c.what;
                EXPECT_FLOAT_EQ(item.source.height * 600, item.rect.height) << c.what;
            }
            else if (item.kind == GraphicsCanvas::DrawnItem::kGlow && !glowed)
            {
                glowed = true;
                EXPECT_EQ(item.surface, mRenderer->GetSurface(4)) << c.what;
                EXPECT_EQ(item.values[0], 0.75f);
                EXPECT_EQ(item.values[1], 4.0f);
            }
        }
        // Without this a frame with no glow item would pass, because the checks on the glow sit
        // inside the loop.
        EXPECT_TRUE(glowed) << c.what;
    }
}

TEST_F(DeferredRendererTest, TargetGlowTakesASurfaceOnlyWhenSomethingIsOutlined)
{
    GBufferRenderable plain({{"deferred", 0}}, &mSceneShader, 0, mDevice);
    GBufferRenderable outlined({{"deferred", 0}, {"outlineStyle", 0}}, &mSceneShader, 0, mDevice);
    // The plain renderable goes first, so its count of zero surfaces is taken before an outline
    // has made one.
    for (const GBufferRenderable* renderable : {&plain, &outlined})
    {
        const bool outline = renderable == &outlined;
        mRenderer->SetTargetGlowEnabled(true);
        const std::vector<std::string> lines = Frame({renderable}, {});
        EXPECT_EQ(mDevice.CountCalls("CreateRenderSurface"), outline ? 1u : 0u);
        // The outline is drawn after the glow pass; with nothing to outline, glow remains the last
        // line.
        EXPECT_EQ(lines.back(), outline ? "draw outlineStyle group=0" : "glow");
        size_t glows = 0;
        for (const GraphicsCanvas::DrawnItem& item : mCanvas->GetDrawnItems())
        {
            // The first value tells the two glows apart: 1.25 for the outlined target, 0.75 for
            // the G-buffer's own glow.
            glows += item.kind == GraphicsCanvas::DrawnItem::kGlow && item.values[0] == 1.25f ? 1 : 0;
        }
        EXPECT_EQ(glows, outline ? 1u : 0u);
    }
    // This device cannot sample its depth surface: the outlines test against the G-buffer's depth.
    EXPECT_EQ(mDevice.drawDepths.back(), mRenderer->GetSurface(0));
}

TEST(DeferredCanvas, SwitchingToDeferredRenderingMakesTheDeferredRenderer)
{
    // Neither device nor surface is given: choosing the scene renderer has to work without them.
    GraphicsCanvas canvas(nullptr, nullptr);
    canvas.SetKeepDrawnItems(true);
    canvas.SetDeferredRendering(true);
    auto* deferred = dynamic_cast<GraphicsDeferredRenderer*>(&canvas.GetSceneRenderer());
    ASSERT_NE(deferred, nullptr);
    EXPECT_EQ(deferred->GetRenderMode(), GraphicsMTRenderer::kRenderModeDeferred);
    canvas.SetDeferredRendering(false);
    // The cast asks for the current renderer again; the earlier pointer is not used once the
    // canvas has switched back.
    EXPECT_EQ(dynamic_cast<GraphicsDeferredRenderer*>(&canvas.GetSceneRenderer()), nullptr);
}

} // namespace
} // namespace GAME

// Light entries, pass collection and the drawing of passes, observed on the recording device: the
// test renderables and the parameter setter mark their calls in the device's log as performance
// events, so one log holds scissors, stencil references, style ends and draws in their order.
#include "render/graphicsmtrenderer.h"

#include "engine/math/mathconstants.h"
#include "fixtures/enginefixture.h"
#include "fixtures/recordingcanvas.h"
#include "fixtures/recordingdevice.h"
#include "fixtures/scenekit.h"
#include "fixtures/tempfolder.h"
#include "io/filesystem.h"
#include "io/options.h"
#include "lib/shaderwriter.h"
#include "render/camera.h"
#include "render/graphicsengine.h"
#include "render/graphicslight.h"
#include "render/graphicsrenderable.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/graphicstexture.h"
#include "render/renderableentry.h"
#include "render/renderablepass.h"
#include "render/renderflag.h"
#include "render/renderstyles.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"
#include "world/regionid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace GAME
{
namespace
{

// Every style a test renderable or shader may name, with its text for the logs.
const std::vector<std::pair<Name, std::string>>& StyleTexts()
{
    // Built on the first call, so the table does not depend on when the RenderStyles names
    // themselves are initialised. The texts must match the names' own spelling, because the test
    // shaders declare their styles by text and are then searched with the RenderStyles names.
    static const std::vector<std::pair<Name, std::string>> texts = {
        {RenderStyles::ambientLight, "ambientLightStyle"},
        {RenderStyles::dLightDiffuseAmbient, "dLightDiffuseAmbientStyle"},
        {RenderStyles::pLightSimpleAmbient, "pLightSimpleAmbientStyle"},
        {RenderStyles::pLightDiffuseAmbient, "pLightDiffuseAmbientStyle"},
        {RenderStyles::dLightDiffuse, "dLightDiffuseStyle"},
        {RenderStyles::pLightSimple, "pLightSimpleStyle"},
        {RenderStyles::pLightDiffuse, "pLightDiffuseStyle"},
        {RenderStyles::emissive, "emissiveStyle"},
        {RenderStyles::depthMap, "depthMapStyle"},
        {RenderStyles::depthMapF, "depthMapFStyle"},
        {RenderStyles::fog, "fogStyle"},
        {RenderStyles::postObjectRender, "postObjectRenderStyle"},
        {RenderStyles::postRender, "postRenderStyle"},
        {RenderStyles::stencil, "stencilStyle"},
        {RenderStyles::outline, "outlineStyle"},
        {RenderStyles::depth, "depthStyle"},
    };
    return texts;
}

// Searches the table from the front. A style that is missing there comes back as "?", so a
// renderer that uses an unlisted style shows up as a wrong line in a compared log instead of
// stopping the test.
std::string StyleText(const Name& style)
{
    for (const auto& [name, text] : StyleTexts())
    {
        if (name == style)
        {
            return text;
        }
    }
    return "?";
}

// The number is the entry's own index, fixed when the entry was added, and not its place in the
// sorted list. With the sun sorted first but added second, entries[0] prints as "L1". A pass
// without a light prints "-".
std::string LightText(const LightEntry* light)
{
    return light != nullptr ? "L" + std::to_string(light->index) : "-";
}

// One pass a test renderable offers for a style.
struct PassSpec
{
    // Decides which collection takes the pass. In these tests 100 and 200 land in the opaque list,
    // 9100 and 9900 at its end for fog and stencil, and 10000 and 10500 in the transparent list.
    int sortOrder = 0;
    // Borrowed, not owned: MakeShader's result stays with the fixture. A null shader is a valid
    // offer, and collection is expected to pass over it.
    GraphicsShader2* shader = nullptr;
    // The style the shader is asked for; empty: the requested one.
    Name shaderStyle = Name::noName;
};

// A drawable box that answers the renderer's queries from a table and marks each drawn pass in
// the device's log as "draw <name> <style> p<pass> <light>".
class TestRenderable : public GraphicsRenderable
{
public:
    // The device is borrowed and is touched only when a pass is drawn, so a renderable that offers
    // no passes may be given a null device.
    TestRenderable(std::string name, const ABBox& box, RenderDevice* device)
        : mName(std::move(name)), mBox(box), mDevice(device)
    {
    }

    // Replaces whatever was offered for the style before. The position in the vector becomes the
    // pass index that the renderer sees and that the log prints as "p0", "p1" and so on.
    void Offer(const Name& style, std::vector<PassSpec> passes) { mPasses[style] = std::move(passes); }
    // Asked on every draw, so a test can see where an effect came in between passes.
    void SetDrawNote(std::function<std::string()> note) { mNote = std::move(note); }

    // A style that was never offered counts zero passes. The renderer has to ask this first: the
    // queries below look the style up with at(), which throws for an unknown style, and index the
    // vector without a range check.
    int GetNumRenderPasses(const Name& style, RenderGenerationId) const override
    {
        const auto found = mPasses.find(style);
        return found != mPasses.end() ? static_cast<int>(found->second.size()) : 0;
    }
    ABBox GetRenderPassBoundingBox() const override { return mBox; }
    int GetRenderPassSortOrder(int pass, const Name& style, unsigned, RenderGenerationId) const override
    {
        return mPasses.at(style)[size_t(pass)].sortOrder;
    }
    const GraphicsShader2* GetShader2(int pass, const Name& style) const override
    {
        return mPasses.at(style)[size_t(pass)].shader;
    }
    const Name& GetShaderStyle(int pass, const Name& style, RenderGenerationId,
                               const GraphicsLight*) const override
    {
        const PassSpec& spec = mPasses.at(style)[size_t(pass)];
        // Both arms are existing const Name objects, so the reference returned is to the table's
        // entry or to the caller's own argument, never to a temporary. In the second case it lives
        // only as long as the caller's style does.
        return spec.shaderStyle != Name::noName ? spec.shaderStyle : style;
    }
    const GraphicsTexture* GetTexture(int, const Name&) const override { return nullptr; }
    void RenderPass(const RenderablePass& pass, const Name& style, GraphicsCanvas&,
                    const GraphicsScene&) const override
    {
        // The style printed is the argument the renderer passes in, while the pass number and the
        // light come from the pass itself. A typical line is "draw near depthMapStyle p0 -".
        std::string line = "draw " + mName + " " + StyleText(style) + " p" + std::to_string(pass.passIndex) +
                           " " + LightText(pass.light);
        if (mNote)
        {
            line += " " + mNote();
        }
        // The event serves as a mark in the log and is not closed. DrawCalls takes the
        // "BeginPerfEvent " prefix off again, which leaves the bare "draw ..." line for the
        // comparisons.
        mDevice->BeginPerfEvent(line.c_str());
    }
    void LogInfo() const override {}

    const std::string& GetName() const { return mName; }

private:
    std::string mName;
    ABBox mBox;
    RenderDevice* mDevice;
    std::map<Name, std::vector<PassSpec>> mPasses;
    std::function<std::string()> mNote;
};

// Marks each call in the device's log as "params <light>".
class RecordingSetter : public GraphicsMTRenderer::ShaderParamsSetter
{
public:
    explicit RecordingSetter(RenderDevice& device) : mDevice(device) {}
    void SetShaderParams(const GraphicsMTRenderer&, const GraphicsScene&, GraphicsShader2*,
                         const LightEntry* light) const override
    {
        // The temporary string lives to the end of the full expression, so its characters are
        // still valid during the call. One line appears per call, which lets the tests count how
        // often the renderer sets parameters over a run of passes.
        mDevice.BeginPerfEvent(("params " + LightText(light)).c_str());
    }

private:
    RenderDevice& mDevice;
};

// A shader with one pass per style that sets the cull mode, so that the end of each run of a
// style shows in the device's log as the cull mode going back to its default ("SetCullMode 1").
std::string StyleShaderText(const std::vector<std::string>& styles)
{
    // The shared value is declared once, ahead of the styles that bind it. For {"stencilStyle"}
    // the whole text is the section line, "value two int 2", "style stencilStyle", "pass" and
    // "bind cullmode value two".
    std::string text = "section DirectX11\nvalue two int 2\n";
    for (const std::string& style : styles)
    {
        text += "style " + style + "\npass\nbind cullmode value two\n";
    }
    return text;
}

// Gives each test a scene seen by a camera at the origin of the viewer region, along z, in an 800
// by 600 viewport. Shaders and renderables come from the Make functions, stay owned by the
// fixture, and are handed to the scene and to passes as plain pointers. Tests run some step of the
// renderer and compare either the collected passes, through Describe, or the device's log, through
// DrawCalls.
class RenderPassesTest : public test::RecordingCanvasTest
{
protected:
    void SetUp() override
    {
        // The test shaders carry a single DirectX11 section, so the graphics engine has to be on
        // that generation before MakeShader initialises one of them.
        mGraphics.SetGeneration(kRenderGenerationDirectX11);
        RecordingCanvasTest::SetUp();

        Camera camera;
        // A quarter turn makes the tangent of half the view angle 1. The expected rectangles in
        // the scissor test are worked out from that value and the 4/3 aspect, so changing the
        // angle or the viewport changes those numbers.
        camera.SetFOV(kPi / 2.0f);
        camera.SetNearPlane(1.0f);
        camera.SetFarPlane(1000.0f);
        mViewport = Viewport(0, 0, 800, 600);
        mScene = std::make_unique<GraphicsScene>(Renderer());
        mScene->SetViewer(camera, &mViewer, mViewport, camera.GetFrustum(mViewport));
    }
    void TearDown() override
    {
        // The scene was built on the base fixture's renderer, so it goes before the base fixture
        // takes down what it set up.
        mScene.reset();
        RecordingCanvasTest::TearDown();
    }

    // Turns the style list into shader text, the text into sections, the sections into the bytes
    // of a shader file, and loads those. The expectations do not stop the test, so after a failed
    // parse or load a shader pointer is still returned and later failures may only be follow-ons.
    GraphicsShader2* MakeShader(const std::string& name, const std::vector<std::string>& styles)
    {
        std::vector<ShaderFileSection> sections;
        std::string error;
        EXPECT_TRUE(ParseShaderDescription(StyleShaderText(styles), sections, error)) << error;
        const std::string bytes = BuildShaderFile(sections);
        auto shader = std::make_unique<GraphicsShader2>(nullptr, name, &mGraphics, &mDevice);
        EXPECT_EQ(shader->Initialize(name, bytes.data(), int(bytes.size())), Resource::kInitOk);
        // The vector holds unique_ptrs, so the raw pointers handed out earlier stay valid when it
        // grows. The same goes for the renderables.
        mShaders.push_back(std::move(shader));
        return mShaders.back().get();
    }

    // The box reaches halfSize from the centre along each axis: with the default of 1, a box
    // centred at z = 20 spans z 19 to 21. The light tests below choose their radii against these
    // spans.
    TestRenderable* MakeRenderable(const std::string& name, const Vec3& center, float halfSize = 1.0f)
    {
        mRenderables.push_back(std::make_unique<TestRenderable>(
            name, ABBox(center, Vec3(halfSize, halfSize, halfSize)), &mDevice));
        return mRenderables.back().get();
    }

    static GraphicsLight PointLight(Region* region, const Vec3& position, float radius, bool shadows = false,
                                    bool specular = false)
    {
        GraphicsLight light = test::PointLightAt(region, position, radius);
        light.SetCastsShadows(shadows);
        light.SetCastsSpecular(specular);
        return light;
    }
    static GraphicsLight Sun(Region* region) { return test::SunLight(region); }

    // The calls the drawing made, without the device queries.
    std::vector<std::string> DrawCalls()
    {
        // Reading the log also empties it. Tests therefore call this once and drop the result to
        // throw away what the set-up recorded, then call it again after the step they look at.
        std::vector<std::string> calls;
        for (const std::string& call : mDevice.Calls())
        {
            if (call.rfind("Get", 0) != 0)
            {
                // "BeginPerfEvent " is 15 characters long, so substr(15) turns "BeginPerfEvent
                // params L0" into "params L0". Other device calls are kept as they were recorded.
                calls.push_back(call.rfind("BeginPerfEvent ", 0) == 0 ? call.substr(15) : call);
            }
        }
        mDevice.ClearCalls();
        return calls;
    }

    static std::vector<std::string> Describe(const mem::vector<RenderablePass>& passes)
    {
        std::vector<std::string> lines;
        for (const RenderablePass& pass : passes)
        {
            // The cast holds because the scenes and pass lists in these tests contain only
            // TestRenderable objects or classes derived from it. The line has the form of the draw
            // mark without the leading "draw".
            lines.push_back(static_cast<const TestRenderable*>(pass.renderable)->GetName() + " " +
                            StyleText(pass.style) + " p" + std::to_string(pass.passIndex) + " " +
                            LightText(pass.light));
        }
        return lines;
    }

    test::CapturingEngine mLog;
    // Declared before the shaders, which are given its address. Members are destroyed in reverse
    // order, so the renderables go first, then the shaders they point to, then the scene, and the
    // graphics engine after them.
    GraphicsEngine mGraphics;
    // The viewer's region sits at offset zero, so its coordinates are the scene's coordinates.
    // Other regions in these tests get an offset, and a position in them moves by that offset on
    // its way into the scene.
    Region mViewer{nullptr, 0, "viewer", ABBox(Vec3(), Vec3(64, 64, 64)), IntVec3(0, 0, 0), RegionId()};
    Viewport mViewport;
    std::unique_ptr<GraphicsScene> mScene;
    std::vector<std::unique_ptr<GraphicsShader2>> mShaders;
    std::vector<std::unique_ptr<TestRenderable>> mRenderables;
};

// ---- Screen rectangles ----

TEST_F(RenderPassesTest, SphereScissorRectanglesCoverWhatTheSphereCanReach)
{
    const Camera& camera = mScene->GetCamera();
    // The radius grows by one unit before the test. A sphere at z = -5 with radius 5 then reaches
    // z = 1, in front of the camera, and gets the full viewport. The one at z = -20 ends at -14,
    // still behind, and gets the empty rectangle. The one at z = 1 contains the camera, so no
    // tangent lines exist and the full viewport is the answer.
    const struct
    {
        const char* what;
        Sphere sphere;
        Rect expected;
    } exact[] = {
        {"wholly behind the camera", Sphere(Vec3(0, 0, -20), 5), Rect()},
        {"holding the camera", Sphere(Vec3(0, 0, 1), 5), Rect(0, 0, 800, 600)},
        {"just past the camera plane", Sphere(Vec3(0, 0, -5), 5), Rect(0, 0, 800, 600)},
    };
    for (const auto& c : exact)
    {
        EXPECT_EQ(Renderer().GetSphereScissorRect(c.sphere, camera, mViewport), c.expected) << c.what;
    }

    // Right of and above the view axis, wholly on screen, from the two tangent points per axis
    // (tan of half the view angle 1, horizontal aspect 4/3, r' = 3):
    //   x = -6, z = 12: L2 = 180, k = 0.95, s = 3 sqrt(171) / 180; the tangent points map to
    //   pixels 472.822 and 647.178;
    //   y = 3, z = 12: L2 = 153, k = 16 / 17, s = 36 / 153; they map to pixels 140 and 300.
    const Rect offAxis = Renderer().GetSphereScissorRect(Sphere(Vec3(-6, 3, 12), 2), camera, mViewport);
    // The same by angles: the centre lies 26.565 degrees right of the axis and the sphere spans
    // 12.921 degrees to each side, with tangents 0.24274 and 0.82393. Times 300 (400 pixels over
    // the aspect 4/3) and added to 400, they give 472.822 and 647.178. Upwards, offset and half
    // span are both 14.036 degrees, so one tangent is the axis itself, pixel 300, and the other,
    // with tangent 0.5333, is 160 pixels higher at 140.
    EXPECT_NEAR(offAxis.x, 472.822f, 0.001f);
    EXPECT_NEAR(offAxis.y, 140.0f, 0.001f);
    EXPECT_NEAR(offAxis.width, 174.356f, 0.001f);
    EXPECT_NEAR(offAxis.height, 160.0f, 0.001f);

    // A point ahead on the view axis: the one unit of margin gives it a small rectangle centred on
    // the viewport.
    const Rect centred = Renderer().GetSphereScissorRect(Sphere(Vec3(0, 0, 10), 0), camera, mViewport);
    // With radius 0 the margin alone leaves a sphere of radius 1 at distance 10. Its tangent is
    // about 0.1005, or some 30 pixels to each side, so the width is near 60 and well below the
    // bound of 100.
    EXPECT_GT(centred.width, 0.0f);
    EXPECT_GT(centred.height, 0.0f);
    EXPECT_NEAR(centred.x + centred.width / 2, 400.0f, 0.01f);
    EXPECT_NEAR(centred.y + centred.height / 2, 300.0f, 0.01f);
    EXPECT_LT(centred.width, 100.0f);

    // Camera x points to the left of the image, y up: a sphere to the left and above lands in the
    // top-left corner, clipped at the viewport's edges.
    const Rect corner = Renderer().GetSphereScissorRect(Sphere(Vec3(12, 9, 10), 4), camera, mViewport);
    // The grown radius is 5. The outer tangent lines leave the screen on the left and at the top,
    // so both edges clip to 0. The inner ones map to about x = 216 and y = 190, which are then the
    // width and height and stay below half the viewport.
    EXPECT_EQ(corner.x, 0.0f);
    EXPECT_EQ(corner.y, 0.0f);
    EXPECT_GT(corner.width, 0.0f);
    EXPECT_LT(corner.width, 400.0f);
    EXPECT_LT(corner.height, 300.0f);
}

// ---- Light entries ----

TEST_F(RenderPassesTest, LightEntriesSortLargestFirstAndSkipWhatIsOffScreen)
{
    GraphicsLight targeted = PointLight(&mViewer, Vec3(0, 0, 30), 2);
    TestRenderable* lit = MakeRenderable("lit", Vec3(0, 0, 30));
    // The targets' sphere has radius 3 while the light's own radius is 2. The difference is on
    // purpose useful: the bounds check at the end of this test can tell which of the two the entry
    // took.
    targeted.SetTargets({lit}, Sphere(Vec3(0, 0, 30), 3));
    // In scene order: a rig light, a small far light, the sun, a behind-the-camera light, a large
    // near light, a middling one.
    mScene->AddLight(targeted, false);
    mScene->AddLight(PointLight(&mViewer, Vec3(5, 0, 80), 2), false);
    mScene->AddLight(Sun(&mViewer), false);
    mScene->AddLight(PointLight(&mViewer, Vec3(0, 0, -40), 5), false);
    mScene->AddLight(PointLight(&mViewer, Vec3(0, 0, 20), 8), false);
    mScene->AddLight(PointLight(&mViewer, Vec3(-4, 0, 40), 6), false);
    // Entries point at the lights in this vector and are compared by address below. No light may
    // be added once the entries exist, because growing the vector could move the lights.
    const mem::vector<GraphicsLight>& lights = mScene->GetLights();

    // With the unit of margin the radii over distance are 9/20 for light 4, 7/40 for light 5 and
    // 3/80 for light 1, which gives the order 4, 5, 1 after the sun. The rig light would come
    // before light 1 by size, with 4/30, yet stands last, so rig lights are not sorted in with the
    // others. Light 3 lies behind the camera and gets no entry.
    const struct
    {
        const char* what;
        bool lighting;
        bool rigs;
        // Indexes of the scene's lights, in entry order.
        std::vector<size_t> order;
    } cases[] = {
        {"the sun fills the viewport, then by screen area; the rig light last", true, true, {2, 4, 5, 1, 0}},
        {"without light rigs the targeted light gets no entry", true, false, {2, 4, 5, 1}},
        {"lighting off", false, true, {}},
    };
    for (const auto& c : cases)
    {
        // A renderer of its own: its entries live until the end of its frame.
        GraphicsCanvas canvas(nullptr, nullptr);
        canvas.SetKeepDrawnItems(true);
        GraphicsMTRenderer& renderer = canvas.GetSceneRenderer();
        renderer.SetLightingEnabled(c.lighting);
        renderer.SetLightRigsEnabled(c.rigs);
        const LightEntry* main = renderer.SetupLights(*mScene);
        const mem::vector<LightEntry>& entries = renderer.GetLightEntries();
        ASSERT_EQ(entries.size(), c.order.size()) << c.what;
        for (size_t i = 0; i < entries.size(); ++i)
        {
            // Compares addresses, so the entry must refer to the scene's own light and not to an
            // equal copy.
            EXPECT_EQ(entries[i].light, &lights[c.order[i]]) << c.what << " entry " << i;
            EXPECT_EQ(entries[i].shadowTarget, nullptr) << "no shadow target before the targets exist";
            EXPECT_EQ(entries[i].worldToShadow, Mat4::Identity());
        }
        // With lighting off there is no entry to look at, so the checks on entries[0] below would
        // read past the end of an empty list.
        if (c.order.empty())
        {
            EXPECT_EQ(main, nullptr) << c.what;
            continue;
        }
        // The index counts the entries before it when it was added: the sun was set up second.
        EXPECT_EQ(main, &entries[0]) << c.what;
        // The value is 1 both with and without the rig light, although that light stands first in
        // the scene. So the small far light takes index 0, the sun index 1, and the rig light is
        // not counted before them. Sorting moves entries but leaves their index alone.
        EXPECT_EQ(entries[0].index, 1);
        EXPECT_EQ(entries[0].scissor, Rect(0, 0, 800, 600));
        // A point light's bounds are its sphere in scene space; a targeted one's, its targets'.
        EXPECT_EQ(entries[1].bounds.center, Vec3(0, 0, 20));
        EXPECT_EQ(entries[1].bounds.radius, 8.0f);
        if (c.rigs)
        {
            // Radius 3 is that of the sphere given to SetTargets, not the light's own 2.
            EXPECT_EQ(entries.back().bounds.radius, 3.0f);
        }
    }
}

TEST_F(RenderPassesTest, PointLightsInAnotherRegionAreCarriedIntoTheScene)
{
    Region east(nullptr, 1, "east", ABBox(Vec3(), Vec3(64, 64, 64)), IntVec3(100, 0, 0), RegionId());
    // The east region lies 100 units along x, so x = -100 there is x = 0 in the scene: (-100, 0,
    // 30) becomes (0, 0, 30), straight ahead of the camera. Taken without the offset, the light
    // would be far outside the view and get no entry.
    mScene->AddLight(PointLight(&east, Vec3(-100, 0, 30), 4), false);
    Renderer().SetupLights(*mScene);
    const mem::vector<LightEntry>& entries = Renderer().GetLightEntries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].bounds.center, Vec3(0, 0, 30));
    Coords toScene;
    ASSERT_TRUE(mScene->GetRegionToSceneCoords(&east, toScene)) << "the light's region joins the scene";
    // No renderable was placed in the east region, so the light alone has to bring the region's
    // coordinates into the scene.
    EXPECT_EQ(toScene.origin, Vec3(100, 0, 0));
}

// A started engine, for what the renderer reads from the engine's options and graphics engine.
class StartedEngineTest : public ::testing::Test
{
protected:
    // Starts an engine in a folder of its own for each test. A fatal failure here makes the test
    // framework skip the test body, so the tests may use the graphics pointer without checking it;
    // TearDown still runs.
    void SetUp() override
    {
        mRoot = test::FreshFolder("renderpasses-started");
        engine = test::StartGameEngine(mRoot, mFiles);
        graphics = engine->GetGraphicsEngine();
        ASSERT_NE(graphics, nullptr);
    }
    void TearDown() override
    {
        // The engine goes first, so that it no longer uses the folder when the folder is deleted.
        test::DestroyGameEngine(engine);
        std::filesystem::remove_all(mRoot);
    }

    Engine* engine = nullptr;
    GraphicsEngine* graphics = nullptr;

private:
    std::filesystem::path mRoot;
    FileSystem mFiles;
};

TEST_F(StartedEngineTest, ShadowCastersComeFirstOnLowQualityLighting)
{
    // The switch comes from the started engine's options.
    GraphicsMTRenderer& renderer = graphics->GetCanvas()->GetSceneRenderer();
    {
        // The region (its level holds device objects) goes before the engine.
        Region viewer(ABBox(Vec3(), Vec3(64, 64, 64)));
        Camera camera;
        camera.SetFOV(kPi / 2.0f);
        const Viewport viewport(0, 0, 800, 600);
        GraphicsScene scene(renderer);
        scene.SetViewer(camera, &viewer, viewport, camera.GetFrustum(viewport));
        // The large light below is a copy of this one, so whatever must differ is set again on the
        // copy: position, radius and shadow casting. The axes are the identity in both.
        GraphicsLight small;
        small.SetObjectToWorldCoords(
            WorldCoords(&viewer, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(0, 0, 60))));
        small.SetRadius(2);
        small.SetCastsShadows(true);
        GraphicsLight large = small;
        large.SetObjectToWorldCoords(
            WorldCoords(&viewer, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(0, 0, 20))));
        large.SetRadius(8);
        large.SetCastsShadows(false);
        // The large light is nearer, bigger and first in scene order, at z = 20 with radius 8
        // against z = 60 with radius 2. If the small shadow caster still comes out first, that can
        // only be the preference for shadow casters.
        scene.AddLight(large, false);
        scene.AddLight(small, false);

        // The option is written first and then carried over with UpdateFromOptions. Each round
        // sets up lights on a fresh canvas, because a renderer keeps its light entries until its
        // frame ends and the first round's would otherwise still be there.
        for (const int quality : {1, 0})
        {
            engine->GetOptions()->SetQuality(Options::kLightingQuality, Options::Quality(quality));
            graphics->UpdateFromOptions();
            GraphicsCanvas canvas(nullptr, nullptr);
            canvas.SetKeepDrawnItems(true);
            GraphicsMTRenderer& fresh = canvas.GetSceneRenderer();
            fresh.SetupLights(scene);
            const mem::vector<LightEntry>& entries = fresh.GetLightEntries();
            ASSERT_EQ(entries.size(), 2u);
            // At quality 1 the large light leads and casts no shadows; at quality 0 the small one
            // leads and does. Only the lowest setting changes the order.
            EXPECT_EQ(entries[0].light->GetCastsShadows(), quality == 0) << "lighting quality " << quality;
        }
    }
}

// ---- Pass collection ----

class PassCollectionTest : public RenderPassesTest
{
protected:
    void SetUp() override
    {
        RenderPassesTest::SetUp();
        // The shader has the styles that the renderables below offer. A style left out here would
        // make collection drop the passes of that style, and expected lines would go missing
        // without an error.
        mLit = MakeShader("shaders/lit.ssh",
                          {"ambientLightStyle", "dLightDiffuseAmbientStyle", "dLightDiffuseStyle",
                           "pLightSimpleAmbientStyle", "pLightSimpleStyle", "pLightDiffuseAmbientStyle",
                           "pLightDiffuseStyle", "emissiveStyle", "fogStyle", "stencilStyle", "depthStyle",
                           "depthMapStyle"});
        // Every renderable offers one pass per style: an opaque band pass for the near and far ones,
        // a transparent one for the glass; fog, stencil and depth passes in their own bands.
        for (const Name& style :
             {RenderStyles::ambientLight, RenderStyles::dLightDiffuseAmbient, RenderStyles::dLightDiffuse,
              RenderStyles::pLightSimpleAmbient, RenderStyles::pLightSimple,
              RenderStyles::pLightDiffuseAmbient, RenderStyles::pLightDiffuse, RenderStyles::emissive})
        {
            // The sort orders place the boxes: 100 and 200 fall inside the opaque range of 0 to
            // 8999, while 10500 keeps the glass out of it and leaves it to the transparent
            // collection.
            mNear->Offer(style, {{100, mLit}});
            mFar->Offer(style, {{200, mLit}});
            mGlass->Offer(style, {{10500, mLit}});
        }
        mNear->Offer(RenderStyles::fog, {{9100, mLit}});
        mFar->Offer(RenderStyles::stencil, {{9900, mLit}});
        mGlass->Offer(RenderStyles::depth, {{10000, mLit}});
        // Two passes for the depth style, one low and one at 6000. The depth pass is expected to
        // take the first and leave the second, so "p0" is the only one that may appear.
        mNear->Offer(RenderStyles::depthMap, {{50, mLit}, {6000, mLit}});
        // Passes of one style come out in the order the renderables were added, so near stands
        // before far in the expected opaque lists.
        for (TestRenderable* renderable : {mNear, mFar, mGlass})
        {
            mScene->AddRenderable(renderable, &mViewer);
        }
    }

    std::vector<std::string> Opaque(const LightEntry* main)
    {
        // ExecutePrepareScene writes into the scene's own list. Clearing it first means that a
        // second call in the same test describes that call's passes alone.
        mScene->GetRenderablePasses().clear();
        Renderer().ExecutePrepareScene(*mScene, main);
        return Describe(mScene->GetRenderablePasses());
    }
    std::vector<std::string> Transparent(const LightEntry* main)
    {
        // Unlike the opaque passes, these go to a list the caller supplies, so a local one is
        // enough and the scene's list is left as it is.
        mem::vector<RenderablePass> passes;
        Renderer().ExecutePrepareTransparency(*mScene, main, passes);
        return Describe(passes);
    }

    GraphicsShader2* mLit = nullptr;
    // These initialisers run in the constructor, before SetUp. That works because MakeRenderable
    // needs only the device's address and the list of renderables, which belong to the bases and
    // exist by then. The shader cannot be made here, since the graphics generation is set in
    // SetUp.
    TestRenderable* mNear = MakeRenderable("near", Vec3(0, 0, 20));
    TestRenderable* mFar = MakeRenderable("far", Vec3(0, 0, 90));
    TestRenderable* mGlass = MakeRenderable("glass", Vec3(2, 0, 40));
};

TEST_F(PassCollectionTest, AFrameDrawsDepthOpaqueAndTransparentPassesInRunsTheSameOnTheWorkers)
{
    // The sun and a specular point light that reaches only the far box.
    auto frame = [this](bool workers)
    {
        GraphicsMTRenderer& renderer = Renderer();
        // Multithreading is requested in both runs and only the permission differs. Without it the
        // same work stays on the calling thread, and both runs are held to the same list of calls.
        renderer.SetMultithreadingAllowed(workers);
        renderer.SetMultithreaded(true);
        const Camera& camera = mScene->GetCamera();
        // kRenderLighting is left out of the flags, yet the two lights added by hand below still
        // take part, as the L0 and L1 in the expected draws show.
        GraphicsScene* scene = renderer.GetCustomScene(camera, &mViewer, mViewport, mScene->GetFrustum(),
                                                       kRenderAll & ~kRenderLighting);
        for (TestRenderable* renderable : {mNear, mFar, mGlass})
        {
            scene->AddRenderable(renderable, &mViewer);
        }
        scene->AddLight(Sun(&mViewer), true);
        scene->AddLight(PointLight(&mViewer, Vec3(0, 0, 86), 6, false, true), false);
        // The result is dropped on purpose: this empties the log of what the scene's set-up
        // recorded.
        DrawCalls();
        // Takes the pointer by reference and leaves it null, which the next line checks. The scene
        // must not be used after this call.
        renderer.RenderCustomScene(scene);
        EXPECT_EQ(scene, nullptr);
        std::vector<std::string> calls;
        for (const std::string& call : DrawCalls())
        {
            // Keeps the draws, the cull mode resets that end a run of a style, and the stencil
            // references. Scissors, parameters and targets are left to the drawing tests, so this
            // list shows only the order and grouping of the passes.
            if (call.rfind("draw ", 0) == 0 || call.rfind("SetCullMode", 0) == 0 ||
                call.rfind("SetStencilRef", 0) == 0)
            {
                calls.push_back(call);
            }
        }
        return calls;
    };
    const std::string end = "SetCullMode 1";
    // The sun is L0 and the point light L1. The point light's sphere spans z 80 to 92: it meets
    // the far box at 89 to 91 but neither near at 20 nor the glass at 40, so just one
    // pLightDiffuse draw appears. The stencil draw has no stencil reference before it, because
    // passes of that style do not set one.
    const std::vector<std::string> expected = {
        // The depth pre-pass: the geometry band only.
        "SetStencilRef 0", "draw near depthMapStyle p0 -", end,
        // Opaque: one run per style, lights in entry order within each.
        "SetStencilRef 0", "draw near dLightDiffuseAmbientStyle p0 L0",
        "draw far dLightDiffuseAmbientStyle p0 L0", end, "SetStencilRef 0",
        "draw far pLightDiffuseStyle p0 L1", end, "SetStencilRef 0", "draw near emissiveStyle p0 L0",
        "draw far emissiveStyle p0 L0", end, "draw far stencilStyle p0 -", end,
        // Transparent, back to front as collected.
        "SetStencilRef 0", "draw glass depthStyle p0 -", end, "SetStencilRef 0",
        "draw glass dLightDiffuseAmbientStyle p0 L0", end, "SetStencilRef 0",
        "draw glass emissiveStyle p0 L0", end};
    EXPECT_EQ(frame(false), expected);
    // Worker threads may finish in another order, but the passes have to be put together as on one
    // thread. Any difference in order fails here.
    EXPECT_EQ(frame(true), expected) << "on the worker threads";
}

TEST_F(PassCollectionTest, AScenesOnlyPointLightLeavesTheAmbientTermToItsOwnStyle)
{
    // The sphere spans z 18 to 30. That takes in the near box, 19 to 21, and leaves out the glass
    // at 39 to 41 and the far box at 89 to 91. A point light alone does not count as the main
    // light, so main is null and the emissive passes carry no light.
    mScene->AddLight(PointLight(&mViewer, Vec3(0, 0, 24), 6), false);
    const LightEntry* main = Renderer().SetupLights(*mScene);
    EXPECT_EQ(main, nullptr);

    // Opaque band: ambient everywhere, the light only where its sphere reaches; the stencil pass.
    EXPECT_EQ(Opaque(main),
              (std::vector<std::string>{"near ambientLightStyle p0 -", "far ambientLightStyle p0 -",
                                        "near pLightSimpleStyle p0 L0", "near emissiveStyle p0 -",
                                        "far emissiveStyle p0 -", "far stencilStyle p0 -"}));
    // Transparent band, back to front: the light carries the ambient term to everything.
    EXPECT_EQ(Transparent(main),
              (std::vector<std::string>{"glass depthStyle p0 -", "glass pLightSimpleAmbientStyle p0 L0",
                                        "glass emissiveStyle p0 -"}));
}

TEST_F(PassCollectionTest, TheSunCarriesTheAmbientTermAndOtherLightsAddTheirOwnStyles)
{
    // The sun becomes the main light that SetupLights returns. Its style with the ambient term
    // replaces the separate ambient passes, and the emissive passes carry its entry, so they print
    // L0 here and "-" when main is null.
    mScene->AddLight(Sun(&mViewer), true);
    // Casting specular makes a point light "diffuse" rather than "simple".
    mScene->AddLight(PointLight(&mViewer, Vec3(0, 0, 86), 6, false, true), false);
    const LightEntry* main = Renderer().SetupLights(*mScene);
    ASSERT_NE(main, nullptr);

    // Fog passes need both the switch and a strength above zero, the third value of the depth fog.
    // The near box is the only one that offers a fog pass, so it is the one line that comes and
    // goes.
    Renderer().SetFogEnabled(true);
    Renderer().SetDepthFogParams(Vec3(10, 20, 0.5f));
    EXPECT_EQ(Opaque(main), (std::vector<std::string>{
                                "near dLightDiffuseAmbientStyle p0 L0", "far dLightDiffuseAmbientStyle p0 L0",
                                "far pLightDiffuseStyle p0 L1", "near emissiveStyle p0 L0",
                                "far emissiveStyle p0 L0", "near fogStyle p0 -", "far stencilStyle p0 -"}));
    // Fog without strength, or switched off, draws no fog passes.
    Renderer().SetDepthFogParams(Vec3(10, 20, 0));
    // Six is the seven passes listed above less the fog pass of the near box.
    EXPECT_EQ(Opaque(main).size(), 6u);
    Renderer().SetDepthFogParams(Vec3(10, 20, 0.5f));
    // The strength was put back on the line before, so this round tests the switch by itself.
    Renderer().SetFogEnabled(false);
    EXPECT_EQ(Opaque(main).size(), 6u);

    // The transparent band lights the glass by every light whose sphere reaches it.
    EXPECT_EQ(Transparent(main),
              (std::vector<std::string>{"glass depthStyle p0 -", "glass dLightDiffuseAmbientStyle p0 L0",
                                        "glass emissiveStyle p0 L0"}));
}

TEST_F(PassCollectionTest, ATargetedLightLightsOnlyItsTargets)
{
    // The light's own sphere spans z -30 to 70, which takes in the near box and ends short of the
    // far one. That the far box alone is lit shows that the targets decide and not the light's
    // radius.
    GraphicsLight rig = PointLight(&mViewer, Vec3(0, 0, 20), 50);
    rig.SetTargets({mFar}, Sphere(Vec3(0, 0, 90), 2));
    mScene->AddLight(rig, false);
    const LightEntry* main = Renderer().SetupLights(*mScene);
    ASSERT_EQ(Renderer().GetLightEntries().size(), 1u);

    // A targeted first entry cannot carry the ambient term: the ambient style does, unculled.
    mem::vector<RenderablePass> passes;
    // The first argument asks for the ambient term. The range 0 to 8999 leaves out the glass,
    // which sorts at 10500.
    Renderer().CollectPassesForAllLights(true, 0, 8999, mScene->GetRenderables(), passes);
    EXPECT_EQ(Describe(passes),
              (std::vector<std::string>{"near ambientLightStyle p0 -", "far ambientLightStyle p0 -",
                                        "far pLightSimpleAmbientStyle p0 L0"}));
    passes.clear();
    // Without the ambient term the ambient passes disappear, and the targeted light uses its plain
    // style instead of the one that includes ambient.
    Renderer().CollectPassesForAllLights(false, 0, 8999, mScene->GetRenderables(), passes);
    EXPECT_EQ(Describe(passes), (std::vector<std::string>{"far pLightSimpleStyle p0 L0"}));
    EXPECT_EQ(main, nullptr);
}

TEST_F(PassCollectionTest, APassIsBuiltOnlyWithinItsBandWithAShaderThatHasItsStyle)
{
    GraphicsShader2* other = MakeShader("shaders/other.ssh", {"glowing"});
    TestRenderable* odd = MakeRenderable("odd", Vec3(0, 0, 30));
    // Of the seven offers, 0, 4, 5 and 6 survive. Offer 1 sorts at 9000, just outside the band,
    // offer 2 has no shader, and offer 3 names a shader that lacks the emissive style. Offer 4
    // uses that same shader but names a style it has. Offers 5 and 6 sit on the band's ends, 0 and
    // 8999, and both ends belong to the band.
    odd->Offer(RenderStyles::emissive, {
                                           {4000, mLit},
                                           {9000, mLit},
                                           {100, nullptr},
                                           {100, other},
                                           {100, other, Name::Create("glowing")},
                                           {0, mLit},
                                           {8999, mLit},
                                       });
    const RenderableEntry* entry = nullptr;
    mScene->AddRenderable(odd, &mViewer);
    // Taken after the renderable is added, because growing the list may move its entries. The last
    // entry is the one just added.
    entry = &mScene->GetRenderables().back();

    mem::vector<RenderablePass> passes;
    // The list passed in is a copy of this one entry, so near, far and glass, which also offer
    // emissive passes, stay out of the result. The return value is the number of passes collected.
    EXPECT_EQ(Renderer().CollectPassesForStyle(RenderStyles::emissive, 0, 8999, {*entry}, passes, nullptr),
              4u);
    ASSERT_EQ(passes.size(), 4u);
    const struct
    {
        unsigned passIndex;
        int sortOrder;
        const GraphicsShader2* shader;
    } expected[] = {{0, 4000, mLit}, {4, 100, other}, {5, 0, mLit}, {6, 8999, mLit}};
    for (size_t i = 0; i < passes.size(); ++i)
    {
        // The pass index stays the renderable's own number for the pass, with gaps where offers
        // were dropped: 0, 4, 5, 6. Renumbering would make the renderable draw the wrong pass.
        EXPECT_EQ(passes[i].passIndex, expected[i].passIndex);
        EXPECT_EQ(passes[i].sortOrder, expected[i].sortOrder);
        EXPECT_EQ(passes[i].shader, expected[i].shader);
        // The pass keeps the style asked for, with the index of the shader's own style.
        EXPECT_EQ(passes[i].style, RenderStyles::emissive);
        EXPECT_EQ(passes[i].renderable, odd);
        EXPECT_EQ(passes[i].region, &mViewer);
        EXPECT_EQ(passes[i].center, Vec3(0, 0, 30));
        EXPECT_EQ(passes[i].lightGroup, 0u);
        EXPECT_EQ(passes[i].opacity, 1.0f);
    }
    // This is offer 4. Its shader has "glowing" as its only style, so the index is 0, while the
    // style kept in the pass is still emissive.
    EXPECT_EQ(passes[1].styleIndex, 0);
    EXPECT_EQ(static_cast<unsigned>(passes[0].styleIndex), mLit->FindStyleByName(RenderStyles::emissive));
}

TEST_F(PassCollectionTest, ALightSphereReachesTheRenderableInItsOwnRegionFrame)
{
    Region east(nullptr, 1, "east", ABBox(Vec3(), Vec3(64, 64, 64)), IntVec3(100, 0, 0), RegionId());
    TestRenderable* crate = MakeRenderable("crate", Vec3(-100, 0, 30));
    crate->Offer(RenderStyles::pLightSimple, {{100, mLit}});
    // The crate is at x = -100 in a region 100 units east, so it stands at (0, 0, 30) in the
    // scene. The light's sphere there spans z 28 to 36 and meets the crate, which spans 29 to 31;
    // near, far and glass lie outside it.
    mScene->AddRenderable(crate, &east);
    mScene->AddLight(PointLight(&mViewer, Vec3(0, 0, 32), 4), false);
    Renderer().SetupLights(*mScene);
    ASSERT_EQ(Renderer().GetLightEntries().size(), 1u);

    mem::vector<RenderablePass> passes;
    Renderer().CollectPassesForLight(Renderer().GetLightEntries()[0], false, 0, 8999,
                                     mScene->GetRenderables(), passes);
    ASSERT_EQ(Describe(passes), (std::vector<std::string>{"crate pLightSimpleStyle p0 L0"}));
    EXPECT_EQ(passes[0].regionToScene.origin, Vec3(100, 0, 0));
    // The light's centre (0, 0, 32) is moved by -100 along x into the crate's region, giving
    // (-100, 0, 32). The pass therefore holds two opposite moves: regionToScene takes the crate
    // out to the scene, and the sphere has been brought in. The radius does not change.
    EXPECT_EQ(passes[0].lightSphere.center, Vec3(-100, 0, 32));
    EXPECT_EQ(passes[0].lightSphere.radius, 4.0f);
    // Unculled collection carries no sphere.
    passes.clear();
    // The second argument asks for the ambient term. Such passes must cover the whole surface, not
    // just the part within the light's reach, so they are left with a radius of 0.
    Renderer().CollectPassesForLight(Renderer().GetLightEntries()[0], true, 0, 8999, mScene->GetRenderables(),
                                     passes);
    for (const RenderablePass& pass : passes)
    {
        EXPECT_EQ(pass.lightSphere.radius, 0.0f);
    }
}

TEST_F(PassCollectionTest, TheDepthPassTakesTheGeometryBandOnly)
{
    mem::vector<RenderablePass> passes;
    Renderer().ExecutePrepareDepth(*mScene, passes);
    // The near box's second depth pass, at 6000, is missing here, and the far box and the glass
    // offer no depthMap pass at all.
    EXPECT_EQ(Describe(passes), (std::vector<std::string>{"near depthMapStyle p0 -"}));
}

// A renderable that notes the styles the renderer asks it for.
class AskedRenderable : public TestRenderable
{
public:
    using TestRenderable::TestRenderable;
    // Notes the question before answering it, so a style is recorded even when no pass is offered
    // for it. In the test below nothing is offered: the count is 0 and no pass is built.
    int GetNumRenderPasses(const Name& style, RenderGenerationId generation) const override
    {
        asked.push_back(StyleText(style));
        return TestRenderable::GetNumRenderPasses(style, generation);
    }
    // Mutable because the query that fills it is const.
    mutable std::vector<std::string> asked;
};

TEST_F(StartedEngineTest, TheFloatDepthStyleNeedsShaderModelTwoAndSomethingThatReadsDepth)
{
    // The choice reads the started engine's options and its graphics engine's shader version.
    const RenderGenerationId started = graphics->GetGenerationId();
    {
        // The block ends before the engine does, so the region, the canvas and the scene are gone
        // when the engine is taken down.
        Region viewer(ABBox(Vec3(), Vec3(64, 64, 64)));
        GraphicsCanvas canvas(nullptr, nullptr);
        GraphicsMTRenderer& renderer = canvas.GetSceneRenderer();
        Camera camera;
        const Viewport viewport(0, 0, 800, 600);
        GraphicsScene scene(renderer);
        scene.SetViewer(camera, &viewer, viewport, camera.GetFrustum(viewport));
        // The null device is enough here, because this renderable offers no passes and so is never
        // drawn.
        AskedRenderable renderable("a", ABBox(Vec3(0, 0, 20), Vec3(1, 1, 1)), nullptr);
        scene.AddRenderable(&renderable, &viewer);
        const struct
        {
            RenderGenerationId generation;
            bool softParticles;
            bool ambientOcclusion;
            const char* style;
        } cases[] = {
            {kRenderGenerationDirectX11, false, false, "depthMapStyle"},
            {kRenderGenerationDirectX11, true, false, "depthMapFStyle"},
            {kRenderGenerationDirectX11, false, true, "depthMapFStyle"},
            // Shader model 2.0 exactly, and one below it.
            {kRenderGenerationGeForce5, false, true, "depthMapFStyle"},
            {kRenderGenerationR200, true, true, "depthMapStyle"},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::to_string(int(c.generation)) + " " + std::to_string(c.softParticles) + " " +
                         std::to_string(c.ambientOcclusion));
            graphics->SetGeneration(c.generation);
            // The options are set without UpdateFromOptions, and the collection that follows still
            // has to see them.
            engine->GetOptions()->SetBool(Options::kSoftParticles, c.softParticles);
            engine->GetOptions()->SetBool(Options::kAmbientOcclusion, c.ambientOcclusion);
            renderable.asked.clear();
            mem::vector<RenderablePass> passes;
            renderer.ExecutePrepareDepth(scene, passes);
            // Exactly one entry is expected: the renderer chooses one depth style and asks for it
            // once, and does not try the float style and fall back.
            EXPECT_EQ(renderable.asked, (std::vector<std::string>{c.style}));
        }
    }
    // Puts back the generation the engine started with before it is taken down.
    graphics->SetGeneration(started);
}

// ---- Drawing ----

class PassDrawingTest : public RenderPassesTest
{
protected:
    void SetUp() override
    {
        RenderPassesTest::SetUp();
        // Both shaders get the same styles, so a test can change the shader while the style stays
        // equal. Emissive is missing on purpose for the case of a pass whose shader lacks its
        // style.
        const std::vector<std::string> styles = {"ambientLightStyle", "pLightSimpleStyle", "stencilStyle"};
        mShader[0] = MakeShader("shaders/one.ssh", styles);
        mShader[1] = MakeShader("shaders/two.ssh", styles);
        for (const char* name : {"a", "b", "c"})
        {
            mDrawn[name] = MakeRenderable(name, Vec3(0, 0, 10));
        }
        mLights[0].index = 0;
        // Two scissor rectangles that differ in each number, so a log line shows at once which
        // light set it. The entries get no more than an index and a rectangle.
        mLights[0].scissor = Rect(10, 20, 30, 40);
        mLights[1].index = 1;
        mLights[1].scissor = Rect(100, 50, 60, 70);
    }

    // Renderable, shader 0 or 1, style, light entry (-1 none), stencil reference, sort order.
    struct PassSpec
    {
        const char* renderable;
        int shader;
        Name style;
        int light;
        uint32_t group;
        int sortOrder;
    };
    mem::vector<RenderablePass> Passes(const std::vector<PassSpec>& specs)
    {
        // Builds the passes directly, without collection, so a test can set up orders and
        // combinations that collection would not give. Fields not set here keep their defaults.
        mem::vector<RenderablePass> passes;
        for (const PassSpec& spec : specs)
        {
            RenderablePass pass;
            pass.renderable = mDrawn.at(spec.renderable);
            pass.shader = mShader[spec.shader];
            pass.style = spec.style;
            // If the shader lacks the style, the not-found result is stored as it is. The drawing
            // case with the emissive pass depends on the renderer passing over such a pass.
            pass.styleIndex = static_cast<int32_t>(mShader[spec.shader]->FindStyleByName(spec.style));
            // Points into the fixture's own array, so the passes may be copied and sorted freely
            // while the light they refer to stays the same object.
            pass.light = spec.light >= 0 ? &mLights[spec.light] : nullptr;
            pass.lightGroup = spec.group;
            pass.sortOrder = spec.sortOrder;
            passes.push_back(pass);
        }
        return passes;
    }

    GraphicsShader2* mShader[2] = {};
    GraphicsShader2* mNearDepth = nullptr;
    std::map<std::string, TestRenderable*> mDrawn;
    LightEntry mLights[2];
};

TEST_F(PassDrawingTest, DrawingChangesShaderScissorParametersAndStencilOnlyWhenTheyChange)
{
    const Name ambient = RenderStyles::ambientLight;
    const Name lit = RenderStyles::pLightSimple;
    const Name stencil = RenderStyles::stencil;
    const std::vector<PassSpec> four = {
        {"a", 0, ambient, -1, 0, 100},
        {"b", 0, ambient, -1, 0, 200},
        {"a", 0, lit, 0, 0, 300},
        {"b", 0, lit, 0, 0, 400},
    };
    const std::string clear = "SetScissorRect 0,0,800,600";
    const std::string end = "SetCullMode 1";
    // A count of -1 means to the end. The result is the index at which drawing stopped, and the
    // list is emptied only when the end was reached. Starting at 3 with a count of 2 in a list of
    // four stops at 4 and leaves none; stopping at 1 on the sort limit keeps both passes. Starting
    // at the end itself draws nothing, returns 0 and keeps the list.
    const struct
    {
        const char* what;
        std::vector<PassSpec> passes;
        unsigned first;
        int count;
        int maxSort;
        bool scissor;
        unsigned stoppedAt;
        size_t left;
        std::vector<std::string> calls;
    } cases[] = {
        {"a count short of the end keeps the list",
         four,
         0,
         2,
         11000,
         true,
         2,
         4,
         {"params -", "SetStencilRef 0", "draw a ambientLightStyle p0 -", "draw b ambientLightStyle p0 -",
          end, clear}},
        {"a count past the end draws to the end and empties the list",
         four,
         3,
         2,
         11000,
         true,
         4,
         0,
         {"SetScissorRect 10,20,30,40", "params L0", "SetStencilRef 0", "draw b pLightSimpleStyle p0 L0", end,
          clear}},
        {"a pass sorted above the limit stops the drawing",
         {{"a", 0, ambient, -1, 0, 100}, {"b", 0, ambient, -1, 0, 12000}},
         0,
         -1,
         11000,
         true,
         1,
         2,
         {"params -", "SetStencilRef 0", "draw a ambientLightStyle p0 -", end, clear}},
        {"nothing to draw from the end of the list", four, 4, -1, 11000, true, 0, 4, {}},
        {"stencil passes never set the reference; a new style always does",
         {{"a", 0, stencil, -1, 5, 100},
          {"b", 0, stencil, -1, 5, 100},
          {"a", 0, ambient, -1, 7, 100},
          {"b", 0, ambient, -1, 7, 100},
          {"c", 0, ambient, -1, 9, 100}},
         0,
         -1,
         11000,
         false,
         5,
         0,
         {"params -", "draw a stencilStyle p0 -", "draw b stencilStyle p0 -", end, "params -",
          "SetStencilRef 7", "draw a ambientLightStyle p0 -", "draw b ambientLightStyle p0 -",
          "SetStencilRef 9", "draw c ambientLightStyle p0 -", end}},
        {"each new light sets its scissor, its parameters and the stencil reference again",
         {{"a", 0, lit, 0, 0, 100},
          {"b", 0, lit, 1, 0, 100},
          {"c", 0, lit, 1, 0, 100},
          {"a", 0, ambient, -1, 0, 100}},
         0,
         -1,
         11000,
         true,
         4,
         0,
         {"SetScissorRect 10,20,30,40", "params L0", "SetStencilRef 0", "draw a pLightSimpleStyle p0 L0",
          "SetScissorRect 100,50,60,70", "params L1", "SetStencilRef 0", "draw b pLightSimpleStyle p0 L1",
          "draw c pLightSimpleStyle p0 L1", end, clear, "params -", "SetStencilRef 0",
          "draw a ambientLightStyle p0 -", end, clear}},
        {"a shader change begins the new one even on the same style and light",
         {{"a", 0, ambient, -1, 0, 100}, {"b", 1, ambient, -1, 0, 100}},
         0,
         -1,
         11000,
         false,
         2,
         0,
         {"params -", "SetStencilRef 0", "draw a ambientLightStyle p0 -", end, "params -", "SetStencilRef 0",
          "draw b ambientLightStyle p0 -", end}},
        {"a pass whose shader lacks its style is skipped",
         {{"a", 0, RenderStyles::emissive, -1, 0, 100}, {"b", 0, ambient, -1, 0, 100}},
         0,
         -1,
         11000,
         false,
         2,
         0,
         {"params -", "SetStencilRef 0", "draw b ambientLightStyle p0 -", end}},
    };
    RecordingSetter setter(mDevice);
    for (const auto& c : cases)
    {
        // Built anew for each case, because drawing to the end empties the list.
        mem::vector<RenderablePass> passes = Passes(c.passes);
        DrawCalls();
        // The argument before the scissor flag is the sorting switch. It is off here, so passes
        // are drawn in the order given and each change of state in the log can be traced to one
        // pass.
        EXPECT_EQ(Renderer().RenderScenePasses(*mScene, passes, c.first, c.count, c.maxSort, false, c.scissor,
                                               setter),
                  c.stoppedAt)
            << c.what;
        EXPECT_EQ(passes.size(), c.left) << c.what;
        EXPECT_EQ(DrawCalls(), c.calls) << c.what;
    }
}

TEST_F(PassDrawingTest, SortingGroupsRunsOfShaderAndStyleAndKeepsCollectionOrderWithinThem)
{
    const Name ambient = RenderStyles::ambientLight;
    const Name lit = RenderStyles::pLightSimple;
    // The passes alternate between the shaders. Sorting has to bring them into runs per shader,
    // then per style, and still leave a before b within each run.
    mem::vector<RenderablePass> passes = Passes({
        {"a", 0, ambient, -1, 0, 100},
        {"a", 1, ambient, -1, 0, 100},
        {"b", 0, ambient, -1, 0, 100},
        {"c", 0, lit, -1, 0, 100},
        {"b", 1, ambient, -1, 0, 100},
    });
    const std::vector<std::string> zero = {"params -",
                                           "SetStencilRef 0",
                                           "draw a ambientLightStyle p0 -",
                                           "draw b ambientLightStyle p0 -",
                                           "SetCullMode 1",
                                           "params -",
                                           "SetStencilRef 0",
                                           "draw c pLightSimpleStyle p0 -",
                                           "SetCullMode 1"};
    const std::vector<std::string> one = {"params -", "SetStencilRef 0", "draw a ambientLightStyle p0 -",
                                          "draw b ambientLightStyle p0 -", "SetCullMode 1"};
    // Shaders are ordered by where they live in memory.
    std::vector<std::string> expected = std::less<GraphicsShader2*>()(mShader[0], mShader[1]) ? zero : one;
    // std::less gives one consistent order for pointers to unrelated objects, which the plain <
    // operator does not promise. Which shader comes first can change from run to run, so the test
    // works out the order and joins the two blocks to match.
    const std::vector<std::string>& second =
        std::less<GraphicsShader2*>()(mShader[0], mShader[1]) ? one : zero;
    expected.insert(expected.end(), second.begin(), second.end());

    RecordingSetter setter(mDevice);
    DrawCalls();
    // Sorting is on and the scissor off, so the log holds no rectangles. The return value 5 and
    // the empty list show that the end was reached.
    EXPECT_EQ(Renderer().RenderScenePasses(*mScene, passes, 0, -1, 11000, true, false, setter), 5u);
    EXPECT_EQ(DrawCalls(), expected);
    EXPECT_TRUE(passes.empty());
}

TEST_F(PassDrawingTest, SortingAPartOfALongListOrdersItAsAStableSortByStateAndLeavesTheRestAlone)
{
    // Runs of one state broken up and met again, as several styles' and lights' collections
    // interleave; the pass index numbers each pass so its place can be followed.
    const Name styles[] = {RenderStyles::ambientLight, RenderStyles::pLightSimple, RenderStyles::stencil};
    const char* const names[] = {"a", "b", "c"};
    std::vector<PassSpec> specs;
    for (int i = 0; i < 90; ++i)
    {
        // Four passes in a row share a state. For i = 20 to 23 the run is 5: shader 1, style 35 %
        // 3 = 2 (stencil), light 25 % 3 - 1 = 0.
        const int run = i / 4;
        // The shader alternates by run, and style and light repeat every three runs, so the full
        // state comes back after six runs, or 24 passes. The sorted part therefore holds equal
        // states that lie far apart, and an unstable sort would mix their order.
        specs.push_back({names[i % 3], run % 2, styles[(run * 7) % 3], (run * 5) % 3 - 1, 0, 100});
    }
    mem::vector<RenderablePass> passes = Passes(specs);
    // Passes of one state can otherwise look alike, as only three renderables take turns. The
    // unique number makes a swap between equals visible.
    for (size_t i = 0; i < passes.size(); ++i)
    {
        passes[i].passIndex = static_cast<uint32_t>(i);
    }
    mem::vector<RenderablePass> expected = passes;
    // Passes 5 to 74 are sorted. Passes 0 to 4 and 75 to 89 have to stay where they are, and the
    // comparison over the whole list checks that too.
    constexpr unsigned kFirst = 5;
    constexpr int kCount = 70;
    // The keys in order are shader, style index, light and texture. Passes that agree in all four
    // keep their order of collection. A change to the renderer's sorting keys has to be made here
    // as well.
    std::stable_sort(expected.begin() + kFirst, expected.begin() + kFirst + kCount,
                     [](const RenderablePass& a, const RenderablePass& b)
                     {
                         if (a.shader != b.shader)
                         {
                             return std::less<const GraphicsShader2*>()(a.shader, b.shader);
                         }
                         if (a.styleIndex != b.styleIndex)
                         {
                             return a.styleIndex < b.styleIndex;
                         }
                         if (a.light != b.light)
                         {
                             return std::less<const LightEntry*>()(a.light, b.light);
                         }
                         return std::less<const GraphicsTexture*>()(a.texture, b.texture);
                     });

    // Every pass sorts above the band, so nothing is drawn and the sorted list stays to be read.
    RecordingSetter setter(mDevice);
    EXPECT_EQ(Renderer().RenderScenePasses(*mScene, passes, kFirst, kCount, 50, true, false, setter), kFirst);
    ASSERT_EQ(passes.size(), expected.size());
    for (size_t i = 0; i < passes.size(); ++i)
    {
        EXPECT_EQ(passes[i].passIndex, expected[i].passIndex) << "at " << i;
        EXPECT_EQ(passes[i].renderable, expected[i].renderable) << "at " << i;
        EXPECT_EQ(passes[i].light, expected[i].light) << "at " << i;
    }
}

// ---- Scene shader parameters ----

TEST_F(RenderPassesTest, ScenePassesReceiveTheCameraFogAmbientAndLightParameters)
{
    // The shader declares parameters and no styles. Setting the scene's parameters does not need a
    // style, so this is enough to read them back.
    std::string text = "section DirectX11\n";
    for (const char* declaration : {"clipPlane float4",
                                    "screenToCameraMatrix float4x4",
                                    "cameraOrigin float3",
                                    "time float",
                                    "cameraDirection float3",
                                    "fogColor float4",
                                    "depthFogParams float3",
                                    "heightFogParams float3",
                                    "skyAmbientColor float4",
                                    "groundAmbientColor float4",
                                    "lightColor float4",
                                    "lightPosition float3",
                                    "lightMaxDistance float",
                                    "lightShadowIntensity float",
                                    "lightDirection float3",
                                    "worldToShadowMatrix float4x4",
                                    "shadowBluriness float",
                                    "alphaMaskFactor float4",
                                    "screenTextureScale float2",
                                    "zNear float",
                                    "zFar float",
                                    "invViewportSize float2"})
    {
        text += std::string("parameter ") + declaration + "\n";
    }
    std::vector<ShaderFileSection> sections;
    std::string error;
    ASSERT_TRUE(ParseShaderDescription(text, sections, error)) << error;
    const std::string bytes = BuildShaderFile(sections);
    GraphicsShader2 shader(nullptr, "shaders/scene.ssh", &mGraphics, &mDevice);
    ASSERT_EQ(shader.Initialize("shaders/scene.ssh", bytes.data(), int(bytes.size())), Resource::kInitOk);

    // The viewer region sits 50 units up: the height fog's start comes into its frame.
    Region high(nullptr, 2, "high", ABBox(Vec3(), Vec3(64, 64, 64)), IntVec3(0, 50, 0), RegionId());
    // Both regions lie 50 units up, so the height cancels between them and the light moves by 100
    // along x only.
    Region east(nullptr, 1, "east", ABBox(Vec3(), Vec3(64, 64, 64)), IntVec3(100, 50, 0), RegionId());
    Camera camera = mScene->GetCamera();
    camera.SetCoords(Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(3, 4, 5)));
    GraphicsScene scene(Renderer());
    scene.SetViewer(camera, &high, Viewport(0, 0, 400, 200), camera.GetFrustum(Viewport(0, 0, 400, 200)));
    GraphicsLight point = PointLight(&east, Vec3(-90, 0, 30), 7);
    point.SetShadowIntensity(0.25f);
    point.SetColor(Color(0.5f, 0.25f, 1, 1));
    scene.AddLight(Sun(&high), false);
    scene.AddLight(point, false);

    GraphicsMTRenderer& renderer = Renderer();
    // The shader gets start, 1 / (end - start) and strength. The heights 100 and 200 drop by the
    // region's 50 to become 50 and 150, which gives (50, 0.01, 0.5). The depth fog below has no
    // height to move: 10 and 60 give (10, 0.02, 0.25).
    renderer.SetHeightFogParams(Vec3(100, 200, 0.5f));
    renderer.SetDepthFogParams(Vec3(10, 60, 0.25f));
    renderer.SetFogColor(Color(0.1f, 0.2f, 0.3f, 1));
    renderer.SetSkyAmbientColor(Color(0.2f, 0.3f, 0.4f, 1));
    renderer.SetGroundAmbientColor(Color(0.4f, 0.3f, 0.2f, 1));
    renderer.SetupLights(scene);
    const mem::vector<LightEntry>& entries = renderer.GetLightEntries();
    ASSERT_EQ(entries.size(), 2u);
    // The entries are sorted by size on screen, so the light is picked by its type and not by its
    // place in the scene.
    const LightEntry* sun =
        entries[0].light->GetType() == GraphicsLight::kDirectional ? &entries[0] : &entries[1];
    const LightEntry* lamp = sun == &entries[0] ? &entries[1] : &entries[0];

    auto value = [&shader](const char* name, size_t count)
    {
        // An unknown parameter gives null and then an empty vector, which the size check in the
        // loop below reports under the parameter's name.
        const float* data = shader.GetParameterElement(Name::Create(name), 0);
        return data != nullptr ? std::vector<float>(data, data + count) : std::vector<float>();
    };
    using Floats = std::vector<float>;

    renderer.SetShaderParamsForScene(scene, &shader, lamp);
    const struct
    {
        const char* name;
        Floats expected;
    } withLamp[] = {
        {"clipPlane", {0, 0, 0, 0}},
        {"cameraOrigin", {3, 4, 5}},
        {"cameraDirection", {0, 0, 1}},
        {"fogColor", {0.1f, 0.2f, 0.3f, 1}},
        {"depthFogParams", {10, 0.02f, 0.25f}},
        {"heightFogParams", {50, 0.01f, 0.5f}},
        {"skyAmbientColor", {0.2f, 0.3f, 0.4f, 1}},
        {"groundAmbientColor", {0.4f, 0.3f, 0.2f, 1}},
        {"lightColor", {0.5f, 0.25f, 1, 1}},
        // (-90, 0, 30) in a region 100 east of the viewer's.
        {"lightPosition", {10, 0, 30}},
        {"lightMaxDistance", {7}},
        {"lightShadowIntensity", {0.25f}},
        {"lightDirection", {0, 0, 0}},
        // No shadow map to blur across.
        {"shadowBluriness", {1}},
        {"alphaMaskFactor", {0, 0, 0, 0}},
        {"screenTextureScale", {1.0f / 512, 1.0f / 512}},
        {"zNear", {camera.GetNearPlane()}},
        {"zFar", {camera.GetFarPlane()}},
        {"invViewportSize", {1.0f / 400, 1.0f / 200}},
    };
    // The size is asserted before the elements are read, so a missing parameter ends the test
    // instead of reading past the end. The viewport values come out as 1/400 and 1/200, from the
    // viewport of this scene and not the fixture's 800 by 600.
    for (const auto& c : withLamp)
    {
        const Floats got = value(c.name, c.expected.size());
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i)
        {
            // A small tolerance, because values such as 0.02 come out of a division and may differ
            // from the literal in the last digit. The matrices further down are copied as they are
            // and compared exactly.
            EXPECT_NEAR(got[i], c.expected[i], 1e-6f) << c.name << " [" << i << "]";
        }
    }
    EXPECT_EQ(value("worldToShadowMatrix", 16), Floats(Mat4::Identity().m, Mat4::Identity().m + 16));
    EXPECT_EQ(value("screenToCameraMatrix", 16),
              Floats(scene.GetScreenToCameraMatrix().m, scene.GetScreenToCameraMatrix().m + 16));

    // The sun shines along its z axis; without lighting the ambient colours are white.
    renderer.SetShaderParamsForScene(scene, &shader, sun);
    EXPECT_EQ(value("lightDirection", 3), (Floats{0, 1, 0}));
    renderer.SetLightingEnabled(false);
    // The shader keeps its values between calls. With no light the direction has to be written as
    // zeros, or the sun's (0, 1, 0) from the call before would still be there.
    renderer.SetShaderParamsForScene(scene, &shader, nullptr);
    EXPECT_EQ(value("skyAmbientColor", 4), (Floats{1, 1, 1, 1}));
    EXPECT_EQ(value("groundAmbientColor", 4), (Floats{1, 1, 1, 1}));
    EXPECT_EQ(value("lightDirection", 3), (Floats{0, 0, 0}));
}

// ---- The forward final scene ----

class FinalSceneTest : public PassDrawingTest
{
protected:
    // The canvas's record, as "gradient", "shaded", "ssao" and "glow".
    std::vector<std::string> CanvasItems() const
    {
        // Names the kinds in the order the canvas recorded them. Depth of field and anti-aliasing
        // come out as "other"; the test of the post effects does its own naming.
        std::vector<std::string> items;
        for (const GraphicsCanvas::DrawnItem& item : mCanvas->GetDrawnItems())
        {
            switch (item.kind)
            {
            case GraphicsCanvas::DrawnItem::kGradient:
                items.push_back("gradient");
                break;
            case GraphicsCanvas::DrawnItem::kShadedRect:
                items.push_back("shaded");
                break;
            case GraphicsCanvas::DrawnItem::kAmbientOcclusion:
                items.push_back("ssao");
                break;
            case GraphicsCanvas::DrawnItem::kGlow:
                items.push_back("glow");
                break;
            default:
                items.push_back("other");
                break;
            }
        }
        return items;
    }
};

TEST_F(FinalSceneTest, TheBackgroundIsClearedThenShadedByItsMode)
{
    const Color top(0.25f, 0.5f, 0.75f, 1);
    const Color bottom(0, 0, 0.5f, 1);
    // Never initialised, so it has nothing on the device. This makes the shaded case take the path
    // for a texture that is not ready.
    GraphicsTexture unloaded(nullptr, "textures/sky.tex");
    const struct
    {
        const char* what;
        GraphicsMTRenderer::BackgroundMode mode;
        const GraphicsTexture* texture;
        std::vector<std::string> items;
        // The canvas draws its quad inside its marker after the clear; without shaders here only
        // the drawer's buffer checks reach the device.
        std::vector<std::string> marks;
    } cases[] = {
        {"clear mode only clears", GraphicsMTRenderer::kBackgroundClear, nullptr, {}, {}},
        {"gradient mode shades from the top colour to the bottom one",
         GraphicsMTRenderer::kBackgroundGradient,
         nullptr,
         {"gradient"},
         {"RenderVerticalGradient", "DeviceLost", "DeviceLost", "EndPerfEvent"}},
        {"a texture covers the viewport whatever the mode",
         GraphicsMTRenderer::kBackgroundGradient,
         &unloaded,
         {"shaded"},
         {"RenderShadedRect", "DeviceLost", "DeviceLost", "EndPerfEvent"}},
    };
    for (const auto& c : cases)
    {
        // Brings the renderer's settings back to their start, so that no case depends on the one
        // before it.
        Renderer().Reset();
        Renderer().SetBackgroundMode(c.mode, top, bottom);
        Renderer().SetBackgroundTexture(c.texture);
        Renderer().SetClearFlags(33);
        Renderer().SetWireframeEnabled(true);
        mCanvas->ClearDrawnItems();
        DrawCalls();
        Renderer().RenderFinalScene(*mScene);
        const std::vector<std::string> calls = DrawCalls();
        // The colour is set twice: black first, then the top colour just before the clear. All
        // three cases share these calls, so the top colour is cleared to even when a gradient or a
        // texture then covers the viewport. The value 33 shows that the clear flags reach the
        // device unchanged.
        std::vector<std::string> expected = {"SetRenderTarget 0 null",
                                             "SetDepthTarget null",
                                             "SetViewport 0,0,800,600",
                                             "SetClearColor 0,0,0,1",
                                             "SetWireframe true",
                                             "SetClearColor 0.25,0.5,0.75,1",
                                             "Clear 33 1"};
        expected.insert(expected.end(), c.marks.begin(), c.marks.end());
        EXPECT_EQ(calls, expected) << c.what;
        EXPECT_EQ(CanvasItems(), c.items) << c.what;
        // The clear-only case records no item, and front() on an empty list is not allowed.
        if (c.items.empty())
        {
            continue;
        }
        const GraphicsCanvas::DrawnItem& item = mCanvas->GetDrawnItems().front();
        EXPECT_EQ(item.rect, Rect(0, 0, 800, 600)) << c.what;
        if (c.texture == nullptr)
        {
            // The gradient item carries both colours, so swapped top and bottom would be caught
            // here although the device log looks the same.
            EXPECT_EQ(item.color, top);
            EXPECT_EQ(item.bottomColor, bottom);
        }
        else
        {
            // A texture not yet on the device draws untextured, white, in the normal style.
            EXPECT_EQ(item.texture, nullptr);
            EXPECT_EQ(item.source, Rect());
            EXPECT_EQ(item.shader, mCanvas->GetUntexturedShader());
            EXPECT_EQ(item.color, Color(1, 1, 1, 1));
            EXPECT_EQ(item.style, Name::Create("normal"));
        }
    }
}

TEST_F(FinalSceneTest, ACanvasWithoutADeviceDrawsNothing)
{
    GraphicsCanvas canvas(nullptr, nullptr);
    canvas.SetKeepDrawnItems(true);
    GraphicsMTRenderer& renderer = canvas.GetSceneRenderer();
    renderer.SetBackgroundMode(GraphicsMTRenderer::kBackgroundGradient, Color(1, 1, 1, 1), Color(0, 0, 0, 1));
    // Both lists get a pass, so there is something the renderer could draw. Without a device it
    // must leave the canvas untouched and still empty the depth list.
    mScene->GetRenderablePasses() = Passes({{"a", 0, RenderStyles::ambientLight, -1, 0, 100}});
    mem::vector<RenderablePass> depth = Passes({{"a", 0, RenderStyles::ambientLight, -1, 0, 100}});
    renderer.RenderDepth(*mScene, depth);
    renderer.RenderFinalScene(*mScene);
    EXPECT_TRUE(depth.empty());
    EXPECT_TRUE(canvas.GetDrawnItems().empty());
    // Emptied by hand, so that the frame below does not depend on what the calls above left in the
    // list.
    mScene->GetRenderablePasses().clear();

    // The whole frame, which saves and restores the device's viewport around it.
    const Camera& camera = mScene->GetCamera();
    renderer.Render(camera, &mViewer, mViewport, camera.GetFrustum(mViewport), kRenderAll, false, nullptr);
    EXPECT_TRUE(canvas.GetDrawnItems().empty());
}

TEST_F(FinalSceneTest, AmbientOcclusionComesBetweenTheGeometryBandAndTheRest)
{
    for (const char* name : {"a", "b", "c"})
    {
        // The note is taken at the moment of the draw and holds the number of canvas items so far.
        // "after 0" means that the pass was drawn before the occlusion, "after 1" that it was
        // drawn after it.
        mDrawn[name]->SetDrawNote([this]
                                  { return "after " + std::to_string(mCanvas->GetDrawnItems().size()); });
    }
    const Name ambient = RenderStyles::ambientLight;
    // Equal drawing keys keep this order: c, though in the geometry band, follows b past the limit.
    const std::vector<PassSpec> specs = {
        {"a", 0, ambient, -1, 0, 100}, {"b", 0, ambient, -1, 0, 6000}, {"c", 0, ambient, -1, 0, 200}};
    const struct
    {
        bool occlusion;
        std::vector<std::string> draws;
        std::vector<std::string> items;
    } cases[] = {
        {false,
         {"draw a ambientLightStyle p0 - after 0", "draw b ambientLightStyle p0 - after 0",
          "draw c ambientLightStyle p0 - after 0"},
         {}},
        {true,
         {"draw a ambientLightStyle p0 - after 0", "draw b ambientLightStyle p0 - after 1",
          "draw c ambientLightStyle p0 - after 1"},
         {"ssao"}},
    };
    for (const auto& c : cases)
    {
        Renderer().Reset();
        Renderer().SetAmbientOcclusionEnabled(c.occlusion);
        // Filled again each round, because the final scene empties the list. With occlusion on,
        // drawing stops at b, which sorts at 6000, the effect is added, and drawing goes on from
        // b. So c is drawn after the effect although it sorts at 200.
        mScene->GetRenderablePasses() = Passes(specs);
        mCanvas->ClearDrawnItems();
        DrawCalls();
        Renderer().RenderFinalScene(*mScene);
        std::vector<std::string> draws;
        for (const std::string& call : DrawCalls())
        {
            if (call.rfind("draw ", 0) == 0)
            {
                draws.push_back(call);
            }
        }
        EXPECT_EQ(draws, c.draws) << "occlusion " << c.occlusion;
        EXPECT_EQ(CanvasItems(), c.items) << "occlusion " << c.occlusion;
        EXPECT_TRUE(mScene->GetRenderablePasses().empty());
        if (c.occlusion)
        {
            // The device's own depth surface is read.
            EXPECT_EQ(mCanvas->GetDrawnItems().front().texture, mDevice.GetDepthSurface()->GetDepthTexture());
            // The far plane is the second of the effect's values.
            EXPECT_EQ(mCanvas->GetDrawnItems().front().values[1], mScene->GetCamera().GetFarPlane());
        }
    }
}

TEST_F(FinalSceneTest, PostObjectAndGlowPassesDrawIntoTheirOwnCopiesAndTargets)
{
    // The shader also has postRenderStyle, but the glass does not offer it, so no draw of that
    // style may appear in the expected calls.
    GraphicsShader2* post =
        MakeShader("shaders/post.ssh", {"postObjectRenderStyle", "postRenderStyle", "outlineStyle"});
    TestRenderable* glass = MakeRenderable("glass", Vec3(0, 0, 10));
    glass->Offer(RenderStyles::postObjectRender, {{100, post}});
    glass->Offer(RenderStyles::outline, {{100, post}});
    mScene->AddRenderable(glass, &mViewer);

    // The reset leaves the clear flags at the renderer's own default, which is the 97 in the first
    // clear.
    Renderer().Reset();
    Renderer().SetTargetGlowEnabled(true);
    mCanvas->ClearDrawnItems();
    DrawCalls();
    Renderer().RenderFinalScene(*mScene);
    std::vector<std::string> calls;
    for (const std::string& call : DrawCalls())
    {
        // Targets, clears, new surfaces and draws are enough to show which target each pass goes
        // to. Parameters, stencil references and cull modes are left out.
        if (call.rfind("CreateRenderSurface", 0) == 0 || call.rfind("Clear ", 0) == 0 ||
            call.rfind("draw ", 0) == 0 || call.rfind("SetRenderTarget", 0) == 0)
        {
            calls.push_back(call);
        }
    }
    // The post-object pass samples a 512 x 512 copy of the frame; the glow draws into a viewport
    // sized target cleared colour only, then the saved targets come back.
    const std::vector<std::string> expected = {
        "SetRenderTarget 0 null",
        "Clear 97 1",
        "CreateRenderSurface 512 512 2 0 false",
        "draw glass postObjectRenderStyle p0 -",
        "CreateRenderSurface 800 600 2 0 false",
        "SetRenderTarget 0 ptr",
        "Clear 1 1",
        "draw glass outlineStyle p0 -",
        "SetRenderTarget 0 null",
    };
    EXPECT_EQ(calls, expected);
    // The glow pass only fills its own target. The canvas item is what brings that target into the
    // frame, and it comes once for all outlined renderables.
    EXPECT_EQ(CanvasItems(), (std::vector<std::string>{"glow"}));
    EXPECT_EQ(mCanvas->GetDrawnItems().front().values[0], 1.25f);
    EXPECT_TRUE(mScene->GetRenderablePasses().empty());
}

TEST_F(FinalSceneTest, TheDepthPrePassDrawsOnlyWhenSomethingReadsSceneDepth)
{
    mNearDepth = MakeShader("shaders/depth.ssh", {"depthMapStyle"});
    // The pass needs both the renderer's switch and an option that reads scene depth. With either
    // one missing nothing reaches the device, and the list is emptied all the same.
    const struct
    {
        const char* what;
        bool depthPass;
        bool depthOfField;
        std::vector<std::string> calls;
    } cases[] = {
        {"depth of field reads it",
         true,
         true,
         // The canvas makes the surface both targets, on the device too.
         {"CreateRenderSurface 800 600 2 7 false", "SetRenderTarget 0 ptr", "SetDepthTarget ptr",
          "SetClearColor 0,0,0,1", "SetViewport 0,0,800,600", "Clear 33 1", "draw a depthMapStyle p0 -"}},
        {"no option reads it", true, false, {}},
        {"the switch is off", false, true, {}},
    };
    Options* options = mLog.GetOptions();
    for (const auto& c : cases)
    {
        options->SetBool(Options::kDepthOfField, c.depthOfField);
        // The other two options that could ask for scene depth are off, so depth of field alone
        // decides in each case.
        options->SetBool(Options::kSoftParticles, false);
        options->SetBool(Options::kTargetOutline, false);
        Renderer().Reset();
        Renderer().SetDepthPassEnabled(c.depthPass);
        mem::vector<RenderablePass> passes = Passes({{"a", 0, RenderStyles::ambientLight, -1, 0, 100}});
        // Passes can use only the two shaders of the fixture, so the pass is built with one of
        // those and then changed. The style index is 0 because depthMapStyle is the only style of
        // the new shader.
        passes[0].shader = mNearDepth;
        passes[0].style = RenderStyles::depthMap;
        passes[0].styleIndex = 0;
        DrawCalls();
        Renderer().RenderDepth(*mScene, passes);
        std::vector<std::string> calls;
        for (const std::string& call : DrawCalls())
        {
            // This filter works the other way round from the ones above: it drops the calls the
            // other tests cover and keeps the rest, so an unexpected target or clear would show
            // up.
            if (call.rfind("SetCullMode", 0) != 0 && call.rfind("params", 0) != 0 &&
                call.rfind("SetStencilRef", 0) != 0 && call.rfind("CanSampleDepthSurface", 0) != 0)
            {
                calls.push_back(call);
            }
        }
        EXPECT_EQ(calls, c.calls) << c.what;
        EXPECT_TRUE(passes.empty()) << c.what << ": the list is always emptied";
        if (!c.calls.empty())
        {
            EXPECT_NE(Renderer().GetDepthTexture(), nullptr)
                << "the pass's target is the frame's depth texture";
            // One surface serves as colour and depth target at once, so the canvas must report the
            // same object for both.
            EXPECT_EQ(mCanvas->GetColorTarget(), mCanvas->GetDepthTarget());
        }
    }
    options->SetBool(Options::kDepthOfField, true);
}

TEST_F(FinalSceneTest, PostEffectsFollowTheirSwitchesAndTheCameraTarget)
{
    const Camera& camera = mScene->GetCamera();
    const struct
    {
        const char* what;
        bool depthOfField;
        bool fxaa;
        bool target;
        std::vector<std::string> items;
    } cases[] = {
        {"nothing switched on", false, false, true, {}},
        {"depth of field around the camera target, then anti-aliasing", true, true, true, {"dof", "fxaa"}},
        {"depth of field without a camera target does nothing", true, false, false, {}},
    };
    // The offset of 100 would show if the region were taken into account. From the camera at the
    // origin, (0, 3, 4) is 5 units away; moved by 100 along x it would be about 100.1.
    Region east(nullptr, 1, "east", ABBox(Vec3(), Vec3(64, 64, 64)), IntVec3(100, 0, 0), RegionId());
    for (const auto& c : cases)
    {
        Renderer().Reset();
        Renderer().SetDepthOfFieldEnabled(c.depthOfField);
        Renderer().SetFXAAEnabled(c.fxaa);
        // The distance is taken from plain coordinates, whatever the target's region.
        Renderer().SetCameraTarget(c.target ? WorldVec3(&east, Vec3(0, 3, 4)) : WorldVec3());
        mCanvas->ClearDrawnItems();
        Renderer().RenderPostEffects(camera, &mViewer, mViewport);
        std::vector<std::string> items;
        for (const GraphicsCanvas::DrawnItem& item : mCanvas->GetDrawnItems())
        {
            items.push_back(item.kind == GraphicsCanvas::DrawnItem::kDepthOfField   ? "dof"
                            : item.kind == GraphicsCanvas::DrawnItem::kAntiAliasing ? "fxaa"
                                                                                    : "other");
        }
        EXPECT_EQ(items, c.items) << c.what;
        if (!items.empty() && items[0] == "dof")
        {
            float range = 0;
            float sampleDistance = 0;
            // Both variables are filled in by the call. The expected values are read from the
            // engine, so the test holds whatever range the engine gives.
            mLog.GetDepthOfFieldRange(range, sampleDistance);
            const GraphicsCanvas::DrawnItem& dof = mCanvas->GetDrawnItems()[0];
            EXPECT_EQ(dof.values[0], camera.GetNearPlane());
            EXPECT_EQ(dof.values[1], camera.GetFarPlane());
            // The far end of the focus is the target's distance, 5, plus the engine's range.
            EXPECT_FLOAT_EQ(dof.values[2], 5.0f + range);
            EXPECT_EQ(dof.values[3], sampleDistance);
            EXPECT_EQ(dof.texture, mDevice.GetDepthSurface()->GetDepthTexture());
        }
    }
}

TEST_F(FinalSceneTest, TheFrameCopyIsLargerOnlyAtTheHighestDetailLevel)
{
    GraphicsShader2* post = MakeShader("shaders/post.ssh", {"postRenderStyle"});
    TestRenderable* glass = MakeRenderable("glass", Vec3(0, 0, 10));
    glass->Offer(RenderStyles::postRender, {{100, post}});
    mScene->AddRenderable(glass, &mViewer);
    Options* options = mLog.GetOptions();
    for (const Options::Quality detail : {Options::kQualityUltra, Options::kQualityHigh})
    {
        // The canvas below is made anew for each level, because a renderer that already holds a
        // frame copy would not show the size of a new one in the log.
        options->SetQuality(Options::kDetailLevel, detail);
        // A renderer that has made no copy this frame.
        GraphicsCanvas canvas(&mDevice, mPrimary);
        canvas.SetKeepDrawnItems(true);
        DrawCalls();
        canvas.GetSceneRenderer().RenderPostObjects(*mScene);
        const std::vector<std::string> calls = DrawCalls();
        // The top level doubles the side of the copy; the next one down already uses the normal
        // 512.
        const std::string size = detail == Options::kQualityUltra ? "1024 1024" : "512 512";
        EXPECT_NE(std::find(calls.begin(), calls.end(), "CreateRenderSurface " + size + " 2 0 false"),
                  calls.end())
            << "detail " << detail;
        EXPECT_NE(std::find(calls.begin(), calls.end(), "draw glass postRenderStyle p0 -"), calls.end());
    }
    // Puts the detail level back to medium after the loop.
    options->SetQuality(Options::kDetailLevel, Options::kQualityMedium);
}

} // namespace
} // namespace GAME

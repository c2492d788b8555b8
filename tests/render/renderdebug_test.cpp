// The scene renderer's debug drawing: the shadow-map view on a started engine (its rectangles
// and draw calls, its statistics lines, the generation it needs) and the light bounds as the
// lines and triangles a recording device drew.
#include "engine/engine.h"
#include "engine/math/intvec3.h"
#include "engine/math/mathconstants.h"
#include "fixtures/drawerkit.h"
#include "fixtures/enginefixture.h"
#include "fixtures/scenekit.h"
#include "fixtures/tempfolder.h"
#include "io/filesystem.h"
#include "lib/shaderwriter.h"
#include "render/camera.h"
#include "render/graphicsengine.h"
#include "render/graphicslight.h"
#include "render/graphicsmtjob.h"
#include "render/graphicsmtrenderer.h"
#include "render/graphicsscene.h"
#include "render/renderdevice.h"
#include "ui/gpdvertexbuilder.h"
#include "ui/graphicscanvas.h"
#include "ui/graphicsprimitivedrawer.h"
#include "ui/statisticsdisplay.h"
#include "ui/winwindow.h"
#include "world/region.h"
#include "world/regionid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace GAME
{
namespace
{

// The tests compare the whole text, so it has to match the renderer's log line to the letter.
const std::string kForcingLine =
    "Forcing render generation to R200 to allow visualization of shadow targets!";

// The camera sits at the origin and looks along +z, so the z of a light is its depth in view. The
// lights below lie between 10 and 40, well within the near and far planes at 1 and 200.
Camera ForwardCamera()
{
    Camera camera;
    camera.SetFOV(kPi / 2.0f);
    camera.SetNearPlane(1.0f);
    camera.SetFarPlane(200.0f);
    camera.SetCoords(Coords::LookIn(Vec3(), Vec3(0, 0, 1), Vec3(0, 1, 0)));
    return camera;
}

// Builds a light whose radius is 10 for either type. The bounds tests pass their spheres
// separately, so what they see drawn does not follow from this radius.
GraphicsLight Light(GraphicsLight::Type type, Region* region, const Vec3& position, const Color& color,
                    bool shadows)
{
    GraphicsLight light;
    light.SetType(type);
    // The z axis points up, towards a sun.
    light.SetObjectToWorldCoords(
        WorldCoords(region, Coords(Vec3(1, 0, 0), Vec3(0, 0, -1), Vec3(0, 1, 0), position)));
    light.SetRadius(10.0f);
    light.SetCastsShadows(shadows);
    light.SetColor(color);
    return light;
}

// Returns the rectangles in drawing order and checks on the way that each shows its whole texture,
// 0 to 1 both ways, untinted. A failed EXPECT does not stop the loop, so the list is complete
// either way.
std::vector<Rect> DynamicRects(const GraphicsCanvas& canvas)
{
    std::vector<Rect> rects;
    for (const GraphicsCanvas::DrawnItem& item : canvas.GetDrawnItems())
    {
        if (item.kind == GraphicsCanvas::DrawnItem::kDynamicRect)
        {
            EXPECT_EQ(item.source, Rect(0, 0, 1, 1));
            EXPECT_EQ(item.color, Color(1, 1, 1, 1));
            rects.push_back(item.rect);
        }
    }
    return rects;
}

// An engine started with the window stand-in on the headless device, logging into the test.
class ShadowViewTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UpdateTimeTo(GetMachineTime());
        // The paths are set before Initialize so that the engine's log and user files go to the
        // scratch folder from the start.
        mEngine.SetLogPath((std::filesystem::path(mFolder.Path()) / "game").string());
        mEngine.SetBaseUserPath(mFolder.Path());
        ASSERT_TRUE(mWindow.Initialize("Game", 0, 0, 640, 480, nullptr, EWindow::kStyleWindowed, nullptr));
        mEngine.Initialize(&mWindow, test::HeadlessSettings(800, 600), false, nullptr, std::string(), false,
                           true, "nosound", false, false);
        mGraphics = mEngine.GetGraphicsEngine();
        // A fatal failure in SetUp makes the test framework skip the test body, so the accessors
        // below can dereference these pointers without checks.
        ASSERT_NE(mGraphics, nullptr);
        ASSERT_NE(mGraphics->GetCanvas(), nullptr);
        ASSERT_NE(mEngine.GetStatisticsDisplay(), nullptr);
        // The canvas has to be told to keep its drawn items; DynamicRects reads them after the
        // view is drawn.
        mGraphics->GetCanvas()->SetKeepDrawnItems(true);
    }
    // The window is declared after the engine and is therefore destroyed before it. Shutting down
    // here lets the engine finish while the window still exists.
    void TearDown() override { mEngine.Shutdown(); }

    GraphicsCanvas& Canvas() { return *mGraphics->GetCanvas(); }
    GraphicsMTRenderer& Renderer() { return Canvas().GetSceneRenderer(); }

    // Shadow building with that many point casters and, when asked, a directional caster, then
    // the view; the statistics lines it added.
    std::vector<std::string> View(int pointCasters, bool directional)
    {
        // Targets are recreated on every call, after the test has chosen its generation, so
        // nothing carries over from the previous case.
        Renderer().RecreateRenderTargets(1024, 512);
        const Camera camera = ForwardCamera();
        GraphicsScene* scene =
            Renderer().GetCustomScene(camera, &mViewer, mViewport, camera.GetFrustum(mViewport), 0);
        if (directional)
        {
            scene->AddLight(Light(GraphicsLight::kDirectional, &mViewer, Vec3(), Color(1, 1, 1, 1), true),
                            false);
        }
        for (int i = 0; i < pointCasters; ++i)
        {
            // Casters stand 3 apart at depth 40: the first at x = -10, the seventh at x = 8. They
            // are all in view, so the number asked for is the number that competes for shadow
            // maps.
            scene->AddLight(Light(GraphicsLight::kPoint, &mViewer, Vec3(float(i) * 3.0f - 10.0f, 0, 40),
                                  Color(1, 1, 1, 1), true),
                            false);
        }
        // This is the shadow part of a frame run by hand: set up the lights, build the shadows,
        // empty the pending list, then destroy the jobs handed back.
        Renderer().SetupLights(*scene);
        mem::vector<GraphicsMTJob_BuildShadow*> jobs;
        Renderer().BuildShadows(*scene, jobs, true);
        Renderer().ClearPendingJobs();
        for (GraphicsMTJob_BuildShadow* job : jobs)
        {
            Renderer().DestroyBuildShadowJob(job);
        }
        // Drawn items, statistics lines and captured log records are cleared right before the view
        // is drawn. What the tests read afterwards, such as the first log record, then comes from
        // RenderDebug and not from building the shadows.
        Canvas().ClearDrawnItems();
        mEngine.GetStatisticsDisplay()->Clear();
        mEngine.Clear();
        // The device counts draw calls as a running total, so the view's share is the difference
        // around the call.
        const unsigned int drawsBefore = mGraphics->GetRenderDevice()->GetNumDrawCalls();
        Renderer().RenderDebug();
        mDraws = mGraphics->GetRenderDevice()->GetNumDrawCalls() - drawsBefore;
        // The renderer is reset and the scene destroyed before returning, so a test can call View
        // repeatedly. The drawn items and statistics lines survive this and are read afterwards.
        Renderer().Reset();
        Renderer().DestroyScene(scene);
        std::vector<std::string> lines;
        for (const StatisticsDisplay::Line& line : mEngine.GetStatisticsDisplay()->GetLines())
        {
            lines.push_back(line.text);
        }
        return lines;
    }

    test::ScratchFolder mFolder{"renderdebug"};
    test::CapturingEngine mEngine;
    WinWindow mWindow;
    // Belongs to the engine and is fetched in SetUp once the engine has started.
    GraphicsEngine* mGraphics = nullptr;
    // The draw calls the last view made on the device.
    unsigned int mDraws = 0;
    Region mViewer{ABBox(Vec3(), Vec3(64, 64, 64))};
    Viewport mViewport{0, 0, 800, 600};
};

TEST_F(ShadowViewTest, WithShadowDebuggingOffTheViewChangesNothing)
{
    // This is a generation that the view would switch to R200 if debugging were on. Finding it
    // unchanged shows that the view left before touching anything, even though there are casters
    // to show.
    mGraphics->SetGeneration(kRenderGenerationGeForce6);
    EXPECT_TRUE(View(3, true).empty());
    EXPECT_TRUE(Canvas().GetDrawnItems().empty());
    EXPECT_EQ(mDraws, 0u);
    EXPECT_EQ(mGraphics->GetGenerationId(), kRenderGenerationGeForce6);
    EXPECT_FALSE(mEngine.LoggedAnywhere(kForcingLine));
}

TEST_F(ShadowViewTest, TheUsedTargetsAreLaidOutDownTheLeftSideWithTwoStatisticsLines)
{
    mGraphics->SetShadowDebugging(true);
    // Rows and columns are 10 apart: 64 + 256 + 10 = 330, then 596 and 862 downwards, and 10 + 256
    // + 10 = 276 across. The small maps step by 138, from 10 to 148 to 286. The first four point
    // casters get large maps and the rest small ones, so seven give 4 and 3. The sun takes a row
    // of its own, which moves the large maps from 330 to 596, and neither statistics line counts
    // it.
    const struct
    {
        const char* what;
        int pointCasters;
        bool directional;
        std::vector<Rect> rects;
        std::vector<std::string> lines;
    } cases[] = {
        {"no casters: the no-shadow target alone",
         0,
         false,
         {Rect(10, 64, 256, 256)},
         {"0 Small Shadow Maps", "0 Large Shadow Maps"}},
        {"two point casters take large maps under it",
         2,
         false,
         {Rect(10, 64, 256, 256), Rect(10, 330, 256, 256), Rect(276, 330, 256, 256)},
         {"0 Small Shadow Maps", "2 Large Shadow Maps"}},
        {"the sun's map, four large and three small point maps",
         7,
         true,
         {Rect(10, 64, 256, 256), Rect(10, 330, 256, 256), Rect(10, 596, 256, 256), Rect(276, 596, 256, 256),
          Rect(542, 596, 256, 256), Rect(808, 596, 256, 256), Rect(10, 862, 128, 128),
          Rect(148, 862, 128, 128), Rect(286, 862, 128, 128)},
         {"3 Small Shadow Maps", "4 Large Shadow Maps"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // View has to come first, since the two checks after it read the drawn items and the draw
        // count that it leaves behind.
        EXPECT_EQ(View(c.pointCasters, c.directional), c.lines);
        EXPECT_EQ(DynamicRects(Canvas()), c.rects);
        // The third case, for example, needs 1 + 1 + 4 + 3 = 9 calls.
        EXPECT_EQ(mDraws, c.rects.size()) << "each map is a draw call on the device";
    }
    EXPECT_FALSE(mEngine.LoggedAnywhere(kForcingLine));
}

TEST_F(ShadowViewTest, OnlyR200AndDirectX11KeepTheirGenerationAndTheSwitchIsLogged)
{
    mGraphics->SetShadowDebugging(true);
    // The first two generations stay as they are; the other two stand for those that the view
    // replaces with R200.
    const struct
    {
        RenderGenerationId generation;
        RenderGenerationId after;
    } cases[] = {
        {kRenderGenerationDirectX11, kRenderGenerationDirectX11},
        {kRenderGenerationR200, kRenderGenerationR200},
        {kRenderGenerationGeForce6, kRenderGenerationR200},
        {kRenderGenerationXBoxOne, kRenderGenerationR200},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.generation);
        // Set anew for each case, because the case before may have left the engine on R200.
        mGraphics->SetGeneration(c.generation);
        View(1, false);
        EXPECT_EQ(mGraphics->GetGenerationId(), c.after);
        const bool switched = c.generation != c.after;
        EXPECT_EQ(mEngine.LoggedAnywhere(kForcingLine), switched);
        if (switched)
        {
            const std::vector<test::CapturingEngine::Record> records = mEngine.Records();
            ASSERT_FALSE(records.empty());
            // View empties the records just before drawing, so the warning is the first thing
            // logged afterwards.
            EXPECT_EQ(records.front().mPriority, kLogWarning);
            EXPECT_EQ(records.front().mText, kForcingLine);
        }
        // The maps are drawn whichever generation they were made for.
        EXPECT_EQ(DynamicRects(Canvas()).size(), 2u);
    }
}

// Light bounds on a canvas over a recording device, seen from the viewer region's origin, drawn
// with the basic shader of an engine started on a data folder that holds one.
class LightBoundsTest : public test::DrawerTest
{
protected:
    void SetUp() override
    {
        // The shader file has to be on disk, and its folder a source of mFiles, before the engine
        // starts and looks for its basic shader.
        ASSERT_TRUE(WriteBasicShader());
        mFiles.AddSource(FileSystem::kPartitionMain, mFolder.Path(), "", false, false, false);
        mLog.SetLogPath((std::filesystem::path(mFolder.Path()) / "game").string());
        mLog.SetBaseUserPath(mFolder.Path());
        mLog.Initialize(nullptr, test::HeadlessSettings(800, 600), false, &mFiles, std::string(), false, true,
                        "nosound", false, false);
        test::SettleStartUp(mLog);
        GraphicsShader2* basic = mLog.GetGraphicsEngine()->GetBasicShader();
        // Without the shader and its "normal" style nothing could be drawn, and the tests
        // expecting empty output would pass for the wrong reason. Checking both here rules that
        // out.
        ASSERT_NE(basic, nullptr);
        ASSERT_NE(basic->FindStyleByName(Name::Create("normal")), GraphicsShader2::kNoStyle);
        const Camera camera = ForwardCamera();
        mScene = std::make_unique<GraphicsScene>(Renderer());
        mScene->SetViewer(camera, &mViewer, mViewport, camera.GetFrustum(mViewport));
        // Batches recorded during set-up are dropped so that the tests count their own.
        mDevice.ClearBatches();
    }
    void TearDown() override
    {
        // The scene goes first, while the engine is still running.
        mScene.reset();
        mLog.Shutdown();
    }

    // "Shaders/Basic.ssh" with a bare "normal" style for every generation.
    bool WriteBasicShader() const
    {
        std::string text;
        // Walks the generation ids as consecutive integers, both ends included, and writes one
        // section for each, so the shader has a style whichever generation the engine selects.
        for (int id = kRenderGenerationGeForce3; id <= kRenderGenerationXBoxOne; ++id)
        {
            text += std::string("section ") + RenderDevice::GetNameForGeneration(RenderGenerationId(id)) +
                    "\nstyle normal\npass\n";
        }
        std::vector<ShaderFileSection> sections;
        std::string error;
        if (!ParseShaderDescription(text, sections, error))
        {
            return false;
        }
        const std::filesystem::path path = std::filesystem::path(mFolder.Path()) / "Shaders" / "Basic.ssh";
        std::filesystem::create_directories(path.parent_path());
        // The stream is a temporary that closes at the end of this statement, so the size read
        // next is that of the fully written file.
        std::ofstream(path, std::ios::binary) << BuildShaderFile(sections);
        return std::filesystem::file_size(path) > 0;
    }

    GraphicsMTRenderer& Renderer() { return mCanvas->GetSceneRenderer(); }

    // The entry keeps the light's address, so the light has to outlive it; passing a temporary
    // light would leave a dangling pointer.
    LightEntry Entry(const GraphicsLight& light, const Sphere& bounds)
    {
        LightEntry entry;
        entry.light = &light;
        entry.bounds = bounds;
        return entry;
    }

    test::ScratchFolder mFolder{"lightbounds"};
    FileSystem mFiles;
    Region mViewer{nullptr, 0, "viewer", ABBox(Vec3(), Vec3(64, 64, 64)), IntVec3(0, 0, 0), RegionId()};
    // A point in this region is carried into the viewer's by adding (100, 0, -20).
    Region mEast{nullptr, 0, "east", ABBox(Vec3(), Vec3(64, 64, 64)), IntVec3(100, 0, -20), RegionId()};
    std::unique_ptr<GraphicsScene> mScene;
};

TEST_F(LightBoundsTest, PointLightsGetAxisSpheresAndUntargetedOnesAxisLines)
{
    const Color red(1, 0, 0, 1);
    const Color green(0, 1, 0, 1);
    const GraphicsLight free = Light(GraphicsLight::kPoint, &mViewer, Vec3(), red, false);
    GraphicsLight targeted = Light(GraphicsLight::kPoint, &mViewer, Vec3(), green, false);
    test::TestRenderable renderable;
    targeted.SetTargets({&renderable}, Sphere(Vec3(0, 0, 20), 3.0f));
    // Same light as the untargeted one; the zero radius comes from the bounds in the table, which
    // shows that drawing goes by the entry and not by the light's radius of 10.
    const GraphicsLight empty = Light(GraphicsLight::kPoint, &mViewer, Vec3(), red, false);

    const struct
    {
        const char* what;
        const GraphicsLight* light;
        Sphere bounds;
        bool axisLines;
    } cases[] = {
        {"untargeted", &free, Sphere(Vec3(1, 2, 10), 2.0f), true},
        {"targeted", &targeted, Sphere(Vec3(0, 0, 20), 3.0f), false},
        {"no radius", &empty, Sphere(Vec3(1, 2, 10), 0.0f), false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const mem::vector<LightEntry> entries = {Entry(*c.light, c.bounds)};
        Renderer().DrawLightBounds(*mScene, entries);
        EXPECT_TRUE(mDevice.VerticesOf(kRenderTriangleList).empty());
        // The vertices are copied out before the batches are cleared, so each case starts with an
        // empty device even when it leaves through the continue below.
        const std::vector<test::CapturingDevice::Vertex> vertices = mDevice.VerticesOf(kRenderLineList);
        mDevice.ClearBatches();
        if (!(c.bounds.radius > 0.0f))
        {
            EXPECT_TRUE(vertices.empty());
            continue;
        }
        // Three circles of 32 points, the first repeated at the end, so 31 lines of two vertices
        // each, all in the light's colour.
        const size_t sphere = 3 * 31 * 2;
        // The sphere takes 3 * 31 * 2 = 186 vertices, and the three axis lines bring it to 192.
        // The assertion also guards the indexing below.
        ASSERT_EQ(vertices.size(), sphere + (c.axisLines ? 6u : 0u));
        for (size_t i = 0; i < vertices.size(); ++i)
        {
            EXPECT_EQ(vertices[i].color, PackVertexColor(c.light->GetColor())) << i;
        }
        for (size_t i = 0; i < sphere; ++i)
        {
            // Each vertex must lie on the surface of the sphere, which checks centre and radius
            // without fixing where on the circles the points start.
            EXPECT_NEAR((vertices[i].position - c.bounds.center).Length(), c.bounds.radius, 1e-4f) << i;
        }
        if (c.axisLines)
        {
            // Through the centre, the radius each way along x, y and z.
            for (int axis = 0; axis < 3; ++axis)
            {
                Vec3 offset;
                offset[axis] = c.bounds.radius;
                // For the untargeted case, centre (1, 2, 10) and radius 2, the x line runs from
                // (3, 2, 10) at index 186 to (-1, 2, 10) at 187.
                EXPECT_EQ(vertices[sphere + 2 * axis].position, c.bounds.center + offset);
                EXPECT_EQ(vertices[sphere + 2 * axis + 1].position, c.bounds.center - offset);
            }
        }
    }
}

TEST_F(LightBoundsTest, TheSunIsAnArrowOntoTheCameraTargetOnlyWhenOneIsSet)
{
    const GraphicsLight sun = Light(GraphicsLight::kDirectional, &mViewer, Vec3(), Color(1, 1, 1, 1), false);
    // The bounds are left at their default, as the arrow is placed by the camera target and the
    // light's z axis.
    const mem::vector<LightEntry> entries = {Entry(sun, Sphere())};
    Renderer().DrawLightBounds(*mScene, entries);
    EXPECT_TRUE(mDevice.Batches().empty()) << "no camera target";

    // The light itself is white, so yellow shows that the arrow has a colour of its own.
    const uint32_t yellow = PackVertexColor(Color(1, 1, 0, 1));
    const struct
    {
        const char* what;
        Region* region;
        Vec3 target;
        Vec3 inScene;
    } cases[] = {
        {"in the viewer region", &mViewer, Vec3(3, 0, 12), Vec3(3, 0, 12)},
        {"in a region beside it", &mEast, Vec3(-90, 0, 30), Vec3(10, 0, 10)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The second case adds the region's offset: (-90, 0, 30) + (100, 0, -20) = (10, 0, 10).
        Renderer().SetCameraTarget(WorldVec3(c.region, c.target));
        Renderer().DrawLightBounds(*mScene, entries);
        // Shaft and head, each filled and outlined; the shaft runs from five units up the light's
        // z axis down to the target, along the up vector, so it has no width.
        const Vec3 from = c.inScene + Vec3(0, 5, 0);
        const std::vector<test::CapturingDevice::Vertex> filled = mDevice.VerticesOf(kRenderTriangleList);
        const std::vector<test::CapturingDevice::Vertex> outlines = mDevice.VerticesOf(kRenderLineList);
        EXPECT_EQ(mDevice.Batches().size(), 4u);
        // Six filled vertices make two triangles, and twelve line vertices are their six edges.
        // Index 3 of the filled list and index 6 of the outlines therefore start the second
        // triangle, the head, whose first corner is the target.
        ASSERT_EQ(filled.size(), 6u);
        ASSERT_EQ(outlines.size(), 12u);
        EXPECT_EQ(filled[0].position, from);
        EXPECT_EQ(filled[2].position, c.inScene);
        EXPECT_EQ(filled[3].position, c.inScene);
        EXPECT_EQ(outlines[2].position, from);
        EXPECT_EQ(outlines[3].position, c.inScene);
        EXPECT_EQ(outlines[6].position, c.inScene);
        for (const auto& vertex : filled)
        {
            EXPECT_EQ(vertex.color, yellow);
        }
        for (const auto& vertex : outlines)
        {
            EXPECT_EQ(vertex.color, yellow);
        }
        mDevice.ClearBatches();
    }
}

TEST_F(LightBoundsTest, ASceneFrameDrawsTheBoundsOnlyWhileShowLightsIsOn)
{
    Renderer().SetCameraTarget(WorldVec3(&mViewer, Vec3(0, 0, 10)));
    const uint32_t red = PackVertexColor(Color(1, 0, 0, 1));
    for (bool show : {false, true})
    {
        SCOPED_TRACE(show);
        const Camera camera = ForwardCamera();
        GraphicsScene* scene =
            Renderer().GetCustomScene(camera, &mViewer, mViewport, camera.GetFrustum(mViewport), 0);
        scene->AddLight(Light(GraphicsLight::kPoint, &mViewer, Vec3(0, 0, 30), Color(1, 0, 0, 1), false),
                        false);
        // Set for each pass, since the frame's reset overwrites the renderer's switch with that of
        // the graphics engine, which stays off here.
        Renderer().SetShowLights(show);
        mDevice.ClearBatches();
        Renderer().RenderCustomScene(scene);
        // Counts just the vertices in the light's red, so other lines in the frame would not
        // disturb the result.
        size_t reds = 0;
        for (const auto& vertex : mDevice.VerticesOf(kRenderLineList))
        {
            reds += vertex.color == red ? 1 : 0;
        }
        EXPECT_EQ(reds > 0, show);
        EXPECT_FALSE(Renderer().IsShowLights()) << "the frame's reset takes the graphics engine's switch";
    }
}

} // namespace
} // namespace GAME

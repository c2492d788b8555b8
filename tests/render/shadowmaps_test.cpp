// The scene renderer's shadow maps: the render targets as one set, which light gets which target,
// the shadow scenes and their masks, the directional matrices and how a map is drawn.
#include "engine/math/abbox.h"
#include "engine/math/convexvolume.h"
#include "engine/math/intvec3.h"
#include "engine/math/mathconstants.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/mathexpect.h"
#include "fixtures/recordingcanvas.h"
#include "fixtures/recordingdevice.h"
#include "fixtures/scenekit.h"
#include "fixtures/tempfolder.h"
#include "io/filesystem.h"
#include "objects/actor.h"
#include "render/camera.h"
#include "render/graphicsengine.h"
#include "render/graphicslight.h"
#include "render/graphicsmtjob.h"
#include "render/graphicsmtrenderer.h"
#include "render/graphicsscene.h"
#include "ui/graphicscanvas.h"
#include "world/level.h"
#include "world/region.h"
#include "world/regionid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace GAME
{

// An actor with a box of the test's choosing that adds one renderable to any scene.
class ShadowActor : public Actor
{
    GAME_RTTI_DECLARE(ShadowActor)

public:
    // The box is centred on the actor's current origin, so it goes stale when the actor moves.
    // Place() therefore calls this again after the actor has its coordinates.
    void UpdateBoundingBox() override
    {
        SetRegionBoundingBox(ABBox(GetCoords().origin.position, half), false);
    }
    void AddToScene(GraphicsScene& scene, const Frustum*) override
    {
        // The scene is handed the address of a member, so whatever scene holds it must be done
        // with it before the actor is destroyed. The tests use that same address to tell which
        // actor a shadow scene holds.
        renderable.SetBox(GetRegionBoundingBox(false));
        scene.AddRenderable(&renderable, GetRegion());
    }
    // Separate from the record's castsShadows key: a test can switch one off and leave the other
    // on to show that each keeps the actor out by itself.
    bool ShouldCastShadows() const override { return shouldCast; }

    // Half extents, not a full size: an actor placed at y = 5 reaches from 4 to 6.
    Vec3 half{1.0f, 1.0f, 1.0f};
    bool shouldCast = true;
    test::TestRenderable renderable;
};

GAME_RTTI_DEFINE(ShadowActor, Actor)

} // namespace GAME

using namespace GAME;

namespace
{

// A point through a row-vector matrix, divided by w.
Vec3 Project(const Mat4& m, const Vec3& p)
{
    // Translation sits in row 3 and w comes from column 3. An orthographic matrix gives w = 1 and
    // the division changes nothing; a perspective one needs it. A point with w = 0 has no finite
    // result, so callers pass only points in front of the projection.
    const float out[4] = {
        p.x * m(0, 0) + p.y * m(1, 0) + p.z * m(2, 0) + m(3, 0),
        p.x * m(0, 1) + p.y * m(1, 1) + p.z * m(2, 1) + m(3, 1),
        p.x * m(0, 2) + p.y * m(1, 2) + p.z * m(2, 2) + m(3, 2),
        p.x * m(0, 3) + p.y * m(1, 3) + p.z * m(2, 3) + m(3, 3),
    };
    return Vec3(out[0] / out[3], out[1] / out[3], out[2] / out[3]);
}

Camera CameraAt(const Vec3& position, const Vec3& direction)
{
    Camera camera;
    camera.SetFOV(kPi / 2.0f);
    camera.SetNearPlane(1.0f);
    camera.SetFarPlane(200.0f);
    // An up vector parallel to the view direction spans no plane to build axes from, so a camera
    // looking almost straight up or down takes x as its up instead of y.
    const Vec3 up = std::fabs(direction.y) > 0.99f ? Vec3(1, 0, 0) : Vec3(0, 1, 0);
    camera.SetCoords(Coords::LookIn(position, direction, up));
    return camera;
}

GraphicsLight PointLight(Region* region, const Vec3& position, float radius, bool shadows)
{
    GraphicsLight light;
    light.SetType(GraphicsLight::kPoint);
    // The axes are the identity, so only the position matters, and it is relative to the given
    // region. The region may be null, which the point map test relies on.
    light.SetObjectToWorldCoords(
        WorldCoords(region, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), position)));
    light.SetRadius(radius);
    light.SetCastsShadows(shadows);
    light.SetColor(Color(1, 1, 1, 1));
    return light;
}

// A directional light whose light travels along `travel`.
GraphicsLight SunLight(Region* region, const Vec3& travel, bool shadows)
{
    GraphicsLight light;
    light.SetType(GraphicsLight::kDirectional);
    // The direction passed in is the reverse of the travel, so the light's z axis points back
    // towards its source. With x as up, light falling straight down still gets valid axes; a
    // travel direction along x would not.
    light.SetObjectToWorldCoords(WorldCoords(region, Coords::LookIn(Vec3(), -travel, Vec3(1, 0, 0))));
    light.SetCastsShadows(shadows);
    light.SetColor(Color(1, 1, 1, 1));
    return light;
}

// A canvas on a recording device, its renderer and a scene seen from the origin along +z.
class ShadowTest : public test::RecordingCanvasTest
{
protected:
    void SetUp() override
    {
        // The base must run first, because the scene is built on the renderer that it provides.
        RecordingCanvasTest::SetUp();
        const Camera camera = CameraAt(Vec3(), Vec3(0, 0, 1));
        mScene = std::make_unique<GraphicsScene>(Renderer());
        mScene->SetViewer(camera, &mViewer, mViewport, camera.GetFrustum(mViewport));
    }
    void TearDown() override
    {
        // The reverse of SetUp: the scene refers to the renderer, so it goes before the base takes
        // the canvas down.
        mScene.reset();
        RecordingCanvasTest::TearDown();
    }

    // The calls that make and clear surfaces, in order.
    std::vector<std::string> TargetCalls()
    {
        // Keeps a call when its text starts with one of the prefixes. The space after "Clear"
        // stops longer call names that begin the same way from matching. Reading also empties the
        // device's log, so two reads in a row never report the same call twice.
        std::vector<std::string> calls;
        for (const std::string& call : mDevice.Calls())
        {
            for (const char* kept :
                 {"CreateRenderSurface", "CreateSurfaceForTexture", "SetClearColor", "Clear "})
            {
                if (call.rfind(kept, 0) == 0)
                {
                    calls.push_back(call);
                }
            }
        }
        mDevice.ClearCalls();
        return calls;
    }

    test::CapturingEngine mLog;
    // Centre and half extents: the region reaches 64 units from its origin each way.
    Region mViewer{ABBox(Vec3(), Vec3(64, 64, 64))};
    Viewport mViewport{0, 0, 800, 600};
    // Held by pointer because it can only be built once the base's SetUp has run, and must be gone
    // before the base's TearDown.
    std::unique_ptr<GraphicsScene> mScene;
};

} // namespace

TEST_F(ShadowTest, RenderTargetsAreMadeAsOneSetWithTheirSizesFormatsAndWhiteClears)
{
    const std::string rgb16Line = "Render device does not support RGB16 format, using RGBA.";
    // Each row pairs a device and two map sizes with the shadow method, surface format and
    // creation calls they must lead to. The small point maps have no column of their own, being
    // half the size of the large ones: 512 gives 256.
    const struct
    {
        const char* what;
        RenderGenerationId generation;
        bool rgb16;
        unsigned directional;
        unsigned point;
        GraphicsMTRenderer::DirectionalShadowMethod method;
        int format;
        // How the second and later point maps of one size are made: true expects a surface for an
        // existing texture, false a full render surface each time.
        bool shared;
    } cases[] = {
        {"a large directional map takes the perspective method", kRenderGenerationDirectX11, true, 2048, 512,
         GraphicsMTRenderer::kShadowMethodLightSpacePerspective, 11, true},
        {"1024 keeps the uniform method", kRenderGenerationDirectX11, true, 1024, 64,
         GraphicsMTRenderer::kShadowMethodUniform, 11, true},
        {"R200 makes RGBA maps, each its own surface", kRenderGenerationR200, true, 256, 128,
         GraphicsMTRenderer::kShadowMethodUniform, 2, false},
        {"no 16-bit colour with depth makes RGBA maps", kRenderGenerationGeForce6, false, 256, 128,
         GraphicsMTRenderer::kShadowMethodUniform, 2, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        HeadlessDeviceConfig config;
        config.generation = c.generation;
        config.supports16bitColorWithDepth = c.rgb16;
        // The device is configured before the targets are made, since its generation and format
        // support decide the result. Both logs are emptied so that only this case's lines and
        // calls are judged.
        mDevice.Configure(config);
        mLog.Clear();
        mDevice.ClearCalls();
        Renderer().RecreateRenderTargets(c.directional, c.point);

        const std::string format = " " + std::to_string(c.format) + " 7";
        // Adds the three calls expected for a map that starts out white. The clear colour has to
        // be set before the clear that uses it.
        const auto white = [&](std::vector<std::string>& calls, const std::string& made)
        {
            calls.push_back(made);
            calls.push_back("SetClearColor 1,1,1,1");
            calls.push_back("Clear 33 1");
        };
        const auto square = [](unsigned size) { return std::to_string(size) + " " + std::to_string(size); };
        // The directional map is the one surface expected without a clear after it. The comparison
        // covers clears too, so an extra one here would fail the test.
        std::vector<std::string> expected = {"CreateRenderSurface " + square(c.directional) + format +
                                             " false"};
        white(expected, "CreateRenderSurface 16 16" + format + " false");
        // Four large maps, then twelve small ones at half the size. With a point size of 512 that
        // is four of 512 and twelve of 256.
        for (const auto& [size, count] : {std::pair{c.point, 4}, std::pair{c.point / 2, 12}})
        {
            white(expected, "CreateRenderSurface " + square(size) + format + " false");
            // Starts at 1 because the first map of each size, added just above, is a full render
            // surface on every device.
            for (int i = 1; i < count; ++i)
            {
                white(expected, c.shared ? "CreateSurfaceForTexture " + square(size) + " ptr 7"
                                         : "CreateRenderSurface " + square(size) + format + " false");
            }
        }
        // This last surface has the same format in every case, unlike the maps before it, which
        // follow c.format.
        white(expected, "CreateRenderSurface 16 16 2 7 false");
        EXPECT_EQ(TargetCalls(), expected);
        EXPECT_EQ(Renderer().GetDirectionalShadowMethod(), c.method);
        EXPECT_EQ(Renderer().GetDirectionalShadowTarget()->GetTexture()->GetWidth(), int(c.directional));
        // Index 11 is the last of the twelve small targets, so this also shows that the set was
        // filled to its end.
        EXPECT_EQ(Renderer().GetSmallPointShadowTarget(11)->GetTexture()->GetWidth(), int(c.point / 2));
        EXPECT_EQ(mLog.LoggedAnywhere(rgb16Line), c.format == 2);
        EXPECT_EQ(mCanvas->GetColorTarget(), mPrimary) << "the canvas's targets come back";
    }

    // Made once, destroyed once: a second creation does nothing, every surface goes exactly once.
    mDevice.ClearCalls();
    Renderer().PostDeviceReset();
    EXPECT_TRUE(TargetCalls().empty());
    Renderer().PreDeviceReset();
    // The second call finds nothing left to destroy. If it released the surfaces again, the count
    // below would exceed nineteen.
    Renderer().PreDeviceReset();
    // One directional map, one 16 by 16 map in the shadow format, four large and twelve small
    // point maps and the closing 16 by 16 surface: 1 + 1 + 4 + 12 + 1 = 19. TargetCalls() emptied
    // the log, so only the two resets are counted.
    EXPECT_EQ(mDevice.CountCalls("DestroySurface"), 19u);
    EXPECT_EQ(Renderer().GetDirectionalShadowTarget(), nullptr);
    EXPECT_EQ(Renderer().GetLargePointShadowTarget(0), nullptr);
    EXPECT_FALSE(Renderer().AreRenderTargetsCreated());
}

TEST_F(ShadowTest, LightsTakeLargeThenSmallTargetsAndOnlyTheFirstDirectionalCasterTheDirectionalOne)
{
    Renderer().RecreateRenderTargets(256, 64);
    mScene->AddLight(SunLight(&mViewer, Normalize(Vec3(0.2f, -1.0f, 0.3f)), true), false);
    mScene->AddLight(SunLight(&mViewer, Normalize(Vec3(-0.4f, -1.0f, 0.1f)), true), false);
    mScene->AddLight(PointLight(&mViewer, Vec3(0, 0, 30), 50.0f, false), false);
    // Eighteen casters of falling size: sixteen maps to give, two stay white.
    for (int i = 0; i < 18; ++i)
    {
        // A grid of six by three lights at z = 40, with x from -10 to 10 and y from -4 to 4. The
        // radius falls from 12 to 12 - 0.5 * 17 = 3.5, so no two casters are the same size.
        mScene->AddLight(PointLight(&mViewer,
                                    Vec3(float(i % 6) * 4.0f - 10.0f, float(i / 6) * 4.0f - 4.0f, 40),
                                    12.0f - 0.5f * float(i), true),
                         false);
    }
    // The light entries that BuildShadows fills and the loops below read come from this call, so
    // it has to run first.
    Renderer().SetupLights(*mScene);
    mem::vector<GraphicsMTJob_BuildShadow*> jobs;

    // With shadows off no job is made, yet each entry still gets the no-shadow target rather than
    // a null one.
    Renderer().SetShadowsEnabled(false);
    Renderer().BuildShadows(*mScene, jobs, true);
    EXPECT_TRUE(jobs.empty());
    for (const LightEntry& entry : Renderer().GetLightEntries())
    {
        EXPECT_EQ(entry.shadowTarget, Renderer().GetNoShadowTarget());
    }

    Renderer().SetShadowsEnabled(true);
    Renderer().BuildShadows(*mScene, jobs, true);
    // The counters follow the order of the light entries: the n-th casting point light must hold
    // the n-th target, large ones first. A change in how the entries are sorted changes which
    // light gets the larger maps.
    int large = 0;
    int small = 0;
    int directional = 0;
    for (const LightEntry& entry : Renderer().GetLightEntries())
    {
        if (!entry.light->GetCastsShadows())
        {
            EXPECT_EQ(entry.shadowTarget, Renderer().GetNoShadowTarget());
        }
        else if (entry.light->GetType() == GraphicsLight::kDirectional)
        {
            // The increment comes after the comparison, so only the first directional caster sees
            // zero and may own the directional map.
            EXPECT_EQ(entry.shadowTarget, directional++ == 0 ? Renderer().GetDirectionalShadowTarget()
                                                             : Renderer().GetNoShadowTarget());
        }
        else if (large < GraphicsMTRenderer::kMaxLargePointShadowTargets)
        {
            EXPECT_EQ(entry.shadowTarget, Renderer().GetLargePointShadowTarget(large++));
        }
        else
        {
            EXPECT_EQ(entry.shadowTarget, small < GraphicsMTRenderer::kMaxSmallPointShadowTargets
                                              ? Renderer().GetSmallPointShadowTarget(small)
                                              : Renderer().GetNoShadowTarget());
            // Counts on past the twelve small targets, so the lights left without a map are
            // included: 18 casters less 4 large ones leaves 14.
            ++small;
        }
    }
    EXPECT_EQ(directional, 2);
    EXPECT_EQ(small, 14);
    // One directional map and sixteen point maps. The second directional caster, the last two
    // point casters and the light that casts nothing make no job.
    ASSERT_EQ(jobs.size(), 17u);
    Renderer().ClearPendingJobs();
    for (GraphicsMTJob_BuildShadow* job : jobs)
    {
        EXPECT_TRUE(job->IsDone()) << "built at once";
        EXPECT_EQ(job->scene->GetSceneType(), GraphicsScene::kSceneShadow);
        // The shadow scene's viewport must match its own target, so the same check holds for the
        // 256, 64 and 32 wide maps.
        const int size = job->lightEntry->shadowTarget->GetTexture()->GetWidth();
        EXPECT_EQ(job->scene->GetViewport().width, size);
        // The jobs handed back in the vector are the caller's to destroy, one by one.
        Renderer().DestroyBuildShadowJob(job);
    }
}

TEST_F(ShadowTest, PointMapsLookFromTheLightAlongFixedAxesAndKeepAWhiteBorder)
{
    Renderer().RecreateRenderTargets(256, 64);
    // The region's offset of (100, 0, -20) carries the light at (-90, 2, 45) to (10, 2, 25) in the
    // viewer's space, which is the second row's inScene.
    Region east{nullptr, 0, "east", ABBox(Vec3(), Vec3(64, 64, 64)), IntVec3(100, 0, -20), RegionId()};
    const struct
    {
        const char* what;
        Region* region;
        Vec3 position;
        Vec3 inScene;
    } cases[] = {
        {"in the viewer region", &mViewer, Vec3(1, 2, 30), Vec3(1, 2, 30)},
        {"in a region beside it", &east, Vec3(-90, 2, 45), Vec3(10, 2, 25)},
        {"without a region", nullptr, Vec3(5, 5, 30), Vec3(0, 0, 0)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        GraphicsLight light = PointLight(c.region, c.position, 10.0f, true);
        LightEntry entry;
        entry.light = &light;
        // BuildShadows is bypassed here, so the test has to give the entry its target by hand. The
        // target's size becomes the viewport checked below.
        entry.shadowTarget = Renderer().GetLargePointShadowTarget(0);
        GraphicsMTJob_BuildShadow* job =
            Renderer().CreateBuildShadowJob(*mScene, Vec3(-1, -1, -1), Vec3(1, 1, 1), 0x60D, entry);
        Renderer().ExecuteBuildShadow(job->boundsMin, job->boundsMax, entry, *job->scene, job->entities);
        // The light sits at the map's origin; scene x and z are turned round, y stays.
        EXPECT_EQ(Project(entry.worldToShadow, c.inScene), Vec3(0, 0, 0));
        // The offset comes back with its length unchanged although the radius is 10, so this
        // matrix only moves and turns; scaling to the radius is not part of it.
        EXPECT_EQ(Project(entry.worldToShadow, c.inScene + Vec3(1, 2, 3)), Vec3(-1, 2, -3));
        EXPECT_EQ(job->scene->GetWorldToScreenMatrix(), entry.worldToShadow);
        EXPECT_EQ(job->scene->GetViewport().width, 64);

        mDevice.ClearCalls();
        Renderer().RenderShadowPoint(entry, *job->scene);
        std::vector<std::string> calls;
        for (const std::string& call : mDevice.Calls())
        {
            // Queries to the device are left out, so the expected list holds only calls that
            // change its state or draw.
            if (call.rfind("Get", 0) != 0)
            {
                calls.push_back(call);
            }
        }
        // On a 64 wide map the scissor begins at 1 and spans 62, which leaves one texel on each
        // side. The clear has to come before it, or that rim would keep old contents instead of
        // white.
        const std::vector<std::string> expected = {
            "SetRenderTarget 0 ptr",
            "SetDepthTarget ptr",
            "SetViewport 0,0,64,64",
            "SetClearColor 1,1,1,1",
            "Clear 33 1",
            "SetScissorRect 1,1,62,62",
            // Clearing the clipping rectangle opens the scissor to the map's viewport.
            "SetScissorRect 0,0,64,64",
        };
        EXPECT_EQ(calls, expected);
        // Drawing a map leaves it bound as the colour target. Whoever draws maps must put the
        // canvas's target back afterwards, as the frame test at the end checks.
        EXPECT_EQ(mCanvas->GetColorTarget(), entry.shadowTarget);
        Renderer().DestroyBuildShadowJob(job);
    }
    Renderer().ClearPendingJobs();
}

TEST_F(ShadowTest, DirectionalMatricesMapTheCasterVolumeIntoTheUnitRange)
{
    // The width of 2048 matters at the end of this test, where the uniform matrix is given the
    // same size to match the perspective one.
    Renderer().RecreateRenderTargets(2048, 64);
    const Frustum volume = test::BoxFrustum(Vec3(-12, -3, 15), Vec3(14, 9, 45));
    Vec3 corners[GraphicsMTRenderer::kShadowCasterBoundMaxVertices];
    const unsigned count =
        GetConvexVolumeCorners(corners, GraphicsMTRenderer::kShadowCasterBoundMaxVertices, volume);
    // A box has eight corners. The test stops on another count, since the loops below would
    // otherwise check too few points and still pass.
    ASSERT_EQ(count, 8u);
    const struct
    {
        const char* what;
        Camera camera;
        Vec3 light;
    } views[] = {
        {"looking ahead, light from above", CameraAt(Vec3(0, 2, 0), Vec3(0, 0, 1)),
         Normalize(Vec3(0.3f, -1, 0.2f))},
        {"looking down at a slant", CameraAt(Vec3(3, 20, -5), Normalize(Vec3(0, -1, 1))),
         Normalize(Vec3(-0.5f, -1, -0.4f))},
        {"looking across a low light", CameraAt(Vec3(-20, 5, 30), Vec3(1, 0, 0)),
         Normalize(Vec3(0.2f, -0.3f, 1))},
    };
    const float eps = 1e-3f;
    for (const auto& view : views)
    {
        SCOPED_TRACE(view.what);
        Mat4 uniform;
        Mat4 perspective;
        Mat4 trapezoid;
        Renderer().UniformShadowMapMatrix(view.camera, view.light, volume, 2048.0f, uniform);
        Renderer().LightSpacePerspectiveShadowMapMatrix(view.camera, view.light, volume, perspective);
        Renderer().TrapezoidalShadowMapMatrix(view.camera, view.light, 40.0f, volume, trapezoid);
        // Both map edges are reached by the fitted matrices.
        float perspectiveX[2] = {1.0f, -1.0f};
        for (unsigned i = 0; i < count; ++i)
        {
            // The trapezoid's depth is left out of the check; for that matrix only x and y are
            // held to the map.
            for (const auto& [name, matrix, checkDepth] :
                 {std::tuple{"uniform", &uniform, true}, std::tuple{"perspective", &perspective, true},
                  std::tuple{"trapezoid", &trapezoid, false}})
            {
                SCOPED_TRACE(name);
                const Vec3 p = Project(*matrix, corners[i]);
                EXPECT_LE(std::fabs(p.x), 1.0f + eps);
                EXPECT_LE(std::fabs(p.y), 1.0f + eps);
                if (checkDepth)
                {
                    // Depth runs from 0 to 1, while x and y run from -1 to 1.
                    EXPECT_GE(p.z, -eps);
                    EXPECT_LE(p.z, 1.0f + eps);
                }
            }
            const Vec3 p = Project(perspective, corners[i]);
            perspectiveX[0] = std::min(perspectiveX[0], p.x);
            perspectiveX[1] = std::max(perspectiveX[1], p.x);
        }
        // Staying inside the range is not enough: a matrix that shrank the volume to a dot would
        // pass that. Touching both edges in x shows that the map's width is used in full.
        EXPECT_NEAR(perspectiveX[0], -1.0f, eps);
        EXPECT_NEAR(perspectiveX[1], 1.0f, eps);

        // The uniform map puts the world origin on a texel corner whatever the size.
        for (float size : {64.0f, 1024.0f, 2048.0f})
        {
            Mat4 snapped;
            Renderer().UniformShadowMapMatrix(view.camera, view.light, volume, size, snapped);
            const Vec3 origin = Project(snapped, Vec3());
            // The range from -1 to 1 covers size texels, so x * size / 2 counts texels from the
            // centre. At size 64 an x of 0.25 is 8 texels, a whole number, and passes; 0.26 is
            // 8.32 and fails. A matrix that slid by part of a texel would make shadow edges crawl
            // as the camera moves.
            EXPECT_NEAR(origin.x * size / 2.0f, std::round(origin.x * size / 2.0f), 1e-2f) << size;
            EXPECT_NEAR(origin.y * size / 2.0f, std::round(origin.y * size / 2.0f), 1e-2f) << size;
        }
    }

    // Looking along the light the perspective has nothing to work with: the uniform map stands in.
    const Vec3 down(0, -1, 0);
    const Camera overhead = CameraAt(Vec3(1, 60, 30), down);
    // Both signs are tried, since light along the view and light straight against it are equally
    // parallel to it.
    for (const Vec3& light : {down, Vec3(0, 1, 0)})
    {
        Mat4 uniform;
        Mat4 perspective;
        Renderer().UniformShadowMapMatrix(overhead, light, volume, 2048.0f, uniform);
        Renderer().LightSpacePerspectiveShadowMapMatrix(overhead, light, volume, perspective);
        // Compared exactly, not within a tolerance: the fallback has to give the very matrix that
        // the uniform method gives for the directional target's size.
        EXPECT_EQ(perspective, uniform);
    }
}

TEST(ShadowBounds, CornersInsideTheSphereArePushedOutToItsSurface)
{
    test::SceneKit kit;
    // In the first row the corner (1, 1, 1) lies sqrt(3) from the centre and the radius is
    // sqrt(12), twice that, so the corner doubles to (2, 2, 2). In the second the nearest corner
    // is about 9.1 away, well beyond 2. In the third the minimum corner has no direction to be
    // pushed in and must stay, not turn into a division by zero.
    const struct
    {
        const char* what;
        ABBox box;
        Sphere sphere;
        Vec3 min;
        Vec3 max;
    } cases[] = {
        {"a box inside the sphere grows to reach it", ABBox(Vec3(), Vec3(1, 1, 1)),
         Sphere(Vec3(), std::sqrt(12.0f)), Vec3(-2, -2, -2), Vec3(2, 2, 2)},
        {"a box outside the sphere stays", ABBox(Vec3(10, 0, 0), Vec3(1, 1, 1)), Sphere(Vec3(), 2.0f),
         Vec3(9, -1, -1), Vec3(11, 1, 1)},
        {"a corner on the centre stays", ABBox(Vec3(1, 1, 1), Vec3(1, 1, 1)), Sphere(Vec3(), 0.5f),
         Vec3(0, 0, 0), Vec3(2, 2, 2)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ABBox out;
        kit.renderer.CalculateShadowBounds(c.box, c.sphere, out);
        test::ExpectNear(out.GetMin(), c.min, "min");
        test::ExpectNear(out.GetMax(), c.max, "max");
    }
}

namespace
{

// Returns the writer it was given, so that the fixture can fill the records inside its
// initializer, before the entity world is built from them.
DatabaseWriter& CasterRecords(DatabaseWriter& writer)
{
    writer.AddTextRecord("records/caster.dbr", "Class,ShadowActor,");
    writer.AddTextRecord("records/nocaster.dbr", "Class,ShadowActor,castsShadows,false,");
    return writer;
}

// Actors in the viewer region's level, over a ground the main scene draws.
class ShadowCasterTest : public ShadowTest
{
protected:
    // mWriter is declared ahead of mKit and so is constructed first; swapping the two members
    // would pass an unbuilt writer to CasterRecords.
    ShadowCasterTest() : mKit(CasterRecords(mWriter)) {}
    void SetUp() override
    {
        ShadowTest::SetUp();
        // Only the main scene is given the ground. It widens the scene bounds that the shadow
        // volume is made from, but is never expected among a shadow scene's renderables.
        mScene->AddRenderable(&mGround, &mViewer);
        Renderer().RecreateRenderTargets(256, 64);
    }
    void TearDown() override
    {
        // The actors go while the region, its level and the entity world still exist, and the
        // flush follows before the scene is taken down.
        mViewer.GetLevelPtr()->DestroyAllEntities(-1);
        mKit.Flush();
        ShadowTest::TearDown();
    }

    ShadowActor* Place(const char* record, const Vec3& at)
    {
        auto* actor = mKit.manager->CreateObjectFromFile<ShadowActor>(record);
        EXPECT_TRUE(
            mViewer.GetLevelPtr()->AddEntity(actor, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), at)));
        // The box depends on the coordinates that AddEntity has just set, so it is refreshed last.
        // The returned pointer is good until the level's entities are destroyed.
        actor->Update(0);
        actor->UpdateBoundingBox();
        return actor;
    }
    // Builds the light's shadow scene and returns the actors' renderables it holds.
    std::vector<const GraphicsRenderable*> Build(const GraphicsLight& light, Mat4& worldToScreen)
    {
        // Stands in for what BuildShadows would fill: a light and the target that fits its type.
        // The entry is local, so the job made from it is finished and destroyed before this method
        // returns.
        LightEntry entry;
        entry.light = &light;
        entry.shadowTarget = light.GetType() == GraphicsLight::kPoint
                                 ? Renderer().GetLargePointShadowTarget(0)
                                 : Renderer().GetDirectionalShadowTarget();
        Vec3 min;
        Vec3 max;
        mScene->CalculateSceneBounds(min, max);
        GraphicsMTJob_BuildShadow* job = Renderer().CreateBuildShadowJob(*mScene, min, max, 0x60D, entry);
        Renderer().ExecuteJob(job);
        // The renderables and the matrix are copied out first, because the job's scene is not to
        // be read once the job is destroyed.
        std::vector<const GraphicsRenderable*> held;
        for (const RenderableEntry& drawn : job->scene->GetRenderables())
        {
            held.push_back(drawn.renderable);
        }
        worldToScreen = job->scene->GetWorldToScreenMatrix();
        Renderer().DestroyBuildShadowJob(job);
        Renderer().ClearPendingJobs();
        return held;
    }

    DatabaseWriter mWriter;
    GAME::test::EntityWorld mKit;
    // Half a unit thick on either side of y = 0, which gives the 0.5 and -0.5 that the directional
    // test measures depth against.
    test::TestRenderable mGround{ABBox(Vec3(0, 0, 30), Vec3(20, 0.5f, 20)), "ground"};
};

} // namespace

TEST_F(ShadowCasterTest, PointScenesHoldTheCastingActorsWithinTheLightsRadius)
{
    // Only this actor passes every condition: 3 units from the light with a radius of 10. The
    // second stands 30 away, the third has a record that casts nothing and the fourth refuses
    // through ShouldCastShadows, though both are within reach.
    ShadowActor* near = Place("records/caster.dbr", Vec3(3, 0, 30));
    Place("records/caster.dbr", Vec3(30, 0, 30));
    Place("records/nocaster.dbr", Vec3(0, 2, 31));
    Place("records/caster.dbr", Vec3(-2, 0, 29))->shouldCast = false;
    Mat4 matrix;
    EXPECT_EQ(Build(PointLight(&mViewer, Vec3(0, 0, 30), 10.0f, true), matrix),
              (std::vector<const GraphicsRenderable*>{&near->renderable}));
}

TEST_F(ShadowCasterTest, TheDirectionalVolumeStartsAtTheNearestCasterOrTheSceneBounds)
{
    const Vec3 down(0, -1, 0);
    // The top column is where depth must start. A caster at y = 5 with a half height of 1 gives 6;
    // when the actor is left out, the ground's own top of 0.5 takes over.
    const struct
    {
        const char* what;
        const char* record;
        Visibility visibility;
        bool held;
        float top;
    } cases[] = {
        {"a caster above the ground", "records/caster.dbr", kVisibilityVisible, true, 6.0f},
        {"a caster without attachments drawn", "records/caster.dbr", kVisibilityNoAttached, true, 6.0f},
        {"a hidden actor", "records/caster.dbr", kVisibilityHidden, false, 0.5f},
        {"an actor not drawn", "records/caster.dbr", kVisibilityNotDrawable, false, 0.5f},
        {"an actor whose record casts no shadow", "records/nocaster.dbr", kVisibilityVisible, false, 0.5f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ShadowActor* actor = Place(c.record, Vec3(0, 5, 30));
        actor->SetVisibility(c.visibility);
        Mat4 matrix;
        const std::vector<const GraphicsRenderable*> held = Build(SunLight(&mViewer, down, true), matrix);
        EXPECT_EQ(held, c.held ? std::vector<const GraphicsRenderable*>{&actor->renderable}
                               : std::vector<const GraphicsRenderable*>{});
        // The map's depth runs from the nearest caster's top down to the ground's underside.
        EXPECT_NEAR(Project(matrix, Vec3(0, c.top, 30)).z, 0.0f, 1e-4f);
        EXPECT_NEAR(Project(matrix, Vec3(0, -0.5f, 30)).z, 1.0f, 1e-4f);
        // Without this the actor of one case would still cast in the next and spoil both its list
        // and its depth range.
        mViewer.GetLevelPtr()->DestroyAllEntities(-1);
        mKit.Flush();
    }
}

TEST(ShadowSceneMask, ShadowScenesDrawOnlyWhatTheEnginesSwitchesAllowOfTerrainGridTilesAndMeshes)
{
    const std::filesystem::path root = test::FreshFolder("shadowmaps-mask");
    FileSystem files;
    Engine* engine = test::StartGameEngine(root, files);
    GraphicsEngine* graphics = engine->GetGraphicsEngine();
    ASSERT_NE(graphics, nullptr);
    GraphicsMTRenderer& renderer = graphics->GetCanvas()->GetSceneRenderer();
    {
        Region viewer(ABBox(Vec3(), Vec3(64, 64, 64)));
        const Camera camera = CameraAt(Vec3(), Vec3(0, 0, 1));
        const Viewport viewport(0, 0, 800, 600);
        GraphicsScene scene(renderer);
        scene.SetViewer(camera, &viewer, viewport, camera.GetFrustum(viewport));
        scene.AddLight(PointLight(&viewer, Vec3(0, 0, 30), 10.0f, true), false);
        renderer.SetupLights(scene);
        const struct
        {
            bool terrain, gridTiles, meshes;
            // The single switches add up to the full mask: 0x1 for terrain, 0x4 for grid tiles and
            // 0x608 for meshes make 0x60D. Each switch must therefore own its bits alone.
            unsigned mask;
        } cases[] = {
            {true, true, true, 0x60D},   {true, false, false, 0x1},  {false, true, false, 0x4},
            {false, false, true, 0x608}, {false, false, false, 0x0},
        };
        for (const auto& c : cases)
        {
            graphics->EnableTerrain(c.terrain);
            graphics->EnableGridTiles(c.gridTiles);
            graphics->EnableMeshes(c.meshes);
            // A fresh list for each case, so the count of one job belongs to this build. The
            // lights are set up once, and BuildShadows reads the switches anew each time.
            mem::vector<GraphicsMTJob_BuildShadow*> jobs;
            renderer.BuildShadows(scene, jobs, true);
            renderer.ClearPendingJobs();
            // Stops the test on a wrong count, because the next lines index the first job.
            ASSERT_EQ(jobs.size(), 1u);
            EXPECT_EQ(jobs[0]->scene->GetRenderFlags(), c.mask)
                << c.terrain << c.gridTiles << c.meshes << " grass, effects, water and weather never";
            renderer.DestroyBuildShadowJob(jobs[0]);
        }
    }
    test::DestroyGameEngine(engine);
}

TEST_F(ShadowCasterTest, AFrameDrawsEachShadowMapIntoItsTargetBeforeTheFinalScene)
{
    Place("records/caster.dbr", Vec3(1, 0, 30));
    for (bool shadows : {true, false})
    {
        SCOPED_TRACE(shadows ? "shadows on" : "shadows off");
        const Camera camera = CameraAt(Vec3(), Vec3(0, 0, 1));
        // Asked for anew on each pass and filled from scratch, since a scene given to
        // RenderCustomScene is not used again here.
        GraphicsScene* scene =
            Renderer().GetCustomScene(camera, &mViewer, mViewport, camera.GetFrustum(mViewport), kRenderAll);
        scene->AddRenderable(&mGround, &mViewer);
        scene->AddLight(PointLight(&mViewer, Vec3(0, 4, 30), 10.0f, true), false);
        scene->AddLight(PointLight(&mViewer, Vec3(6, 4, 30), 5.0f, true), false);
        Renderer().SetShadowsEnabled(shadows);
        mDevice.ClearCalls();
        Renderer().RenderCustomScene(scene);
        std::vector<std::string> clears;
        for (const std::string& call : mDevice.Calls())
        {
            if (call.rfind("Clear ", 0) == 0 || call.rfind("SetViewport", 0) == 0 ||
                call.rfind("SetScissorRect", 0) == 0)
            {
                clears.push_back(call);
            }
        }
        // What one 64 by 64 map leaves in the filtered log. Both lights get large targets in spite
        // of their different radii, so the same four calls are expected twice.
        const std::vector<std::string> map = {"SetViewport 0,0,64,64", "Clear 33 1",
                                              "SetScissorRect 1,1,62,62", "SetScissorRect 0,0,64,64"};
        std::vector<std::string> expected;
        if (shadows)
        {
            expected.insert(expected.end(), map.begin(), map.end());
            expected.insert(expected.end(), map.begin(), map.end());
        }
        // The final scene and the viewport the frame found.
        expected.insert(expected.end(), {"SetViewport 0,0,800,600", "Clear 97 1", "SetViewport 0,0,800,600"});
        EXPECT_EQ(clears, expected);
        EXPECT_EQ(mCanvas->GetColorTarget(), mPrimary);
    }
}

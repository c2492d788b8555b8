/*
 * Exercises GraphicsMTRenderer at three levels, always through the GraphicsCanvas that owns it.
 * The settings tests use a canvas without a device and check defaults, Reset and derived values.
 * The job tests hold the workers with gated jobs and watch from a separate thread when WaitForJobs
 * returns. The frame tests start a headless engine, fill or build scenes and compare the calls
 * logged by a recording device, the pooled objects and the scene contents. Throughout, queued jobs
 * have to outlive the canvas, whose workers may still be using them.
 */
#include "render/graphicsmtrenderer.h"

#include "audio/ambiancemanager.h"
#include "engine/core/event.h"
#include "engine/worldcoords.h"
#include "fixtures/enginefixture.h"
#include "fixtures/recordingdevice.h"
#include "fixtures/tempfolder.h"
#include "lib/scenebox.h"
#include "render/camera.h"
#include "render/graphicsengine.h"
#include "render/graphicslight.h"
#include "render/graphicsmtjob.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/renderflag.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"
#include "world/regionid.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace GAME;

namespace
{

// Upper limit for waits that are expected to succeed, so a broken renderer fails a test instead of
// hanging it. The short waits of 50 check the opposite, that something has not happened yet.
constexpr unsigned kTimeoutMs = 5000;

// A job that says it started, then holds its worker until the gate opens.
class GateJob : public GraphicsMTJob
{
public:
    GateJob(GraphicsMTRenderer* renderer, Event* gate) : GraphicsMTJob(renderer), mGate(gate) {}
    void Execute() override
    {
        // Counted before started is signalled, so a test woken by started already finds the run in
        // the counter.
        runs.fetch_add(1);
        started.SetSignaled();
        if (mGate != nullptr)
        {
            // The result of the wait is ignored: if the gate never opens, the job still finishes
            // after the timeout, and a failed test can join its threads.
            mGate->Wait(kTimeoutMs);
        }
        // Marked last, so IsDone stays false for as long as the gate holds the job.
        SetDone();
    }

    std::atomic<int> runs{0};
    Event started{false};

private:
    // Not owned, and it must outlive the job. Several jobs share one gate and a single SetSignaled
    // has to release them all. With null the job runs straight through.
    Event* mGate;
};

// WaitForJobs on a thread of its own, so a test can see whether it has returned yet.
class Waiter
{
public:
    explicit Waiter(GraphicsMTRenderer& renderer)
        : mThread(
              [this, &renderer]
              {
                  renderer.WaitForJobs();
                  returned.SetSignaled();
              })
    {
    }
    // Blocks until WaitForJobs has returned, so a test opens the gate before the Waiter leaves its
    // scope. Otherwise the join lasts until the held jobs time out.
    ~Waiter() { mThread.join(); }

    // Declared before mThread, because members are built in declaration order and the new thread
    // may signal this event at once.
    Event returned{false};

private:
    std::thread mThread;
};

struct GraphicsMTRendererSettings : ::testing::Test
{
    // No device and no surface: these tests touch settings and jobs but draw nothing. The canvas
    // owns the renderer, so it has to be declared before the reference below.
    GraphicsCanvas canvas{nullptr, nullptr};
    GraphicsMTRenderer& renderer = canvas.GetSceneRenderer();
};

} // namespace

TEST_F(GraphicsMTRendererSettings, StartsWithTheDocumentedSwitches)
{
    EXPECT_EQ(renderer.GetRenderMode(), GraphicsMTRenderer::kRenderModeForward);
    // Two separate switches govern threading. This one starts off and the next one starts on, so
    // the worker tests need to change just this one.
    EXPECT_FALSE(renderer.IsMultithreadingAllowed());
    EXPECT_TRUE(renderer.IsMultithreaded());
    EXPECT_EQ(renderer.GetDirectionalShadowSize(), 64u);
    EXPECT_EQ(renderer.GetPointShadowSize(), 64u);
    EXPECT_FALSE(renderer.AreRenderTargetsCreated());
    EXPECT_EQ(renderer.GetClearFlags(), 97u);
    EXPECT_EQ(renderer.GetCameraTarget().region, nullptr);
    EXPECT_EQ(renderer.GetDepthTexture(), nullptr);
    const bool on[] = {renderer.IsLightingEnabled(),   renderer.IsLightRigsEnabled(),
                       renderer.IsShadowsEnabled(),    renderer.IsDepthPassEnabled(),
                       renderer.IsFogEnabled(),        renderer.IsReflectionsEnabled(),
                       renderer.IsPostEffectsEnabled()};
    for (bool value : on)
    {
        EXPECT_TRUE(value);
    }
    const bool off[] = {renderer.IsTargetGlowEnabled(),       renderer.IsDepthOfFieldEnabled(),
                        renderer.IsAmbientOcclusionEnabled(), renderer.IsFXAAEnabled(),
                        renderer.IsWireframeEnabled(),        renderer.IsShowLights()};
    for (bool value : off)
    {
        EXPECT_FALSE(value);
    }
    EXPECT_EQ(renderer.GetShadowSoftness(), 0.0f);
    EXPECT_EQ(renderer.GetBackgroundMode(), GraphicsMTRenderer::kBackgroundClear);
    EXPECT_EQ(renderer.GetBackgroundTexture(), nullptr);
}

TEST_F(GraphicsMTRendererSettings, ResetPutsEveryFrameSwitchBackAndKeepsTheLastingOnes)
{
    // One setting: change moves it away from its starting value and changed tells whether it is
    // still moved. After Reset, changed must be false for a frame setting and true for a lasting
    // one.
    struct Case
    {
        const char* name;
        std::function<void()> change;
        std::function<bool()> changed;
    };
    GraphicsMTRenderer& r = renderer;
    const Case frameCases[] = {
        {"lighting", [&] { r.SetLightingEnabled(false); }, [&] { return !r.IsLightingEnabled(); }},
        {"light rigs", [&] { r.SetLightRigsEnabled(false); }, [&] { return !r.IsLightRigsEnabled(); }},
        {"shadows", [&] { r.SetShadowsEnabled(false); }, [&] { return !r.IsShadowsEnabled(); }},
        {"depth pass", [&] { r.SetDepthPassEnabled(false); }, [&] { return !r.IsDepthPassEnabled(); }},
        {"fog", [&] { r.SetFogEnabled(false); }, [&] { return !r.IsFogEnabled(); }},
        {"reflections", [&] { r.SetReflectionsEnabled(false); }, [&] { return !r.IsReflectionsEnabled(); }},
        {"post effects", [&] { r.SetPostEffectsEnabled(false); }, [&] { return !r.IsPostEffectsEnabled(); }},
        {"target glow", [&] { r.SetTargetGlowEnabled(true); }, [&] { return r.IsTargetGlowEnabled(); }},
        {"depth of field", [&] { r.SetDepthOfFieldEnabled(true); },
         [&] { return r.IsDepthOfFieldEnabled(); }},
        {"FXAA", [&] { r.SetFXAAEnabled(true); }, [&] { return r.IsFXAAEnabled(); }},
        {"ambient occlusion", [&] { r.SetAmbientOcclusionEnabled(true); },
         [&] { return r.IsAmbientOcclusionEnabled(); }},
        {"wireframe", [&] { r.SetWireframeEnabled(true); }, [&] { return r.IsWireframeEnabled(); }},
        {"show lights", [&] { r.SetShowLights(true); }, [&] { return r.IsShowLights(); }},
        {"shadow softness", [&] { r.SetShadowSoftness(2.0f); },
         [&] { return r.GetShadowSoftness() == 2.0f; }},
        {"clear flags", [&] { r.SetClearFlags(1); }, [&] { return r.GetClearFlags() == 1u; }},
        {"background",
         [&] {
             // The alphas passed here are 0 and 0.5, but both colours read back with alpha 1: the
             // setter keeps the red, green and blue parts and makes the background opaque.
             r.SetBackgroundMode(GraphicsMTRenderer::kBackgroundGradient, Color(1, 0, 0, 0),
                                 Color(0, 1, 0, 0.5f));
         },
         [&]
         {
             return r.GetBackgroundMode() == GraphicsMTRenderer::kBackgroundGradient &&
                    r.GetBackgroundTopColor() == Color(1, 0, 0, 1) &&
                    r.GetBackgroundBottomColor() == Color(0, 1, 0, 1);
         }},
    };
    for (const Case& c : frameCases)
    {
        c.change();
        // Without this check a setter that does nothing would pass the test, since the value would
        // look reset afterwards.
        EXPECT_TRUE(c.changed()) << c.name;
        renderer.Reset();
        EXPECT_FALSE(c.changed()) << c.name << " survived Reset";
    }

    const Case lastingCases[] = {
        {"multithreading", [&] { r.SetMultithreadingAllowed(true); },
         [&] { return r.IsMultithreadingAllowed(); }},
        {"multithreaded", [&] { r.SetMultithreaded(false); }, [&] { return !r.IsMultithreaded(); }},
        {"render mode", [&] { r.SetRenderMode(GraphicsMTRenderer::kRenderModeDeferred); },
         [&] { return r.GetRenderMode() == GraphicsMTRenderer::kRenderModeDeferred; }},
        {"fog colour", [&] { r.SetFogColor(Color(1, 2, 3, 4)); },
         [&] { return r.GetFogColor() == Color(1, 2, 3, 4); }},
        {"ambient", [&] { r.SetSkyAmbientColor(Color(1, 1, 0, 1)); },
         [&] { return r.GetSkyAmbientColor() == Color(1, 1, 0, 1); }},
    };
    // Reset doesn't undo these, so the changes pile up on the one renderer from case to case. Each
    // case therefore looks at its own setting alone.
    for (const Case& c : lastingCases)
    {
        c.change();
        renderer.Reset();
        EXPECT_TRUE(c.changed()) << c.name << " was reset";
    }
}

TEST_F(GraphicsMTRendererSettings, FogParametersKeepTheReciprocalOfTheirSpan)
{
    // The input is start, end and a third value; the stored y is 1 / (end - start). Here that is 1
    // / (60 - 10) = 0.02, and for the height fog below 1 / (15 - -5) = 0.05. What the getter
    // returns must not be passed back to the setter, as y no longer holds the end.
    renderer.SetDepthFogParams(Vec3(10.0f, 60.0f, 0.5f));
    EXPECT_FLOAT_EQ(renderer.GetDepthFogParams().x, 10.0f);
    EXPECT_FLOAT_EQ(renderer.GetDepthFogParams().y, 0.02f);
    EXPECT_FLOAT_EQ(renderer.GetDepthFogParams().z, 0.5f);
    renderer.SetHeightFogParams(Vec3(-5.0f, 15.0f, 2.0f));
    EXPECT_FLOAT_EQ(renderer.GetHeightFogParams().y, 0.05f);
}

TEST_F(GraphicsMTRendererSettings, WithoutMultithreadingAQueuedJobRunsBeforeQueueJobReturns)
{
    for (bool allowed : {false, true})
    {
        renderer.SetMultithreadingAllowed(allowed);
        renderer.SetMultithreaded(false);
        // No gate, because the job runs on the calling thread: a closed gate would stall the test
        // itself until the timeout.
        GateJob job(&renderer, nullptr);
        renderer.QueueJob(&job);
        EXPECT_EQ(job.runs.load(), 1) << allowed;
        EXPECT_TRUE(job.IsDone());
        // With nothing outstanding both calls have to return at once rather than wait for a
        // worker.
        renderer.WaitForJobs();
        renderer.ClearPendingJobs();
    }
}

// The jobs are declared before the canvas, so the workers have ended before the jobs go.
TEST(GraphicsMTRendererJobs, WorkersRunQueuedJobsAndWaitForJobsReturnsOnlyWhenAllAreDone)
{
    Event gate(false);
    // The jobs get a null renderer because they are built before the canvas that owns it. They are
    // queued through the renderer directly, and Execute doesn't use the pointer.
    GateJob jobs[3] = {{nullptr, &gate}, {nullptr, &gate}, {nullptr, &gate}};
    GraphicsCanvas canvas(nullptr, nullptr);
    GraphicsMTRenderer& renderer = canvas.GetSceneRenderer();
    renderer.SetMultithreadingAllowed(true);
    for (GateJob& job : jobs)
    {
        renderer.QueueJob(&job);
    }
    // Three workers hold one job each.
    for (GateJob& job : jobs)
    {
        ASSERT_TRUE(job.started.Wait(kTimeoutMs));
    }
    {
        Waiter waiter(renderer);
        // A slow start of the waiter's thread can't make this fail, since returned is then still
        // unsignalled. The 50 merely gives a WaitForJobs that returns too early time to show
        // itself.
        EXPECT_FALSE(waiter.returned.Wait(50));
        gate.SetSignaled();
        ASSERT_TRUE(waiter.returned.Wait(kTimeoutMs));
    }
    for (GateJob& job : jobs)
    {
        EXPECT_TRUE(job.IsDone());
        // Both the workers and the thread in WaitForJobs can take jobs from the queue, so a count
        // of one shows that no job was taken twice.
        EXPECT_EQ(job.runs.load(), 1);
    }
}

namespace
{

// Four gated jobs occupy the four workers, so a job queued next stays in the queue. The jobs are
// declared before the canvas, so the workers have ended before the jobs go.
class GraphicsMTRendererBusyWorkers : public ::testing::Test
{
protected:
    // A test that stopped early still lets the workers go.
    void TearDown() override { gate.SetSignaled(); }

    // Allows multithreading, queues the gated jobs and waits until every worker holds one.
    void FillWorkers()
    {
        renderer.SetMultithreadingAllowed(true);
        for (GateJob& job : busy)
        {
            renderer.QueueJob(&job);
        }
        for (GateJob& job : busy)
        {
            // A fatal assertion leaves just this helper, not the test that called it. Callers
            // therefore wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on with workers
            // that are still free.
            ASSERT_TRUE(job.started.Wait(kTimeoutMs));
        }
    }

    Event gate{false};
    // The initialisers are written out one by one and GateJob has no default constructor, so a
    // changed worker count breaks the build here instead of quietly leaving a worker free.
    GateJob busy[GraphicsMTRenderer::kWorkerThreadCount] = {
        {nullptr, &gate}, {nullptr, &gate}, {nullptr, &gate}, {nullptr, &gate}};
    // Jobs to queue behind them: one held by the gate too, one that runs to its end at once.
    GateJob queued{nullptr, &gate};
    GateJob ungated{nullptr, nullptr};
    GraphicsCanvas canvas{nullptr, nullptr};
    GraphicsMTRenderer& renderer = canvas.GetSceneRenderer();
};

} // namespace

TEST_F(GraphicsMTRendererBusyWorkers, ClearingPendingJobsLeavesQueuedJobsToRun)
{
    ASSERT_NO_FATAL_FAILURE(FillWorkers());
    renderer.QueueJob(&queued);
    // The four workers are held, so no worker can have started queued yet. Its run count of 1 at
    // the end shows that this call did not throw it away.
    renderer.ClearPendingJobs();
    {
        // The waiter may take queued itself, but that job hangs on the same gate, so WaitForJobs
        // can't return before the gate opens whichever thread runs it.
        Waiter waiter(renderer);
        EXPECT_FALSE(waiter.returned.Wait(50));
        gate.SetSignaled();
        ASSERT_TRUE(waiter.returned.Wait(kTimeoutMs));
    }
    EXPECT_EQ(queued.runs.load(), 1);
    EXPECT_TRUE(queued.IsDone());
}

TEST_F(GraphicsMTRendererBusyWorkers, AWaiterRunsAJobStillQueuedWhileEveryWorkerIsBusy)
{
    ASSERT_NO_FATAL_FAILURE(FillWorkers());
    // Queued without a gate, so the thread that picks it up gets through it while the four others
    // are still held. A gated job would trap the waiter inside Execute and prove nothing about the
    // wait that follows.
    renderer.QueueJob(&ungated);
    {
        Waiter waiter(renderer);
        // No worker is free, yet the queued job runs, and the waiter still waits for the rest.
        EXPECT_TRUE(ungated.started.Wait(kTimeoutMs));
        EXPECT_FALSE(waiter.returned.Wait(50));
        gate.SetSignaled();
        ASSERT_TRUE(waiter.returned.Wait(kTimeoutMs));
    }
    EXPECT_EQ(ungated.runs.load(), 1);
    EXPECT_TRUE(ungated.IsDone());
    for (GateJob& job : busy)
    {
        EXPECT_EQ(job.runs.load(), 1);
    }
}

// ---------------------------------------------------------------------------------------------
// Frames over a started headless engine, drawn into a canvas over a device that logs its calls.

namespace
{

// Sets up the engine, shader, device, canvas and camera for whole frames. A test makes boxes, gets
// a scene from FilledScene or the renderer, and either renders it or hands it back.
class SceneFrame : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mFolder = test::FreshFolder("mtrenderer");
        mEngine = test::CreateGameEngine(mFolder);
        mEngine->Initialize(nullptr, test::HeadlessSettings(), false, nullptr, std::string(), false, true,
                            "nosound", false, false);
        // mShader was given mGraphics, so the generation is chosen before the shader is
        // initialised.
        mGraphics.SetGeneration(kRenderGenerationDirectX11);
        const std::string bytes = BuildSceneShaderFile();
        // The shader is read from bytes built in memory; the file name is just passed along. A
        // shader that fails to load ends the set-up here, before any canvas exists.
        ASSERT_EQ(mShader.Initialize(mShader.GetFileName(), bytes.data(), int(bytes.size())),
                  Resource::kInitOk);
        RenderDeviceSettings settings;
        settings.width = 640;
        settings.height = 480;
        mPrimary = mDevice.CreatePrimarySurface(nullptr, settings);
        mCanvas = std::make_unique<GraphicsCanvas>(&mDevice, mPrimary);
        mCamera.SetCoords(Coords::Identity());
        // A quarter turn in radians, or 90 degrees.
        mCamera.SetFOV(1.5707964f);
        mCamera.SetNearPlane(0.5f);
        mCamera.SetFarPlane(200.0f);
        mDevice.SetViewport(mViewport);
    }

    void TearDown() override
    {
        // The canvas goes first: its renderer works with the boxes and it was built on the device
        // and primary surface. The boxes and the surface follow, then the engine, and last the
        // folder the engine was created with.
        mCanvas.reset();
        mBoxes.clear();
        mDevice.DestroySurface(&mPrimary);
        test::DestroyGameEngine(mEngine);
        std::filesystem::remove_all(mFolder);
    }

    GraphicsMTRenderer& Renderer() { return mCanvas->GetSceneRenderer(); }

    // Boxes in a grid ahead of the camera, every third one transparent.
    void MakeBoxes(int count, int passes)
    {
        for (int i = 0; i < count; ++i)
        {
            // Eight columns 3 apart, four rows 2 apart, and a new layer 4 further away after every
            // 32 boxes. Box 37 has column 5, row 0 and layer 1, so its centre is (3, -4, 12). The
            // 96 boxes of the largest test fill three layers, at depths 8, 12 and 16.
            const Vec3 centre(float(i % 8) * 3.0f - 12.0f, float(i / 8 % 4) * 2.0f - 4.0f,
                              8.0f + float(i / 32) * 4.0f);
            mBoxes.push_back(std::make_unique<SceneBoxRenderable>(ABBox(centre, Vec3(0.5f, 0.5f, 0.5f)),
                                                                  &mShader, &mDevice, passes, i % 3 == 0));
        }
    }

    // Takes a scene from the renderer and fills it by hand with the region, the boxes and three
    // point lights, bypassing the search through the world. The caller has to pass the scene on to
    // RenderCustomScene, which takes it back.
    GraphicsScene* FilledScene(Region* region)
    {
        GraphicsScene* scene =
            Renderer().GetCustomScene(mCamera, region, mViewport, mCamera.GetFrustum(mViewport), kRenderAll);
        scene->AddRegion(region, false);
        for (const auto& box : mBoxes)
        {
            scene->AddRenderable(box.get(), region);
        }
        const Vec3 lightPositions[] = {{0, 0, 10}, {-6, 2, 14}, {5, -1, 9}};
        for (const Vec3& position : lightPositions)
        {
            // A local is enough, as the scene stores its lights by value.
            GraphicsLight light;
            light.SetType(GraphicsLight::kPoint);
            light.SetRadius(6.0f);
            light.SetColor(Color(0.8f, 0.6f, 0.4f, 1.0f));
            light.SetObjectToWorldCoords(
                WorldCoords(region, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), position)));
            scene->AddLight(light, false);
        }
        return scene;
    }

    std::vector<std::string> CustomFrameCalls(Region* region)
    {
        // Cleared before the scene is filled, so the log covers both the filling and the rendering
        // of this one frame. It stays readable through mDevice until the next call.
        mDevice.ClearCalls();
        GraphicsScene* scene = FilledScene(region);
        Renderer().RenderCustomScene(scene);
        // RenderCustomScene takes the pointer by reference and sets it to null, because the scene
        // has gone back to the renderer and must not be used again.
        EXPECT_EQ(scene, nullptr);
        return mDevice.Calls();
    }

    std::filesystem::path mFolder;
    Engine* mEngine = nullptr;
    GraphicsEngine mGraphics;
    test::RecordingDevice mDevice;
    // Holds pointers to mGraphics and mDevice, so it is declared after both and destroyed before
    // them.
    GraphicsShader2 mShader{nullptr, "Shaders/Scene.ssh", &mGraphics, &mDevice};
    RenderSurface* mPrimary = nullptr;
    std::unique_ptr<GraphicsCanvas> mCanvas;
    Camera mCamera;
    Viewport mViewport{0, 0, 640, 480};
    std::vector<std::unique_ptr<SceneBoxRenderable>> mBoxes;
};

} // namespace

TEST_F(SceneFrame, WorkersLeaveEveryDeviceCallOfTheFrameAsTheSingleThreadedFrameMakesIt)
{
    Region region(ABBox(Vec3(), Vec3(64, 64, 64)));
    MakeBoxes(96, 3);
    // Multithreading is not allowed by default, so this first log is the single-threaded
    // reference. Later logs are compared entry by entry, so a worker that changed the order of
    // calls would fail as surely as one that dropped a call.
    const std::vector<std::string> alone = CustomFrameCalls(&region);
    // More draws than boxes, so the comparison really covers boxes drawn in several passes.
    EXPECT_GT(mDevice.CountCalls("Draw"), 96u);
    Renderer().SetMultithreadingAllowed(true);
    for (int frame = 0; frame < 3; ++frame)
    {
        EXPECT_EQ(CustomFrameCalls(&region), alone) << "frame " << frame;
    }
    // Fetched for a frame without threads, the renderer runs every job itself.
    mCanvas->GetSceneRenderer(false, false);
    EXPECT_EQ(CustomFrameCalls(&region), alone);
}

TEST_F(SceneFrame, ScenesAndJobsComeBackFromTheirPoolsFromTheSecondFrameOn)
{
    Region region(ABBox(Vec3(), Vec3(64, 64, 64)));
    MakeBoxes(8, 1);
    Renderer().SetMultithreadingAllowed(true);
    GraphicsScene* first = FilledScene(&region);
    // Keeps the address for the comparisons below, since rendering sets first to null.
    GraphicsScene* firstCopy = first;
    Renderer().RenderCustomScene(first);
    for (int frame = 0; frame < 3; ++frame)
    {
        GraphicsScene* scene = FilledScene(&region);
        EXPECT_EQ(scene, firstCopy) << "frame " << frame;
        Renderer().RenderCustomScene(scene);
    }
    // Each kind hands back the job it was given last.
    GraphicsMTRenderer& r = Renderer();
    GraphicsScene& scene =
        *r.GetCustomScene(mCamera, &region, mViewport, mCamera.GetFrustum(mViewport), kRenderAll);
    auto* prepare = r.CreatePrepareSceneJob(nullptr, scene);
    auto* depth = r.CreatePrepareDepthJob(scene);
    auto* transparency = r.CreatePrepareTransparencyJob(nullptr, scene);
    auto* shadow = r.CreatePrepareShadowJob();
    r.DestroyPrepareSceneJob(prepare);
    r.DestroyPrepareDepthJob(depth);
    r.DestroyPrepareTransparencyJob(transparency);
    r.DestroyPrepareShadowJob(shadow);
    EXPECT_EQ(r.CreatePrepareSceneJob(nullptr, scene), prepare);
    EXPECT_EQ(r.CreatePrepareDepthJob(scene), depth);
    EXPECT_EQ(r.CreatePrepareTransparencyJob(nullptr, scene), transparency);
    EXPECT_EQ(r.CreatePrepareShadowJob(), shadow);
    // A recycled job has to look new: neither a done mark nor a list of passes may carry over from
    // an earlier use.
    EXPECT_FALSE(prepare->IsDone());
    EXPECT_TRUE(depth->passes.empty());
    r.DestroyPrepareSceneJob(prepare);
    r.DestroyPrepareDepthJob(depth);
    r.DestroyPrepareTransparencyJob(transparency);
    r.DestroyPrepareShadowJob(shadow);
    // RenderCustomScene needs a pointer variable it can set to null. Rendering also returns the
    // scene, after the jobs made for it have been handed back.
    GraphicsScene* custom = &scene;
    r.RenderCustomScene(custom);
}

TEST_F(SceneFrame, ACustomSceneLeavesTheTargetsAndViewportAsTheyWere)
{
    Region region(ABBox(Vec3(), Vec3(64, 64, 64)));
    MakeBoxes(4, 1);
    RenderSurface* target =
        mDevice.CreateRenderSurface(128, 64, kRenderFormatColor32, kRenderFormatTargetDepth, false);
    mCanvas->SetTargetSurface(target);
    // Differs from the 640 by 480 viewport of the scene in position and size, so a frame that left
    // its own viewport behind would show in the checks below.
    const Viewport corner(16, 8, 100, 50);
    mDevice.SetViewport(corner);
    GraphicsScene* scene = FilledScene(&region);
    Renderer().RenderCustomScene(scene);
    EXPECT_EQ(scene, nullptr);
    EXPECT_EQ(mCanvas->GetColorTarget(), target);
    EXPECT_EQ(mCanvas->GetDepthTarget(), target);
    const Viewport after = mDevice.GetViewport();
    EXPECT_EQ(after.x, corner.x);
    EXPECT_EQ(after.y, corner.y);
    EXPECT_EQ(after.width, corner.width);
    EXPECT_EQ(after.height, corner.height);
    // Detached before the surface is destroyed, so the canvas isn't left pointing at it.
    mCanvas->SetTargetSurface(nullptr);
    mDevice.DestroySurface(&target);
}

TEST_F(SceneFrame, TheSunFollowsTheSkyItsColourAndTheScenesLightingFlag)
{
    Region region(ABBox(Vec3(), Vec3(64, 64, 64)));
    // A reference to the manager's own data: writing through it in the loop is what changes the
    // sun from case to case.
    AmbianceManager::EnvironmentData& outdoor =
        mEngine->GetAmbianceManager()->GetEnvironmentData(AmbianceManager::kOutdoor);
    mEngine->GetAmbianceManager()->EnableEnvironmentEffects(false);
    struct Case
    {
        const char* what;
        Vec3 direction;
        Color color;
        unsigned flags;
        bool added;
        // The up vector expected for the sun's axes; unused where no sun is added. It is y, except
        // when the direction's own y is so close to -1 that the two would be parallel, and then it
        // is x: -0.9998 still gives y, -1 gives x.
        Vec3 up;
    };
    // A colour counts as bright enough by its strongest channel: 0.03 is refused and 0.031
    // accepted, even with the others at 0. Alpha plays no part, as the refused colour has alpha 1
    // and the accepted one 0.
    const Case cases[] = {
        {"straight down: up is x", {0, -1, 0}, {1, 1, 1, 1}, kRenderAll, true, {1, 0, 0}},
        {"nearly down: up is y", {0, -0.9998f, 0.02f}, {1, 1, 1, 1}, kRenderAll, true, {0, 1, 0}},
        {"too dark", {0, -1, 1}, {0.02f, 0.03f, 0.01f, 1}, kRenderAll, false, {}},
        {"one channel bright enough", {0, -0.5f, 1}, {0.031f, 0, 0, 0}, kRenderAll, true, {0, 1, 0}},
        // The test is on the direction as given, not normalised.
        {"steep but long", {0, -1, 1}, {1, 1, 1, 1}, kRenderAll, true, {1, 0, 0}},
        {"no direction", {0, 0, 0}, {1, 1, 1, 1}, kRenderAll, false, {}},
        {"lighting not admitted",
         {0, -1, 1},
         {1, 1, 1, 1},
         kRenderAll & ~unsigned(kRenderLighting),
         false,
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        outdoor.lightDirection = c.direction;
        outdoor.lightColor = c.color;
        GraphicsScene* scene =
            Renderer().GetCustomScene(mCamera, &region, mViewport, mCamera.GetFrustum(mViewport), c.flags);
        // Already in the scene when the sun is looked for, so the test can tell that the sun is
        // put in front, and that a refused sun leaves this light as the one entry.
        GraphicsLight other;
        other.SetType(GraphicsLight::kPoint);
        other.SetColor(Color(1, 1, 1, 1));
        scene->AddLight(other, false);
        mem::vector<Region*> regions;
        Renderer().BuildScene(false, nullptr, *scene, regions);
        const mem::vector<GraphicsLight>& lights = scene->GetLights();
        ASSERT_EQ(lights.size(), c.added ? 2u : 1u);
        if (c.added)
        {
            // In front of the lights already there, looking along the direction from the region's origin.
            const GraphicsLight& sun = lights.front();
            EXPECT_EQ(sun.GetType(), GraphicsLight::kDirectional);
            const Coords expected = Coords::LookIn(Vec3(), c.direction, c.up);
            EXPECT_EQ(sun.GetObjectToWorldCoords().GetRegion(), &region);
            EXPECT_EQ(sun.GetObjectToWorldCoords().GetRegionCoords(), expected);
            EXPECT_EQ(sun.GetColor(), c.color);
            EXPECT_TRUE(sun.GetCastsSpecular());
        }
        // The scene was built but not rendered, so nothing else gives it back to the renderer.
        Renderer().DestroyScene(scene);
    }
}

TEST_F(SceneFrame, BuildingASceneRecordsEveryRegionTheFrustumReachesFromItsOffset)
{
    World& world = *mEngine->GetWorld();
    const ABBox box(Vec3(), Vec3(32, 32, 32));
    // The camera sits at the origin of home and looks along z. The second region lies 2064 - 2000
    // = 64 ahead, within the far plane of 200, and the third lies 1000 behind.
    world.AddRegion("home", IntVec3(1000, 0, 2000), box, RegionId());
    world.AddRegion("ahead", IntVec3(1000, 0, 2064), box, RegionId());
    world.AddRegion("behind", IntVec3(1000, 0, 1000), box, RegionId());
    Region* home = world.GetRegion(0);
    Region* ahead = world.GetRegion(1);
    Region* behind = world.GetRegion(2);
    GraphicsMTJob_BuildScene* job = Renderer().CreateBuildSceneJob(
        mCamera, home, mViewport, mCamera.GetFrustum(mViewport), kRenderAll, false, nullptr);
    Renderer().ExecuteJob(job);
    Renderer().ClearPendingJobs();
    EXPECT_TRUE(job->IsDone());
    GraphicsScene& scene = *job->scene;
    EXPECT_EQ(scene.GetState(), GraphicsScene::kStateReady);
    Coords coords;
    ASSERT_TRUE(scene.GetRegionToSceneCoords(home, coords));
    EXPECT_EQ(coords, Coords::Identity());
    ASSERT_TRUE(scene.GetRegionToSceneCoords(ahead, coords));
    // The offset is relative to the camera's region, not the world: the difference of the two
    // world positions, with the axes unturned.
    EXPECT_EQ(coords.origin, Vec3(0, 0, 64));
    EXPECT_EQ(coords.xAxis, Vec3(1, 0, 0));
    // The lookup returns false for a region the scene didn't record, so this checks that the
    // frustum left the one behind out.
    EXPECT_FALSE(scene.GetRegionToSceneCoords(behind, coords));
    // Handed back before the world is unloaded, as the job's scene refers to the world's regions.
    Renderer().DestroyBuildSceneJob(job);
    world.Unload();
}

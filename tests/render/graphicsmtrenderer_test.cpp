#include "render/graphicsmtrenderer.h"

#include "engine/core/event.h"
#include "render/graphicsmtjob.h"
#include "ui/graphicscanvas.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

using namespace GAME;

namespace
{

constexpr unsigned kTimeoutMs = 5000;

// A job that says it started, then holds its worker until the gate opens.
class GateJob : public GraphicsMTJob
{
public:
    GateJob(GraphicsMTRenderer* renderer, Event* gate) : GraphicsMTJob(renderer), mGate(gate) {}
    void Execute() override
    {
        runs.fetch_add(1);
        started.SetSignaled();
        if (mGate != nullptr)
        {
            mGate->Wait(kTimeoutMs);
        }
        SetDone();
    }

    std::atomic<int> runs{0};
    Event started{false};

private:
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
    ~Waiter() { mThread.join(); }

    Event returned{false};

private:
    std::thread mThread;
};

struct GraphicsMTRendererSettings : ::testing::Test
{
    GraphicsCanvas canvas{nullptr, nullptr};
    GraphicsMTRenderer& renderer = canvas.GetSceneRenderer();
};

} // namespace

TEST_F(GraphicsMTRendererSettings, StartsWithTheDocumentedSwitches)
{
    EXPECT_EQ(renderer.GetRenderMode(), GraphicsMTRenderer::kRenderModeForward);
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
    for (const Case& c : lastingCases)
    {
        c.change();
        renderer.Reset();
        EXPECT_TRUE(c.changed()) << c.name << " was reset";
    }
}

TEST_F(GraphicsMTRendererSettings, FogParametersKeepTheReciprocalOfTheirSpan)
{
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
        GateJob job(&renderer, nullptr);
        renderer.QueueJob(&job);
        EXPECT_EQ(job.runs.load(), 1) << allowed;
        EXPECT_TRUE(job.IsDone());
        renderer.WaitForJobs();
        renderer.ClearPendingJobs();
    }
}

// The jobs are declared before the canvas, so the workers have ended before the jobs go.
TEST(GraphicsMTRendererJobs, WorkersRunQueuedJobsAndWaitForJobsReturnsOnlyWhenAllAreDone)
{
    Event gate(false);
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
        EXPECT_FALSE(waiter.returned.Wait(50));
        gate.SetSignaled();
        ASSERT_TRUE(waiter.returned.Wait(kTimeoutMs));
    }
    for (GateJob& job : jobs)
    {
        EXPECT_TRUE(job.IsDone());
        EXPECT_EQ(job.runs.load(), 1);
    }
}

TEST(GraphicsMTRendererJobs, ClearingPendingJobsLeavesQueuedJobsToRun)
{
    Event gate(false);
    // Four jobs occupy the four workers, so the fifth stays in the queue.
    GateJob busy[GraphicsMTRenderer::kWorkerThreadCount] = {
        {nullptr, &gate}, {nullptr, &gate}, {nullptr, &gate}, {nullptr, &gate}};
    GateJob queued(nullptr, &gate);
    GraphicsCanvas canvas(nullptr, nullptr);
    GraphicsMTRenderer& renderer = canvas.GetSceneRenderer();
    renderer.SetMultithreadingAllowed(true);
    for (GateJob& job : busy)
    {
        renderer.QueueJob(&job);
    }
    for (GateJob& job : busy)
    {
        ASSERT_TRUE(job.started.Wait(kTimeoutMs));
    }
    renderer.QueueJob(&queued);
    renderer.ClearPendingJobs();
    {
        Waiter waiter(renderer);
        EXPECT_FALSE(waiter.returned.Wait(50));
        gate.SetSignaled();
        ASSERT_TRUE(waiter.returned.Wait(kTimeoutMs));
    }
    EXPECT_EQ(queued.runs.load(), 1);
    EXPECT_TRUE(queued.IsDone());
}

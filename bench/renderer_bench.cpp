// A frame of the scene renderer over 5000 boxes lit by 32 point lights, three passes per box and
// style, with its pass collection run by the main thread alone, beside the same work handed to the
// four workers: the pass collection alone, and the whole frame (filling, collection, drawing).
// Counters give the passes per frame, the passes per millisecond ("kpasses", thousands a second)
// and the device calls a frame makes.
#include "beside.h"
#include "engine/worldcoords.h"
#include "render/graphicsmtjob.h"
#include "scenerig.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{

constexpr int kBoxes = 5000;
constexpr int kLights = 32;
constexpr int kPassesPerStyle = 3;

struct Rig : bench::SceneRig
{
    Rig()
    {
        // A field of boxes ahead of the camera, a fifth of them transparent.
        for (int i = 0; i < kBoxes; ++i)
        {
            const GAME::Vec3 centre(float(i % 100) * 2.0f - 100.0f, float(i / 100 % 10) * 2.0f - 10.0f,
                                    20.0f + float(i / 1000) * 20.0f);
            boxes.push_back(
                std::make_unique<GAME::SceneBoxRenderable>(GAME::ABBox(centre, GAME::Vec3(0.5f, 0.5f, 0.5f)),
                                                           &shader, &device, kPassesPerStyle, i % 5 == 0));
        }
        for (int i = 0; i < kLights; ++i)
        {
            GAME::GraphicsLight light;
            light.SetType(GAME::GraphicsLight::kPoint);
            light.SetRadius(12.0f);
            light.SetColor(GAME::Color(0.9f, 0.7f, 0.5f, 1.0f));
            const GAME::Vec3 position(float(i % 8) * 25.0f - 90.0f, 0.0f, 25.0f + float(i / 8) * 20.0f);
            light.SetObjectToWorldCoords(
                GAME::WorldCoords(&region, GAME::Coords(GAME::Vec3(1, 0, 0), GAME::Vec3(0, 1, 0),
                                                        GAME::Vec3(0, 0, 1), position)));
            lights.push_back(light);
        }
    }

    // Only the collection of one frame's passes: the scene's, the depth pass's and the
    // transparent ones, as the frame queues them; returns the passes collected.
    size_t Collect(GAME::GraphicsScene& scene)
    {
        GAME::GraphicsMTRenderer& renderer = canvas->GetSceneRenderer();
        const GAME::LightEntry* mainLight = renderer.SetupLights(scene);
        GAME::GraphicsMTJob_PrepareScene* opaque = renderer.CreatePrepareSceneJob(mainLight, scene);
        GAME::GraphicsMTJob_PrepareDepth* depth = renderer.CreatePrepareDepthJob(scene);
        GAME::GraphicsMTJob_PrepareTransparency* transparent =
            renderer.CreatePrepareTransparencyJob(mainLight, scene);
        renderer.QueueJob(opaque);
        renderer.QueueJob(depth);
        renderer.QueueJob(transparent);
        renderer.WaitForJobs();
        renderer.ClearPendingJobs();
        const size_t collected =
            scene.GetRenderablePasses().size() + depth->passes.size() + transparent->passes.size();
        renderer.DestroyPrepareSceneJob(opaque);
        renderer.DestroyPrepareDepthJob(depth);
        renderer.DestroyPrepareTransparencyJob(transparent);
        scene.GetRenderablePasses().clear();
        renderer.Reset();
        return collected;
    }
};

void RunFrames(benchmark::State& state, bool workers)
{
    Rig rig;
    if (!rig.ok)
    {
        state.SkipWithError("the scene shader did not load");
        return;
    }
    rig.canvas->GetSceneRenderer().SetMultithreadingAllowed(workers);
    rig.MeasureFrames(state);
    // Every collected pass is drawn once, so the draws count the collected passes.
    state.counters["passes/frame"] = state.counters["draws/frame"];
    // Thousands of passes a second: passes a millisecond.
    state.counters["kpasses"] =
        benchmark::Counter(double(rig.device.draws) / 1000.0, benchmark::Counter::kIsRate);
}

void RunCollection(benchmark::State& state, bool workers)
{
    Rig rig;
    if (!rig.ok)
    {
        state.SkipWithError("the scene shader did not load");
        return;
    }
    GAME::GraphicsMTRenderer& renderer = rig.canvas->GetSceneRenderer();
    renderer.SetMultithreadingAllowed(workers);
    GAME::GraphicsScene* scene = rig.FilledScene();
    rig.Collect(*scene);
    size_t passes = 0;
    for (auto _ : state)
    {
        passes += rig.Collect(*scene);
    }
    renderer.DestroyScene(scene);
    state.counters["passes/frame"] = double(passes) / double(state.iterations());
    // Thousands of passes a second: passes a millisecond.
    state.counters["kpasses"] = benchmark::Counter(double(passes) / 1000.0, benchmark::Counter::kIsRate);
}

void BM_RendererCollectWorkers4(benchmark::State& state)
{
    RunCollection(state, true);
    Beside(state, "BM_RendererCollectWorkers1");
}
BENCHMARK(BM_RendererCollectWorkers4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RendererCollectWorkers1(benchmark::State& state)
{
    RunCollection(state, false);
}
BENCHMARK(BM_RendererCollectWorkers1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RendererFrameWorkers4(benchmark::State& state)
{
    RunFrames(state, true);
    Beside(state, "BM_RendererFrameWorkers1");
}
BENCHMARK(BM_RendererFrameWorkers4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RendererFrameWorkers1(benchmark::State& state)
{
    RunFrames(state, false);
}
BENCHMARK(BM_RendererFrameWorkers1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// A frame of the scene renderer over 5000 boxes lit by 32 point lights, three passes per box and
// style, with its pass collection run by the main thread alone, beside the same work handed to the
// four workers: the pass collection alone, and the whole frame (filling, collection, drawing).
// Counters give the passes per frame, the passes per millisecond ("kpasses", thousands a second)
// and the device calls a frame makes.
#include "beside.h"
#include "engine/math/frustum.h"
#include "engine/worldcoords.h"
#include "render/graphicsmtjob.h"
#include "scenerig.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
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
            // The plain peer takes the same fifth as transparent.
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

// The frame's work written straight over plain arrays, without the renderer: the same boxes and
// lights culled against the same view, each visible box's passes listed per style and light
// (lit passes only for the lights whose sphere meets the box), the opaque and post-object lists
// sorted by style and light, the transparent one back to front, and every pass visited once.
struct PlainBox
{
    GAME::Vec3 center;
    GAME::Vec3 halfExtents;
    bool transparent;
};

struct PlainLight
{
    GAME::Vec3 center;
    float radius;
};

struct PlainFrame
{
    // The styles a frame asks the boxes for, in the order their lists are sorted.
    enum Style : uint32_t
    {
        kAmbient,
        kLit,
        kEmissive,
        kStencil,
        kDepthMap,
        kDepth,
        kLitAmbient,
        kPostObject,
        kPost,
    };

    std::vector<PlainBox> boxes;
    std::vector<PlainLight> lights;
    GAME::Frustum frustum;
    GAME::Vec3 eye;
    // Scratch kept across frames, as the renderer keeps its lists.
    std::vector<uint32_t> visible;
    std::vector<uint32_t> visibleLights;
    std::vector<uint64_t> opaque;
    std::vector<uint64_t> depth;
    std::vector<uint64_t> post;
    std::vector<std::pair<float, uint64_t>> transparent;

    static bool BoxInView(const GAME::Frustum& frustum, const GAME::Vec3& c, const GAME::Vec3& h)
    {
        for (uint32_t i = 0; i < frustum.GetNumPlanes(); ++i)
        {
            const GAME::Plane& plane = frustum.planes[i];
            const float reach = std::fabs(plane.normal.x) * h.x + std::fabs(plane.normal.y) * h.y +
                                std::fabs(plane.normal.z) * h.z;
            if (plane.GetDistance(c) < -reach)
            {
                return false;
            }
        }
        return true;
    }

    static bool BoxMeetsSphere(const PlainBox& box, const PlainLight& light)
    {
        float sum = 0.0f;
        for (int i = 0; i < 3; ++i)
        {
            const float d = std::max(std::fabs(light.center[i] - box.center[i]) - box.halfExtents[i], 0.0f);
            sum += d * d;
        }
        return sum <= light.radius * light.radius;
    }

    // Style in the top bits, then the light, then the order the pass was listed in, so that a
    // plain sort of the keys keeps each box's passes in its own order.
    static uint64_t Key(uint32_t style, uint32_t light, uint32_t box, uint32_t pass)
    {
        return (uint64_t(style) << 56) | (uint64_t(light) << 48) | (uint64_t(box) << 8) | pass;
    }

    // Returns the passes visited.
    size_t CullAndSort()
    {
        visible.clear();
        visibleLights.clear();
        opaque.clear();
        depth.clear();
        post.clear();
        transparent.clear();
        for (uint32_t i = 0; i < boxes.size(); ++i)
        {
            if (BoxInView(frustum, boxes[i].center, boxes[i].halfExtents))
            {
                visible.push_back(i);
            }
        }
        for (uint32_t i = 0; i < lights.size(); ++i)
        {
            const float r = lights[i].radius;
            if (BoxInView(frustum, lights[i].center, GAME::Vec3(r, r, r)))
            {
                visibleLights.push_back(i);
            }
        }
        for (const uint32_t i : visible)
        {
            const PlainBox& box = boxes[i];
            // Every box lays its depth down among the transparent passes.
            const float distance = (box.center - eye).LengthSquared();
            for (uint32_t pass = 0; pass < kPassesPerStyle; ++pass)
            {
                opaque.push_back(Key(kStencil, 0, i, pass));
                post.push_back(Key(kPostObject, 0, i, pass));
                post.push_back(Key(kPost, 0, i, pass));
                transparent.emplace_back(distance, Key(kDepth, 0, i, pass));
            }
            if (box.transparent)
            {
                bool first = true;
                for (const uint32_t l : visibleLights)
                {
                    // The first light carries the ambient term to every box.
                    if (first || BoxMeetsSphere(box, lights[l]))
                    {
                        for (uint32_t pass = 0; pass < kPassesPerStyle; ++pass)
                        {
                            transparent.emplace_back(distance, Key(first ? kLitAmbient : kLit, l, i, pass));
                        }
                    }
                    first = false;
                }
                for (uint32_t pass = 0; pass < kPassesPerStyle; ++pass)
                {
                    transparent.emplace_back(distance, Key(kEmissive, 0, i, pass));
                }
                continue;
            }
            for (uint32_t pass = 0; pass < kPassesPerStyle; ++pass)
            {
                opaque.push_back(Key(kAmbient, 0, i, pass));
                opaque.push_back(Key(kEmissive, 0, i, pass));
                depth.push_back(Key(kDepthMap, 0, i, pass));
            }
            for (const uint32_t l : visibleLights)
            {
                if (BoxMeetsSphere(box, lights[l]))
                {
                    for (uint32_t pass = 0; pass < kPassesPerStyle; ++pass)
                    {
                        opaque.push_back(Key(kLit, l, i, pass));
                    }
                }
            }
        }
        std::sort(opaque.begin(), opaque.end());
        std::sort(post.begin(), post.end());
        std::stable_sort(transparent.begin(), transparent.end(),
                         [](const auto& a, const auto& b) { return a.first > b.first; });
        uint64_t visited = 0;
        for (const uint64_t key : depth)
        {
            visited += key;
        }
        for (const uint64_t key : opaque)
        {
            visited += key;
        }
        for (const auto& pass : transparent)
        {
            visited += pass.second;
        }
        for (const uint64_t key : post)
        {
            visited += key;
        }
        benchmark::DoNotOptimize(visited);
        return depth.size() + opaque.size() + transparent.size() + post.size();
    }
};

void BM_PlainFrameCullAndSort(benchmark::State& state)
{
    Rig rig;
    PlainFrame frame;
    for (size_t i = 0; i < rig.boxes.size(); ++i)
    {
        const GAME::ABBox bounds = rig.boxes[i]->GetRenderPassBoundingBox();
        // Transparent as the rig made it.
        frame.boxes.push_back({bounds.center, bounds.halfExtents, i % 5 == 0});
    }
    for (const GAME::GraphicsLight& light : rig.lights)
    {
        frame.lights.push_back({light.GetObjectToWorldCoords().GetOrigin().position, light.GetRadius()});
    }
    frame.frustum = rig.camera.GetFrustum(rig.viewport);
    frame.eye = rig.camera.GetCoords().origin;
    size_t passes = frame.CullAndSort();
    for (auto _ : state)
    {
        passes = frame.CullAndSort();
    }
    state.counters["passes/frame"] = double(passes);
}
BENCHMARK(BM_PlainFrameCullAndSort)->Unit(benchmark::kMillisecond)->UseRealTime();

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
    Beside(state, "BM_RendererFrameWorkers1", 0.5);
}
BENCHMARK(BM_RendererFrameWorkers4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RendererFrameWorkers1(benchmark::State& state)
{
    RunFrames(state, false);
    Beside(state, "BM_PlainFrameCullAndSort", 5);
}
BENCHMARK(BM_RendererFrameWorkers1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

// A frame of the scene renderer over 5000 boxes lit by 32 point lights, three passes per box and
// style, with its pass collection run by the main thread alone, beside the same work handed to the
// four workers: the pass collection alone, and the whole frame (filling, collection, drawing).
// Counters give the passes per frame, the passes per millisecond ("kpasses", thousands a second)
// and the device calls a frame makes.
#include "beside.h"
#include "engine/engine.h"
#include "engine/worldcoords.h"
#include "lib/scenebox.h"
#include "render/camera.h"
#include "render/graphicsengine.h"
#include "render/graphicslight.h"
#include "render/graphicsmtjob.h"
#include "render/graphicsmtrenderer.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/renderflag.h"
#include "render_headless/headlessdevice.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

struct QuietEngine : GAME::Engine
{
    QuietEngine() { GAME::gEngine = this; }
    ~QuietEngine() override { GAME::gEngine = nullptr; }
};

// Counts every call the renderer's frame makes on the device, beside drawing nothing.
class CountingDevice : public GAME::HeadlessDevice
{
public:
    void SetRenderTarget(int index, GAME::RenderSurface* surface) override
    {
        ++calls;
        HeadlessDevice::SetRenderTarget(index, surface);
    }
    void SetDepthTarget(GAME::RenderSurface* surface) override
    {
        ++calls;
        HeadlessDevice::SetDepthTarget(surface);
    }
    void SetViewport(const GAME::Viewport& viewport) override
    {
        ++calls;
        HeadlessDevice::SetViewport(viewport);
    }
    void SetScissorRect(const GAME::Rect& rect) override
    {
        ++calls;
        HeadlessDevice::SetScissorRect(rect);
    }
    void Clear(unsigned int flags, float depth) override
    {
        ++calls;
        HeadlessDevice::Clear(flags, depth);
    }
    void SetVertexShader(GAME::RenderVertexShader* shader) override
    {
        ++calls;
        HeadlessDevice::SetVertexShader(shader);
    }
    void SetPixelShader(GAME::RenderPixelShader* shader) override
    {
        ++calls;
        HeadlessDevice::SetPixelShader(shader);
    }
    void SetVertexShaderConstants(const void* parameter, unsigned int reg, unsigned int offset,
                                  const void* data, unsigned int count) override
    {
        ++calls;
        HeadlessDevice::SetVertexShaderConstants(parameter, reg, offset, data, count);
    }
    void SetPixelShaderConstants(const void* parameter, unsigned int reg, unsigned int offset,
                                 const void* data, unsigned int count) override
    {
        ++calls;
        HeadlessDevice::SetPixelShaderConstants(parameter, reg, offset, data, count);
    }
    void SetTexture(const GAME::Name* parameterName, unsigned int stage,
                    const GAME::RenderTexture* texture) override
    {
        ++calls;
        HeadlessDevice::SetTexture(parameterName, stage, texture);
    }
    void SetStencilRef(unsigned int reference) override
    {
        ++calls;
        HeadlessDevice::SetStencilRef(reference);
    }
    void Draw(GAME::RenderPrimitiveType type, int startIndex, int vertexCount, int primitiveCount,
              int baseVertex, int reserved) override
    {
        ++calls;
        ++draws;
        HeadlessDevice::Draw(type, startIndex, vertexCount, primitiveCount, baseVertex, reserved);
    }

    long long calls = 0;
    long long draws = 0;
};

constexpr int kBoxes = 5000;
constexpr int kLights = 32;
constexpr int kPassesPerStyle = 3;

struct Rig
{
    Rig()
    {
        graphics.SetGeneration(GAME::kRenderGenerationDirectX11);
        const std::string bytes = GAME::BuildSceneShaderFile();
        ok = shader.Initialize(shader.GetFileName(), bytes.data(), int(bytes.size())) ==
             GAME::Resource::kInitOk;
        canvas = std::make_unique<GAME::GraphicsCanvas>(&device, nullptr);
        camera.SetFOV(1.5707964f);
        camera.SetNearPlane(0.5f);
        camera.SetFarPlane(400.0f);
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

    // The scene filled as a game's custom view fills it.
    GAME::GraphicsScene* FilledScene()
    {
        GAME::GraphicsMTRenderer& renderer = canvas->GetSceneRenderer();
        GAME::GraphicsScene* scene =
            renderer.GetCustomScene(camera, &region, viewport, camera.GetFrustum(viewport), GAME::kRenderAll);
        scene->AddRegion(&region, false);
        for (const auto& box : boxes)
        {
            scene->AddRenderable(box.get(), &region);
        }
        for (const GAME::GraphicsLight& light : lights)
        {
            scene->AddLight(light, false);
        }
        return scene;
    }

    // One whole frame: filled, collected and drawn.
    void Frame()
    {
        GAME::GraphicsScene* scene = FilledScene();
        canvas->GetSceneRenderer().RenderCustomScene(scene);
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

    QuietEngine engine;
    GAME::GraphicsEngine graphics;
    CountingDevice device;
    GAME::GraphicsShader2 shader{nullptr, "Shaders/Scene.ssh", &graphics, &device};
    std::unique_ptr<GAME::GraphicsCanvas> canvas;
    GAME::Region region{GAME::ABBox(GAME::Vec3(), GAME::Vec3(512.0f, 64.0f, 512.0f))};
    GAME::Camera camera;
    GAME::Viewport viewport{0, 0, 1280, 720};
    std::vector<std::unique_ptr<GAME::SceneBoxRenderable>> boxes;
    std::vector<GAME::GraphicsLight> lights;
    bool ok = false;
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
    // Two frames fill the pools, so the measured ones allocate no scene or job.
    rig.Frame();
    rig.Frame();
    rig.device.calls = 0;
    rig.device.draws = 0;
    for (auto _ : state)
    {
        rig.Frame();
    }
    const double frames = double(state.iterations());
    state.counters["passes/frame"] = double(rig.device.draws) / frames;
    state.counters["device calls/frame"] = double(rig.device.calls) / frames;
    // Every collected pass is drawn once, so the draws count the collected passes.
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

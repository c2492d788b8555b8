#pragma once
// What the scene renderer's benchmarks draw with: a headless device that counts the calls a
// frame makes on it, and a canvas over it with the scene shader, a region, a camera and the boxes
// and lights a benchmark puts in its scenes.
#include "engine/engine.h"
#include "lib/scenebox.h"
#include "render/camera.h"
#include "render/graphicsengine.h"
#include "render/graphicslight.h"
#include "render/graphicsmtrenderer.h"
#include "render/graphicsreflectionplane.h"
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

namespace bench
{

// Counts the target, viewport, scissor, clear, shader, constant, texture, stencil and draw calls,
// beside drawing nothing.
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

struct QuietEngine : GAME::Engine
{
    QuietEngine() { GAME::gEngine = this; }
    ~QuietEngine() override { GAME::gEngine = nullptr; }
};

struct SceneRig
{
    SceneRig()
    {
        graphics.SetGeneration(GAME::kRenderGenerationDirectX11);
        const std::string bytes = GAME::BuildSceneShaderFile();
        ok = shader.Initialize(shader.GetFileName(), bytes.data(), int(bytes.size())) ==
             GAME::Resource::kInitOk;
        canvas = std::make_unique<GAME::GraphicsCanvas>(&device, nullptr);
        camera.SetFOV(1.5707964f);
        camera.SetNearPlane(0.5f);
        camera.SetFarPlane(400.0f);
    }

    // The scene filled with the boxes and lights, as a game's custom view fills it.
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

    // One whole frame: filled, collected and drawn. Each water plane registers itself wholly in
    // view, as water does while the scene is built.
    void Frame()
    {
        // As a game's frame begins: the canvas takes last frame's temporary surfaces back.
        canvas->BeginFrame();
        GAME::GraphicsScene* scene = FilledScene();
        GAME::GraphicsMTRenderer& renderer = canvas->GetSceneRenderer();
        for (GAME::GraphicsReflectionPlane* water : waters)
        {
            renderer.AddReflectionPlane(*water);
            renderer.UpdateReflectionPlaneBounds(*water, water->bounds);
        }
        renderer.RenderCustomScene(scene);
        canvas->EndFrame();
    }

    // Frames for the benchmark's loop, after two that fill the pools so the measured ones
    // allocate no scene or job; counts the device calls and draws a measured frame makes.
    void MeasureFrames(benchmark::State& state)
    {
        Frame();
        Frame();
        device.calls = 0;
        device.draws = 0;
        for (auto _ : state)
        {
            Frame();
        }
        const double frames = double(state.iterations());
        state.counters["device calls/frame"] = double(device.calls) / frames;
        state.counters["draws/frame"] = double(device.draws) / frames;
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
    std::vector<GAME::GraphicsReflectionPlane*> waters;
    bool ok = false;
};

} // namespace bench

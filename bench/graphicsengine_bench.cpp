// A frame of the graphics engine on the headless device beside the device's own begin and end of
// a frame: what the engine adds to a frame when nothing is drawn.
#include "beside.h"
#include "engine/engine.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{

// An engine object for the graphics engine's log lines and options; nothing else is started.
struct QuietEngine : GAME::Engine
{
    QuietEngine() { GAME::gEngine = this; }
    ~QuietEngine() override { GAME::gEngine = nullptr; }
};

GAME::GraphicsEngineSettings HeadlessSettings()
{
    GAME::GraphicsEngineSettings settings;
    settings.deviceName = "headless";
    settings.width = 1280;
    settings.height = 720;
    return settings;
}

void BM_GraphicsEngineUpdate(benchmark::State& state)
{
    QuietEngine engine;
    auto graphics = std::make_unique<GAME::GraphicsEngine>();
    if (!graphics->CreateDevice(nullptr, HeadlessSettings()))
    {
        state.SkipWithError("no headless device");
        return;
    }
    graphics->Initialize(nullptr, HeadlessSettings(), nullptr);
    for (auto _ : state)
    {
        graphics->Update(true);
    }
    Beside(state, "BM_DeviceFrame");
}
BENCHMARK(BM_GraphicsEngineUpdate);

void BM_DeviceFrame(benchmark::State& state)
{
    GAME::RenderDevice* device = GAME::RenderDevice::Create("headless", false);
    if (device == nullptr || !device->Initialize())
    {
        state.SkipWithError("no headless device");
        GAME::RenderDevice::Destroy(device);
        return;
    }
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(device->BeginFrame());
        device->EndFrame();
    }
    GAME::RenderDevice::Destroy(device);
}
BENCHMARK(BM_DeviceFrame);

} // namespace

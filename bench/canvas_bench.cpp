// Immediate drawing: vertices a second through the primitive drawer (SetVertex and Flush onto a
// headless device) beside the raw work it cannot avoid, plain 24-byte stores of the same vertices
// into a block and one memcpy of a whole batch; and queued debug commands drawn per millisecond.
#include "beside.h"
#include "lib/shaderwriter.h"
#include "render/camera.h"
#include "render/graphicsengine.h"
#include "render/graphicsshader2.h"
#include "render_headless/headlessdevice.h"
#include "ui/debugrendermanager.h"
#include "ui/gpdvertexbuilder.h"
#include "ui/graphicscanvas.h"
#include "ui/graphicsprimitivedrawer.h"
#include "world/region.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{

using GAME::Color;
using GAME::Vec3;

// One full default-format triangle batch.
constexpr int kBatchVertices = 43689;

// A canvas over a headless device with a shader whose "normal" style draws the batches.
struct CanvasRig
{
    CanvasRig()
    {
        graphics.SetGeneration(GAME::kRenderGenerationDirectX11);
        canvas = std::make_unique<GAME::GraphicsCanvas>(&device, nullptr);
        std::vector<GAME::ShaderFileSection> sections;
        std::string error;
        GAME::ParseShaderDescription(std::string("section ") + graphics.GetGenerationName() +
                                         "\nstyle normal\npass\n",
                                     sections, error);
        const std::string bytes = GAME::BuildShaderFile(sections);
        shader = std::make_unique<GAME::GraphicsShader2>(nullptr, "shaders/bench.ssh", &graphics, &device);
        shader->Initialize(shader->GetFileName(), bytes.data(), int(bytes.size()));
    }
    ~CanvasRig()
    {
        shader.reset();
        canvas.reset();
    }

    GAME::GraphicsEngine graphics;
    GAME::HeadlessDevice device;
    std::unique_ptr<GAME::GraphicsCanvas> canvas;
    std::unique_ptr<GAME::GraphicsShader2> shader;
    GAME::Viewport viewport{0, 0, 1280, 720};
};

Vec3 Position(int i)
{
    return Vec3(float(i & 255), float(i >> 8), 1.0f);
}

void BM_DrawerVertices(benchmark::State& state)
{
    CanvasRig rig;
    GAME::GraphicsPrimitiveDrawer drawer(*rig.canvas);
    drawer.SetShader(rig.shader.get());
    drawer.SetCamera(nullptr, GAME::Camera(), rig.viewport);
    drawer.Begin(GAME::GraphicsPrimitiveDrawer::kTriangleList);
    drawer.SetColor(Color(1.0f, 0.5f, 0.25f, 1.0f));
    for (auto _ : state)
    {
        for (int i = 0; i < kBatchVertices; ++i)
        {
            drawer.SetVertex(Position(i));
        }
        drawer.Flush();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatchVertices);
    Beside(state, "BM_RawVertexStores", 3);
}
BENCHMARK(BM_DrawerVertices)->Unit(benchmark::kMicrosecond);

// The same vertices stored by hand as 24-byte records: position, packed colour, coordinate.
void BM_RawVertexStores(benchmark::State& state)
{
    struct Vertex
    {
        float xyz[3];
        uint32_t color;
        float uv[2];
    };
    static_assert(sizeof(Vertex) == 24);
    std::vector<Vertex> block(kBatchVertices);
    const uint32_t color = GAME::PackVertexColor(Color(1.0f, 0.5f, 0.25f, 1.0f));
    for (auto _ : state)
    {
        for (int i = 0; i < kBatchVertices; ++i)
        {
            const Vec3 p = Position(i);
            block[size_t(i)] = Vertex{{p.x, p.y, p.z}, color, {0.0f, 0.0f}};
        }
        benchmark::DoNotOptimize(block.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatchVertices);
}
BENCHMARK(BM_RawVertexStores)->Unit(benchmark::kMicrosecond);

// The copy every batch makes into the device's buffer, alone.
void BM_BatchMemcpy(benchmark::State& state)
{
    std::vector<uint8_t> from(size_t(kBatchVertices) * 24, 1);
    std::vector<uint8_t> to(from.size());
    for (auto _ : state)
    {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kBatchVertices);
}
BENCHMARK(BM_BatchMemcpy)->Unit(benchmark::kMicrosecond);

// A frame's worth of mixed debug requests, queued and flushed: commands drawn per millisecond.
void BM_DebugCommandsFlush(benchmark::State& state)
{
    CanvasRig rig;
    GAME::Region region(GAME::ABBox(Vec3(), Vec3(64, 64, 64)));
    GAME::DebugRenderManager* debug = GAME::DebugRenderManager::Get();
    const int commands = int(state.range(0));
    const Color green(0.0f, 1.0f, 0.0f, 1.0f);
    for (auto _ : state)
    {
        for (int i = 0; i < commands; i += 4)
        {
            const Vec3 at(float(i % 64), 0.0f, float(i / 64));
            debug->RenderLine(&region, at, at + Vec3(0, 1, 0), green, rig.shader.get());
            debug->RenderBox(&region, at, at + Vec3(1, 1, 1), green);
            debug->RenderCircleXZ(&region, at, 0.5f, green);
            debug->RenderArrow(&region, at, at + Vec3(1, 0, 0), green);
        }
        debug->Flush(*rig.canvas, &region, GAME::Camera(), rig.viewport);
    }
    state.counters["commands_per_ms"] =
        benchmark::Counter(double(state.iterations()) * commands / 1000.0, benchmark::Counter::kIsRate);
    GAME::DebugRenderManager::Destroy();
}
BENCHMARK(BM_DebugCommandsFlush)->Arg(1000)->Unit(benchmark::kMicrosecond);

} // namespace

// A shaded draw as every drawing part issues it (Begin, three setters, Render, End) on the
// headless device, beside the bare device calls the same draw comes down to: what the shader's
// bookkeeping adds to a draw.
#include "beside.h"
#include "engine/engine.h"
#include "lib/shaderwriter.h"
#include "render/graphicsengine.h"
#include "render/graphicsshader2.h"
#include "render/renderdevice.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

// An engine object for the graphics engine's log lines and options; nothing else is started.
struct QuietEngine : GAME::Engine
{
    // Publishes itself as the global engine for as long as the object lives, so whatever reads
    // gEngine must be built after it and destroyed before it.
    QuietEngine() { GAME::gEngine = this; }
    ~QuietEngine() override { GAME::gEngine = nullptr; }
};

// The constant lines put the matrix in registers 0 to 3, four floats to a register, tint in 4 and
// time in 5. BM_BareDeviceDraw writes the same registers by hand, so a change here has to be
// repeated there.
const char* const kDescription = R"(
section DirectX11
parameter worldViewProj float4x4
parameter tint float3
parameter time float
value one int 6
value zero int 8
value vs vertexshader "transform"
constant 0 0 4 param worldViewProj
constant 4 0 1 param tint
constant 5 0 1 param time
value ps pixelshader "colour"
style normal
pass
bind vertexshader value vs
bind pixelshader value ps
bind srcblend value one
bind dstblend value zero
)";

struct Rig
{
    // Returns early when no device can be created, leaving device and shader null and ok false;
    // callers must test ok before touching either.
    Rig()
    {
        GAME::GraphicsEngineSettings settings;
        settings.deviceName = "headless";
        settings.width = 640;
        settings.height = 480;
        if (!graphics->CreateDevice(nullptr, settings))
        {
            return;
        }
        graphics->SetGeneration(GAME::kRenderGenerationDirectX11);
        device = graphics->GetRenderDevice();
        std::vector<GAME::ShaderFileSection> sections;
        std::string error;
        GAME::ParseShaderDescription(kDescription, sections, error);
        // The shader file is assembled in memory from kDescription and handed to Initialize as
        // bytes; the path given to the constructor serves as its name.
        const std::string bytes = GAME::BuildShaderFile(sections);
        shader = std::make_unique<GAME::GraphicsShader2>(nullptr, "Shaders/Bench.ssh", graphics.get());
        ok = shader->Initialize(shader->GetFileName(), bytes.data(), int(bytes.size())) ==
             GAME::Resource::kInitOk;
    }
    // The shader was built on a pointer to the graphics engine, so it goes first; gEngine is still
    // set during both resets because the engine member is destroyed after this body.
    ~Rig()
    {
        shader.reset();
        graphics.reset();
    }

    // Declared first so that gEngine is set before the graphics member is constructed.
    QuietEngine engine;
    std::unique_ptr<GAME::GraphicsEngine> graphics = std::make_unique<GAME::GraphicsEngine>();
    // Borrowed from graphics, which must outlive every use of it.
    GAME::RenderDevice* device = nullptr;
    std::unique_ptr<GAME::GraphicsShader2> shader;
    bool ok = false;
};

constexpr int kDrawsPerFrame = 64;

void BM_ShaderDraw(benchmark::State& state)
{
    Rig rig;
    if (!rig.ok)
    {
        state.SkipWithError("no headless device or shader");
        return;
    }
    GAME::GraphicsShader2& shader = *rig.shader;
    // Names and the style index are looked up once, outside the timed loop, so the loop holds the
    // cost of drawing alone.
    const GAME::Name worldViewProj = GAME::Name::Create("worldViewProj");
    const GAME::Name tint = GAME::Name::Create("tint");
    const GAME::Name time = GAME::Name::Create("time");
    const unsigned style = shader.FindStyleByName(GAME::Name::Create("normal"));
    GAME::Mat4 matrix;
    for (auto _ : state)
    {
        for (int i = 0; i < kDrawsPerFrame; ++i)
        {
            // The inputs change with every draw: at i = 3, m[12] is 3, tint is (1, 0.5, 3) and
            // time is 0.03.
            matrix.m[12] = float(i);
            shader.Begin(style);
            shader.SetFloat4x4(worldViewProj, 0, matrix);
            shader.SetFloat3(tint, 0, GAME::Vec3(1.0f, 0.5f, float(i)));
            shader.SetFloat(time, 0, float(i) * 0.01f);
            shader.Render("bench", rig.device, GAME::kRenderTriangleList, 0, 4, 2, 0, 0);
            shader.End();
        }
    }
    // Items are draws: 1000 iterations report 64000, so the rate reads as draws per second in both
    // benchmarks.
    state.SetItemsProcessed(state.iterations() * kDrawsPerFrame);
    Beside(state, "BM_BareDeviceDraw");
}
BENCHMARK(BM_ShaderDraw);

// The calls the shaded draw makes: its pass, both shaders with their three constants, the two
// blend states, the draw, and the defaults put back.
void BM_BareDeviceDraw(benchmark::State& state)
{
    Rig rig;
    if (!rig.ok)
    {
        state.SkipWithError("no headless device or shader");
        return;
    }
    GAME::RenderDevice& device = *rig.device;
    GAME::RenderPassHandle pass = device.CreatePass("normal");
    const char code[] = "code";
    // The length 4 leaves out the array's terminating zero.
    GAME::RenderVertexShader* vs = device.CreateVertexShader("Shaders/Bench.ssh", code, 4);
    GAME::RenderPixelShader* ps = device.CreatePixelShader("Shaders/Bench.ssh", code, 4);
    GAME::Mat4 matrix;
    // Padded to four floats, since a count of one register reads that many.
    float tint[4] = {1.0f, 0.5f, 0.0f, 0.0f};
    float time[4] = {};
    for (auto _ : state)
    {
        // Thirteen device calls per draw, 832 per iteration.
        for (int i = 0; i < kDrawsPerFrame; ++i)
        {
            matrix.m[12] = float(i);
            tint[2] = float(i);
            time[0] = float(i) * 0.01f;
            device.SetPass(pass, 0);
            device.SetVertexShader(vs);
            device.SetVertexShaderConstants(nullptr, 0, 0, matrix.m, 4);
            device.SetVertexShaderConstants(nullptr, 4, 0, tint, 1);
            device.SetVertexShaderConstants(nullptr, 5, 0, time, 1);
            device.SetPixelShader(ps);
            device.SetSrcBlend(GAME::kRenderBlendSrcAlpha);
            device.SetDstBlend(GAME::kRenderBlendInvSrcAlpha);
            device.Draw(GAME::kRenderTriangleList, 0, 4, 2, 0, 0);
            device.SetVertexShader(nullptr);
            device.SetPixelShader(nullptr);
            device.SetSrcBlend(GAME::kRenderBlendOne);
            device.SetDstBlend(GAME::kRenderBlendZero);
        }
        // Makes the optimiser treat memory as read and written here, so the stores to the
        // constants are kept.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kDrawsPerFrame);
    // Released while rig, whose graphics engine supplied the device, is still in scope.
    device.DestroyVertexShader(vs);
    device.DestroyPixelShader(ps);
    device.DestroyPass(&pass);
}
BENCHMARK(BM_BareDeviceDraw);

} // namespace

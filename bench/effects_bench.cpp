// Particle effects: a 3,000-particle render pass beside a plain loop writing and drawing the same
// quads (and a memcpy of the same bytes into a locked buffer, the floor of any such write), and anchored
// emission of 1,000 particles an update beside a plain loop computing the same spline points and positions.
#include "engine/core/random.h"
#include "engine/core/timer.h"
#include "engine/engine.h"
#include "engine/math/mat4.h"
#include "fx/emitter.h"
#include "fx/emitterdata.h"
#include "io/filesystem.h"
#include "lib/ddswriter.h"
#include "lib/shaderwriter.h"
#include "lib/texwriter.h"
#include "render/graphicsengine.h"
#include "render/graphicsscene.h"
#include "render/graphicsshader2.h"
#include "render/renderablepass.h"
#include "render/renderdevice.h"
#include "render/renderstyles.h"
#include "render/shaderparameters.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"

#include "beside.h"
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace GAME;

namespace
{

constexpr int kDrawnParticles = 3000;
constexpr int kAnchoredParticles = 1000;
constexpr uint32_t kParticleBytes = 4 * sizeof(EmitterVertex);

// A started headless engine reading a folder that holds a particle shader and a one-frame texture,
// with a region to emit in on a game clock the kit drives.
struct EffectsKit
{
    EffectsKit()
    {
        folder = std::filesystem::temp_directory_path() / ("effects_bench_" + std::to_string(getpid()));
        std::filesystem::create_directories(folder / "shaders");
        engine = new Engine;
        gEngine = engine;
        engine->SetLogPath((folder / "game").string());
        engine->SetBaseUserPath(folder.string());
        files.AddSource(FileSystem::kPartitionMain, folder.string(), nullptr, false, false, false);
        GraphicsEngineSettings settings;
        settings.deviceName = "headless";
        engine->Initialize(nullptr, settings, false, &files, std::string(), false, true, "nosound", false,
                           false);
        // Every particle the rate owes is emitted.
        engine->SetFxQualityModifier(2);
        graphics = engine->GetGraphicsEngine();
        if (graphics == nullptr || graphics->GetCanvas() == nullptr)
        {
            return;
        }
        const std::string text = std::string("section ") + graphics->GetGenerationName() +
                                 "\nparameter baseTexture texture\nstyle emissiveStyle 7\npass\n"
                                 "bind texture 0 param baseTexture\n";
        std::vector<ShaderFileSection> sections;
        std::string error;
        ParseShaderDescription(text, sections, error);
        std::ofstream(folder / "shaders" / "particle.ssh", std::ios::binary) << BuildShaderFile(sections);
        std::ofstream(folder / "spark.tex", std::ios::binary)
            << BuildTex(0, {BuildDds(DdsPixels::kBgra8, 4, 4)});
        data.SetTextureName("spark.tex");
        data.SetShaderName("shaders/particle.ssh");
        data.SetInteger(int(EmitterIntParam::SpawnShape), 99);
        canvas = graphics->GetCanvas();
        scene = std::make_unique<GraphicsScene>(canvas->GetSceneRenderer());
        SetGameClockPaused(false);
        now = GetSystemTime();
    }
    ~EffectsKit()
    {
        SetGameClockPaused(true);
        emitter.reset();
        scene.reset();
        engine->Shutdown();
        delete engine;
        gEngine = nullptr;
        std::filesystem::remove_all(folder);
    }

    void MakeEmitter(float rate, float life)
    {
        data.GetCurve(int(EmitterCurveParam::Rate))->SetFirstLastY(rate, rate);
        data.SetFloat(int(EmitterFloatParam::Life), life);
        emitter = std::make_unique<Emitter>(&data);
    }
    void Step(int ms)
    {
        now += ms;
        UpdateTimeTo(now);
        emitter->Update(coords, bounds, &data, nullptr);
    }

    std::filesystem::path folder;
    FileSystem files;
    Engine* engine = nullptr;
    GraphicsEngine* graphics = nullptr;
    GraphicsCanvas* canvas = nullptr;
    std::unique_ptr<GraphicsScene> scene;
    EmitterData data;
    Region region{ABBox(Vec3(), Vec3(512, 512, 512))};
    WorldCoords coords{WorldVec3(&region, Vec3()), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1)};
    ABBox bounds;
    std::unique_ptr<Emitter> emitter;
    int now = 0;
};

// The kit's emitter holding the drawn particles, and its shader for the emissive style; null, with
// the run marked skipped, when the canvas, the shader or the particles are missing.
GraphicsShader2* StartDrawnParticles(benchmark::State& state, EffectsKit& kit)
{
    if (kit.canvas == nullptr)
    {
        state.SkipWithError("no headless canvas");
        return nullptr;
    }
    // 30,000 a second over one 0.1 s step: 3,000 particles that live on.
    kit.MakeEmitter(kDrawnParticles * 10.0f, 1.0e6f);
    kit.Step(0);
    kit.Step(100);
    auto* shader = const_cast<GraphicsShader2*>(kit.emitter->GetShader2(0, RenderStyles::emissive));
    if (shader == nullptr || kit.emitter->GetNumParticles() != kDrawnParticles)
    {
        state.SkipWithError("the emitter did not load or emit");
        return nullptr;
    }
    return shader;
}

void EmitterRenderPass(benchmark::State& state)
{
    EffectsKit kit;
    GraphicsShader2* shader = StartDrawnParticles(state, kit);
    if (shader == nullptr)
    {
        return;
    }
    RenderablePass pass;
    pass.renderable = kit.emitter.get();
    pass.region = &kit.region;
    pass.style = RenderStyles::emissive;
    for (auto _ : state)
    {
        shader->Begin(shader->FindStyleByName(pass.style));
        kit.emitter->RenderPass(pass, pass.style, *kit.canvas, *kit.scene);
        shader->End();
    }
    state.SetItemsProcessed(state.iterations() * kDrawnParticles);
    state.SetBytesProcessed(state.iterations() * int64_t(kDrawnParticles) * kParticleBytes);
    Beside(state, "PlainParticleQuads", 2);
}
BENCHMARK(EmitterRenderPass);

// The same draw done straight: the same emitter's particles written by a plain loop as four
// 17-float corners each into a lock of the canvas's vertex buffer, six indices each into its index
// buffer, and drawn with the emitter's shader in one call.
void PlainParticleQuads(benchmark::State& state)
{
    EffectsKit kit;
    GraphicsShader2* shader = StartDrawnParticles(state, kit);
    if (shader == nullptr)
    {
        return;
    }
    const Name style = RenderStyles::emissive;
    RenderDynamicVertexBuffer* vertices = kit.canvas->GetDynamicVertexBuffer();
    RenderDynamicIndexBuffer* indices = kit.canvas->GetDynamicIndexBuffer();
    RenderDevice* device = kit.canvas->GetRenderDevice();
    if (vertices == nullptr || indices == nullptr || device == nullptr)
    {
        state.SkipWithError("the canvas has no buffers or device");
        return;
    }
    const EmitterParticle* particles = kit.emitter->GetParticles();
    constexpr float kUv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (auto _ : state)
    {
        shader->Begin(shader->FindStyleByName(style));
        shader->Begin();
        shader->SetFloat4x4(ShaderParameters::objectToWorldMatrix, 0, Mat4::Identity());
        shader->SetFloat4x4(ShaderParameters::invObjectToWorldMatrix, 0, Mat4::Identity());
        shader->SetFloat4x4(ShaderParameters::objectToScreenMatrix, 0, Mat4::Identity());
        shader->SetFloat(ShaderParameters::orientVertically, 0, 0.0f);
        shader->SetTexture(ShaderParameters::depthTexture, 0, nullptr);
        auto* out = static_cast<float*>(vertices->Lock(uint32_t(kDrawnParticles) * kParticleBytes));
        for (int j = 0; j < kDrawnParticles; ++j)
        {
            // Read into locals first: the stores go through a float pointer that could alias them.
            const EmitterParticle& p = particles[j];
            const float x = p.position.x, y = p.position.y, z = p.position.z;
            const float stretch = p.stretch, size = p.size;
            const float turn = p.rotation * (3.14159265f / 180.0f);
            const float speed = stretch > 0.01f ? p.velocity.Length() : 0.0f;
            const float r = p.color[0], g = p.color[1], b = p.color[2], a = p.color[3];
            for (int k = 0; k < 4; ++k, out += 17)
            {
                out[0] = x;
                out[1] = y;
                out[2] = z;
                out[3] = kUv[k][0];
                out[4] = kUv[k][1];
                out[5] = 0.0f;
                out[6] = 1.0f;
                out[7] = 0.0f;
                out[8] = stretch;
                out[9] = turn;
                out[10] = size;
                out[11] = speed;
                out[12] = 0.0f;
                out[13] = r;
                out[14] = g;
                out[15] = b;
                out[16] = a;
            }
        }
        vertices->Unlock();
        uint32_t* quad = indices->Lock(uint32_t(kDrawnParticles) * 6);
        for (uint32_t v = 0; v < uint32_t(kDrawnParticles) * 4; v += 4, quad += 6)
        {
            quad[0] = v + 2;
            quad[1] = v + 1;
            quad[2] = v;
            quad[3] = v;
            quad[4] = v + 3;
            quad[5] = v + 2;
        }
        indices->Unlock();
        vertices->Bind(0, sizeof(EmitterVertex));
        indices->Bind();
        shader->Begin();
        shader->SetTexture(ShaderParameters::baseTexture, 0, nullptr);
        shader->Render("Emitter", device, kRenderTriangleList, int(indices->GetStartIndex()),
                       kDrawnParticles * 4, kDrawnParticles * 2, 0, 0);
        shader->End();
        shader->End();
        shader->End();
    }
    state.SetItemsProcessed(state.iterations() * kDrawnParticles);
    state.SetBytesProcessed(state.iterations() * int64_t(kDrawnParticles) * kParticleBytes);
}
BENCHMARK(PlainParticleQuads);

// The same bytes copied whole into a lock of the same canvas's dynamic vertex buffer.
void MemcpyIntoLockedBuffer(benchmark::State& state)
{
    EffectsKit kit;
    RenderDynamicVertexBuffer* buffer =
        kit.canvas != nullptr ? kit.canvas->GetDynamicVertexBuffer() : nullptr;
    if (buffer == nullptr)
    {
        state.SkipWithError("no headless canvas");
        return;
    }
    const std::vector<uint8_t> source(size_t(kDrawnParticles) * kParticleBytes, 1);
    for (auto _ : state)
    {
        void* target = buffer->Lock(uint32_t(source.size()));
        std::memcpy(target, source.data(), source.size());
        buffer->Unlock();
        benchmark::DoNotOptimize(target);
    }
    state.SetItemsProcessed(state.iterations() * kDrawnParticles);
    state.SetBytesProcessed(state.iterations() * int64_t(source.size()));
}
BENCHMARK(MemcpyIntoLockedBuffer);

void AnchoredEmission(benchmark::State& state)
{
    EffectsKit kit;
    if (kit.canvas == nullptr)
    {
        state.SkipWithError("no headless canvas");
        return;
    }
    // Anchors 10 apart at 1,000 a second per unit over 0.1 s steps: 1,000 particles an update,
    // each gone by the end of the update that made it.
    // Looping, so that the emitter never reaches the end of its time and stops emitting.
    kit.data.SetLoop(true);
    kit.MakeEmitter(float(kAnchoredParticles), 0.099f);
    kit.emitter->SetAnchored(true);
    for (int i = 0; i < 5; ++i)
    {
        kit.emitter->SetAnchor1(WorldVec3(&kit.region, Vec3(float(i), 0, 0)));
        kit.emitter->SetAnchor2(WorldVec3(&kit.region, Vec3(float(i), 0, 10)));
    }
    kit.Step(0);
    // Well past the end of the emitter's time: half a step's particles are still alive after it.
    for (int i = 0; i < 100; ++i)
    {
        kit.Step(100);
    }
    kit.Step(50);
    if (kit.emitter->GetNumParticles() < kAnchoredParticles / 4)
    {
        state.SkipWithError("the emitter did not emit");
        return;
    }
    for (auto _ : state)
    {
        kit.Step(100);
        benchmark::DoNotOptimize(kit.bounds);
    }
    state.SetItemsProcessed(state.iterations() * kAnchoredParticles);
    Beside(state, "PlainSplineLoop");
}
BENCHMARK(AnchoredEmission);

// Two spline points, a point between them and a random direction per particle, into a plain array.
void PlainSplineLoop(benchmark::State& state)
{
    const Vec3 one[4] = {Vec3(1, 0, 0), Vec3(2, 0, 0), Vec3(3, 0, 0), Vec3(4, 0, 0)};
    const Vec3 two[4] = {Vec3(1, 0, 10), Vec3(2, 0, 10), Vec3(3, 0, 10), Vec3(4, 0, 10)};
    std::vector<EmitterParticle> particles(kAnchoredParticles);
    for (auto _ : state)
    {
        for (int i = 0; i < kAnchoredParticles; ++i)
        {
            const float t = float(i) / float(kAnchoredParticles);
            const Vec3 a = CatmullRomPoint(t, one[0], one[1], one[2], one[3]);
            const Vec3 b = CatmullRomPoint(t, two[0], two[1], two[2], two[3]);
            EmitterParticle& p = particles[size_t(i)];
            p.position = a + (b - a) * (float(Rand() % 1000) * 0.001f);
            const Vec3 direction(float(Rand() % 1000) * 0.001f - 0.5f, float(Rand() % 1000) * 0.001f - 0.5f,
                                 float(Rand() % 1000) * 0.001f - 0.5f);
            p.velocity = Normalize(direction);
            p.age = 0.0f;
            p.life = 0.099f;
        }
        benchmark::DoNotOptimize(particles.data());
    }
    state.SetItemsProcessed(state.iterations() * kAnchoredParticles);
}
BENCHMARK(PlainSplineLoop);

} // namespace

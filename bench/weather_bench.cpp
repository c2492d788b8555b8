// The weather: its minimal-standard generator, stepped in 32-bit arithmetic by Schrage's form,
// beside the standard library's engine of the same constants, drawing the same sequence; and one
// update plus render pass of a full rain system beside a plain loop moving the same number of drops
// and writing their vertices (and a plain copy of the vertex bytes it writes).
#include "fx/rainsystem.h"
#include "fx/randomuniform.h"
#include "fx/weathermanager.h"
#include "fx/weatherparticle.h"
#include "io/options.h"
#include "render/graphicsengine.h"
#include "render/graphicsscene.h"
#include "render/renderdevice.h"
#include "ui/graphicscanvas.h"

#include "beside.h"
#include "headlessengine.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

using namespace GAME;

namespace
{

// The draws one full rain system spawns in a second at 2 ms intervals, times ten.
constexpr int kDraws = 5000;

void RandomUniformDraws(benchmark::State& state)
{
    RandomUniform random(12345);
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < kDraws; ++i)
        {
            sum += random.RandFloat();
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
    Beside(state, "MinstdRandDraws", 1.5);
}

void MinstdRandDraws(benchmark::State& state)
{
    // The same generator: 16807 modulo 2^31 - 1, the same state after the same steps.
    std::minstd_rand0 random(RandomUniform(12345).GetState());
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (int i = 0; i < kDraws; ++i)
        {
            sum += float(double(random()) * (1.0 / 2147483648.0));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kDraws);
}

// A rain system kept full: 1024 live drops that never expire, at high weather quality.
class FullRain : public WeatherManager
{
public:
    FullRain()
    {
        if (Options* options = gEngine->GetOptions())
        {
            options->SetQuality(Options::kWeatherQuality, Options::kQualityHigh);
        }
        WeatherTemplate rain;
        rain.type = "Rain";
        rain.name = "rain";
        rain.particleSize = 0.05f;
        rain.particleSpeed = 20.0f;
        rain.particleLife = 3600000;
        rain.spawnRadius = 25.0f;
        rain.spawnHeight = 20.0f;
        mTemplates.push_back(rain);
        mTextures.push_back(nullptr);
        mSounds.push_back(nullptr);
        mBounds.center = Vec3(0.0f, 10.0f, 0.0f);
        CreateSharedResources();
        system = std::make_unique<RainSystem>(this, 0, 1.0f);
        system->Initialize();
        system->Start();
        system->SetIntensity(1.0f, true);
        while (system->GetParticleCount() < system->GetParticleCapacity())
        {
            system->Update(100);
        }
    }
    ~FullRain() override { system.reset(); }

    std::unique_ptr<RainSystem> system;
};

void RainUpdateAndRender(benchmark::State& state)
{
    Beside(state, "PlainRainLoop");
    HeadlessEngine headless("weather_bench");
    FullRain weather;
    GraphicsCanvas& canvas = *headless.engine.GetGraphicsEngine()->GetCanvas();
    GraphicsScene frame(canvas.GetSceneRenderer());
    for (auto _ : state)
    {
        // An update that spawns nothing new (the pool is full) and one pass over every drop. The
        // headless engine has no shader files, so the pass writes and binds the vertices and the
        // style's draw, a no-op on that device, is skipped.
        weather.system->Update(16);
        weather.system->RenderPass(RenderablePass(), Name::noName, canvas, frame);
    }
    state.SetItemsProcessed(state.iterations() * weather.system->GetParticleCount());
}

// The same full rain kept as plain records: each drop aged and moved along its velocity, then
// written as the same four 44-byte vertices into a lock of the canvas's vertex buffer, bound.
void PlainRainLoop(benchmark::State& state)
{
    HeadlessEngine headless("weather_bench");
    RenderDynamicVertexBuffer* buffer =
        headless.engine.GetGraphicsEngine()->GetCanvas()->GetDynamicVertexBuffer();
    if (buffer == nullptr)
    {
        state.SkipWithError("no headless canvas");
        return;
    }
    std::vector<WeatherParticle> drops(size_t(WeatherManager::maxParticles));
    std::minstd_rand random(7);
    std::uniform_real_distribution<float> spread(-25.0f, 25.0f);
    for (WeatherParticle& drop : drops)
    {
        drop.position = Vec3(spread(random), 10.0f, spread(random));
        drop.velocity = Vec3(0.0f, -20.0f, 0.0f);
        drop.color = Color(1.0f, 1.0f, 1.0f, 1.0f);
        drop.size = 0.05f;
        drop.life = 3600000;
    }
    constexpr float kCorners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    const auto byte = [](float c) { return uint8_t(std::clamp(c, 0.0f, 1.0f) * 255.0f); };
    for (auto _ : state)
    {
        for (WeatherParticle& drop : drops)
        {
            drop.life -= 16;
            if (drop.life > 0)
            {
                drop.position += drop.velocity * (0.016f * (drop.size / 0.05f));
            }
        }
        auto* out = static_cast<WeatherVertex*>(
            buffer->Lock(unsigned(drops.size()) * WeatherParticleSystem::kQuadBytes));
        for (const WeatherParticle& drop : drops)
        {
            WeatherVertex vertex;
            vertex.x = drop.position.x;
            vertex.y = drop.position.y;
            vertex.z = drop.position.z;
            vertex.color[0] = byte(drop.color.r);
            vertex.color[1] = byte(drop.color.g);
            vertex.color[2] = byte(drop.color.b);
            vertex.color[3] = byte(drop.color.a);
            vertex.size = drop.size;
            vertex.rotation = drop.rotation;
            vertex.windX = drop.velocity.x;
            vertex.windY = drop.velocity.y;
            vertex.windZ = drop.velocity.z;
            for (const auto& corner : kCorners)
            {
                vertex.cornerU = corner[0];
                vertex.cornerV = corner[1];
                *out++ = vertex;
            }
        }
        buffer->Unlock();
        buffer->Bind(0, sizeof(WeatherVertex));
    }
    state.SetItemsProcessed(state.iterations() * int64_t(drops.size()));
}

// The bytes alone, the floor of any write of the drops.
void RainVertexCopy(benchmark::State& state)
{
    // The bytes the draw writes: four 44-byte vertices for each of the 1024 drops.
    const size_t bytes = size_t(WeatherManager::maxParticles) * WeatherParticleSystem::kQuadBytes;
    std::vector<unsigned char> source(bytes, 1);
    std::vector<unsigned char> target(bytes);
    for (auto _ : state)
    {
        std::memcpy(target.data(), source.data(), bytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * WeatherManager::maxParticles);
}

} // namespace

BENCHMARK(RandomUniformDraws);
BENCHMARK(MinstdRandDraws);
BENCHMARK(RainUpdateAndRender);
BENCHMARK(PlainRainLoop);
BENCHMARK(RainVertexCopy);

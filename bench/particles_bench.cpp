// Particle curves and emitters: a curve evaluated the way the editor (GetY, with its domain
// handling and cached segment) and the particle update (GetYFast) do, beside a branch-free
// two-point lerp doing the same sweep over a particle's life; and the emitter's particle update
// over 10,000 live particles beside a plain loop doing the same integration with direct lerps.
#include "engine/core/timer.h"
#include "fx/curvedata.h"
#include "fx/emitter.h"
#include "fx/emitterdata.h"
#include "world/region.h"

#include "beside.h"
#include "headlessengine.h"
#include <algorithm>
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace GAME;

namespace
{

constexpr int kSamples = 1024;

// A curve over 10 seconds with `points` control points, the shape of a fading particle.
CurveData MakeCurve(int points)
{
    CurveData curve;
    auto& list = *curve.GetPointList();
    list.clear();
    for (int i = 0; i < points; ++i)
    {
        const float t = float(i) / float(points - 1);
        list.push_back(Vec2(t * 10.0f, 1.0f - t * t));
    }
    curve.UpdateSegmentList();
    return curve;
}

// Ages spread over the domain in the order particles of one emitter are updated: oldest first.
std::vector<float> Ages()
{
    std::vector<float> ages(kSamples);
    for (int i = 0; i < kSamples; ++i)
    {
        ages[size_t(i)] = 10.0f * float(kSamples - i) / float(kSamples + 1);
    }
    return ages;
}

// Sums one lookup per sample age over a curve of range(0) points.
template <float (CurveData::*Lookup)(float) const> void CurveLookup(benchmark::State& state)
{
    const CurveData curve = MakeCurve(int(state.range(0)));
    const std::vector<float> ages = Ages();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (float age : ages)
        {
            sum += (curve.*Lookup)(age);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    Beside(state, "PlainPiecewiseLerp");
}

void CurveGetY(benchmark::State& state)
{
    CurveLookup<&CurveData::GetY>(state);
}
BENCHMARK(CurveGetY)->Arg(2)->Arg(16);

void CurveGetYFast(benchmark::State& state)
{
    CurveLookup<&CurveData::GetYFast>(state);
}
BENCHMARK(CurveGetYFast)->Arg(2)->Arg(16);

// The floor of any curve: one start value and one slope, no search.
void BranchFreeLerp(benchmark::State& state)
{
    const float first = 1.0f;
    const float last = 0.0f;
    const float inverseDomain = 0.1f;
    const std::vector<float> ages = Ages();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (float age : ages)
        {
            sum += first + (last - first) * (age * inverseDomain);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(BranchFreeLerp);

// The same lookups over the same range(0) points kept in two plain arrays: a binary search for
// the segment, then its lerp.
void PlainPiecewiseLerp(benchmark::State& state)
{
    CurveData curve = MakeCurve(int(state.range(0)));
    std::vector<float> xs;
    std::vector<float> ys;
    for (const Vec2& point : *curve.GetPointList())
    {
        xs.push_back(point.x);
        ys.push_back(point.y);
    }
    const std::vector<float> ages = Ages();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (float age : ages)
        {
            const size_t upper = size_t(std::upper_bound(xs.begin() + 1, xs.end() - 1, age) - xs.begin());
            const size_t lower = upper - 1;
            const float t = (age - xs[lower]) / (xs[upper] - xs[lower]);
            sum += ys[lower] + (ys[upper] - ys[lower]) * t;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
}
BENCHMARK(PlainPiecewiseLerp)->Arg(2)->Arg(16);

} // namespace

// ---- The emitter's particle update ----

namespace
{

constexpr int kBenchParticles = 10000;
// The curves' domain, in seconds.
constexpr float kBenchLife = 10.0f;
constexpr int kStepMs = 16;
constexpr int kWarmUpSteps = int(kBenchLife * 1000.0f * 1.2f) / kStepMs;

// Every particle-age curve gets `points` points along its default ramp.
void SetPointCount(GAME::EmitterData& data, int points)
{
    using GAME::EmitterCurveParam;
    for (EmitterCurveParam param :
         {EmitterCurveParam::Alpha, EmitterCurveParam::Red, EmitterCurveParam::Green, EmitterCurveParam::Blue,
          EmitterCurveParam::Spin, EmitterCurveParam::Size, EmitterCurveParam::Gravity,
          EmitterCurveParam::Orbit, EmitterCurveParam::Stretch, EmitterCurveParam::Drag})
    {
        GAME::CurveData* curve = data.GetCurve(int(param));
        auto& list = *curve->GetPointList();
        const GAME::Vec2 first = list.front();
        const GAME::Vec2 last = list.back();
        list.clear();
        for (int i = 0; i < points; ++i)
        {
            const float t = float(i) / float(points - 1);
            list.push_back(
                GAME::Vec2(first.x + (last.x - first.x) * t, first.y + (last.y - first.y) * t * 0.999f));
        }
        curve->UpdateSegmentList();
    }
}

// A started engine with a looping emitter in its steady state: 10,000 live particles whose ages
// spread over the curves' whole domain, each living as long as the domain, as many born as die each
// update. Ages past the curves' last point would all read the same end value and hide the lookups.
struct FullEmitter
{
    explicit FullEmitter(int points) : headless("particles_bench")
    {
        using GAME::EmitterCurveParam;
        // Full effects quality: the rate is the rate emitted.
        headless.engine.SetFxQualityModifier(2);
        data.SetLoop(true);
        data.SetFloat(int(GAME::EmitterFloatParam::Life), kBenchLife);
        data.GetCurve(int(EmitterCurveParam::Rate))
            ->SetFirstLastY(kBenchParticles / kBenchLife, kBenchParticles / kBenchLife);
        data.GetCurve(int(EmitterCurveParam::Speed))->SetFirstLastY(2.0f, 2.0f);
        SetPointCount(data, points);
        GAME::SetGameClockPaused(false);
        now = GAME::GetSystemTime();
        emitter = std::make_unique<GAME::Emitter>(&data);
        // A life and a little more: the first particles have died and been replaced.
        for (int step = 0; step < kWarmUpSteps; ++step)
        {
            Step();
        }
    }
    ~FullEmitter() { GAME::SetGameClockPaused(true); }

    void Step()
    {
        now += kStepMs;
        GAME::UpdateTimeTo(now);
        emitter->Update(coords, bounds, &data, nullptr);
    }

    HeadlessEngine headless;
    GAME::EmitterData data;
    GAME::Region region{GAME::ABBox(GAME::Vec3(), GAME::Vec3(512, 512, 512))};
    GAME::WorldCoords coords{GAME::WorldVec3(&region, GAME::Vec3()), GAME::Vec3(1, 0, 0), GAME::Vec3(0, 1, 0),
                             GAME::Vec3(0, 0, 1)};
    GAME::ABBox bounds;
    std::unique_ptr<GAME::Emitter> emitter;
    int now = 0;
};

void EmitterUpdate(benchmark::State& state, int points)
{
    FullEmitter full(points);
    for (auto _ : state)
    {
        full.Step();
        benchmark::DoNotOptimize(full.bounds);
    }
    state.SetItemsProcessed(state.iterations() * full.emitter->GetNumParticles());
    Beside(state, "PlainParticleLoop", 3);
}

void EmitterUpdate2PointCurves(benchmark::State& state)
{
    EmitterUpdate(state, 2);
}
BENCHMARK(EmitterUpdate2PointCurves);

void EmitterUpdate16PointCurves(benchmark::State& state)
{
    EmitterUpdate(state, 16);
}
BENCHMARK(EmitterUpdate16PointCurves);

// The same integration over a plain array in the same steady state, each parameter a direct
// lerp between two values, a particle past its life born again in its slot.
void PlainParticleLoop(benchmark::State& state)
{
    struct Particle
    {
        float life, age, rotation, size;
        GAME::Vec3 position, velocity;
        float color[4];
    };
    std::vector<Particle> particles(kBenchParticles);
    for (size_t i = 0; i < particles.size(); ++i)
    {
        const float age = kBenchLife * float(i) / float(particles.size());
        particles[i] = Particle{kBenchLife, age, 0, 0, GAME::Vec3(), GAME::Vec3(0, 2, 0), {}};
    }
    // The curves' two end values, hidden from the optimiser as curve data would be.
    float ends[2][9] = {{0.25f, 0, 0, 0, 0.5f, 0.5f, 0.5f, 1.0f, 0},
                        {0.25f, 0, 0, 0, 0.5f, 0.5f, 0.5f, 1.0f, 0}};
    benchmark::DoNotOptimize(ends);
    const auto lerp = [&ends](int k, float t) { return ends[0][k] + (ends[1][k] - ends[0][k]) * t; };
    const float elapsed = float(kStepMs) / 1000.0f;
    const float inverseLife = 1.0f / kBenchLife;
    for (auto _ : state)
    {
        for (Particle& p : particles)
        {
            p.age += elapsed;
            if (p.age >= p.life)
            {
                p.age -= p.life;
                p.position = GAME::Vec3();
                p.velocity = GAME::Vec3(0, 2, 0);
            }
            const float t = p.age * inverseLife;
            p.size = lerp(0, t);
            p.position += p.velocity * elapsed;
            p.rotation += lerp(1, t) * elapsed;
            p.velocity.y -= lerp(2, t) * elapsed;
            p.velocity *= 1.0f - lerp(3, t);
            p.color[0] = lerp(4, t);
            p.color[1] = lerp(5, t);
            p.color[2] = lerp(6, t);
            p.color[3] = lerp(7, t);
        }
        benchmark::DoNotOptimize(particles.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(particles.size()));
}
BENCHMARK(PlainParticleLoop);

} // namespace

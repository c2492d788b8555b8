// Particle curves and emitters: a curve evaluated the way the editor (GetY, with its domain
// handling and cached segment) and the particle update (GetYFast) do, beside a branch-free
// two-point lerp doing the same sweep over a particle's life.
#include "fx/curvedata.h"

#include "beside.h"
#include <benchmark/benchmark.h>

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

void CurveGetY(benchmark::State& state)
{
    const CurveData curve = MakeCurve(int(state.range(0)));
    const std::vector<float> ages = Ages();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (float age : ages)
        {
            sum += curve.GetY(age);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    Beside(state, "BranchFreeLerp");
}
BENCHMARK(CurveGetY)->Arg(2)->Arg(16);

void CurveGetYFast(benchmark::State& state)
{
    const CurveData curve = MakeCurve(int(state.range(0)));
    const std::vector<float> ages = Ages();
    for (auto _ : state)
    {
        float sum = 0.0f;
        for (float age : ages)
        {
            sum += curve.GetYFast(age);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kSamples);
    Beside(state, "BranchFreeLerp");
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

} // namespace

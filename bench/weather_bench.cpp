// The weather: its minimal-standard generator, stepped in 32-bit arithmetic by Schrage's form,
// beside the standard library's engine of the same constants, drawing the same sequence.
#include "fx/randomuniform.h"

#include "beside.h"
#include <benchmark/benchmark.h>

#include <random>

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

} // namespace

BENCHMARK(RandomUniformDraws);
BENCHMARK(MinstdRandDraws);

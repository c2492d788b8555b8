// A profiler scope's cost with profiling off (one flag test) and on (two counter reads, a walk
// of the node's children and a table update), beside the two raw clock reads a scope needs.
#include "engine/core/profile.h"
#include "platform/thread.h"

#include <benchmark/benchmark.h>

#include <ctime>

namespace
{

void Frame(bool enabled)
{
    GAME::Profile::SetMainThreadId(static_cast<uint32_t>(GAME::Platform::CurrentThreadId()));
    GAME::Profile::Enable(enabled);
    GAME::Profile::EndFrame();
    GAME::Profile::BeginFrame();
}

void ProfileScopeOff(benchmark::State& state)
{
    Frame(false);
    for (auto _ : state)
    {
        GAME::Profile scope("BenchScope");
        benchmark::ClobberMemory();
    }
}

void ProfileScopeOn(benchmark::State& state)
{
    Frame(true);
    GAME::Profile outer("BenchFrame");
    // A parent with several children, as a frame's scopes usually have.
    for (const char* name : {"Physics", "Sound", "World", "Render", "Interface", "Scripts"})
    {
        GAME::Profile sibling(name);
    }
    for (auto _ : state)
    {
        GAME::Profile scope("BenchScope");
        benchmark::ClobberMemory();
    }
    mem::vector<GAME::Profile::TimeInfo> drained;
    GAME::Profile::GetTimeInfo(drained);
}

void TwoClockReads(benchmark::State& state)
{
    for (auto _ : state)
    {
        timespec start{};
        timespec end{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        clock_gettime(CLOCK_MONOTONIC, &end);
        benchmark::DoNotOptimize(start);
        benchmark::DoNotOptimize(end);
    }
}

} // namespace

BENCHMARK(ProfileScopeOff);
BENCHMARK(ProfileScopeOn);
BENCHMARK(TwoClockReads);

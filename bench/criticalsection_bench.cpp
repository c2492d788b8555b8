// The engine's lock beside the standard recursive mutex it is built on, uncontended and shared
// by several threads, and the cost of entering again while already owned.
#include "engine/core/criticalsection.h"

#include "beside.h"
#include <benchmark/benchmark.h>

#include <mutex>

namespace
{

// Namespace scope puts one lock in front of all the threads of a run, so the ThreadRange
// benchmarks really contend for it; a lock local to the function would be uncontended.
GAME::CriticalSection gSection;
std::recursive_mutex gMutex;
// A plain int, incremented only with gSection or gMutex held. The two locks do not exclude each
// other, so this relies on benchmarks running one after another.
int gCounter = 0;

void CriticalSectionEnterExit(benchmark::State& state)
{
    Beside(state, "RecursiveMutexLockUnlock");
    for (auto _ : state)
    {
        gSection.Enter("bench");
        benchmark::DoNotOptimize(++gCounter);
        gSection.Exit();
    }
}

void RecursiveMutexLockUnlock(benchmark::State& state)
{
    for (auto _ : state)
    {
        gMutex.lock();
        benchmark::DoNotOptimize(++gCounter);
        gMutex.unlock();
    }
}

void CriticalSectionScopedLock(benchmark::State& state)
{
    Beside(state, "RecursiveMutexLockGuard");
    for (auto _ : state)
    {
        // Lives for one iteration: the closing brace releases the section, so the destructor is
        // part of the measured time.
        GAME::CriticalSectionLock lock("bench", gSection);
        benchmark::DoNotOptimize(++gCounter);
    }
}

void RecursiveMutexLockGuard(benchmark::State& state)
{
    for (auto _ : state)
    {
        std::lock_guard<std::recursive_mutex> lock(gMutex);
        benchmark::DoNotOptimize(++gCounter);
    }
}

void CriticalSectionReenter(benchmark::State& state)
{
    Beside(state, "RecursiveMutexRelock");
    GAME::CriticalSection section;
    // Held across the whole loop, so each Enter inside takes the depth from 1 to 2 and each Exit
    // brings it back to 1, never freeing the section.
    section.Enter();
    for (auto _ : state)
    {
        section.Enter();
        benchmark::DoNotOptimize(section);
        section.Exit();
    }
    // Balances the Enter before the loop, leaving the section free when it is destroyed.
    section.Exit();
}

void RecursiveMutexRelock(benchmark::State& state)
{
    std::recursive_mutex mutex;
    mutex.lock();
    for (auto _ : state)
    {
        mutex.lock();
        benchmark::DoNotOptimize(mutex);
        mutex.unlock();
    }
    mutex.unlock();
}

void CriticalSectionTryToEnter(benchmark::State& state)
{
    Beside(state, "RecursiveMutexTryLock");
    for (auto _ : state)
    {
        if (gSection.TryToEnter())
        {
            // Only a successful try may be undone. With several threads, failed tries count as
            // iterations too, so the time mixes both outcomes.
            gSection.Exit();
        }
    }
}

void RecursiveMutexTryLock(benchmark::State& state)
{
    for (auto _ : state)
    {
        if (gMutex.try_lock())
        {
            gMutex.unlock();
        }
    }
}

} // namespace

BENCHMARK(CriticalSectionEnterExit)->ThreadRange(1, 4);
BENCHMARK(RecursiveMutexLockUnlock)->ThreadRange(1, 4);
BENCHMARK(CriticalSectionScopedLock);
BENCHMARK(RecursiveMutexLockGuard);
BENCHMARK(CriticalSectionReenter);
BENCHMARK(RecursiveMutexRelock);
BENCHMARK(CriticalSectionTryToEnter)->ThreadRange(1, 4);
BENCHMARK(RecursiveMutexTryLock)->ThreadRange(1, 4);

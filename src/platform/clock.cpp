/*
 * Gives both time readings from one signed 64-bit count of 100-ns units: the live monotonic clock,
 * or a stored count while the clock is held. MultimediaTime divides that count down to
 * milliseconds, unless a replacement source is set, which overrides a held clock too. The state is
 * process-wide and atomic, so readers on other threads take no lock.
 */
#include "platform/clock.h"

#include <atomic>
#include <ctime>

namespace GAME::Platform
{

namespace
{

constexpr int64_t kCountsPerMillisecond = kPerformanceFrequency / 1000;

std::atomic<bool> gHeld{false};
// Counter units; read by any thread while held.
std::atomic<int64_t> gHeldCounter{0};

int64_t MonotonicCounter()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 2 s and 500 ns give 20000005 units.
    return static_cast<int64_t>(now.tv_sec) * kPerformanceFrequency + now.tv_nsec / 100;
}

std::atomic<MultimediaTimeSource> gMultimediaTimeSource{nullptr};

} // namespace

int64_t ReadPerformanceCounter()
{
    return gHeld.load(std::memory_order_acquire) ? gHeldCounter.load(std::memory_order_relaxed)
                                                 : MonotonicCounter();
}

uint32_t MultimediaTime()
{
    if (const MultimediaTimeSource source = gMultimediaTimeSource.load(std::memory_order_acquire))
    {
        return source();
    }
    return static_cast<uint32_t>(static_cast<uint64_t>(ReadPerformanceCounter() / kCountsPerMillisecond));
}

void HoldClock()
{
    if (!gHeld.load(std::memory_order_acquire))
    {
        // Stored before the flag is released, so a reader that sees the clock held also finds the
        // held moment already there.
        gHeldCounter.store(MonotonicCounter(), std::memory_order_relaxed);
        gHeld.store(true, std::memory_order_release);
    }
}

void AdvanceHeldClock(uint32_t milliseconds)
{
    gHeldCounter.fetch_add(static_cast<int64_t>(milliseconds) * kCountsPerMillisecond,
                           std::memory_order_relaxed);
}

void ReleaseClock()
{
    gHeld.store(false, std::memory_order_release);
}

bool IsClockHeld()
{
    return gHeld.load(std::memory_order_acquire);
}

void SetMultimediaTimeSource(MultimediaTimeSource source)
{
    gMultimediaTimeSource.store(source, std::memory_order_release);
}

} // namespace GAME::Platform

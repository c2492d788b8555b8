#include "platform/clock.h"

#include <atomic>
#include <ctime>

namespace GAME::Platform
{

namespace
{

timespec MonotonicNow()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now;
}

std::atomic<MultimediaTimeSource> gMultimediaTimeSource{nullptr};

} // namespace

int64_t ReadPerformanceCounter()
{
    const timespec now = MonotonicNow();
    return static_cast<int64_t>(now.tv_sec) * kPerformanceFrequency + now.tv_nsec / 100;
}

uint32_t MultimediaTime()
{
    if (const MultimediaTimeSource source = gMultimediaTimeSource.load(std::memory_order_acquire))
    {
        return source();
    }
    const timespec now = MonotonicNow();
    const uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

void SetMultimediaTimeSource(MultimediaTimeSource source)
{
    gMultimediaTimeSource.store(source, std::memory_order_release);
}

} // namespace GAME::Platform

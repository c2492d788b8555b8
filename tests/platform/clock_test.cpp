/*
 * Checks that the 100-nanosecond counter and the 32-bit millisecond timer read one clock, live or
 * held. A replaced time source or a hold lasts beyond the call that sets it, so the test that sets
 * one also undoes it.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

namespace GAME::Platform
{
namespace
{

TEST(PlatformClock, CounterAndMillisecondTimerReadOneClock)
{
    EXPECT_EQ(kPerformanceFrequency, 10000000);
    const uint32_t before = MultimediaTime();
    const int64_t counter = ReadPerformanceCounter();
    const uint32_t after = MultimediaTime();
    // At 10,000,000 ticks a second, a millisecond is 10,000 ticks; the cast keeps the low 32 bits,
    // the timer's width.
    const uint32_t counterMs = static_cast<uint32_t>(counter / 10000);
    // Differences modulo 2^32, as the timer wraps.
    EXPECT_LE(counterMs - before, after - before);
    EXPECT_LT(after - before, 1000u);
}

uint32_t FixedTime()
{
    return 0xFFFFFFF0u;
}

TEST(PlatformClock, MillisecondTimerCanBeHandedToATestSource)
{
    SetMultimediaTimeSource(&FixedTime);
    const uint32_t fixed = MultimediaTime();
    SetMultimediaTimeSource(nullptr);
    EXPECT_EQ(fixed, 0xFFFFFFF0u);
    // The counter is read before the timer: in the other order a difference of -1 would wrap to
    // 4294967295 and fail.
    const uint32_t counterMs = static_cast<uint32_t>(ReadPerformanceCounter() / 10000);
    EXPECT_LT(MultimediaTime() - counterMs, 1000u);
}

TEST(PlatformClock, CounterNeverGoesBack)
{
    int64_t previous = ReadPerformanceCounter();
    for (int i = 0; i < 1000; ++i)
    {
        const int64_t now = ReadPerformanceCounter();
        // Equal readings pass, since two calls can fall within one tick.
        ASSERT_GE(now, previous);
        previous = now;
    }
}

TEST(PlatformClock, HeldClockMovesOnlyWhenAdvanced)
{
    HoldClock();
    ASSERT_TRUE(IsClockHeld());
    const int64_t counter = ReadPerformanceCounter();
    const uint32_t ms = MultimediaTime();
    HoldClock(); // a second hold keeps the first moment
    EXPECT_EQ(ReadPerformanceCounter(), counter);
    EXPECT_EQ(MultimediaTime(), ms);

    AdvanceHeldClock(1600);
    // Exact equality holds only because no real time leaks in: 1600 ms adds 16,000,000 ticks.
    EXPECT_EQ(ReadPerformanceCounter(), counter + 1600 * 10000);
    EXPECT_EQ(MultimediaTime() - ms, 1600u);
    // The two readings stay one clock: the millisecond timer is the counter truncated.
    EXPECT_EQ(MultimediaTime(), static_cast<uint32_t>(ReadPerformanceCounter() / 10000));

    ReleaseClock();
    EXPECT_FALSE(IsClockHeld());
    const int64_t live = ReadPerformanceCounter();
    EXPECT_GE(ReadPerformanceCounter(), live);
}

} // namespace
} // namespace GAME::Platform

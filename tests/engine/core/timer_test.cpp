/*
 * Tests the process's game and system clocks, the timers that measure them, and the machine clock
 * beneath. The Clocks fixture feeds the process's clocks made-up machine times kept in mBase, so
 * tests step time in exact frames through RunFrames and need no waiting. The smoothing and reset
 * tests use ManualTimer instead, which reads an integer owned by the test. The machine clock tests
 * read real time and therefore mostly assert bounds and order rather than exact values.
 */
#include "engine/core/timer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace GAME
{
namespace
{

// Drives the process's clocks with made-up machine times just after the real one, and leaves
// them as it found them (pause flag and scale), resynchronised to the real machine clock.
class Clocks : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Saved before the calls below change them, because the pause flag and scale are shared by
        // the whole process and TearDown has to put them back.
        mWasPaused = IsGameTimePaused();
        mScale = GetTimeScale();
        mBase = GetMachineTime();
        SetTimeScale(1.0f);
        // The step to mBase is taken while paused, so the real time since the last update does not
        // enter the game clock. After the unpause the next frame is measured from mBase.
        PauseGameTime();
        UpdateTimeTo(mBase);
        UnpauseGameTime();
    }

    void TearDown() override
    {
        SetTimeScale(mScale);
        // The made-up times may lie ahead of the real clock. Pausing first keeps the jump back to
        // real time out of the game clock.
        PauseGameTime();
        UpdateTime();
        // The clock is paused at this point, so only one that was running before the test needs
        // another call.
        if (!mWasPaused)
        {
            UnpauseGameTime();
        }
    }

    // Runs frames of the given lengths and returns how far the game clock moved.
    int RunFrames(int frames, int frameMs)
    {
        const int before = GetGameTime();
        for (int i = 0; i < frames; ++i)
        {
            // mBase has to stay equal to the time last given to the clocks. A test that updates
            // them another way must store the new time here, or the next frame gets the wrong
            // length.
            mBase += frameMs;
            UpdateTimeTo(mBase);
        }
        return GetGameTime() - before;
    }

    int mBase = 0;
    bool mWasPaused = true;
    float mScale = 1.0f;
};

TEST_F(Clocks, SystemClockIsTheMachineClockOfTheLastUpdate)
{
    UpdateTimeTo(mBase + 40);
    EXPECT_EQ(GetSystemTime(), mBase + 40);
    UpdateTime();
    const int sampled = GetSystemTime();
    // The lower bound is mBase, not mBase + 40: the made-up time was ahead of the real clock, so
    // the real sample may be smaller than the system time it replaces.
    EXPECT_GE(sampled, mBase);
    EXPECT_LE(sampled, GetMachineTime());
    mBase = sampled;
}

TEST_F(Clocks, GameClockFollowsRealTimeTimesTheScaleDroppingFractions)
{
    struct Case
    {
        float scale;
        int frameMs;
        int advancePerFrame;
    };
    // The fraction is dropped in each frame and not carried over: 15 ms at 0.5 is 7.5, which
    // counts as 7, so four frames give 28 and not 30. A negative scale runs the game clock
    // backwards.
    const Case cases[] = {
        {1.0f, 16, 16}, {0.5f, 15, 7}, {2.0f, 15, 30}, {0.0f, 15, 0}, {-1.0f, 10, -10},
    };
    for (const Case& c : cases)
    {
        SetTimeScale(c.scale);
        EXPECT_EQ(GetTimeScale(), c.scale);
        EXPECT_EQ(RunFrames(4, c.frameMs), 4 * c.advancePerFrame) << "scale " << c.scale;
    }
}

TEST_F(Clocks, ScaleZeroStopsTheGameClockButNotTheSystemClock)
{
    SetTimeScale(0.0f);
    const int game = GetGameTime();
    const int system = GetSystemTime();
    RunFrames(3, 20);
    EXPECT_EQ(GetGameTime(), game);
    EXPECT_EQ(GetSystemTime(), system + 60);
}

TEST_F(Clocks, UnpauseAdvancesByOneFrameNotByThePause)
{
    EXPECT_FALSE(IsGameTimePaused());
    EXPECT_EQ(RunFrames(1, 16), 16);

    PauseGameTime();
    EXPECT_TRUE(IsGameTimePaused());
    const int paused = GetGameTime();
    // The 5000 ms pass on the machine clock only. If the unpause did not discard them, the next
    // frame would advance the game clock by 5016 instead of 16.
    EXPECT_EQ(RunFrames(1, 5000), 0);
    EXPECT_EQ(GetGameTime(), paused);

    UnpauseGameTime();
    EXPECT_EQ(RunFrames(1, 16), 16);

    SetTimeScale(0.5f);
    PauseGameTime();
    RunFrames(1, 3000);
    UnpauseGameTime();
    // The scale applies to the first frame after the pause alone: 16 * 0.5 = 8, with nothing left
    // of the 3000 ms.
    EXPECT_EQ(RunFrames(1, 16), 8);
}

TEST_F(Clocks, SystemTimerTotalsFramesSinceReset)
{
    SystemTimer timer;
    // These 30 ms come before the reset and must not show in the total, which ends at 16 + 16 =
    // 32. The elapsed time is the last interval only.
    RunFrames(3, 10);
    timer.Reset();
    EXPECT_EQ(timer.GetElapsedTime(), 0);
    RunFrames(1, 16);
    timer.Update(false);
    RunFrames(1, 16);
    timer.Update(false);
    EXPECT_EQ(timer.GetElapsedTime(), 16);
    EXPECT_EQ(timer.GetTotalElapsedTime(), 32);
}

TEST_F(Clocks, GameTimerMeasuresTheGameClock)
{
    GameTimer timer;
    SetTimeScale(0.5f);
    RunFrames(1, 30);
    timer.Update(false);
    // The timer sees scaled time: 30 ms at 0.5 is 15. The paused frame then adds an interval of 0,
    // so the total stays at 15.
    EXPECT_EQ(timer.GetElapsedTime(), 15);
    PauseGameTime();
    RunFrames(1, 30);
    timer.Update(false);
    EXPECT_EQ(timer.GetElapsedTime(), 0);
    EXPECT_EQ(timer.GetTotalElapsedTime(), 15);
}

// A timer over a clock the test sets.
class ManualTimer : public Timer
{
public:
    explicit ManualTimer(const int& clock) : mClock(clock)
    {
        // Done here because a base class constructor cannot reach this class's GetInternalTime,
        // and only after mClock is bound.
        Reset();
        Update(false);
    }
    int GetInternalTime() const override { return mClock; }

private:
    // A reference, so the timer sees each change the test makes to its integer. That integer must
    // outlive the timer.
    const int& mClock;
};

TEST(Timer, SmoothingAveragesTheLastTenIntervals)
{
    int clock = 1000;
    ManualTimer timer(clock);
    const int intervals[] = {10, 20, 30};
    // Until the ring is full the mean is taken over the intervals so far: 10, then (10 + 20) / 2 =
    // 15, then 60 / 3 = 20. The update in the constructor leaves no entry, or the first mean would
    // be lower.
    const int expected[] = {10, 15, 20};
    for (int i = 0; i < 3; ++i)
    {
        clock += intervals[i];
        timer.Update(true);
        EXPECT_EQ(timer.GetElapsedTime(), expected[i]) << "update " << i;
    }
    // Seven more of 20 fill the ring: (10 + 20 + 30 + 7 * 20) / 10.
    for (int i = 0; i < 7; ++i)
    {
        clock += 20;
        timer.Update(true);
    }
    EXPECT_EQ(timer.GetElapsedTime(), 20);
    // The eleventh replaces the first (10): (110 + 20 + 30 + 140) / 10.
    clock += 110;
    timer.Update(true);
    EXPECT_EQ(timer.GetElapsedTime(), 30);

    // Without smoothing: the raw interval, and the history is gone.
    clock += 4;
    timer.Update(false);
    EXPECT_EQ(timer.GetElapsedTime(), 4);
    clock += 8;
    timer.Update(true);
    // The unsmoothed 4 is not kept as history either, otherwise this would be (4 + 8) / 2 = 6.
    EXPECT_EQ(timer.GetElapsedTime(), 8);
}

// A clock running backwards gives negative intervals; their mean is negative too.
TEST(Timer, SmoothingKeepsTheSignOfIntervals)
{
    int clock = 1000;
    ManualTimer timer(clock);
    clock -= 10;
    timer.Update(true);
    EXPECT_EQ(timer.GetElapsedTime(), -10);
    clock -= 20;
    timer.Update(true);
    EXPECT_EQ(timer.GetElapsedTime(), -15);
    clock += 60;
    timer.Update(true);
    // The signs cancel as in plain arithmetic: (-10 - 20 + 60) / 3 = 10.
    EXPECT_EQ(timer.GetElapsedTime(), 10);
}

TEST(Timer, ResetStartsTheTotalFromNow)
{
    int clock = 500;
    ManualTimer timer(clock);
    clock = 650;
    // The total is current without an Update: 650 - 500 = 150.
    EXPECT_EQ(timer.GetTotalElapsedTime(), 150);
    timer.Reset();
    EXPECT_EQ(timer.GetTotalElapsedTime(), 0);
    EXPECT_EQ(timer.GetElapsedTime(), 0);
    clock = 700;
    timer.Update(false);
    // The interval after a reset starts at the reset: 700 - 650 = 50, not 200 from construction.
    EXPECT_EQ(timer.GetElapsedTime(), 50);
}

// In a process of its own: the clocks as the library leaves them at load.
TEST(MachineClock, StartsAtLoadWithTheGameClockPaused)
{
    // Failures recorded in the child process would not reach this one, so the conditions are
    // folded into one flag and handed back as the exit code.
    EXPECT_EXIT(
        {
            const bool fresh = IsGameTimePaused() && GetGameTime() == 0 && GetSystemTime() == 0 &&
                               GetTimeScale() == 1.0f && GetMachineTime() >= 0 && GetMachineTime() < 60000;
            std::exit(fresh ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MachineClock, CountsInHundredNanosecondUnits)
{
    EXPECT_EQ(GetMachineClockTicksPerSecond(), 10000000u);
    EXPECT_EQ(GetMeasuredClockTicksPerSecond(), 10000000);
    // One tick is 100 ns, so 1500 ticks are 150 microseconds, or 0.15 ms. Swapped arguments give a
    // negative result rather than a wrapped one.
    EXPECT_FLOAT_EQ(ElapsedMilliseconds(0, 1500), 0.15f);
    EXPECT_FLOAT_EQ(ElapsedMilliseconds(1000, 1000 + 10000000), 1000.0f);
    EXPECT_FLOAT_EQ(ElapsedMilliseconds(1500, 0), -0.15f);

    const long long first = GetPerformanceCounter();
    const long long second = GetPerformanceCounter();
    // Equality is allowed because two reads may fall within the same tick.
    EXPECT_LE(first, second);
}

TEST(MachineClock, MillisecondsAgreeWithTicks)
{
    const int before = GetMachineTime();
    // The tick count is read between two millisecond reads, so divided by 10000 it has to lie
    // between them however slowly the test runs.
    const unsigned ticks = GetMachineClockTicks();
    const int after = GetMachineTime();
    // A 32-bit count of 100 ns ticks wraps after 4294967296 / 10000, about 429496 ms. Stopping at
    // 400000 leaves a margin.
    if (after > 400000)
    {
        GTEST_SKIP() << "the 32-bit tick count has wrapped in this long-running process";
    }
    EXPECT_GE(after, before);
    EXPECT_GE(static_cast<int>(ticks / 10000), before);
    EXPECT_LE(static_cast<int>(ticks / 10000), after);
}

TEST(MachineClock, UnixTimeIsNow)
{
    // Any day after this code was written.
    EXPECT_GT(GetUnixTime(), 1700000000u);
    EXPECT_NE(Timer::GetTime(), 0u);
}

} // namespace
} // namespace GAME

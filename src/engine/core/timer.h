#pragma once
#include <cstdint>

// The engine's clocks, all in whole milliseconds:
// - the machine clock: real time since the library was loaded, read on every call;
// - the system clock: the machine clock sampled once per frame by UpdateTime;
// - the game clock: advanced once per frame by the scaled real time that passed while it was
//   not paused. It starts paused; the engine's start-up unpauses it.
namespace GAME
{

int GetMachineTime();
// Performance-counter counts since the library was loaded, truncated to 32 bits.
unsigned int GetMachineClockTicks();
unsigned int GetMachineClockTicksPerSecond();
// Counter counts in one real second, as the profiler converts its counts with.
long long GetMeasuredClockTicksPerSecond();
// The raw performance counter (not relative to the library's load).
long long GetPerformanceCounter();
// Milliseconds between two raw counter values, to the microsecond.
float ElapsedMilliseconds(long long const& start, long long const& end);
// Seconds since 1970-01-01 UTC, truncated to 32 bits.
unsigned int GetUnixTime();

int GetSystemTime();
int GetGameTime();

// Samples the machine clock into the system clock and advances the game clock. Called once per
// frame, first thing in the engine's update, on the main thread.
void UpdateTime();
// UpdateTime as if the machine clock read machineTime: for tools and tests that drive the clocks.
void UpdateTimeTo(int machineTime);
// Pauses the game clock and the engine's physics (defined with the engine object, which owns it).
void PauseGameTime();
// Restarts the game clock and physics; the next update advances the clock by one frame's real
// time, not the pause.
void UnpauseGameTime();
// The clock's own half of PauseGameTime/UnpauseGameTime, touching nothing else.
void SetGameClockPaused(bool paused);
bool IsGameTimePaused();
// Factor applied to real time when the game clock advances; no range check.
void SetTimeScale(float scale);
float GetTimeScale();

// Measures intervals on one clock, optionally smoothing the per-frame interval over the last ten.
class Timer
{
public:
    static constexpr unsigned kSampleCount = 10;

    virtual ~Timer() = default;

    // The clock this timer reads.
    virtual int GetInternalTime() const = 0;

    // Starts measuring from now and forgets the interval history.
    void Reset();
    // Measures the interval since the previous update: the raw interval, or with smooth the mean
    // of the last (up to) ten. An update without smooth empties the history.
    void Update(bool smooth);
    int GetElapsedTime() const { return mElapsed; }
    // Clock now minus the clock at the last Reset.
    int GetTotalElapsedTime() const;

    // Milliseconds of the system's millisecond timer (wraps after about 49.7 days).
    static unsigned int GetTime();

protected:
    Timer() = default;
    Timer(const Timer&) = default;
    Timer& operator=(const Timer&) = default;

private:
    int mStart = 0;
    int mLast = 0;
    int mCurrent = 0;
    int mElapsed = 0;
    unsigned mSampleCount = 0;
    unsigned mRingIndex = 0;
    int mSamples[kSampleCount] = {};
};

// A timer on the game clock.
class GameTimer : public Timer
{
public:
    GameTimer();
    int GetInternalTime() const override;
};

// A timer on the system clock.
class SystemTimer : public Timer
{
public:
    SystemTimer();
    int GetInternalTime() const override;
};

} // namespace GAME

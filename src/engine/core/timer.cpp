#include "engine/core/timer.h"

#include "platform/clock.h"

#include <atomic>
#include <cmath>
#include <ctime>

namespace GAME
{

namespace
{

// The machine clock counts from the library's load (or from the first reading, should another
// initialiser of the library read it earlier).
int64_t CounterAtStart()
{
    static const int64_t counter = Platform::ReadPerformanceCounter();
    return counter;
}
[[maybe_unused]] const int64_t gCounterAtLoad = CounterAtStart();

// Written by the main thread once per frame, read from any thread.
std::atomic<int> gSystemTime{0};
// The game clock is kept in a double so that whole milliseconds stay exact however long the game
// runs (a float stops advancing short frames after a few days).
std::atomic<double> gGameTime{0.0};
std::atomic<int> gLastGameAdvance{0};
std::atomic<float> gTimeScale{1.0f};
std::atomic<bool> gGameTimePaused{true};

// Clock values wrap at 32 bits; differences are taken modulo 2^32 like the values themselves.
int WrappingDifference(int later, int earlier)
{
    return static_cast<int>(static_cast<uint32_t>(later) - static_cast<uint32_t>(earlier));
}

int LowWord(int64_t value)
{
    return static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(value)));
}

int TruncateToInt(double value)
{
    if (!(value > -9.2e18 && value < 9.2e18))
    {
        return 0;
    }
    return LowWord(static_cast<int64_t>(value));
}

} // namespace

int GetMachineTime()
{
    const int64_t counts = Platform::ReadPerformanceCounter() - CounterAtStart();
    return LowWord(counts * 1000 / Platform::kPerformanceFrequency);
}

unsigned int GetMachineClockTicks()
{
    return static_cast<uint32_t>(
        static_cast<uint64_t>(Platform::ReadPerformanceCounter() - CounterAtStart()));
}

unsigned int GetMachineClockTicksPerSecond()
{
    return static_cast<uint32_t>(Platform::kPerformanceFrequency);
}

long long GetMeasuredClockTicksPerSecond()
{
    // The counter and the millisecond timer read one clock, so a second of the one is exactly
    // the frequency of the other: nothing to calibrate.
    return Platform::kPerformanceFrequency;
}

long long GetPerformanceCounter()
{
    return Platform::ReadPerformanceCounter();
}

float ElapsedMilliseconds(long long const& start, long long const& end)
{
    const long long microseconds = (end - start) * 1000000 / Platform::kPerformanceFrequency;
    return static_cast<float>(microseconds) * 0.001f;
}

unsigned int GetUnixTime()
{
    return static_cast<uint32_t>(static_cast<uint64_t>(time(nullptr)));
}

int GetSystemTime()
{
    return gSystemTime.load(std::memory_order_relaxed);
}

int GetGameTime()
{
    return TruncateToInt(gGameTime.load(std::memory_order_relaxed));
}

void UpdateTime()
{
    UpdateTimeTo(GetMachineTime());
}

void UpdateTimeTo(int machineTime)
{
    double game = std::trunc(gGameTime.load(std::memory_order_relaxed));
    if (!gGameTimePaused.load(std::memory_order_relaxed))
    {
        const int delta = WrappingDifference(machineTime, gLastGameAdvance.load(std::memory_order_relaxed));
        const float scale = gTimeScale.load(std::memory_order_relaxed);
        // The fraction of a scaled advance is dropped every frame.
        game = std::trunc(static_cast<double>(static_cast<float>(delta) * scale) + game);
        gLastGameAdvance.store(machineTime, std::memory_order_relaxed);
    }
    gSystemTime.store(machineTime, std::memory_order_relaxed);
    gGameTime.store(game, std::memory_order_relaxed);
}

void SetGameClockPaused(bool paused)
{
    if (!paused)
    {
        gLastGameAdvance.store(gSystemTime.load(std::memory_order_relaxed), std::memory_order_relaxed);
    }
    gGameTimePaused.store(paused, std::memory_order_relaxed);
}

bool IsGameTimePaused()
{
    return gGameTimePaused.load(std::memory_order_relaxed);
}

void SetTimeScale(float scale)
{
    gTimeScale.store(scale, std::memory_order_relaxed);
}

float GetTimeScale()
{
    return gTimeScale.load(std::memory_order_relaxed);
}

void Timer::Reset()
{
    mStart = mLast = mCurrent = GetInternalTime();
    mElapsed = 0;
    mSampleCount = 0;
    mRingIndex = 0;
}

void Timer::Update(bool smooth)
{
    mLast = mCurrent;
    mCurrent = GetInternalTime();
    const int interval = WrappingDifference(mCurrent, mLast);
    if (!smooth)
    {
        mElapsed = interval;
        mSampleCount = 0;
        mRingIndex = 0;
        return;
    }
    if (mRingIndex >= kSampleCount)
    {
        mRingIndex = 0;
    }
    mSamples[mRingIndex++] = interval;
    if (mRingIndex > mSampleCount)
    {
        mSampleCount = mRingIndex;
    }
    // Intervals are signed (a negative time scale runs the game clock backwards): sum them as such.
    int64_t sum = 0;
    for (unsigned i = 0; i < mSampleCount; ++i)
    {
        sum += mSamples[i];
    }
    mElapsed = static_cast<int>(sum / static_cast<int64_t>(mSampleCount));
}

int Timer::GetTotalElapsedTime() const
{
    return WrappingDifference(GetInternalTime(), mStart);
}

unsigned int Timer::GetTime()
{
    return Platform::MultimediaTime();
}

GameTimer::GameTimer()
{
    Reset();
    Update(false);
}

int GameTimer::GetInternalTime() const
{
    return GetGameTime();
}

SystemTimer::SystemTimer()
{
    Reset();
    Update(false);
}

int SystemTimer::GetInternalTime() const
{
    return GetSystemTime();
}

} // namespace GAME

#pragma once
// Milliseconds in an int, as the engine's timers keep them: times that records and settings give
// in seconds, and clocks that add each frame's milliseconds for as long as their owner lives.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace GAME
{

// A time past what an int of milliseconds holds (about 24 days) is held here either way.
constexpr int32_t kMaxMilliseconds = 2000000000;

// Whole milliseconds from seconds, truncated; held at kMaxMilliseconds either way, and 0 for a
// time that is no number.
inline int32_t SecondsToMilliseconds(float seconds)
{
    constexpr float kLimit = float(kMaxMilliseconds);
    const float ms = seconds * 1000.0f;
    return std::isnan(ms) ? 0 : int32_t(std::clamp(ms, -kLimit, kLimit));
}

// The same from whole seconds, exactly.
inline int32_t SecondsToMilliseconds(int64_t seconds)
{
    constexpr int64_t kLimit = kMaxMilliseconds / 1000;
    return int32_t(std::clamp(seconds, -kLimit, kLimit) * 1000);
}

inline int32_t SecondsToMilliseconds(int32_t seconds)
{
    return SecondsToMilliseconds(int64_t(seconds));
}

// The clock moved on by `ms`, stopping at the int's bounds rather than wrapping after 24.8 days.
inline int32_t AdvancedClock(int32_t clock, int ms)
{
    return int32_t(std::clamp<int64_t>(int64_t(clock) + ms, INT32_MIN, INT32_MAX));
}

} // namespace GAME

#pragma once
// Milliseconds as the effects keep them, in an int: times their records give in seconds, and clocks
// that add each frame's milliseconds for as long as an effect lives.
#include <algorithm>
#include <cmath>
#include <cstdint>

namespace GAME
{

// Whole milliseconds from seconds, truncated; a time past what an int holds (about 24 days) is held
// at 2e9 ms either way, and one that is no number is 0.
inline int32_t SecondsToMilliseconds(float seconds)
{
    constexpr float kLimit = 2.0e9f;
    const float ms = seconds * 1000.0f;
    return std::isnan(ms) ? 0 : int32_t(std::clamp(ms, -kLimit, kLimit));
}

// The clock moved on by `ms`, stopping at the int's bounds rather than wrapping after 24.8 days.
inline int32_t AdvancedClock(int32_t clock, int ms)
{
    return int32_t(std::clamp<int64_t>(int64_t(clock) + ms, INT32_MIN, INT32_MAX));
}

} // namespace GAME

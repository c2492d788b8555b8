#pragma once
#include <cstdint>

// The system clocks the engine measures time with. Both read the same monotonic clock, so the
// counter and the millisecond timer never drift apart and no calibration between them is needed.
namespace GAME::Platform
{

// Counts per second of the performance counter: 100-ns units.
constexpr int64_t kPerformanceFrequency = 10000000;

// The performance counter now, in 100-ns units of the monotonic clock.
int64_t ReadPerformanceCounter();

// Milliseconds of the monotonic clock, truncated to 32 bits (wraps after about 49.7 days).
uint32_t MultimediaTime();

// Where MultimediaTime reads from instead of the monotonic clock, so that tests can step rates,
// time-outs and durations without waiting; null restores the monotonic clock.
using MultimediaTimeSource = uint32_t (*)();
void SetMultimediaTimeSource(MultimediaTimeSource source);

} // namespace GAME::Platform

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

// For tests that drive time by hand: while the clock is held, both readings above stand still
// at the moment it was held plus whatever AdvanceHeldClock added since; releasing it returns to
// the monotonic clock (which may then read earlier than the held clock did). Holding twice keeps
// the first moment.
void HoldClock();
void AdvanceHeldClock(uint32_t milliseconds);
void ReleaseClock();
bool IsClockHeld();

// Where MultimediaTime alone reads from instead, for tests that step the millisecond timer on
// its own; null restores the clock above (held or not).
using MultimediaTimeSource = uint32_t (*)();
void SetMultimediaTimeSource(MultimediaTimeSource source);

} // namespace GAME::Platform

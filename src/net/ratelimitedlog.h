#pragma once
// Log lines that remote datagrams cause (refusals, invalid packets) are limited per kind of
// line, so a flood of forged datagrams can neither fill the disk nor stall the frame: a burst
// of a few lines, then one line a minute that says how many were held back.
#include <cstdint>

namespace GAME
{

class RateLimitedLog
{
public:
    static constexpr uint32_t kBurst = 5;
    static constexpr uint32_t kPeriodMs = 60000;

    // Whether the line may be written at `nowMs`; `suppressed` is then the count held back
    // since the last line written.
    bool Allow(uint32_t nowMs, uint32_t& suppressed);

private:
    bool mStarted = false;
    uint32_t mPeriodStart = 0;
    uint32_t mWritten = 0;
    uint32_t mSuppressed = 0;
};

} // namespace GAME

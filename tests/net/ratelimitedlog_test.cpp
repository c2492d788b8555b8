#include "net/ratelimitedlog.h"

#include <gtest/gtest.h>

#include <vector>

using namespace GAME;

TEST(RateLimitedLog, ABurstThenOneLineAMinute)
{
    RateLimitedLog limit;
    struct Step
    {
        uint32_t now;
        bool allowed;
        uint32_t suppressed;
    };
    const uint32_t minute = RateLimitedLog::kPeriodMs;
    const std::vector<Step> steps = {
        // The burst, then silence for the rest of the minute.
        {1000, true, 0},
        {1001, true, 0},
        {1002, true, 0},
        {1003, true, 0},
        {1004, true, 0},
        {1005, false, 0},
        {2000, false, 0},
        {1000 + minute - 1, false, 0},
        // The next minute: one line carrying the count; the flood goes on, so no new burst.
        {1000 + minute, true, 3},
        {1001 + minute, false, 0},
        {1002 + minute, false, 0},
        {1000 + 2 * minute, true, 2},
        // A quiet minute brings the burst back.
        {1000 + 3 * minute, true, 0},
        {1001 + 3 * minute, true, 0},
        // The millisecond clock wraps.
        {0xFFFFFFF0u, true, 0},
        {10, true, 0},
    };
    for (size_t i = 0; i < steps.size(); ++i)
    {
        uint32_t suppressed = 99;
        EXPECT_EQ(limit.Allow(steps[i].now, suppressed), steps[i].allowed) << i;
        if (steps[i].allowed)
        {
            EXPECT_EQ(suppressed, steps[i].suppressed) << i;
        }
    }
}

/*
 * Checks the conversion of seconds to milliseconds and the advancing of a millisecond clock
 * against fixed expected values. Conversion drops the fraction toward zero and clamps to plus or
 * minus 2,000,000,000 for float and integer input alike, with NaN giving 0. The clock addition
 * saturates at the int32_t limits instead of wrapping.
 */
#include "engine/core/milliseconds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace GAME;

TEST(Milliseconds, SecondsAreTruncatedAndHeldWithinWhatAnIntHolds)
{
    const struct
    {
        float seconds;
        int32_t ms;
    } floats[] = {
        {1.5f, 1500},
        {0.0019f, 1},
        {-0.0019f, -1},
        {2000000.0f, 2000000000},
        {3000000.0f, 2000000000},
        {-3000000.0f, -2000000000},
        {std::numeric_limits<float>::infinity(), 2000000000},
        {-std::numeric_limits<float>::max(), -2000000000},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const auto& c : floats)
    {
        EXPECT_EQ(SecondsToMilliseconds(c.seconds), c.ms) << c.seconds;
    }

    const struct
    {
        int64_t seconds;
        int32_t ms;
    } wholes[] = {
        {2, 2000},
        {-7, -7000},
        {1999999, 1999999000},
        {2000000, 2000000000},
        {2147484, 2000000000},
        {INT32_MIN, -2000000000},
        {INT64_MAX, 2000000000},
        {INT64_MIN, -2000000000},
    };
    for (const auto& c : wholes)
    {
        EXPECT_EQ(SecondsToMilliseconds(c.seconds), c.ms) << c.seconds;
        // Values that fit are also passed as int32_t and must give the same result. 2147484 * 1000
        // is 2147484000, above INT32_MAX, so a 32-bit product would overflow before it could be
        // clamped.
        if (c.seconds >= INT32_MIN && c.seconds <= INT32_MAX)
        {
            EXPECT_EQ(SecondsToMilliseconds(int32_t(c.seconds)), c.ms) << c.seconds;
        }
    }
}

TEST(Milliseconds, ClocksStopAtTheIntsBounds)
{
    EXPECT_EQ(AdvancedClock(5, 10), 15);
    EXPECT_EQ(AdvancedClock(INT32_MAX - 5, 10), INT32_MAX);
    EXPECT_EQ(AdvancedClock(INT32_MIN + 5, -10), INT32_MIN);
    EXPECT_EQ(AdvancedClock(INT32_MAX, INT32_MAX), INT32_MAX);
}

// The weather wind: turning toward its target, ramping its strength, gusts and their swell.
#include "fx/weatherwind.h"

#include "engine/math/mathconstants.h"
#include "fixtures/enginefixture.h"
#include "fixtures/weatherkit.h"
#include "io/options.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace GAME;

namespace
{

// Long enough that no timer fires during a test.
constexpr int32_t kNever = 1000000000;

// Keeps the wind from choosing a new random target in the middle of a test, so it moves only
// toward the target the test sets. The gust timer is left running.
void HoldTimers(test::WeatherKit& kit)
{
    kit.mDirectionTimer = kNever;
    kit.mStrengthTimer = kNever;
}

} // namespace

TEST(WeatherWind, TheDirectionTurnsTowardItsTargetWithinTheRateLimit)
{
    test::CapturingEngine engine;
    struct Case
    {
        const char* what;
        float strength;
        Vec3 target;
        int ms;
        float turned;
    };
    // The limit falls as the wind gets stronger: 3 pi / 128, about 0.074 radians a second, at
    // strength 1, and pi / 64, about 0.049, at strength 3. It scales with time, so 500 ms at
    // strength 3 gives pi / 128. The last gap of 0.03 is below one second's limit, so the turn
    // ends on the target without passing it.
    const Case cases[] = {
        {"a right angle when calm", 1.0f, Vec3(0.0f, 0.0f, 1.0f), 1000, 3.0f * kPi / 128.0f},
        {"a right angle at full strength", 3.0f, Vec3(0.0f, 0.0f, 1.0f), 1000, kPi / 64.0f},
        {"the other side", 1.0f, Vec3(0.0f, 0.0f, -1.0f), 1000, 3.0f * kPi / 128.0f},
        {"half a second", 3.0f, Vec3(0.0f, 0.0f, 1.0f), 500, kPi / 128.0f},
        // The turn is not limited by the 100 ms step of the timers.
        {"a long frame turns fully", 3.0f, Vec3(0.0f, 0.0f, 1.0f), 4000, 4.0f * kPi / 64.0f},
        {"a small gap closes onto the target", 1.0f, Vec3(std::cos(0.03f), 0.0f, std::sin(0.03f)), 1000,
         0.03f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        test::WeatherKit kit;
        HoldTimers(kit);
        kit.SetWind(Vec3(1.0f, 0.0f, 0.0f), c.strength);
        kit.mTargetWindDirection = c.target;
        kit.UpdateWind(c.ms);
        const Vec3 d = kit.GetWindDirection();
        EXPECT_NEAR(d.Length(), 1.0f, 1e-5f);
        EXPECT_EQ(d.y, 0.0f);
        // The wind starts along x, so the x component is the cosine of the angle turned. The clamp
        // matters because rounding could push it just past 1, where acos gives no number.
        EXPECT_NEAR(std::acos(std::clamp(d.x, -1.0f, 1.0f)), c.turned, 1e-4f);
        // The arc cosine is the same for either side, so the sign of z has to show which way the
        // wind turned.
        EXPECT_GT(d.z * c.target.z, 0.0f) << "turns toward the target";
    }
}

TEST(WeatherWind, TheStrengthRampsAtATenthPerSecond)
{
    test::CapturingEngine engine;
    test::WeatherKit kit;
    HoldTimers(kit);
    kit.SetWind(Vec3(1.0f, 0.0f, 0.0f), 1.0f);
    kit.mTargetWindStrength = 3.0f;
    // From 1.0 at 0.1 a second, ten seconds give 2.0 and twenty reach the target 3.0. The mark at
    // 25 checks that the strength stays there.
    const struct
    {
        int seconds;
        float strength;
    } marks[] = {{1, 1.1f}, {10, 2.0f}, {20, 3.0f}, {25, 3.0f}};
    int elapsed = 0;
    for (const auto& mark : marks)
    {
        // The elapsed time carries over between marks, so the second mark adds nine updates, not
        // ten.
        for (; elapsed < mark.seconds; ++elapsed)
        {
            kit.UpdateWind(1000);
        }
        EXPECT_NEAR(kit.GetWindStrength(), mark.strength, 1e-4f) << "after " << mark.seconds << " s";
    }
    // Maps strength 1 to 3 onto 0 to 1; a strength of 2 gives 0.5.
    EXPECT_EQ(kit.GetNormalizedWindStrength(), (kit.GetWindStrength() - 1.0f) * 0.5f);
}

TEST(WeatherWind, GustsStartByStrengthUpToThreeAndOnlyWhereTheWeatherIs)
{
    test::CapturingEngine engine;
    Region region(ABBox(Vec3(), Vec3(500.0f, 500.0f, 500.0f)));
    struct Case
    {
        const char* what;
        Options::Quality quality;
        float strength;
        bool hasRegion;
        int32_t lo;
        int32_t hi;
        bool gusts;
        bool modifier;
    };
    // The bounds are the range of a newly drawn gust timer, in milliseconds: stronger wind draws
    // shorter waits, and the upper bound is twice the lower. Zero bounds mean that no draw is
    // expected.
    const Case cases[] = {
        {"full strength", Options::kQualityHigh, 3.0f, true, 1000, 2000, true, false},
        {"a quarter", Options::kQualityHigh, 1.5f, true, 3250, 6500, true, false},
        {"very high quality registers the push", Options::kQualityVeryHigh, 3.0f, true, 1000, 2000, true,
         true},
        {"at the threshold", Options::kQualityHigh, 1.25f, true, 0, 0, false, false},
        {"calm", Options::kQualityHigh, 1.0f, true, 0, 0, false, false},
        {"no advanced wind", Options::kQualityMedium, 3.0f, true, 0, 0, false, false},
        {"no region: the timer is still drawn", Options::kQualityHigh, 3.0f, false, 1000, 2000, false, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        gEngine->GetOptions()->SetQuality(Options::kWeatherQuality, c.quality);
        test::WeatherKit kit;
        // Runs after the quality option is set, so the kit takes up this case's setting.
        kit.UpdateAdvancedWind();
        HoldTimers(kit);
        kit.SetCentre(c.hasRegion ? &region : nullptr, Vec3(10.0f, 0.0f, 10.0f));
        kit.SetWind(Vec3(1.0f, 0.0f, 0.0f), c.strength);
        kit.SetSeed(12345);
        size_t most = 0;
        int starts = 0;
        // 300 steps of 100 ms make 30 seconds, several times the longest wait of 6.5 seconds, so a
        // case with gusts has time to start some.
        for (int step = 0; step < 300; ++step)
        {
            const int32_t before = kit.mGustTimer;
            const size_t count = kit.mGusts.size();
            kit.UpdateWind(100);
            most = std::max(most, kit.mGusts.size());
            // The timer counts down between draws, so a higher value than before the step means it
            // was drawn again.
            if (kit.mGustTimer > before)
            {
                // A fresh draw.
                EXPECT_GE(kit.mGustTimer, c.lo);
                EXPECT_LE(kit.mGustTimer, c.hi);
                ++starts;
            }
            // A longer list means a gust began in this step, and the newest is at the back, with
            // none of its life used yet.
            if (kit.mGusts.size() > count)
            {
                const WindGust& gust = kit.mGusts.back();
                EXPECT_EQ(gust.life, gust.totalLife);
                EXPECT_EQ(gust.direction, Vec3(1.0f, 0.0f, 0.0f));
                // Started 20 upwind, within 20 across.
                EXPECT_NEAR(gust.position.position.x, -10.0f, 1e-4f);
                EXPECT_LE(std::fabs(gust.position.position.z - 10.0f), 20.0f);
            }
        }
        EXPECT_LE(most, 3u);
        EXPECT_EQ(most > 0, c.gusts);
        // Draws are checked apart from gusts, since without a region the timer is drawn although
        // no gust starts.
        EXPECT_EQ(starts > 0, c.lo > 0);
        EXPECT_EQ(kit.mModifiers.count(0) == 1, c.modifier);
        if (c.modifier)
        {
            EXPECT_EQ(kit.mModifiers.at(0).modifier.kind, 1);
            EXPECT_EQ(kit.mModifiers.at(0).modifier.strength, 100.0f);
        }
    }
}

TEST(WindGust, TheSwellRisesAndFallsOnceOrTwiceAndNeverDropsBelowAQuarter)
{
    struct Case
    {
        int32_t envelope;
        int32_t life;
        float f;
    };
    // Total life 1000: halves of 500, quarters of 250.
    const Case cases[] = {
        {0, 1000, 0.25f}, {0, 750, 0.5f}, {0, 500, 1.0f}, {0, 250, 0.5f},  {0, 100, 0.25f},
        {1, 900, 0.4f},   {1, 600, 0.4f}, {1, 375, 0.5f}, {1, 260, 0.96f}, {1, 10, 0.25f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.envelope) + " at " + std::to_string(c.life));
        WindGust gust;
        gust.envelope = c.envelope;
        gust.totalLife = 1000;
        gust.life = c.life;
        EXPECT_NEAR(gust.GetEnvelope(), c.f, 1e-6f);
    }
    // A life too short to halve or quarter swells fully instead of dividing by zero.
    WindGust brief;
    // In whole numbers, half and a quarter of 1 are both 0, which is the divisor each envelope has
    // to avoid.
    brief.totalLife = 1;
    brief.life = 1;
    EXPECT_EQ(brief.GetEnvelope(), 1.0f);
    brief.envelope = 1;
    EXPECT_EQ(brief.GetEnvelope(), 1.0f);
}

/*
 * Checks ambiance values without an engine, a world or a call to Update. Where a manager is
 * needed, a test builds a fresh one, writes into the records that GetEnvironmentData hands out by
 * reference, and reads the result back through the getters, which apply the effects switch, the
 * modifiers and the weather darkness. The easing and wrapping helpers are driven directly with
 * tables of inputs and expected results.
 */
#include "audio/ambiancemanager.h"

#include <gtest/gtest.h>

using namespace GAME;

namespace
{

TEST(AmbianceManager, EnvironmentGettersFollowTheEffectsSwitch)
{
    AmbianceManager ambiance;
    AmbianceManager::EnvironmentData& outdoor = ambiance.GetEnvironmentData(AmbianceManager::kOutdoor);
    outdoor.lightColor = Color(0.5f, 0.6f, 0.8f, 0.25f);
    // The light is the stored colour times this modifier per channel: 0.5 x 2 = 1, 0.6 x 0.5 =
    // 0.3, 0.8 x 1 = 0.8. The alphas of 0.25 and 7 make it visible if alpha were multiplied too
    // instead of being set to 1.
    outdoor.lightModifier = Color(2.0f, 0.5f, 1.0f, 7.0f);
    outdoor.lightDirection = Vec3(0, -1, 0);
    outdoor.bloomParameters = Vec3(1, 2, 3);
    outdoor.adjustmentParameters.values[0] = 0.3f;
    AdjustmentParams neutral;

    struct Case
    {
        const char* what;
        bool effects;
        Color light;
        Vec3 bloom;
        float adjustment0;
    };
    const Case cases[] = {
        {"effects on: modulated light, alpha 1", true, Color(1.0f, 0.3f, 0.8f, 1.0f), Vec3(1, 2, 3), 0.3f},
        {"effects off: stored light, neutral rest", false, Color(0.5f, 0.6f, 0.8f, 0.25f), Vec3(), 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ambiance.EnableEnvironmentEffects(c.effects);
        EXPECT_EQ(ambiance.GetEnvironmentEffects(), c.effects);
        const Color light = ambiance.GetLightColor(AmbianceManager::kOutdoor);
        EXPECT_FLOAT_EQ(light.r, c.light.r);
        EXPECT_FLOAT_EQ(light.g, c.light.g);
        EXPECT_FLOAT_EQ(light.b, c.light.b);
        EXPECT_FLOAT_EQ(light.a, c.light.a);
        EXPECT_EQ(ambiance.GetBloomParameters(AmbianceManager::kOutdoor), c.bloom);
        const AdjustmentParams adjustment = ambiance.GetAdjustmentParameters(AmbianceManager::kOutdoor);
        EXPECT_FLOAT_EQ(adjustment.values[0], c.adjustment0);
        // Holds in both cases: the stored record keeps its default here, and the neutral
        // parameters are not all zero.
        EXPECT_FLOAT_EQ(adjustment.values[3], 1.0f);
        EXPECT_EQ(ambiance.GetLightDirection(AmbianceManager::kOutdoor), Vec3(0, -1, 0))
            << "always as stored";
    }
    // The indoor environment is its own record.
    ambiance.EnableEnvironmentEffects(true);
    // The effects must be on for this: with them off, bloom and adjustment read neutral whatever
    // is stored, so outdoor values showing up indoors would go unnoticed.
    EXPECT_EQ(ambiance.GetBloomParameters(AmbianceManager::kIndoor), Vec3());
    EXPECT_TRUE(ambiance.GetAdjustmentParameters(AmbianceManager::kIndoor) == neutral);
    EXPECT_EQ(ambiance.GetLightDirection(AmbianceManager::kIndoor), Vec3(0, -1, 1));
}

TEST(AmbianceManager, AResetGivesLightsFullNightLightScalesAndShadows)
{
    // Lights that scale by the night light glow fully, and cast full shadows, until an update with a
    // target computes the place's values.
    AmbianceManager ambiance;
    // The two scales differ so that the interpolated value tells which environment it came from.
    ambiance.GetEnvironmentData(AmbianceManager::kIndoor).nightLightScale = 0.2f;
    ambiance.GetEnvironmentData(AmbianceManager::kOutdoor).nightLightScale = 0.4f;
    EXPECT_FLOAT_EQ(ambiance.GetNightLightScale(AmbianceManager::kIndoor), 0.2f);
    // The blend starts wholly outdoors.
    EXPECT_FLOAT_EQ(ambiance.GetInterpolatedNightLightScale(), 0.4f);
    ambiance.Reset();
    for (const AmbianceManager::Environment env : {AmbianceManager::kIndoor, AmbianceManager::kOutdoor})
    {
        EXPECT_FLOAT_EQ(ambiance.GetNightLightScale(env), 1.0f) << env;
    }
    // With both scales at 1 the interpolation gives 1 for whatever blend is in force.
    EXPECT_FLOAT_EQ(ambiance.GetInterpolatedNightLightScale(), 1.0f);
    EXPECT_FLOAT_EQ(ambiance.GetShadowIntensity(), 1.0f);
}

TEST(AmbianceManager, EasedValuesTakeTheirInputsRangeAndEaseTowardIt)
{
    struct Input
    {
        const char* what;
        float minimum;
        float maximum;
        float x;
        float target;
    };
    // Inside the range the target is (x - minimum) / (maximum - minimum), so (3 - 2) / (6 - 2) =
    // 0.25, held to 0 and 1 outside it. Equal bounds leave no width to divide by, so x is divided
    // by the minimum, 2 / 4 = 0.5; bounds of 0 rule that out as well, and only the sign of x
    // decides.
    const Input inputs[] = {
        {"inside the range", 2, 6, 3, 0.25f},
        {"below it", 2, 6, -10, 0},
        {"above it", 2, 6, 10, 1},
        {"equal bounds: x over the minimum", 4, 4, 2, 0.5f},
        {"equal bounds of 0: an input of 0 is off", 0, 0, 0, 0},
        {"equal bounds of 0: a negative input is off", 0, 0, -3, 0},
        {"equal bounds of 0: a positive input is on", 0, 0, 0.001f, 1},
    };
    for (const Input& c : inputs)
    {
        EasedValue value{0.5f, 0.5f, 0.1f, 0.001f, c.minimum, c.maximum};
        value.SetInput(c.x);
        EXPECT_FLOAT_EQ(value.target, c.target) << c.what;
    }

    // A tenth of the way per step of at least a millisecond; within the tolerance it snaps.
    struct Step
    {
        float elapsed;
        bool changed;
        float current;
    };
    // The steps build on one another, so their order matters. Under a millisecond the rate shrinks
    // with the time: 0.5 ms moves 0.05 of the way, 0.81 x 0.95 = 0.7695. No time leaves the value
    // alone and reports no change.
    const Step steps[] = {{16, true, 0.9f}, {16, true, 0.81f}, {0, false, 0.81f}, {0.5f, true, 0.7695f}};
    EasedValue blend{1.0f, 0.0f, 0.1f, 0.001f, 0.0f, 1.0f};
    for (const Step& s : steps)
    {
        EXPECT_EQ(blend.Step(s.elapsed), s.changed) << s.elapsed;
        EXPECT_NEAR(blend.current, s.current, 1e-6f) << s.elapsed;
    }
    blend.current = 0.0005f;
    // Another tenth would leave 0.00045; being within 0.001 of the target, the value lands on it
    // exactly, and that still counts as a change.
    EXPECT_TRUE(blend.Step(16));
    EXPECT_EQ(blend.current, 0.0f) << "snapped";
    EXPECT_FALSE(blend.Step(16)) << "on the target";

    // Each row is value, low bound, high bound, result. The low bound belongs to the range and the
    // high one does not, so 24 becomes 0; 49.5 takes off two whole turns, and -5 gains one width
    // of 4.
    const float wraps[][4] = {{-1, 0, 24, 23}, {24, 0, 24, 0}, {49.5f, 0, 24, 1.5f}, {-5, -2, 2, -1}};
    for (const auto& w : wraps)
    {
        EXPECT_FLOAT_EQ(WrapValue(w[0], w[1], w[2]), w[3]) << w[0];
    }
}

TEST(AmbianceManager, WeatherDarknessLowersTheAmbientColoursButNeverBelowZero)
{
    AmbianceManager ambiance;
    AmbianceManager::EnvironmentData& outdoor = ambiance.GetEnvironmentData(AmbianceManager::kOutdoor);
    outdoor.skyAmbientColor = Color(0.2f, 0.5f, 0.8f, 0.5f);
    outdoor.skyModifier = Color(1, 1, 0.5f, 1);
    outdoor.groundAmbientColor = Color(0.6f, 0.6f, 0.6f, 1);
    outdoor.groundModifier = Color(1, 1, 1, 1);
    // The darkness comes off after the modifier: sky blue is 0.8 x 0.5 - 0.3 = 0.1, where
    // subtracting first would give 0.25. Red, 0.2 - 0.3, stops at 0.
    ambiance.SetWeatherAdjustments(0.3f, 0, 0, Color());
    const Color sky = ambiance.GetSkyAmbientColor(AmbianceManager::kOutdoor);
    EXPECT_FLOAT_EQ(sky.r, 0.0f);
    EXPECT_FLOAT_EQ(sky.g, 0.2f);
    EXPECT_FLOAT_EQ(sky.b, 0.1f);
    EXPECT_FLOAT_EQ(sky.a, 1.0f);
    EXPECT_FLOAT_EQ(ambiance.GetGroundAmbientColor(AmbianceManager::kOutdoor).g, 0.3f);
    // Without effects the stored colour, darkened all the same.
    ambiance.EnableEnvironmentEffects(false);
    EXPECT_FLOAT_EQ(ambiance.GetSkyAmbientColor(AmbianceManager::kOutdoor).b, 0.5f);
    EXPECT_FLOAT_EQ(ambiance.GetSkyAmbientColor(AmbianceManager::kOutdoor).a, 0.5f);
}

} // namespace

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
        EXPECT_FLOAT_EQ(adjustment.values[3], 1.0f);
        EXPECT_EQ(ambiance.GetLightDirection(AmbianceManager::kOutdoor), Vec3(0, -1, 0))
            << "always as stored";
    }
    // The indoor environment is its own record.
    ambiance.EnableEnvironmentEffects(true);
    EXPECT_EQ(ambiance.GetBloomParameters(AmbianceManager::kIndoor), Vec3());
    EXPECT_TRUE(ambiance.GetAdjustmentParameters(AmbianceManager::kIndoor) == neutral);
    EXPECT_EQ(ambiance.GetLightDirection(AmbianceManager::kIndoor), Vec3(0, -1, 1));
}

} // namespace

// The weather manager putting its live systems into a scene.
#include "fx/weathermanager.h"

#include "audio/ambiancemanager.h"
#include "fixtures/enginefixture.h"
#include "fixtures/scenekit.h"
#include "fx/weathersystem.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace GAME;

namespace
{

// Notes every scene it is asked into, by name.
class NotingSystem : public WeatherSystem
{
public:
    NotingSystem(std::string name, std::vector<std::string>& journal)
        : mName(std::move(name)), mJournal(journal)
    {
    }
    void AddToScene(GraphicsScene& scene, Region* region) override
    {
        mJournal.push_back(mName);
        scene.AddRenderable(&renderable, region);
    }

    test::TestRenderable renderable;

private:
    std::string mName;
    std::vector<std::string>& mJournal;
};

// A manager whose climate started two systems.
class TwoSystemManager : public WeatherManager
{
public:
    explicit TwoSystemManager(std::vector<std::string>& journal)
    {
        mSystems.push_back(new NotingSystem("rain", journal));
        mSystems.push_back(new NotingSystem("mist", journal));
    }
};

// A manager whose climate asks for darkness and fog.
class OvercastManager : public WeatherManager
{
public:
    OvercastManager()
    {
        mTargetDarkness = 0.3f;
        mTargetFogDensity = 0.05f;
        mTargetFogDistance = -4.0f;
        mTargetFogColor = Color(0.2f, 0.1f, 0.0f, 1.0f);
        // The climate that asked for them picks again only in a minute.
        mClimate.timer = 60000;
    }
};

} // namespace

TEST(WeatherManager, TheAmbienceRampsIntoTheAmbianceAndIsClearedWhenWeatherGoesOff)
{
    test::CapturingEngine log;
    AmbianceManager ambiance;
    log.SetAmbianceManager(&ambiance);
    Region outside(ABBox(Vec3(), Vec3(32, 32, 32)));
    const WorldVec3 here(&outside, Vec3());
    ambiance.SetTarget(here);
    ambiance.SetDepthFogClamping(false);
    OvercastManager weather;
    struct Step
    {
        const char* what;
        bool enabled;
        int ms;
        float darkness;
        float fogDensity;
        float fogStart;
        float fogRed;
    };
    // Darkness, density and colour move 0.1 a second, the distance 1 a second.
    const Step steps[] = {
        {"a second of weather", true, 1000, 0.1f, 0.05f, -1.0f, 0.1f},
        {"half a second more", true, 500, 0.15f, 0.05f, -1.5f, 0.15f},
        {"long enough to arrive", true, 10000, 0.3f, 0.05f, -4.0f, 0.2f},
        {"switched off: cleared", false, 0, 0.0f, 0.0f, 0.0f, 0.0f},
        {"off: updates change nothing", false, 1000, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.what);
        if (weather.IsEnabled() != s.enabled)
        {
            weather.SetEnabled(s.enabled);
        }
        // A centre in no region has no sector to take a climate from: the targets stay.
        weather.Update(WorldVec3(), s.ms);
        const Color darkness = ambiance.GetWeatherDarkness();
        EXPECT_NEAR(darkness.r, s.darkness, 1e-6f);
        EXPECT_EQ(darkness.b, darkness.r);
        EXPECT_EQ(darkness.a, 1.0f);
        // Without sector fog the blended fog is the weather's offsets alone.
        ambiance.ForceUpdateFog();
        EXPECT_NEAR(ambiance.GetFogColor(AmbianceManager::kOutdoor).r, s.fogRed, 1e-6f);
        EXPECT_EQ(ambiance.GetDepthFog(AmbianceManager::kOutdoor), Vec3(s.fogStart, 0.0f, s.fogDensity));
    }
    log.SetAmbianceManager(nullptr);
}

TEST(WeatherManager, SystemsJoinOnlyScenesThatAdmitWeatherAndHaveAViewer)
{
    test::CapturingEngine log;
    test::SceneKit kit;
    Region viewer(ABBox(Vec3(), Vec3(32, 32, 32)));
    struct Case
    {
        const char* what;
        uint32_t flags;
        Region* region;
        std::vector<std::string> journal;
    };
    const Case cases[] = {
        {"everything", kRenderAll, &viewer, {"rain", "mist"}},
        {"weather only", kRenderWeather, &viewer, {"rain", "mist"}},
        {"all but weather", kRenderAll & ~uint32_t(kRenderWeather), &viewer, {}},
        {"no viewer", kRenderAll, nullptr, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::vector<std::string> journal;
        TwoSystemManager manager(journal);
        GraphicsScene scene(kit.renderer);
        scene.SetViewer(Camera(), &viewer, Viewport(0, 0, 64, 64), Frustum());
        scene.SetRenderFlags(c.flags);
        manager.AddToScene(scene, c.region);
        EXPECT_EQ(journal, c.journal);
        EXPECT_EQ(scene.GetRenderables().size(), c.journal.size());
    }
}

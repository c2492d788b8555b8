// The weather manager putting its live systems into a scene.
#include "fx/weathermanager.h"

#include "audio/ambiancemanager.h"
#include "engine/math/intvec3.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/scenekit.h"
#include "fixtures/steppingweather.h"
#include "fx/weathersystem.h"
#include "world/level.h"
#include "world/region.h"
#include "world/sectordata.h"
#include "world/sectordatamanager.h"
#include "world/sectorlayers.h"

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
    // The journal is held by reference and shared with the other systems of the same manager, so
    // it must outlive them; the order of its entries is the order in which AddToScene reached
    // them.
    NotingSystem(std::string name, std::vector<std::string>& journal)
        : mName(std::move(name)), mJournal(journal)
    {
    }
    // Leaves two traces of one call, the name in the journal and a renderable in the scene, so a
    // test can check that the system was asked and that the scene took what it offered.
    void AddToScene(GraphicsScene& scene, Region* region) override
    {
        mJournal.push_back(mName);
        scene.AddRenderable(&renderable, region);
    }

    // The scene receives a pointer to this member, so the system has to stay alive for as long as
    // the scene may use its renderables.
    test::TestRenderable renderable;

private:
    std::string mName;
    std::vector<std::string>& mJournal;
};

// A manager whose climate started two systems.
class TwoSystemManager : public WeatherManager
{
public:
    // Fills the list directly, without a climate or templates. Rain goes in before mist, and the
    // expected journals rely on that order.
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
    // Writes the targets straight into the manager, as a chosen climate would. At the ramp rates
    // of the test below, darkness needs 3 seconds to arrive, density half a second, distance 4
    // seconds and red 2 seconds.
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

// The steps run in order on one manager, so each row states the accumulated result and not the
// change made by that row alone.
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
        // SetEnabled is called only when the state changes, so the last row tests an update of
        // weather that was already off. Its targets are still set, and a ramp that kept running
        // would show here.
        if (weather.IsEnabled() != s.enabled)
        {
            weather.SetEnabled(s.enabled);
        }
        // A centre in no region has no sector to take a climate from: the targets stay.
        weather.Update(WorldVec3(), s.ms);
        // The darkness is a single number spread over the colour as grey, with alpha fixed at 1,
        // so equal red and blue are part of the contract.
        const Color darkness = ambiance.GetWeatherDarkness();
        EXPECT_NEAR(darkness.r, s.darkness, 1e-6f);
        EXPECT_EQ(darkness.b, darkness.r);
        EXPECT_EQ(darkness.a, 1.0f);
        // Without sector fog the blended fog is the weather's offsets alone.
        ambiance.ForceUpdateFog();
        EXPECT_NEAR(ambiance.GetFogColor(AmbianceManager::kOutdoor).r, s.fogRed, 1e-6f);
        // The depth fog packs the start distance in x and the density in z. The comparison is
        // exact, unlike the tolerance allowed for the colour.
        EXPECT_EQ(ambiance.GetDepthFog(AmbianceManager::kOutdoor), Vec3(s.fogStart, 0.0f, s.fogDensity));
    }
    // The manager is a local declared after the engine and so is destroyed first; the engine must
    // let go of the pointer before that happens.
    log.SetAmbianceManager(nullptr);
}

// Two conditions must both hold: the scene's flags include the weather bit, and the region passed
// to AddToScene isn't null. If either fails, no system is asked at all, which the empty journal
// shows.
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
    // The third row keeps every other flag set, so only the weather bit can explain the empty
    // result. The second row shows the reverse, that this bit is enough without the others.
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
        // Journal, manager and scene are new for each case so that nothing accumulates. They are
        // declared in this order because destruction runs backwards: the scene goes before the
        // systems whose renderables it points to, and those go before the journal.
        TwoSystemManager manager(journal);
        GraphicsScene scene(kit.renderer);
        // The scene gets a viewer region in every case. The "no viewer" row therefore tests the
        // null region given to AddToScene, not a scene without a viewer.
        scene.SetViewer(Camera(), &viewer, Viewport(0, 0, 64, 64), Frustum());
        scene.SetRenderFlags(c.flags);
        manager.AddToScene(scene, c.region);
        EXPECT_EQ(journal, c.journal);
        EXPECT_EQ(scene.GetRenderables().size(), c.journal.size());
    }
}

namespace
{

constexpr const char* kClimate = "records/climate/moor.dbr";

// Adds the records to the given writer and returns the same writer, which lets the fixture fill it
// inside a member initialiser. Four templates are listed, but Hail and FOG match no kind's type
// name: they count as templates and never become systems.
DatabaseWriter& WeatherRecords(DatabaseWriter& writer)
{
    writer.AddRecord(WeatherManager::kRecordName, "WeatherManager")
        .AddStrings("systems", {"records/weather/fog.dbr", "records/weather/drizzle.dbr",
                                "records/weather/odd.dbr", "records/weather/shouting.dbr"});
    writer.AddTextRecord("records/weather/fog.dbr",
                         "Class,WeatherTemplate,type,Fog,name,Haze,texture,fx/fog.tex,");
    writer.AddTextRecord("records/weather/drizzle.dbr", "Class,WeatherTemplate,type,Rain,name,Drizzle,");
    writer.AddTextRecord("records/weather/odd.dbr", "Class,WeatherTemplate,type,Hail,name,Hail,");
    writer.AddTextRecord("records/weather/shouting.dbr", "Class,WeatherTemplate,type,FOG,name,Shout,");
    // Intensities are in percent. Haze has equal bounds and so always gets 0.4, while Drizzle is
    // drawn between 0.2 and 0.6. Tests can then check one slot exactly and the other as a range.
    writer.AddTextRecord("records/weather/wet.dbr",
                         "Class,ClimateChoice,system1,Haze,minIntensity1,40,maxIntensity1,40,system2,Drizzle,"
                         "minIntensity2,20,maxIntensity2,60,darknessAdjustment,0.5,windIntensity,0.5,"
                         "fogDensityAdjustment,0.02,fogDistanceAdjustment,-2.0,fogColorAdjustment.R,50,");
    // A single choice with a chance of 100 makes the selection predictable: index 0 wins whatever
    // the random generator returns.
    writer.AddTextRecord(kClimate, "Class,Climate,climate1chance,100,climate1dbr,records/weather/wet.dbr,");
    return writer;
}

using test::KindsManager;
using test::SteppingSystem;

class WeatherManagerTest : public ::testing::Test
{
protected:
    // The records must be in the writer before the kit is built from it. That works because
    // members are constructed in declaration order, writer before kit.
    WeatherManagerTest() : kit(WeatherRecords(writer)) {}

    // Declared first, so the engine exists before the kit is built and is destroyed after it.
    test::CapturingEngine log;
    DatabaseWriter writer;
    GAME::test::EntityWorld kit;
};

} // namespace

// Compares the whole table, order included, so adding, renaming or moving a kind requires a change
// here. The count comes back through the reference argument.
TEST(WeatherManager, EveryKindIsKnownByItsExactTypeName)
{
    int count = 0;
    const WeatherKind* kinds = GetWeatherKinds(count);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)
    {
        names.push_back(kinds[i].type);
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Rain", "Snow", "Mist", "Lightning", "Fog", "GroundFog",
                                               "WindParticle", "Leaves"}));
}

TEST_F(WeatherManagerTest, SetWeatherMakesOneSystemPerTemplateName)
{
    KindsManager weather;
    // Templates whose type is unknown are counted as well; the type matters only when a system is
    // to be made.
    ASSERT_EQ(weather.GetNumTemplates(), 4u);
    struct Step
    {
        const char* name;
        float intensity;
        size_t systems;
        bool logged;
    };
    // Rows build on each other, so the system count is a running total. Hail and Shout have
    // templates and fail silently on their type, whereas Snowstorm has no template, and only that
    // case is logged.
    const Step steps[] = {
        {"Haze", 0.5f, 1, false},
        // The same name again only moves the target.
        {"Haze", 0.9f, 1, false},
        {"Drizzle", 0.25f, 2, false},
        // A kind nobody knows, or the right word in another letter case: nothing, silently.
        {"Hail", 1.0f, 2, false},
        {"Shout", 1.0f, 2, false},
        {"Snowstorm", 1.0f, 2, true},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.name);
        // Cleared for each row, so a message from an earlier name can't satisfy or spoil this
        // row's check.
        log.Clear();
        weather.SetWeather(s.name, s.intensity);
        EXPECT_EQ(weather.GetSystems().size(), s.systems);
        EXPECT_EQ(log.LoggedAnywhere(std::string("WeatherManager - No template for weather type '") + s.name +
                                     "'!"),
                  s.logged);
    }
    // A new system starts at 0 rising toward its intensity, and is running.
    EXPECT_EQ(weather.TemplateOf(0).name, "Haze");
    // No update has run yet, so the current intensity is still 0. The target is 0.9 because the
    // second Haze row replaced the first row's 0.5.
    EXPECT_EQ(weather.System(0)->GetCurrentIntensity(), 0.0f);
    EXPECT_EQ(weather.System(0)->GetTargetIntensity(), 0.9f);
    EXPECT_TRUE(weather.System(0)->IsActive());
    EXPECT_EQ(weather.TemplateOf(1).name, "Drizzle");
    EXPECT_EQ(weather.System(1)->GetTargetIntensity(), 0.25f);
    // A name with a format in it reaches the log as text.
    log.Clear();
    weather.SetWeather("%s%n%s", 1.0f);
    EXPECT_TRUE(log.LoggedAnywhere("No template for weather type '%s%n%s'!"));
    // An empty name stops everything.
    weather.SetWeather("", 1.0f);
    EXPECT_EQ(weather.System(0)->GetTargetIntensity(), 0.0f);
    EXPECT_EQ(weather.System(1)->GetTargetIntensity(), 0.0f);
}

TEST_F(WeatherManagerTest, SystemsStepAtMostATenthOfASecondAndDieWhenInactive)
{
    KindsManager weather;
    ClimateSectorData moor;
    moor.text = kClimate;
    weather.ChangeClimate(&moor);
    SteppingSystem* haze = weather.System(0);
    // The centre lies in no region, so the update keeps the climate set above. Of the 1000 ms the
    // system receives one step of 100, and the remaining 900 are dropped, not made up in further
    // steps.
    weather.Update(WorldVec3(), 1000);
    weather.Update(WorldVec3(), 40);
    EXPECT_EQ(haze->steps, (std::vector<int>{100, 40}));
    // 100 ms of ramp: 0.0033 of intensity.
    EXPECT_NEAR(haze->GetCurrentIntensity(), 0.0033f + 0.00132f, 1e-6f);
    // Stopped, the drizzle falls to 0 and is no longer running; the next update deletes it.
    weather.System(1)->Stop();
    // The limit of ten updates makes a system that never dies fail the assertion below instead of
    // looping forever.
    for (int i = 0; i < 10 && weather.GetSystems().size() == 2; ++i)
    {
        weather.Update(WorldVec3(), 100);
    }
    ASSERT_EQ(weather.GetSystems().size(), 1u);
    // Compares pointers: removing the drizzle must keep the same haze object, not build a new one
    // from its template.
    EXPECT_EQ(weather.System(0), haze);
}

TEST_F(WeatherManagerTest, TheClimateUnderTheCentreStartsItsWeatherAndClearingStopsIt)
{
    KindsManager weather;
    ClimateSectorData moor;
    moor.text = kClimate;
    weather.ChangeClimate(&moor);
    // A reference, not a copy, so the checks after ChangeClimate(nullptr) read the record as it is
    // by then.
    const ClimateRecord& climate = weather.GetClimate();
    EXPECT_EQ(climate.name, kClimate);
    ASSERT_EQ(climate.current, 0);
    // The time until the next choice is drawn between 30 and 90 seconds, so only its bounds can be
    // checked.
    EXPECT_GE(climate.timer, 30000);
    EXPECT_LE(climate.timer, 90000);
    ASSERT_EQ(weather.GetSystems().size(), 2u);
    EXPECT_EQ(weather.TemplateOf(0).name, "Haze");
    EXPECT_FLOAT_EQ(weather.System(0)->GetTargetIntensity(), 0.4f);
    const float drizzle = weather.System(1)->GetTargetIntensity();
    EXPECT_GE(drizzle, 0.2f);
    EXPECT_LT(drizzle, 0.6f);
    // The adjustments scale with the mean of the two intensities. With drizzle at 0.4 the mean is
    // 0.4, giving a darkness of 0.5 * 0.4 = 0.2 and a wind of 2 * 0.4 * 0.5 + 1 = 1.4.
    const float a = (0.4f + drizzle) / 2.0f;
    EXPECT_FLOAT_EQ(weather.TargetDarkness(), 0.5f * a);
    EXPECT_FLOAT_EQ(weather.TargetWindStrength(), 2.0f * a * 0.5f + 1.0f);

    // The same climate again changes nothing, not even the draw.
    const uint32_t state = weather.GetRandomGen().GetState();
    // An unchanged generator state proves that no new intensities or timer were drawn. Without
    // this rule, standing still on one climate would pick new weather on every update.
    weather.ChangeClimate(&moor);
    EXPECT_EQ(weather.GetRandomGen().GetState(), state);

    // No climate: the systems fade, the targets clear and no re-selection runs.
    weather.ChangeClimate(nullptr);
    EXPECT_TRUE(climate.cleared);
    EXPECT_EQ(climate.name, "");
    EXPECT_EQ(climate.current, -1);
    EXPECT_EQ(climate.timer, 90000);
    EXPECT_EQ(climate.choices[0].chance, 0);
    EXPECT_EQ(weather.System(0)->GetTargetIntensity(), 0.0f);
    EXPECT_EQ(weather.System(1)->GetTargetIntensity(), 0.0f);
    EXPECT_EQ(weather.TargetDarkness(), 0.0f);
    // Calm wind is a strength of 1, not 0, so clearing returns the target to 1.
    EXPECT_EQ(weather.TargetWindStrength(), 1.0f);
    weather.Update(WorldVec3(), 1000);
    // A full second passed and the timer did not move, so it isn't counted down while there is no
    // climate.
    EXPECT_EQ(climate.timer, 90000);
}

// Choices are numbered from 1 here but stored from 0, so choice 1 becomes current 0; 0 and 6 are
// out of range and must change nothing.
TEST_F(WeatherManagerTest, AForcedChoiceSetsItsIntensitiesBetweenTheBounds)
{
    KindsManager weather;
    ClimateSectorData moor;
    moor.text = kClimate;
    weather.ChangeClimate(&moor);
    struct Case
    {
        int choice;
        float t;
        bool applies;
        float drizzle;
    };
    // Drizzle runs from 0.2 to 0.6, so t = 0.5 gives 0.2 + 0.5 * 0.4 = 0.4. A t of 2 or -1 is
    // clamped and lands on a bound.
    const Case cases[] = {
        {0, 0.5f, false, 0.0f}, {6, 0.5f, false, 0.0f}, {1, 0.5f, true, 0.4f},
        {1, 2.0f, true, 0.6f},  {1, -1.0f, true, 0.2f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.choice);
        SCOPED_TRACE(c.t);
        // This has to be a copy: a reference would show the changed record on both sides of the
        // comparison.
        const ClimateRecord before = weather.GetClimate();
        weather.SelectClimateChoice(c.choice, c.t);
        const ClimateRecord& after = weather.GetClimate();
        if (!c.applies)
        {
            EXPECT_EQ(after.timer, before.timer);
            EXPECT_EQ(after.choices[0].slots[1].intensity, before.choices[0].slots[1].intensity);
            continue;
        }
        EXPECT_EQ(after.current, 0);
        // A forced choice holds for three minutes, longer than the 90 seconds a drawn one can
        // last.
        EXPECT_EQ(after.timer, 180000);
        EXPECT_FLOAT_EQ(after.choices[0].slots[1].intensity, c.drizzle);
        EXPECT_FLOAT_EQ(weather.System(1)->GetTargetIntensity(), c.drizzle);
    }
}

TEST_F(WeatherManagerTest, ResetEndsTheWeatherAndCalmsTheWindBelowCalm)
{
    KindsManager weather;
    ClimateSectorData moor;
    moor.text = kClimate;
    weather.ChangeClimate(&moor);
    weather.Reset();
    EXPECT_TRUE(weather.GetSystems().empty());
    EXPECT_EQ(weather.GetWindStrength(), 0.0f);
    EXPECT_EQ(weather.TargetDarkness(), 0.0f);
    // The climate stays and picks again in five seconds.
    EXPECT_EQ(weather.GetClimate().name, kClimate);
    EXPECT_EQ(weather.GetClimate().timer, 5000);
    // The strength ramps back at 0.1 a second.
    weather.Update(WorldVec3(), 1000);
    // Starting from 0, one second gives 0.1. That is less than the five seconds left on the timer,
    // so no new choice interferes.
    EXPECT_NEAR(weather.GetWindStrength(), 0.1f, 1e-6f);
}

// Each centre is compared with the one from the previous update. Without a previous centre in a
// region the movement is zero, so entering the world never looks like a jump. The step isn't
// divided by the elapsed time.
TEST(WeatherManager, TheMovementAdjustmentIsTheCentresStepInItsRegionsFrame)
{
    test::CapturingEngine log;
    Region west(ABBox(Vec3(), Vec3(32, 32, 32)));
    Region east(ABBox(Vec3(), Vec3(32, 32, 32)));
    // A west position of x = 13 is 13 - 64 = -51 in this region's frame, so the move to -50 is a
    // step of 1.
    east.SetOffsetFromWorld(IntVec3(64, 0, 0));
    WeatherManager weather;
    struct Step
    {
        const char* what;
        WorldVec3 centre;
        Vec3 movement;
    };
    const Step steps[] = {
        {"the first update", WorldVec3(&west, Vec3(10, 0, 10)), Vec3()},
        {"a step east", WorldVec3(&west, Vec3(13, 0, 9)), Vec3(3, 0, -1)},
        // Across the border: the old centre is at -51 in the east region's frame.
        {"into the east region", WorldVec3(&east, Vec3(-50, 0, 9)), Vec3(1, 0, 0)},
        {"out of every region", WorldVec3(), Vec3()},
        {"back into one", WorldVec3(&east, Vec3(0, 0, 0)), Vec3()},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.what);
        weather.Update(s.centre, 16);
        EXPECT_EQ(weather.GetMovementAdjustment(), s.movement);
    }
}

TEST_F(WeatherManagerTest, UpdatesFollowTheClimatePaintedUnderTheCentre)
{
    // Centre 32 and half-size 32 put x and z between 0 and 64, which matches the 64 by 64 cells
    // below at one unit each.
    Region moorland(ABBox(Vec3(32, 0, 32), Vec3(32, 16, 32)));
    ASSERT_TRUE(moorland.IsLevelLoaded());
    SectorDataManager& sectors = log.GetSectorDataManager();
    auto* moor = static_cast<ClimateSectorData*>(sectors.NewSectorData(kSectorClimate));
    moor->text = kClimate;
    SectorLayers& layers = moorland.GetLevelPtr()->GetSectorLayers();
    layers.Initialize(64, 64);
    // Selects the climate layer and the record id that the following Edit calls paint.
    layers.PrimeForEdit(int(kSectorClimate), moor->id);
    // Paints columns 0 to 31 over the full depth and leaves 32 to 63 without a climate, so the
    // border lies at exactly x = 32.
    for (int x = 0; x < 32; ++x)
    {
        for (int z = 0; z < 64; ++z)
        {
            layers.Edit(x, z, true);
        }
    }
    KindsManager weather;
    struct Step
    {
        const char* what;
        float x;
        const char* climate;
        bool cleared;
        size_t running;
    };
    const Step steps[] = {
        {"on the moor", 10.5f, kClimate, false, 2},
        // Cells are whole units: 31.9 still lies in column 31.
        {"at its edge", 31.9f, kClimate, false, 2},
        {"off it", 32.0f, "", true, 0},
        {"back on", 4.0f, kClimate, false, 2},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.what);
        weather.Update(WorldVec3(&moorland, Vec3(s.x, 0.0f, 20.0f)), 16);
        EXPECT_EQ(weather.GetClimate().name, s.climate);
        EXPECT_EQ(weather.GetClimate().cleared, s.cleared);
        size_t running = 0;
        for (size_t i = 0; i < weather.GetSystems().size(); ++i)
        {
            // Counts by target, not by list size, because a system that is fading out may still be
            // in the list with a target of 0.
            running += weather.System(i)->GetTargetIntensity() > 0.0f ? 1 : 0;
        }
        EXPECT_EQ(running, s.running);
        EXPECT_EQ(weather.GetRegion(), &moorland);
        EXPECT_EQ(weather.GetBoundsInRegion().center, Vec3(s.x, 0.0f, 20.0f));
    }
    sectors.Unload();
}

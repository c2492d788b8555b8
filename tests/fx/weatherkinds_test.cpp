// The eight weather kinds: how each spawns, moves and strikes.
#include "fixtures/enginefixture.h"
#include "fixtures/scenekit.h"
#include "fixtures/tempfolder.h"
#include "fixtures/weatherkit.h"
#include "fx/fogsystem.h"
#include "fx/lightningsystem.h"
#include "fx/rainsystem.h"
#include "io/filesystem.h"
#include "io/options.h"
#include "terrain/water.h"
#include "terrain/waterlayer.h"
#include "terrain/waterripples.h"
#include "terrain/watertypemanager.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace GAME;

namespace
{

// Makes weather systems from templates through a WeatherKit, steps them with Update and reads back
// their particles, timers or lights. Most tests use WeatherScene, which has a centre, a wind and a
// seed but no ground; RainOnGround starts a full engine with terrain and an optional lake for what
// depends on a surface. An engine has to exist before a kit is set up, because the weather quality
// is read from its options. Expected lives and speeds are worked out from the template's speed,
// life and spawn radius and from the wind.
const Vec3 kCentre(10.0f, 5.0f, -20.0f);

// The kit centred on kCentre in a region of its own, the wind along +x.
struct WeatherScene
{
    // The strength is passed apart from the direction, so a test can vary the force of the wind
    // without turning it.
    WeatherScene(float strength, Options::Quality quality = Options::kQualityMedium)
    {
        gEngine->GetOptions()->SetQuality(Options::kWeatherQuality, quality);
        kit.SetCentre(&region, kCentre);
        kit.SetWind(Vec3(1.0f, 0.0f, 0.0f), strength);
        // A fixed seed makes the random draws repeat from run to run; the checks still allow the
        // whole range of each draw.
        kit.SetSeed(777);
    }

    // Declared first, so it is built before the region and the kit and destroyed after them.
    test::CapturingEngine engine;
    Region region{ABBox(Vec3(), Vec3(500.0f, 500.0f, 500.0f))};
    test::WeatherKit kit;
};

} // namespace

// Names are compared with regard to case, and a type that is not known gives null rather than some
// default kind. Neither a centre nor a wind is set here, so making a system does not depend on
// them.
TEST(WeatherKinds, EveryTypeMakesItsKindAndOnlyItsExactName)
{
    test::CapturingEngine engine;
    test::WeatherKit kit;
    const struct
    {
        const char* type;
        bool made;
    } cases[] = {
        {"Rain", true}, {"Snow", true},      {"Mist", true},         {"Lightning", true},
        {"Fog", true},  {"GroundFog", true}, {"WindParticle", true}, {"Leaves", true},
        {"fog", false}, {"RAIN", false},     {"Hail", false},        {"", false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.type);
        EXPECT_EQ(kit.Make(kit.AddTemplate(c.type, 1.0f, 1.0f, 1000, 10.0f), 1.0f) != nullptr, c.made);
    }
}

// The fall direction is worked out at the end of an update, after that update's drops are made.
// The first drops therefore get a zero velocity, and those of the second update are the first to
// move.
TEST(WeatherKinds, RainFallsStillUntilItsFirstUpdateEndsThenAlongTheWind)
{
    WeatherScene scene(1.0f);
    // The template has a speed of 10, a life of 60000 ms, a spawn radius of 20 and a spawn height
    // of 30. The long life keeps drops from dying between the two updates, so the indices from
    // first onwards are exactly the new ones.
    auto rain = scene.kit.Make(scene.kit.AddTemplate("Rain", 1.0f, 10.0f, 60000, 20.0f, 30.0f), 1.0f);
    auto* drops = static_cast<RainSystem*>(rain.get());
    rain->Update(10);
    const int first = drops->GetParticleCount();
    ASSERT_GT(first, 0);
    for (int i = 0; i < first; ++i)
    {
        EXPECT_EQ(drops->GetParticles()[i].velocity, Vec3()) << i;
    }
    const Vec3 wind = scene.kit.GetWind();
    EXPECT_EQ(drops->GetRainDirection(), wind);
    rain->Update(10);
    ASSERT_GT(drops->GetParticleCount(), first);
    for (int i = first; i < drops->GetParticleCount(); ++i)
    {
        const WeatherParticle& drop = drops->GetParticles()[i];
        SCOPED_TRACE(i);
        // The vertical part is not varied, so the drops all fall at the same rate and differ only
        // in their slant.
        EXPECT_NEAR(drop.velocity.y, wind.y * 10.0f, 1e-5f);
        // Each horizontal component scaled by its own factor in [0.8, 1.2).
        EXPECT_GE(drop.velocity.x, wind.x * 10.0f * 0.8f - 1e-5f);
        EXPECT_LT(drop.velocity.x, wind.x * 10.0f * 1.2f);
        EXPECT_NEAR(drop.position.y, kCentre.y + 30.0f, 1e-4f);
        EXPECT_LE(std::fabs(drop.position.x - kCentre.x), 20.0f);
        EXPECT_LE(std::fabs(drop.position.z - kCentre.z), 20.0f);
        // Still the full template life: the update that makes a drop does not age it.
        EXPECT_EQ(drop.life, 60000);
    }
}

// The limit is inclusive: a strength of 2.0 already brings gusts, 1.5 never does. A gust only
// turns the rain and keeps the direction at length 1, so the speed of the drops does not rise with
// it.
TEST(WeatherKinds, RainSlantsInGustsOnlyWhileTheWindIsStrong)
{
    for (float strength : {1.5f, 2.0f, 3.0f})
    {
        SCOPED_TRACE(strength);
        WeatherScene scene(strength);
        auto rain = scene.kit.Make(scene.kit.AddTemplate("Rain", 1.0f, 10.0f, 1000, 20.0f, 30.0f), 1.0f);
        auto* drops = static_cast<RainSystem*>(rain.get());
        int gustFrames = 0;
        // 1000 frames of 20 ms make 20 s of rain, long enough for a gust to turn up at the two
        // stronger winds.
        for (int frame = 0; frame < 1000; ++frame)
        {
            rain->Update(20);
            const Vec3& d = drops->GetRainDirection();
            if (drops->IsInGust())
            {
                ++gustFrames;
                EXPECT_NE(d, scene.kit.GetWind());
                EXPECT_NEAR(d.Length(), 1.0f, 1e-5f);
            }
            else
            {
                EXPECT_EQ(d, scene.kit.GetWind());
            }
        }
        // Checked both ways: at least one gust frame in a strong wind, and none at all in a weak
        // one.
        EXPECT_EQ(gustFrames > 0, strength >= 2.0f);
    }
}

// Blown kinds move at half the template speed times the strength, so 10 at strength 3 gives 15;
// fog moves at the full product, which gives 30. For leaves the fall is part of that speed and not
// added to it, since the length is checked on the whole vector.
TEST(WeatherKinds, BlownKindsAndFogMoveWithTheWindStrength)
{
    struct Case
    {
        const char* type;
        float strength;
        float speed;
        bool falls;
        bool horizontal;
    };
    // Particle speed 10.
    const Case cases[] = {
        {"WindParticle", 1.0f, 5.0f, false, false}, {"WindParticle", 3.0f, 15.0f, false, false},
        {"Leaves", 1.0f, 5.0f, true, false},        {"Leaves", 2.0f, 10.0f, true, false},
        {"Fog", 1.0f, 10.0f, false, true},          {"Fog", 3.0f, 30.0f, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.type) + " at " + std::to_string(c.strength));
        WeatherScene scene(c.strength);
        auto system = scene.kit.Make(scene.kit.AddTemplate(c.type, 1.0f, 10.0f, 60000, 20.0f, 8.0f), 1.0f);
        system->Update(1000);
        auto* particles = static_cast<WeatherParticleSystem*>(system.get());
        ASSERT_GT(particles->GetParticleCount(), 0);
        for (int i = 0; i < particles->GetParticleCount(); ++i)
        {
            // Aged by what remains of the second; the velocity itself is untouched by motion.
            const Vec3& v = particles->GetParticles()[i].velocity;
            EXPECT_NEAR(v.Length(), c.speed, 1e-4f) << i;
            EXPECT_GT(v.x, 0.0f) << i;
            if (c.falls)
            {
                EXPECT_LT(v.y, 0.0f) << i;
            }
            if (c.horizontal)
            {
                EXPECT_EQ(v.y, 0.0f) << i;
            }
        }
    }
}

// A bank lives as long as it needs to cross the box: 40 / 10 is 4 s, and at strength 2 it is 40 /
// 20, or 2 s. When speed or strength is 0 there is no crossing time, and the template's 3000 ms
// are used. At 1e-30 the time would be 4e31 s, which is held at 2000000000 ms.
TEST(WeatherKinds, FogCrossesTheWeatherBoxAndStillFlowsWhenNothingMovesIt)
{
    struct Case
    {
        const char* what;
        float strength;
        float speed;
        int32_t life;
    };
    // Spawn radius 20: 40 units to cross.
    const Case cases[] = {
        {"calm at 10", 1.0f, 10.0f, 4000},
        {"strong at 10", 2.0f, 10.0f, 2000},
        {"a template without speed lives its template life", 1.0f, 0.0f, 3000},
        {"a wind of strength 0 after a reset", 0.0f, 10.0f, 3000},
        // Longer than an int of milliseconds holds: held as a template's life is.
        {"too slow to cross in 24 days", 1.0f, 1.0e-30f, 2000000000},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        WeatherScene scene(c.strength);
        auto system = scene.kit.Make(scene.kit.AddTemplate("Fog", 1.0f, c.speed, 3000, 20.0f), 1.0f);
        auto* fog = static_cast<FogSystem*>(system.get());
        // Stepping by exactly one spawn interval gives a single bank that has not aged yet, so its
        // life can be compared without tolerance.
        fog->Update(fog->GetSpawnIntervalMs());
        ASSERT_EQ(fog->GetParticleCount(), 1);
        const WeatherParticle& bank = fog->GetParticles()[0];
        EXPECT_EQ(bank.life, c.life);
        // A division by a speed of 0 would show up here as an infinity or a NaN.
        EXPECT_TRUE(std::isfinite(bank.position.x) && std::isfinite(bank.velocity.x));
        // Born on the upwind front, within the cluster's or the front's spread.
        EXPECT_NEAR(bank.position.x, kCentre.x - 20.0f, 1e-4f);
        EXPECT_LE(std::fabs(bank.position.z - kCentre.z), 20.0f);
        EXPECT_GE(bank.position.y, kCentre.y + 1.0f);
        EXPECT_LT(bank.position.y, kCentre.y + 5.0f);
        // Fog is born at its full alpha and does not fade in; the fade test further down relies on
        // the same rule.
        EXPECT_EQ(bank.color.a, fog->GetFadeScale());
    }
}

// Each state change is caught by comparing this millisecond with the last. Timers are read on the
// change itself, when they hold the value just drawn; a millisecond later they would have started
// to run down.
TEST(WeatherKinds, LightningStrikesInBurstsOfTwoOrThreeFlashes)
{
    WeatherScene scene(1.0f);
    auto system = scene.kit.Make(scene.kit.AddTemplate("Lightning", 0.0f, 0.0f, 0, 0.0f), 0.5f);
    auto* lightning = static_cast<LightningSystem*>(system.get());
    // Made at current intensity 0, as the manager makes it: the first strike within 0.1 to 15 s.
    EXPECT_GE(lightning->GetStrikeTimer(), 100);
    EXPECT_LT(lightning->GetStrikeTimer(), 15001);
    bool wasOn = false;
    bool wasStriking = false;
    int strikes = 0;
    int flashes = 0;
    int flashesAtStart = 0;
    // Steps of 1 ms are well below the shortest light or dark phase of 35 ms, so no change can
    // slip between two reads.
    for (int ms = 0; ms < 120000; ++ms)
    {
        lightning->Update(1);
        const bool on = lightning->IsLightOn();
        const bool striking = lightning->IsInStrike();
        // Handled before the light is looked at, so a flash that starts in the same millisecond as
        // its strike is counted after the reset to 0 and not lost.
        if (striking && !wasStriking)
        {
            ++strikes;
            flashesAtStart = lightning->GetFlashesLeft();
            // At intensity 0.5 the next strike comes within 0.1 to 8.5 s.
            EXPECT_TRUE(flashesAtStart == 2 || flashesAtStart == 3) << flashesAtStart;
            EXPECT_GE(lightning->GetStrikeTimer(), 100);
            EXPECT_LT(lightning->GetStrikeTimer(), 8501);
            // The light always hangs 30 above the centre; only its horizontal place varies from
            // strike to strike.
            EXPECT_EQ(lightning->GetLightOffset().y, 30.0f);
            EXPECT_LE(std::fabs(lightning->GetLightOffset().x), 30.0f);
            flashes = 0;
        }
        if (on && !wasOn)
        {
            ++flashes;
            EXPECT_GE(lightning->GetFlashTimer(), 40);
            EXPECT_LT(lightning->GetFlashTimer(), 80);
        }
        if (!on && wasOn)
        {
            EXPECT_GE(lightning->GetFlashTimer(), 35);
            EXPECT_LT(lightning->GetFlashTimer(), 70);
        }
        // By the end of a burst the flashes counted must match the number announced at its start,
        // and the light must be off.
        if (!striking && wasStriking)
        {
            EXPECT_EQ(flashes, flashesAtStart);
            EXPECT_FALSE(on);
        }
        wasOn = on;
        wasStriking = striking;
    }
    // 120 s at one strike per 0.1 to 8.5 s.
    EXPECT_GE(strikes, 14);
}

TEST(WeatherKinds, LightningLightsTheSceneOnlyWhileAFlashIsOn)
{
    WeatherScene scene(1.0f);
    test::SceneKit sceneKit;
    auto system = scene.kit.Make(scene.kit.AddTemplate("Lightning", 0.0f, 0.0f, 0, 0.0f), 1.0f);
    auto* lightning = static_cast<LightningSystem*>(system.get());
    int lit = 0;
    for (int ms = 0; ms < 20000; ++ms)
    {
        lightning->Update(1);
        // A new scene is built for every millisecond, so lights from earlier steps cannot add up
        // in the count.
        GraphicsScene frame(sceneKit.renderer);
        frame.SetViewer(Camera(), &scene.region, Viewport(0, 0, 64, 64), Frustum());
        lightning->AddToScene(frame, &scene.region);
        ASSERT_EQ(frame.GetLights().size(), lightning->IsLightOn() ? 1u : 0u);
        if (lightning->IsLightOn())
        {
            ++lit;
            const GraphicsLight& light = frame.GetLights()[0];
            EXPECT_EQ(light.GetRadius(), LightningSystem::kLightRadius);
            // The light's place follows the weather centre, with the offset of the current strike
            // added to it.
            EXPECT_EQ(light.GetObjectToWorldCoords().origin.position, kCentre + lightning->GetLightOffset());
            EXPECT_EQ(light.GetColor().r, 1.0f);
        }
    }
    // Without this the checks inside the branch could pass without ever having run.
    EXPECT_GT(lit, 0);
}

// A started engine whose world holds one region with a flat 40 x 40 ground at height 0 from its
// origin and, where asked, a lake at height 3 over its middle.
class RainOnGround : public ::testing::Test
{
protected:
    // Leaves the level without water; a test that needs the lake calls AddLake itself.
    RainOnGround()
    {
        mEngine = test::StartGameEngine(mFolder, mFiles);
        World* world = mEngine->GetWorld();
        mRegion = world->GetRegion(
            world->AddRegion("ground", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(50, 50, 50)), RegionId()));
        // Handed to the region below; the fixture keeps the pointer for later use and never
        // deletes it itself.
        mLevel = new Level(mRegion);
        mLevel->NewSpace(Vec2(50.0f, 50.0f));
        mLevel->PostLoad(false);
        mRegion->SetLevel(mLevel);
        mRegion->SetBoundingBox(ABBox(Vec3(), Vec3(50, 50, 50)));
        mLevel->NewTerrain(40, 40);
        world->BuildConnectivity();
    }
    ~RainOnGround() override
    {
        // The lake type is set only by AddLake, so tests without a lake leave the water type
        // manager alone. The type is released before the manager goes, and both go before the
        // engine.
        if (mLakeType != nullptr)
        {
            WaterTypeManager::Get().ReleaseWaterType(mLakeType);
            WaterTypeManager::Destroy();
        }
        test::DestroyGameEngine(mEngine);
        std::filesystem::remove_all(mFolder);
    }

    void AddLake()
    {
        mLakeType = WaterTypeManager::Get().CreateWaterType("Lakes/Clear");
        Water* water = mLevel->NewWater();
        // Editor mode is on only while the layer's area is filled, so the rain itself runs in the
        // normal mode.
        mEngine->SetEditorMode(true);
        water->AddWaterLayer("Lakes/Clear", 3.0f)->EditorUpdateArea(Vec3(20.0f, 0.0f, 20.0f), 20.0f, true);
        mEngine->SetEditorMode(false);
    }
    // Counts the slots in use at this moment, not the ripples ever started. AddLake must have run
    // first, because the level's water is used without a check.
    unsigned Ripples() const
    {
        unsigned started = 0;
        for (unsigned slot = 0; slot < 128; ++slot)
        {
            started += mLevel->GetWater()->GetRipples().GetRipple(slot).active ? 1 : 0;
        }
        return started;
    }
    // Rain over the middle of the ground from 10 above it, blown along +x.
    std::unique_ptr<WeatherSystem> Rain(test::WeatherKit& kit, Options::Quality quality, int lifeMs,
                                        float speed = 10.0f)
    {
        // Set before the system is made, so that each case runs at its own quality even though all
        // of them share one engine.
        mEngine->GetOptions()->SetQuality(Options::kWeatherQuality, quality);
        kit.SetCentre(mRegion, Vec3(20.0f, 0.0f, 20.0f));
        kit.SetWind(Vec3(1.0f, 0.0f, 0.0f), 1.0f);
        return kit.Make(kit.AddTemplate("Rain", 1.0f, speed, lifeMs, 10.0f, 10.0f), 1.0f);
    }

    const std::filesystem::path mFolder = test::FreshFolder("weatherrainground");
    FileSystem mFiles;
    Engine* mEngine = nullptr;
    Region* mRegion = nullptr;
    Level* mLevel = nullptr;
    WaterType* mLakeType = nullptr;
};

// At high quality a drop keeps its template life and goes on past the ground; at very high quality
// its life ends at the point of impact.
TEST_F(RainOnGround, DropsAreCutShortWhereTheyMeetTheGroundOnlyAboveHighQuality)
{
    for (Options::Quality quality : {Options::kQualityHigh, Options::kQualityVeryHigh})
    {
        SCOPED_TRACE(int(quality));
        test::WeatherKit kit;
        auto rain = Rain(kit, quality, 60000);
        auto* drops = static_cast<RainSystem*>(rain.get());
        // The ray reaches 2R = 20. The first drops have no direction yet and live their template life.
        rain->Update(10);
        const int first = drops->GetParticleCount();
        for (int i = 0; i < first; ++i)
        {
            EXPECT_EQ(drops->GetParticles()[i].life, 60000);
        }
        rain->Update(10);
        ASSERT_GT(drops->GetParticleCount(), first);
        for (int i = first; i < drops->GetParticleCount(); ++i)
        {
            const WeatherParticle& drop = drops->GetParticles()[i];
            if (quality == Options::kQualityHigh)
            {
                EXPECT_EQ(drop.life, 60000);
                continue;
            }
            // 10 above the ground along the drop's own slant, at its speed along that slant.
            const float along = 10.0f * drop.velocity.Length() / -drop.velocity.y;
            EXPECT_NEAR(float(drop.life), along / 10.0f * 1000.0f, 2.0f) << i;
        }
    }
}

// Ten units at a speed of 1e-30 take about 1e31 s, far more than an int of milliseconds can hold.
// Converting that unchecked would give a meaningless life, so it is held at 2000000000, the same
// limit as for fog.
TEST_F(RainOnGround, ADropTooSlowToReachTheGroundInAnIntOfMillisecondsIsHeldAsATemplatesLifeIs)
{
    test::WeatherKit kit;
    auto rain = Rain(kit, Options::kQualityVeryHigh, 60000, 1.0e-30f);
    auto* drops = static_cast<RainSystem*>(rain.get());
    rain->Update(10);
    // The drops before this index have no direction and keep the template's 60000, so they are
    // left out of the check.
    const int first = drops->GetParticleCount();
    rain->Update(10);
    ASSERT_GT(drops->GetParticleCount(), first);
    for (int i = first; i < drops->GetParticleCount(); ++i)
    {
        EXPECT_EQ(drops->GetParticles()[i].life, 2000000000) << i;
    }
}

// Ripples begin one quality step earlier than the cut at the ground. At high quality a drop is not
// stopped by any surface, so it is the template life that decides whether it ends near the water.
TEST_F(RainOnGround, DropsEndingAtTheLakeRippleItFromHighQualityOn)
{
    AddLake();
    struct Case
    {
        Options::Quality quality;
        bool ripples;
    };
    // Medium has to come first: both cases share one lake, and ripples left over from the high run
    // would make the medium one fail.
    for (const Case& c : {Case{Options::kQualityMedium, false}, Case{Options::kQualityHigh, true}})
    {
        SCOPED_TRACE(int(c.quality));
        test::WeatherKit kit;
        // Drops live 0.73 s: falling at about 9.6 a second, scaled by their size, many end near the
        // surface 3 above the ground.
        auto rain = Rain(kit, c.quality, 730);
        // 100 frames of 20 ms make 2 s, more than two full lives, so many drops have ended by the
        // time the ripples are counted.
        for (int frame = 0; frame < 100; ++frame)
        {
            rain->Update(20);
        }
        EXPECT_EQ(Ripples() > 0, c.ripples);
    }
}

// The life given is what remains, so 4800 of 5000 means 200 ms old. Ground fog is then at 200 /
// 1000 = 0.2 of its fade, and a wind particle at 200 / 500 = 0.4. The limits are part of the
// check: at 500 left the fade out has begun but still gives 1, while ground fog at exactly 1000 ms
// old is no longer touched.
TEST(WeatherKinds, FogAndBlownParticlesFadeInAndOutOverTheirLives)
{
    WeatherScene scene(1.0f);
    auto ground = scene.kit.Make(scene.kit.AddTemplate("GroundFog", 1.0f, 1.0f, 5000, 10.0f), 1.0f);
    auto fog = scene.kit.Make(scene.kit.AddTemplate("Fog", 1.0f, 1.0f, 5000, 10.0f), 1.0f);
    auto wind = scene.kit.Make(scene.kit.AddTemplate("WindParticle", 1.0f, 1.0f, 5000, 10.0f), 1.0f);
    // Read from the fog system but applied to ground fog as well, as both are expected to use the
    // same scale.
    const float fade = static_cast<FogSystem*>(fog.get())->GetFadeScale();
    struct Case
    {
        WeatherSystem* system;
        int32_t life;
        float alpha;
    };
    // Life 5000 ms; an alpha of -1 means the particle keeps the 0.5 it had.
    const Case cases[] = {
        // Ground fog: in over the first second, out over the last, scaled by the fade.
        {ground.get(), 4800, 0.2f * fade},
        {ground.get(), 4000, -1.0f},
        {ground.get(), 999, 0.999f * fade},
        {ground.get(), 1, 0.001f * fade},
        // Fog: out over the last half second only.
        {fog.get(), 4800, -1.0f},
        {fog.get(), 500, 1.0f * fade},
        {fog.get(), 250, 0.5f * fade},
        // Wind particles: in and out over half a second, not scaled.
        {wind.get(), 4800, 0.4f},
        {wind.get(), 4500, 1.0f},
        {wind.get(), 2000, -1.0f},
        {wind.get(), 500, 1.0f},
        {wind.get(), 300, 0.6f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.life));
        // Built by hand and passed straight to UpdateParticle, so neither spawning nor a random
        // draw affects the alpha.
        WeatherParticle particle;
        particle.life = c.life;
        particle.size = 1.0f;
        particle.color.a = 0.5f;
        static_cast<WeatherParticleSystem*>(c.system)->UpdateParticle(particle, 0.0f);
        EXPECT_NEAR(particle.color.a, c.alpha < 0.0f ? 0.5f : c.alpha, 1e-5f);
    }
}

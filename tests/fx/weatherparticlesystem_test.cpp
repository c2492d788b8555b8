// The particle side of weather: the vertex layout, the pool's size, spawning, ageing and expiry,
// and the modifiers' push.
#include "fx/weatherparticlesystem.h"

#include "fixtures/enginefixture.h"
#include "fixtures/weatherkit.h"
#include "fx/fogsystem.h"
#include "fx/snowsystem.h"
#include "fx/weatherwind.h"
#include "fx/windparticlesystem.h"
#include "io/options.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace GAME;

namespace
{

// A kind with a fixed interval that plants particles by hand and notes every expiry.
class ProbeSystem : public WeatherParticleSystem
{
public:
    // The base gets an intensity of 0, so a test that wants spawning must call Start and
    // SetIntensity itself.
    ProbeSystem(WeatherManager* manager, int templateIndex, int32_t interval)
        : WeatherParticleSystem(manager, templateIndex, 0.0f), mInterval(interval)
    {
    }
    // Ignores the intensity, so a test can set any interval, including zero or a negative one.
    int32_t GetSpawnInterval(float) const override { return mInterval; }
    // Notes the remaining life at expiry, which also shows by how much the update overshot it.
    void OnParticleExpired(WeatherParticle& particle) override { expired.push_back(particle.life); }
    // Notes the life before handing on to the base. The time has already been subtracted by then:
    // a particle of 200 in a 50 ms update is noted as 150.
    void UpdateParticle(WeatherParticle& particle, float seconds) override
    {
        aged.push_back(particle.life);
        WeatherParticleSystem::UpdateParticle(particle, seconds);
    }
    // Writes past the current count into the pool, so Initialize must have sized the pool first
    // and there must be a free slot. No spawn runs, so the timer is untouched.
    void Plant(int32_t life)
    {
        WeatherParticle particle;
        particle.life = life;
        particle.size = mParticleSize;
        mParticles[size_t(mCount++)] = particle;
    }

    std::vector<int32_t> expired;
    std::vector<int32_t> aged;

private:
    int32_t mInterval;
};

// A kind whose slots a test may fill.
template <class Kind> class Open : public Kind
{
public:
    // Leaves the system initialised, running and at full intensity with no ramp. The members are
    // reached through this-> because the base class depends on the template parameter and plain
    // names wouldn't be looked up there.
    Open(WeatherManager* manager, int templateIndex) : Kind(manager, templateIndex, 1.0f)
    {
        this->Initialize();
        this->Start();
        this->SetIntensity(1.0f, true);
    }
    // Reaches slots beyond the live count too, which is how a test leaves old values in a slot
    // before it is reused.
    WeatherParticle& Slot(int index) { return this->mParticles[size_t(index)]; }
    void Plant(const Vec3& position)
    {
        WeatherParticle particle;
        particle.position = position;
        particle.size = this->mParticleSize;
        // Long enough that the particle can't expire during a test's one-second step.
        particle.life = 100000;
        this->mParticles[size_t(this->mCount++)] = particle;
    }
};

// Works through the global engine, so each test creates its CapturingEngine before calling this.
void SetWeatherQuality(Options::Quality quality)
{
    gEngine->GetOptions()->SetQuality(Options::kWeatherQuality, quality);
}

} // namespace

// Positions are written relative to the origin argument: 105.5 - 100 = 5.5 in x and -7 - (-10) = 3
// in z. Both the order of the corners and the byte layout are fixed here, because the vertex
// declaration reads raw memory.
TEST(WeatherVertex, AParticleBecomesFourVerticesThatDifferOnlyInTheirCorner)
{
    WeatherParticle particle;
    particle.position = Vec3(105.5f, 2.0f, -7.0f);
    particle.color = Color(1.0f, 0.5f, 0.999f, 0.0f);
    particle.size = 3.0f;
    particle.rotation = 0.25f;
    WeatherVertex quad[4];
    WriteWeatherQuad(quad, particle, Vec3(100.0f, 0.0f, -10.0f), Vec3(0.0f, -1.0f, 0.5f));

    // The layout the vertex declaration reads, typed out by hand: position, colour bytes
    // trunc(c * 255), corner, size, rotation, wind.
    const float corners[4][2] = {{0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}, {0.0f, 1.0f}};
    for (int i = 0; i < 4; ++i)
    {
        SCOPED_TRACE(i);
        // 12 bytes of position, 4 of colour and 28 for the seven remaining floats make 44.
        unsigned char bytes[44];
        std::memcpy(bytes, &quad[i], sizeof(bytes));
        float floats[11];
        std::memcpy(floats, bytes, 12);
        // Index 3 is skipped because the colour occupies those four bytes, which keeps each
        // float's index equal to its byte offset divided by 4. That element stays unset and is
        // never read.
        std::memcpy(floats + 4, bytes + 16, 28);
        EXPECT_EQ(floats[0], 5.5f);
        EXPECT_EQ(floats[1], 2.0f);
        EXPECT_EQ(floats[2], 3.0f);
        EXPECT_EQ(bytes[12], 255);
        // Colours are cut off, not rounded: 0.5 * 255 = 127.5 gives 127, and 0.999 * 255 = 254.745
        // gives 254.
        EXPECT_EQ(bytes[13], 127);
        EXPECT_EQ(bytes[14], 254);
        EXPECT_EQ(bytes[15], 0);
        EXPECT_EQ(floats[4], corners[i][0]);
        EXPECT_EQ(floats[5], corners[i][1]);
        EXPECT_EQ(floats[6], 3.0f);
        EXPECT_EQ(floats[7], 0.25f);
        EXPECT_EQ(floats[8], 0.0f);
        EXPECT_EQ(floats[9], -1.0f);
        EXPECT_EQ(floats[10], 0.5f);
    }
}

TEST(WeatherParticleSystem, PoolAndIntervalFollowTheKindAndTheWeatherQuality)
{
    test::CapturingEngine engine;
    struct Case
    {
        const char* type;
        int lifeMs;
        Options::Quality quality;
        int32_t interval;
        int capacity;
    };
    // Capacity is the life divided by the high-quality interval at intensity 1, plus 50: rain
    // gives 1000 / 2 + 50 = 550 and snow 1000 / 3 + 50 = 383. Rain living 60000 ms would need
    // 30050 and is cut to 1024. Medium quality doubles the interval, low triples it, and very high
    // equals high.
    const Case cases[] = {
        // The densest rate at intensity 1, at high quality.
        {"Rain", 1000, Options::kQualityHigh, 2, 550},
        {"Snow", 1000, Options::kQualityHigh, 3, 383},
        {"Mist", 1000, Options::kQualityHigh, 10, 150},
        {"Fog", 1000, Options::kQualityHigh, 40, 75},
        {"GroundFog", 1000, Options::kQualityHigh, 20, 100},
        {"WindParticle", 1000, Options::kQualityHigh, 40, 75},
        {"Leaves", 1000, Options::kQualityHigh, 40, 75},
        // Lower quality spaces the spawns out; the pool is sized from the kind alone.
        {"Rain", 1000, Options::kQualityMedium, 4, 550},
        {"Fog", 1000, Options::kQualityLow, 120, 75},
        {"Snow", 1000, Options::kQualityVeryHigh, 3, 383},
        // No pool holds more than one draw.
        {"Rain", 60000, Options::kQualityHigh, 2, 1024},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.type) + " quality " + std::to_string(int(c.quality)));
        // Set before the system is made, so that both the pool's size and the interval are worked
        // out under this quality.
        SetWeatherQuality(c.quality);
        test::WeatherKit kit;
        auto system = kit.Make(kit.AddTemplate(c.type, 1.0f, 10.0f, c.lifeMs, 20.0f), 1.0f);
        ASSERT_NE(system, nullptr);
        auto* particles = dynamic_cast<WeatherParticleSystem*>(system.get());
        ASSERT_NE(particles, nullptr);
        EXPECT_EQ(particles->GetSpawnIntervalMs(), c.interval);
        EXPECT_EQ(particles->GetParticleCapacity(), c.capacity);
    }
}

TEST(WeatherParticleSystem, SpawnsFollowTheIntervalUntilTheCapOrTheFullPool)
{
    test::CapturingEngine engine;
    SetWeatherQuality(Options::kQualityHigh);
    struct Case
    {
        const char* what;
        int lifeMs;
        int ms;
        int count;
        int32_t interval = 2;
    };
    // At 2 ms, 100 ms yield 50 spawns; 2000 ms would yield 1000 but stop at 500. With a life of
    // 200 the pool holds 200 / 2 + 50 = 150, and all survive although the step is longer than
    // their life, so new particles aren't aged by the update that made them. An interval of -7 is
    // sized as if it were 1: 200 + 50 = 250.
    const Case cases[] = {
        {"a 100 ms step at 2 ms", 60000, 100, 50},
        {"one update spawns at most 500", 60000, 2000, 500},
        {"a full pool stops the spawning", 200, 2000, 150},
        // An intensity above 1 can take a kind's interval to 0 or below.
        {"no interval left: the cap still ends the update", 60000, 100, 500, -7},
        {"no interval left: the pool still ends the update", 200, 100, 250, -7},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        test::WeatherKit kit;
        ProbeSystem probe(&kit, kit.AddTemplate("Probe", 1.0f, 1.0f, c.lifeMs, 20.0f), c.interval);
        probe.Initialize();
        probe.Start();
        // Jumps to the target at once. During a ramp the spawn timer restarts on each update,
        // which would change these counts.
        probe.SetIntensity(1.0f, true);
        probe.Update(c.ms);
        EXPECT_EQ(probe.GetParticleCount(), c.count);
    }
}

TEST(WeatherParticleSystem, AnIntensityFarAboveOneKeepsItsPoolFullThroughHoursOfPlay)
{
    // At intensity 100 rain spawns every -1,780 ms: each spawn lowered the timer further, so a pool
    // that emptied and refilled on every update ran it past what an int holds within 12,000
    // updates; spawning then stopped and the pool drained. 20,000 updates of 100 ms are 33 minutes.
    test::CapturingEngine engine;
    SetWeatherQuality(Options::kQualityHigh);
    test::WeatherKit kit;
    // Particles live one update.
    auto system = kit.Make(kit.AddTemplate("Rain", 1.0f, 10.0f, 100, 20.0f), 100.0f);
    ASSERT_NE(system, nullptr);
    const int capacity = system->GetParticleCapacity();
    ASSERT_EQ(capacity, 100);
    for (int update = 0; update < 20000; ++update)
    {
        // One refill is 100 spawns of -1,780 ms, or 178,000 ms per update. Summed over 20,000
        // updates that is 3.56 billion, more than a 32-bit int can hold, so the timer must not
        // carry this debt along.
        system->Update(100);
        // Asserts instead of expecting, so the first drained pool ends the test and names its
        // update.
        ASSERT_EQ(system->GetParticleCount(), capacity) << "update " << update;
    }
}

TEST(WeatherParticleSystem, AnExpiredParticleIsReplacedByTheLastWhichAgesInTheSamePass)
{
    test::CapturingEngine engine;
    test::WeatherKit kit;
    // With an interval of 100000 ms the 50 ms update spawns nothing, so only the planted particles
    // count.
    ProbeSystem probe(&kit, kit.AddTemplate("Probe", 1.0f, 1.0f, 10000, 20.0f), 100000);
    probe.Initialize();
    // Lives 50, 100, 30, 200 and a 50 ms update: the first falls to exactly 0 and expires, the
    // last fills its place and is aged there, the third expires and is not replaced.
    for (int32_t life : {50, 100, 30, 200})
    {
        probe.Plant(life);
    }
    probe.Update(50);
    // A life of exactly 0 already counts as expired. The third particle, at 30 - 50 = -20, is the
    // last one by then, so nothing moves into its place.
    EXPECT_EQ(probe.expired, (std::vector<int32_t>{0, -20}));
    // The particle moved into slot 0 is aged before the pass goes on to slot 1: 200 becomes 150,
    // then 100 becomes 50. If the pass skipped the refilled slot, that particle would miss this
    // update.
    EXPECT_EQ(probe.aged, (std::vector<int32_t>{150, 50}));
    ASSERT_EQ(probe.GetParticleCount(), 2);
    EXPECT_EQ(probe.GetParticles()[0].life, 150);
    EXPECT_EQ(probe.GetParticles()[1].life, 50);
}

// Running and active are separate states: Stop ends the first at once, while the second lasts as
// long as particles are left. The manager deletes inactive systems, so merging the two would make
// live particles vanish.
TEST(WeatherParticleSystem, AStoppedSystemStaysActiveUntilItsLastParticleDies)
{
    test::CapturingEngine engine;
    test::WeatherKit kit;
    auto system = kit.Make(kit.AddTemplate("Mist", 1.0f, 1.0f, 300, 20.0f), 1.0f);
    system->Update(100);
    ASSERT_GT(system->GetParticleCount(), 0);
    system->Stop();
    system->SetIntensity(0.0f, true);
    EXPECT_FALSE(system->IsRunning());
    EXPECT_TRUE(system->IsActive());
    // The particles were made with a life of 300 and not aged in that update, so 299 ms leaves 1
    // and the next millisecond brings them to 0.
    system->Update(299);
    EXPECT_TRUE(system->IsActive());
    system->Update(1);
    EXPECT_EQ(system->GetParticleCount(), 0);
    EXPECT_FALSE(system->IsActive());
}

TEST(WeatherParticleSystem, MistAndSnowStartUprightInAReusedSlot)
{
    test::CapturingEngine engine;
    test::WeatherKit kit;
    Open<MistSystem> mist(&kit, kit.AddTemplate("Mist", 1.0f, 1.0f, 1000, 20.0f));
    Open<SnowSystem> snow(&kit, kit.AddTemplate("Snow", 1.0f, 1.0f, 1000, 20.0f));
    // The casts give both list entries the same pointer type, without which the list's element
    // type can't be deduced.
    for (WeatherParticleSystem* system :
         {static_cast<WeatherParticleSystem*>(&mist), static_cast<WeatherParticleSystem*>(&snow)})
    {
        // A particle that died here left its turn behind.
        (system == &mist ? mist.Slot(0) : snow.Slot(0)).rotation = 2.5f;
        // An update of exactly one interval is the shortest that spawns. The pool is empty, so the
        // first particle goes into slot 0, where the old rotation of 2.5 was left.
        system->Update(system->GetSpawnIntervalMs());
        ASSERT_GE(system->GetParticleCount(), 1);
        // Spawning has to write the rotation itself, because a slot keeps its old values after a
        // particle dies.
        EXPECT_EQ(system->GetParticles()[0].rotation, 0.0f);
        EXPECT_EQ(system->GetParticles()[0].color.a, 1.0f);
    }
}

// The gain is strength times seconds, split by f: a share of 1 - f goes along the modifier's
// direction and a share of f away from its centre. At the centre the offset has no length and at
// radius 0 the division has no meaning, so both must give the pure direction.
TEST(WeatherParticleSystem, ModifiersPushByReachAndFalloffWithoutNaNAtTheirCentre)
{
    test::CapturingEngine engine;
    test::WeatherKit kit;
    Open<FogSystem> fog(&kit, kit.AddTemplate("Fog", 1.0f, 1.0f, 1000, 20.0f));
    Open<WindParticleSystem> wind(&kit, kit.AddTemplate("WindParticle", 1.0f, 1.0f, 1000, 20.0f));
    ParticleModifier modifier;
    modifier.position = Vec3(10.0f, 0.0f, 10.0f);
    modifier.direction = Vec3(1.0f, 0.0f, 0.0f);
    modifier.radius = 10.0f;
    modifier.strength = 10.0f;
    struct Case
    {
        const char* what;
        WeatherParticleSystem* system;
        Vec3 offset;
        float radius;
        int32_t kind;
        float strength;
        Vec3 gained;
    };
    // Halfway across, fog has f = 5 / 10 = 0.5 and gains 5 along x and 5 along z; wind particles
    // have f = 25 / 100 = 0.25 and gain 7.5 and 2.5. Halfway upwind the two shares don't cancel:
    // the outward one also points downwind, for a total of 10.
    const Case cases[] = {
        // Linear reach (fog): f = |d| / radius.
        {"fog at the centre: along the direction only", &fog, Vec3(), 10.0f, 0, 10.0f,
         Vec3(10.0f, 0.0f, 0.0f)},
        {"fog halfway downwind", &fog, Vec3(5.0f, 0.0f, 0.0f), 10.0f, 0, 10.0f, Vec3(10.0f, 0.0f, 0.0f)},
        {"fog halfway across", &fog, Vec3(0.0f, 0.0f, 5.0f), 10.0f, 0, 10.0f, Vec3(5.0f, 0.0f, 5.0f)},
        {"fog halfway upwind", &fog, Vec3(-5.0f, 0.0f, 0.0f), 10.0f, 0, 10.0f, Vec3(10.0f, 0.0f, 0.0f)},
        {"fog at the edge", &fog, Vec3(0.0f, 10.0f, 0.0f), 10.0f, 0, 10.0f, Vec3(0.0f, 10.0f, 0.0f)},
        {"fog beyond the reach", &fog, Vec3(0.0f, 0.0f, 10.5f), 10.0f, 0, 10.0f, Vec3()},
        {"fog at a modifier of radius 0", &fog, Vec3(), 0.0f, 0, 10.0f, Vec3(10.0f, 0.0f, 0.0f)},
        // Squared reach (wind particles): f = |d|^2 / radius^2.
        {"wind halfway across", &wind, Vec3(0.0f, 0.0f, 5.0f), 10.0f, 0, 10.0f, Vec3(7.5f, 0.0f, 2.5f)},
        {"wind at the centre", &wind, Vec3(), 10.0f, 0, 10.0f, Vec3(10.0f, 0.0f, 0.0f)},
        {"wind at a modifier of radius 0", &wind, Vec3(), 0.0f, 0, 10.0f, Vec3(10.0f, 0.0f, 0.0f)},
        // Only kind 0 with some strength pushes.
        {"a gust's kind", &fog, Vec3(), 10.0f, 1, 10.0f, Vec3()},
        {"too weak", &wind, Vec3(), 10.0f, 0, 0.00005f, Vec3()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // New systems for each case, because velocity accumulates and slot 0 must hold the planted
        // particle. The indices 0 and 1 depend on the fog template having been added before the
        // wind one; the outer two systems only tell the rows which kind to use.
        Open<FogSystem> freshFog(&kit, 0);
        Open<WindParticleSystem> freshWind(&kit, 1);
        WeatherParticleSystem* system = c.system == &fog ? static_cast<WeatherParticleSystem*>(&freshFog)
                                                         : static_cast<WeatherParticleSystem*>(&freshWind);
        if (system == &freshFog)
        {
            freshFog.Plant(modifier.position + c.offset);
        }
        else
        {
            freshWind.Plant(modifier.position + c.offset);
        }
        ParticleModifier m = modifier;
        m.radius = c.radius;
        m.kind = c.kind;
        m.strength = c.strength;
        // One full second, so a strength of 10 appears as a gain of 10.
        system->ApplyModifier(m, 1000);
        const Vec3& v = system->GetParticles()[0].velocity;
        // The tolerance lies below the weak case's strength of 0.00005, so a push that small would
        // still fail the test.
        EXPECT_NEAR(v.x, c.gained.x, 1e-5f);
        EXPECT_NEAR(v.y, c.gained.y, 1e-5f);
        EXPECT_NEAR(v.z, c.gained.z, 1e-5f);
    }
}

TEST(WeatherParticleSystem, WhileTheIntensityRampsOnlyAnUpdateAsLongAsTheIntervalSpawns)
{
    test::CapturingEngine engine;
    SetWeatherQuality(Options::kQualityHigh);
    test::WeatherKit kit;
    // Made as the manager makes it: current 0 rising toward 1 at 0.033 a second.
    SnowSystem snow(&kit, kit.AddTemplate("Snow", 1.0f, 1.0f, 60000, 20.0f), 1.0f);
    snow.Initialize();
    snow.Start();
    // The interval shrinks as the intensity rises: 30 ms at 0 and 3 ms at 1. At 0.033 it is just
    // above 29 and is cut to 29.
    EXPECT_EQ(snow.GetSpawnIntervalMs(), 30);
    // Each update restarts the timer at the new interval: 10 ms frames never reach it.
    for (int frame = 0; frame < 100; ++frame)
    {
        snow.Update(10);
    }
    EXPECT_NEAR(snow.GetCurrentIntensity(), 0.033f, 1e-5f);
    EXPECT_EQ(snow.GetParticleCount(), 0);
    EXPECT_EQ(snow.GetSpawnIntervalMs(), 29);
    // This update alone is longer than the interval of 29 ms, so it spawns once even though the
    // ramp is still going on.
    snow.Update(30);
    EXPECT_EQ(snow.GetParticleCount(), 1);
    // At the target the timer runs on across updates.
    snow.SetIntensity(1.0f, true);
    for (int frame = 0; frame < 3; ++frame)
    {
        // With the ramp over, three updates of 1 ms add up to the 3 ms interval and give the
        // second particle.
        snow.Update(1);
    }
    EXPECT_EQ(snow.GetParticleCount(), 2);
}

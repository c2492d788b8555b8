// Weather templates and climates read from their records, and the random pick of a climate's
// weather and its intensities.
#include "fx/climaterecord.h"

#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fx/randomuniform.h"
#include "fx/weathertemplate.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace GAME;
using GAME::test::EntityWorld;

namespace GAME::test
{

// A generator whose next raw draw is s: its state is s times the inverse of 16807.
RandomUniform HandingOut(uint32_t s)
{
    RandomUniform random;
    random.SetState(uint32_t(uint64_t(s) * 1407677000u % uint64_t(RandomUniform::kModulus)));
    return random;
}

} // namespace GAME::test

namespace
{

DatabaseWriter& ClimateRecords(DatabaseWriter& writer)
{
    writer.AddTextRecord("records/weather/rain.dbr",
                         "Class,WeatherTemplate,type,Rain,name,Drizzle,texture,fx/rain.tex,blending,Additive,"
                         "sound,records/sounds/rain.dbr,particleSize,0.5,particleSpeed,12.0,particleLife,2.5,"
                         "spawnRadius,20.0,spawnHeight,8.5,");
    writer.AddTextRecord("records/weather/combined.dbr", "Class,WeatherTemplate,type,Fog,blending,Combine,");
    // Lives past what milliseconds in an int hold, either way, and one that is no number.
    writer.AddTextRecord("records/weather/ageless.dbr", "Class,WeatherTemplate,type,Rain,particleLife,1e7,");
    writer.AddTextRecord("records/weather/backwards.dbr",
                         "Class,WeatherTemplate,type,Rain,particleLife,-1e7,");
    writer.AddTextRecord("records/weather/nolife.dbr", "Class,WeatherTemplate,type,Rain,particleLife,nan,");
    writer.AddTextRecord("records/weather/lowercase.dbr",
                         "Class,WeatherTemplate,type,Snow,blending,additive,");
    // Weathers: the systems, their ranges in percent and the ambience.
    writer.AddTextRecord("records/weather/storm.dbr",
                         "Class,ClimateChoice,system1,Drizzle,minIntensity1,20,maxIntensity1,80,system2,Gale,"
                         "minIntensity2,50,maxIntensity2,50,darknessAdjustment,0.25,windIntensity,0.75,"
                         "fogDensityAdjustment,0.01,fogDistanceAdjustment,-3.5,fogColorAdjustment.R,40,"
                         "fogColorAdjustment.G,20,fogColorAdjustment.B,10,");
    writer.AddTextRecord(
        "records/weather/gap.dbr",
        "Class,ClimateChoice,system2,Gale,minIntensity2,10,maxIntensity2,20,darknessAdjustment,0.5,");
    writer.AddTextRecord("records/weather/clear.dbr", "Class,ClimateChoice,darknessAdjustment,0.1,");
    // Climates.
    writer.AddTextRecord(
        "records/climate/gap.dbr",
        "Class,Climate,climate1chance,40,climate1dbr,records/weather/storm.dbr,climate1time,Day,"
        "climate2chance,0,climate2dbr,records/weather/clear.dbr,"
        "climate3chance,50,climate3dbr,records/weather/clear.dbr,climate3time,Always,");
    writer.AddTextRecord("records/climate/times.dbr",
                         "Class,Climate,climate1chance,10,climate1dbr,records/weather/storm.dbr,"
                         "climate2chance,20,climate2dbr,records/weather/clear.dbr,climate2time,Always,"
                         "climate3chance,30,climate3dbr,records/weather/clear.dbr,climate3time,Day,"
                         "climate4chance,40,climate4dbr,records/weather/clear.dbr,climate4time,DAY,"
                         "climate5chance,50,climate5dbr,records/weather/gap.dbr,climate5time,Night,");
    writer.AddTextRecord("records/climate/noname.dbr",
                         "Class,Climate,climate1chance,10,climate1dbr,records/weather/storm.dbr,"
                         "climate2chance,20,climate3chance,30,climate3dbr,records/weather/clear.dbr,");
    return writer;
}

class WeatherRecordsTest : public ::testing::Test
{
protected:
    WeatherRecordsTest() : kit(ClimateRecords(writer)) {}

    test::CapturingEngine log;
    DatabaseWriter writer;
    EntityWorld kit;
};

} // namespace

TEST(RandomUniform, StepsTheMinimalStandardSequence)
{
    // The generator's published check: from 1, the 10000th state is 1043618065.
    RandomUniform random;
    random.SetState(1);
    uint32_t state = 0;
    for (int i = 0; i < 10000; ++i)
    {
        state = random.Next();
    }
    EXPECT_EQ(state, 1043618065u);

    // Schrage's form agrees with the plain product near both ends of the range, where a 32-bit
    // product would overflow, and agrees with the standard library's engine of the same constants.
    std::minstd_rand0 reference;
    for (uint32_t seed : {1u, 127772u, 127773u, 2147483646u, 16807u, 1043618065u})
    {
        SCOPED_TRACE(seed);
        random.SetState(seed);
        reference.seed(seed);
        for (int i = 0; i < 5; ++i)
        {
            EXPECT_EQ(random.Next(), uint32_t(reference()));
        }
    }

    // Draws: floats in [0, 1) from the state, integers lo + s mod n.
    random.SetState(1);
    EXPECT_FLOAT_EQ(random.RandFloat(), float(16807.0 / 2147483648.0));
    random.SetState(1);
    EXPECT_EQ(random.RandInt(10000, 50001), 10000 + 16807 % 50001);
    random.SetState(2147483646u);
    EXPECT_LT(random.RandFloat(), 1.0f);
    // A zero state would stay zero for ever.
    random.SetState(0);
    EXPECT_NE(random.Next(), 0u);
}

TEST_F(WeatherRecordsTest, TemplatesReadTheirKeysAndDefaults)
{
    const WeatherTemplate rain("records/weather/rain.dbr");
    EXPECT_EQ(rain.type, "Rain");
    EXPECT_EQ(rain.name, "Drizzle");
    EXPECT_EQ(rain.texture, "fx/rain.tex");
    EXPECT_EQ(rain.blending, WeatherTemplate::kBlendingAdditive);
    EXPECT_EQ(rain.sound, "records/sounds/rain.dbr");
    EXPECT_EQ(rain.particleSize, 0.5f);
    EXPECT_EQ(rain.particleSpeed, 12.0f);
    EXPECT_EQ(rain.particleLife, 2500);
    EXPECT_EQ(rain.spawnRadius, 20.0f);
    EXPECT_EQ(rain.spawnHeight, 8.5f);

    struct Case
    {
        const char* record;
        const char* type;
        WeatherTemplate::Blending blending;
        int32_t life = 0;
    };
    const Case cases[] = {
        {"records/weather/combined.dbr", "Fog", WeatherTemplate::kBlendingCombine},
        // Blending is exact: another letter case combines.
        {"records/weather/lowercase.dbr", "Snow", WeatherTemplate::kBlendingCombine},
        // A missing record: every default, and a type no kind answers to.
        {"records/weather/missing.dbr", "", WeatherTemplate::kBlendingCombine},
        // Lives past what milliseconds in an int hold stop at its bounds.
        {"records/weather/ageless.dbr", "Rain", WeatherTemplate::kBlendingCombine, 2000000000},
        {"records/weather/backwards.dbr", "Rain", WeatherTemplate::kBlendingCombine, -2000000000},
        {"records/weather/nolife.dbr", "Rain", WeatherTemplate::kBlendingCombine, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.record);
        const WeatherTemplate entry(c.record);
        EXPECT_EQ(entry.type, c.type);
        EXPECT_EQ(entry.blending, c.blending);
        EXPECT_EQ(entry.name, "");
        EXPECT_EQ(entry.particleLife, c.life);
        EXPECT_EQ(entry.spawnRadius, 0.0f);
    }
}

TEST_F(WeatherRecordsTest, ChoicesReadTheirSlotsUpToTheFirstUnnamedOne)
{
    ClimateChoice storm;
    storm.Load("records/weather/storm.dbr");
    EXPECT_FALSE(storm.empty);
    EXPECT_EQ(storm.slots[0].name, "Drizzle");
    EXPECT_FLOAT_EQ(storm.slots[0].minIntensity, 0.2f);
    EXPECT_FLOAT_EQ(storm.slots[0].maxIntensity, 0.8f);
    EXPECT_EQ(storm.slots[1].name, "Gale");
    EXPECT_FLOAT_EQ(storm.slots[1].minIntensity, 0.5f);
    EXPECT_EQ(storm.slots[2].name, "");
    EXPECT_EQ(storm.darknessAdjustment, 0.25f);
    EXPECT_EQ(storm.windIntensity, 0.75f);
    EXPECT_EQ(storm.fogDensityAdjustment, 0.01f);
    EXPECT_EQ(storm.fogDistanceAdjustment, -3.5f);
    EXPECT_FLOAT_EQ(storm.fogColorAdjustment.r, 0.4f);
    EXPECT_FLOAT_EQ(storm.fogColorAdjustment.g, 0.2f);
    EXPECT_FLOAT_EQ(storm.fogColorAdjustment.b, 0.1f);
    EXPECT_EQ(storm.fogColorAdjustment.a, 1.0f);

    // A first slot without a name ends the list however the later ones read; the ambience is
    // read all the same.
    ClimateChoice gap;
    gap.Load("records/weather/gap.dbr");
    EXPECT_TRUE(gap.empty);
    EXPECT_EQ(gap.slots[1].name, "");
    EXPECT_EQ(gap.darknessAdjustment, 0.5f);
    EXPECT_EQ(gap.GetAverageIntensity(), 1.0f);
}

TEST(ClimateChoice, AverageIntensityCountsTheSlotsAboveZero)
{
    struct Case
    {
        float a, b, c;
        float average;
    };
    const Case cases[] = {
        {0.0f, 0.5f, 0.7f, 0.6f},
        {0.0f, 0.0f, 0.0f, 0.0f},
        {0.3f, 0.0f, 0.0f, 0.3f},
        {0.2f, 0.4f, 0.9f, 0.5f},
    };
    for (const Case& c : cases)
    {
        ClimateChoice choice;
        choice.empty = false;
        choice.slots[0].intensity = c.a;
        choice.slots[1].intensity = c.b;
        choice.slots[2].intensity = c.c;
        EXPECT_FLOAT_EQ(choice.GetAverageIntensity(), c.average) << c.a << " " << c.b << " " << c.c;
    }
    EXPECT_EQ(ClimateChoice().GetAverageIntensity(), 1.0f);
}

TEST_F(WeatherRecordsTest, IntensitiesAreDrawnWithinEachNamedSlotsRange)
{
    ClimateChoice storm;
    storm.Load("records/weather/storm.dbr");
    RandomUniform random(1234);
    for (int run = 0; run < 200; ++run)
    {
        storm.RandomizeIntensities(random);
        EXPECT_GE(storm.slots[0].intensity, 0.2f);
        EXPECT_LT(storm.slots[0].intensity, 0.8f);
        EXPECT_FLOAT_EQ(storm.slots[1].intensity, 0.5f);
        // The unnamed slot takes no draw and keeps 0.
        EXPECT_EQ(storm.slots[2].intensity, 0.0f);
    }
    // Exactly one draw per named slot, in order.
    RandomUniform replay(1234);
    RandomUniform drawn(1234);
    storm.RandomizeIntensities(drawn);
    const float u = replay.RandFloat();
    replay.RandFloat();
    EXPECT_FLOAT_EQ(storm.slots[0].intensity, 0.2f + u * 0.6f);
    EXPECT_EQ(drawn.GetState(), replay.GetState());
}

TEST_F(WeatherRecordsTest, ClimatesReadOnlyTheirLeadingDefinedChoices)
{
    struct Expected
    {
        int chance;
        ClimateTime time;
        bool empty;
    };
    struct Case
    {
        const char* record;
        Expected choices[ClimateRecord::kMaxChoices];
    };
    const Case cases[] = {
        // A chance of 0 ends the list: the third choice is never looked at.
        {"records/climate/gap.dbr",
         {{40, kClimateDay, false},
          {0, kClimateAlways, true},
          {0, kClimateAlways, true},
          {0, kClimateAlways, true},
          {0, kClimateAlways, true}}},
        // Empty or "Always" is Always, "Day" exactly is Day, anything else Night.
        {"records/climate/times.dbr",
         {{10, kClimateAlways, false},
          {20, kClimateAlways, true},
          {30, kClimateDay, true},
          {40, kClimateNight, true},
          {50, kClimateNight, true}}},
        // A chance without a weather record ends the list too.
        {"records/climate/noname.dbr",
         {{10, kClimateAlways, false},
          {0, kClimateAlways, true},
          {0, kClimateAlways, true},
          {0, kClimateAlways, true},
          {0, kClimateAlways, true}}},
        {"records/climate/missing.dbr",
         {{0, kClimateAlways, true},
          {0, kClimateAlways, true},
          {0, kClimateAlways, true},
          {0, kClimateAlways, true},
          {0, kClimateAlways, true}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.record);
        const ClimateRecord climate(c.record);
        EXPECT_EQ(climate.name, c.record);
        EXPECT_EQ(climate.current, -1);
        EXPECT_EQ(climate.timer, 0);
        EXPECT_FALSE(climate.cleared);
        for (int i = 0; i < ClimateRecord::kMaxChoices; ++i)
        {
            SCOPED_TRACE(i);
            EXPECT_EQ(climate.choices[i].chance, c.choices[i].chance);
            EXPECT_EQ(climate.choices[i].time, c.choices[i].time);
            EXPECT_EQ(climate.choices[i].empty, c.choices[i].empty);
        }
    }
}

TEST(ClimateRecord, SelectionWeighsTheEligibleChoicesByChance)
{
    // r = s mod (sum + 1) against the running totals 30 and 100 of two eligible choices.
    struct Case
    {
        uint32_t s;
        int current;
    };
    const Case cases[] = {
        {101, 0}, {30, 0}, {31, 1}, {100, 1}, {202 + 30, 0}, {101 + 31, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.s);
        ClimateRecord climate;
        climate.choices[0].chance = 30;
        climate.choices[1].chance = 70;
        // Night choices take no part by day, whatever their chance.
        for (int i = 2; i < ClimateRecord::kMaxChoices; ++i)
        {
            climate.choices[i].time = kClimateNight;
            climate.choices[i].chance = 1000;
        }
        RandomUniform random = test::HandingOut(c.s);
        climate.SelectRandomChoice(random, true);
        EXPECT_EQ(climate.current, c.current);
    }
}

TEST(ClimateRecord, ChancesSummingPastOneDrawPickByTwoDrawsOverTheirWholeSum)
{
    // A draw is at most 2^31 - 2: a sum up to that keeps its one draw, r = s mod (sum + 1); a larger
    // one takes r = (s * 2^31 + the next draw) mod (sum + 1), and the sum, the draw and the running
    // totals are taken whole, so a sum of 2^32 - 1 divides by nothing and one of 2^32 folds nothing.
    // The timer takes the draw after them.
    constexpr int32_t kLargest = INT32_MAX;
    struct Case
    {
        const char* what;
        int32_t chances[3];
        uint32_t s;
        int current;
        int draws;
    } const cases[] = {
        {"a sum of 2^31 - 2, r at its end", {kLargest - 2, 1, 0}, 2147483646u, 1, 1},
        {"a sum of 2^31 - 2, r within the first", {kLargest - 2, 1, 0}, 2147483645u, 0, 1},
        {"a sum of 2^32 - 1, r within the first", {kLargest, kLargest, 1}, 4, 0, 2},
        {"a sum of 2^32 - 1, r past the first", {kLargest, kLargest, 1}, 5, 1, 2},
        {"a sum of 2^32, r within the second", {2, kLargest, kLargest}, 2, 1, 2},
        {"a sum of 2^32, r within the third", {2, kLargest, kLargest}, 1, 2, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ClimateRecord climate;
        for (int i = 0; i < ClimateRecord::kMaxChoices; ++i)
        {
            climate.choices[i].chance = i < 3 ? c.chances[i] : 0;
            climate.choices[i].time = i < 3 ? kClimateAlways : kClimateNight;
        }
        RandomUniform random = test::HandingOut(c.s);
        RandomUniform replay = test::HandingOut(c.s);
        climate.SelectRandomChoice(random, true);
        EXPECT_EQ(climate.current, c.current);
        for (int d = 0; d < c.draws; ++d)
        {
            replay.Next();
        }
        EXPECT_EQ(climate.timer, 30000 + int(replay.Next() % 60001));
    }
}

TEST(ClimateRecord, ChoicesBeyondWhatOneDrawReachesAreStillPicked)
{
    // Chances of 2^31 - 1, 2^31 - 1 and 1: one draw of at most 2^31 - 2 only ever reached the first.
    ClimateRecord climate;
    const int32_t chances[ClimateRecord::kMaxChoices] = {INT32_MAX, INT32_MAX, 1, 0, 0};
    for (int i = 0; i < ClimateRecord::kMaxChoices; ++i)
    {
        climate.choices[i].chance = chances[i];
        climate.choices[i].time = i < 3 ? kClimateAlways : kClimateNight;
    }
    RandomUniform random(12345);
    int picked[ClimateRecord::kMaxChoices] = {};
    constexpr int kPicks = 10000;
    for (int i = 0; i < kPicks; ++i)
    {
        climate.SelectRandomChoice(random, true);
        ASSERT_GE(climate.current, 0);
        ++picked[climate.current];
    }
    EXPECT_GT(picked[0], kPicks * 45 / 100);
    EXPECT_GT(picked[1], kPicks * 45 / 100);
}

TEST(ClimateRecord, TimeOfDayDecidesWhichChoicesTakePart)
{
    struct Case
    {
        const char* what;
        ClimateTime times[ClimateRecord::kMaxChoices];
        bool isDay;
        int current;
    };
    const Case cases[] = {
        {"the only daytime choice by day",
         {kClimateDay, kClimateNight, kClimateNight, kClimateNight, kClimateNight},
         true,
         0},
        {"the only night choice by night",
         {kClimateDay, kClimateNight, kClimateDay, kClimateDay, kClimateDay},
         false,
         1},
        {"nothing eligible", {kClimateDay, kClimateDay, kClimateDay, kClimateDay, kClimateDay}, false, -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ClimateRecord climate;
        for (int i = 0; i < ClimateRecord::kMaxChoices; ++i)
        {
            climate.choices[i].time = c.times[i];
            climate.choices[i].chance = 10;
            climate.choices[i].slots[0] = ClimateSystemSlot{"Drizzle", 0.5f, 0.5f, 0.0f};
        }
        RandomUniform random(99);
        RandomUniform replay(99);
        climate.SelectRandomChoice(random, c.isDay);
        EXPECT_EQ(climate.current, c.current);
        if (c.current >= 0)
        {
            // A single eligible choice takes no draw: its slot draw comes first, then the timer's.
            EXPECT_FLOAT_EQ(climate.choices[c.current].slots[0].intensity, 0.5f);
            replay.Next();
        }
        EXPECT_EQ(climate.timer, 30000 + int(replay.Next() % 60001));
        EXPECT_GE(climate.timer, 30000);
        EXPECT_LE(climate.timer, 90000);
    }
}

TEST(ClimateRecord, AClearedClimatePicksNothingButStillDrawsItsTimer)
{
    ClimateRecord climate;
    climate.cleared = true;
    climate.current = 2;
    RandomUniform random(7);
    RandomUniform replay(7);
    climate.SelectRandomChoice(random, true);
    EXPECT_EQ(climate.current, 2);
    EXPECT_EQ(climate.timer, 30000 + int(replay.Next() % 60001));
}

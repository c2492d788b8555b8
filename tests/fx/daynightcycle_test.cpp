// The day-night cycle's default day and its "DNC" block, written and read back, typed out by
// hand and refused when cut short.
#include "fx/daynightcycle.h"

#include "fixtures/enginefixture.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

using namespace GAME;

namespace
{

std::vector<uint8_t> Bytes(const BinaryWriter& writer)
{
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

void PutFloat(std::vector<uint8_t>& out, float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    for (int i = 0; i < 4; ++i)
    {
        out.push_back(uint8_t(bits >> (8 * i)));
    }
}

TEST(DayNightCycle, TheDefaultDayRunsFromSunriseToSunsetThroughSevenSortedSetups)
{
    DayNightCycle cycle;
    cycle.SetDefault();
    EXPECT_FLOAT_EQ(cycle.GetSunRise(), 2.0166667f);
    EXPECT_FLOAT_EQ(cycle.GetSunSet(), 22.983334f);
    EXPECT_EQ(cycle.GetDayTime(), cycle.GetSunRise());
    EXPECT_EQ(cycle.GetNightTime(), cycle.GetSunSet());
    EXPECT_FLOAT_EQ(cycle.GetMoonMinAngle(), 0.69813174f);
    const float hours[] = {1.0f, 3.1666667f, 9.0f, 17.0f, 18.0f, 22.0f, 23.166667f};
    ASSERT_EQ(cycle.GetNumLightSetups(), 7u);
    for (unsigned i = 0; i < 7; ++i)
    {
        EXPECT_FLOAT_EQ(cycle.GetLightSetup(i).time, hours[i]);
    }
    EXPECT_FLOAT_EQ(cycle.GetLightSetup(5).lightColor.g, 0.6f);
    // Times wrap into the day; equal times keep their order of insertion.
    EXPECT_EQ(cycle.AddLightSetup(-15.0f, Color(), Color(), Color()), 3u) << "-15 is 9:00, after 9:00";
    EXPECT_FLOAT_EQ(cycle.GetLightSetup(3).time, 9.0f);
    EXPECT_FLOAT_EQ(cycle.GetLightSetup(2).lightColor.r, 0.94f) << "the earlier 9:00 stays first";
    EXPECT_EQ(cycle.AddLightSetup(48.5f, Color(), Color(), Color()), 0u);
    // SetDefault starts over.
    cycle.SetDefault();
    EXPECT_EQ(cycle.GetNumLightSetups(), 7u);
}

TEST(DayNightCycle, TheBlockIsWrittenAsLaidOutAndReadBack)
{
    DayNightCycle cycle;
    cycle.SetDefault();
    BinaryWriter writer;
    cycle.Write(writer);
    const std::vector<uint8_t> bytes = Bytes(writer);
    ASSERT_EQ(bytes.size(), 4u + 8 * 4 + 4 + 7 * 40);
    EXPECT_EQ(std::memcmp(bytes.data(), "DNC\x03", 4), 0);

    BinaryReader reader(bytes.data(), uint32_t(bytes.size()));
    DayNightCycle back;
    ASSERT_TRUE(back.Read(reader));
    EXPECT_EQ(reader.GetRemaining(), 0u);
    EXPECT_EQ(back.GetNumLightSetups(), 7u);
    EXPECT_FLOAT_EQ(back.GetLightSetup(3).skyColor.b, 0.64f);
    EXPECT_EQ(back.GetLightSetup(3).skyColor.a, 0.0f) << "alphas are not stored";
    EXPECT_EQ(back.GetSunAzimuth(), cycle.GetSunAzimuth());

    // A version 2 block by hand: no day and night times, one setup, a zero sun azimuth.
    std::vector<uint8_t> old = {'D', 'N', 'C', 2};
    for (float value : {20.0f, 6.0f, 0.0f, 0.25f, 1.5f, 0.5f})
    {
        PutFloat(old, value);
    }
    old.insert(old.end(), {1, 0, 0, 0});
    for (int i = 0; i < 10; ++i)
    {
        PutFloat(old, float(i));
    }
    BinaryReader oldReader(old.data(), uint32_t(old.size()));
    ASSERT_TRUE(back.Read(oldReader));
    EXPECT_EQ(back.GetDayTime(), 6.0f);
    EXPECT_EQ(back.GetNightTime(), 20.0f);
    EXPECT_EQ(back.GetSunAzimuth(), cycle.GetSunAzimuth()) << "a stored 0 keeps the azimuth";
    EXPECT_EQ(back.GetMoonAzimuth(), 1.5f);
    ASSERT_EQ(back.GetNumLightSetups(), 1u);
    EXPECT_EQ(back.GetLightSetup(0).groundColor.b, 9.0f);
}

TEST(DayNightCycle, BlocksThatAreNotOneOrRunShortAreRefused)
{
    DayNightCycle cycle;
    cycle.SetDefault();
    BinaryWriter writer;
    cycle.Write(writer);
    const std::vector<uint8_t> good = Bytes(writer);
    struct Case
    {
        const char* what;
        size_t keep;  // bytes kept
        size_t patch; // byte replaced, or 0 for none
        uint8_t value;
        bool setupsLeft;
    };
    const Case cases[] = {
        {"shorter than any block", 31, 0, 0, false},
        {"another tag", good.size(), 1, 'X', false},
        {"version 1", good.size(), 3, 1, false},
        {"setups past the end", good.size() - 1, 0, 0, false},
        // A count whose byte total passes 32 bits must not wrap to a small number.
        {"a count of 2^30 + 7 setups, 280 bytes in 32 bits", good.size(), 39, 0x40, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        test::CapturingEngine log;
        std::vector<uint8_t> bytes(good.begin(), good.begin() + std::ptrdiff_t(c.keep));
        if (c.patch != 0)
        {
            bytes[c.patch] = c.value;
        }
        BinaryReader reader(bytes.data(), uint32_t(bytes.size()));
        DayNightCycle read;
        read.SetDefault();
        read.SetSunSet(21.0f);
        EXPECT_FALSE(read.Read(reader));
        EXPECT_EQ(read.GetNumLightSetups(), 7u) << "a refused block leaves the cycle as it was";
        EXPECT_EQ(read.GetSunSet(), 21.0f);
        EXPECT_EQ(log.Records().size(), 1u);
    }
}

} // namespace

TEST(DayNightCycle, DayFlagLightingAndDirectionFollowTheHour)
{
    // Day from 20:00 to 4:00, across midnight.
    DayNightCycle night;
    night.SetDefault();
    night.SetDayTime(20.0f);
    night.SetNightTime(4.0f);
    for (const auto& [hour, day] : {std::pair{22.0f, true}, {3.0f, true}, {12.0f, false}})
    {
        EXPECT_EQ(night.GetIsDay(hour), day) << hour;
    }
    night.SetNightTime(20.0f);
    EXPECT_FALSE(night.GetIsDay(20.0f)) << "equal day and night times are never day";

    // One setup: its colours at every hour, the light dimmed only near the sun changes.
    DayNightCycle one;
    one.SetDefault();
    one.Clear();
    one.AddLightSetup(12.0f, Color(0.8f, 0.6f, 0.4f, 1), Color(0.2f, 0.3f, 0.4f, 1),
                      Color(0.5f, 0.5f, 0.5f, 1));
    struct Case
    {
        float hour;
        float lightRed;
    };
    // Sunrise 2.0166667: black there, half dimmed (w = 0.5, squared) half an hour away.
    const Case cases[] = {{12.0f, 0.8f}, {2.0166667f, 0.0f}, {2.5166667f, 0.8f * 0.25f}, {6.0f, 0.8f}};
    for (const Case& c : cases)
    {
        Color light, sky, ground;
        one.GetLighting(c.hour, light, sky, ground);
        EXPECT_NEAR(light.r, c.lightRed, 1e-4f) << c.hour;
        EXPECT_FLOAT_EQ(light.a, 1.0f);
        EXPECT_NEAR(sky.g, 0.3f, 1e-6f) << c.hour;
        EXPECT_NEAR(ground.b, 0.5f, 1e-6f) << c.hour;
    }
    DayNightCycle none;
    Color light(1, 1, 1, 1), sky, ground;
    none.GetLighting(5.0f, light, sky, ground);
    EXPECT_EQ(light, Color(0, 0, 0, 1));
    EXPECT_EQ(ground, Color(0, 0, 0, 1));

    // At a setup's own hour the spline passes through that setup (9:00's sky), not its neighbours.
    DayNightCycle day;
    day.SetDefault();
    day.GetLighting(9.0f, light, sky, ground);
    EXPECT_NEAR(sky.r, 0.52f, 1e-6f);
    EXPECT_NEAR(sky.b, 0.64f, 1e-6f);

    // Noon: the sun's fraction of its arc; midnight: the moon's.
    const float sun = (12.0f - day.GetSunRise()) / (day.GetSunSet() - day.GetSunRise());
    const float elevation = 0.43633232f + sun * (3.14159265f - 2.0f * 0.43633232f);
    const Vec3 noon = day.GetLightDirection(12.0f, false);
    EXPECT_NEAR(noon.x, std::cos(elevation), 1e-5f);
    EXPECT_NEAR(noon.y, std::sin(1.1519173f) * std::sin(elevation), 1e-5f);
    const float moon = (24.0f - day.GetSunSet()) / (day.GetSunRise() + 24.0f - day.GetSunSet());
    const Vec3 midnight = day.GetLightDirection(0.0f, false);
    EXPECT_NEAR(midnight.x, std::cos(0.69813174f + moon * (3.14159265f - 2.0f * 0.69813174f)), 1e-5f);
}

namespace
{

// The setups' times in order.
std::vector<float> Times(const DayNightCycle& cycle)
{
    std::vector<float> times;
    for (unsigned i = 0; i < cycle.GetNumLightSetups(); ++i)
    {
        times.push_back(cycle.GetLightSetup(i).time);
    }
    return times;
}

TEST(DayNightCycle, SetupsKeepTheirOrderAsTheirTimesChange)
{
    // Three setups at 6, 12 and 18, the middle one given a new time.
    struct Case
    {
        float time;
        unsigned index;           // where it ends up
        std::vector<float> times; // all times afterwards
    };
    const Case cases[] = {
        {3.0f, 0, {3, 6, 18}},   // before its predecessor: moved to the front
        {13.0f, 1, {6, 13, 18}}, // still between its neighbours: stays
        {6.0f, 1, {6, 6, 18}},   // equal to its predecessor: not earlier, stays
        {20.0f, 2, {6, 18, 20}}, // after its successor: moved to the end
        {30.0f, 2, {6, 18, 30}}, // kept as given, not wrapped
        {-2.0f, 0, {-2, 6, 18}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.time);
        DayNightCycle cycle;
        for (float hour : {18.0f, 6.0f, 12.0f})
        {
            cycle.AddLightSetup(hour, Color(hour, 0, 0, 1), Color(), Color());
        }
        EXPECT_EQ(cycle.SetLightSetupTime(1, c.time), c.index);
        EXPECT_EQ(Times(cycle), c.times);
        EXPECT_EQ(cycle.GetLightSetup(c.index).lightColor.r, 12.0f) << "the setup moved whole";
    }

    DayNightCycle cycle;
    cycle.SetDefault();
    cycle.SetLightSetupLightColor(2, Color(0.1f, 0.2f, 0.3f, 1));
    cycle.SetLightSetupSkyColor(2, Color(0.4f, 0.5f, 0.6f, 1));
    cycle.SetLightSetupGroundColor(2, Color(0.7f, 0.8f, 0.9f, 1));
    EXPECT_EQ(cycle.GetLightSetup(2).lightColor, Color(0.1f, 0.2f, 0.3f, 1));
    EXPECT_EQ(cycle.GetLightSetup(2).skyColor, Color(0.4f, 0.5f, 0.6f, 1));
    EXPECT_EQ(cycle.GetLightSetup(2).groundColor, Color(0.7f, 0.8f, 0.9f, 1));
    EXPECT_FLOAT_EQ(cycle.GetLightSetup(3).lightColor.r, 0.94f) << "its neighbour is untouched";
    cycle.RemoveLightSetup(0);
    cycle.RemoveLightSetup(99);
    EXPECT_EQ(cycle.GetNumLightSetups(), 6u);
    EXPECT_FLOAT_EQ(cycle.GetLightSetup(0).time, 3.1666667f);
    EXPECT_EQ(cycle.SetLightSetupTime(99, 4.0f), 99u) << "an index past the end changes nothing";
    EXPECT_EQ(cycle.GetNumLightSetups(), 6u);
}

TEST(DayNightCycle, TheLightFollowsTheSunByDayTheMoonByNightAndStandsStillWithoutAnArc)
{
    const float pi = 3.14159265f;
    const auto direction = [](float elevation, float azimuth)
    {
        return Vec3(std::cos(elevation), std::sin(azimuth) * std::sin(elevation),
                    std::cos(azimuth) * std::sin(elevation));
    };
    // The sun at azimuth 0.5 from 0.2 up, the moon at azimuth 2 from 0.3 up.
    const auto cycleOf = [](float sunrise, float sunset)
    {
        DayNightCycle cycle;
        cycle.SetSunRise(sunrise);
        cycle.SetSunSet(sunset);
        cycle.SetSunAzimuth(0.5f);
        cycle.SetSunMinAngle(0.2f);
        cycle.SetMoonAzimuth(2.0f);
        cycle.SetMoonMinAngle(0.3f);
        return cycle;
    };
    struct Case
    {
        float sunrise, sunset, hour;
        Vec3 expected;
    };
    const Case cases[] = {
        // A sun from 20:00 to 4:00, across midnight.
        {20, 4, 20.0f, direction(0.2f, 0.5f)},                     // sunrise: the sun's lowest
        {20, 4, 0.0f, direction(0.2f + 0.5f * (pi - 0.4f), 0.5f)}, // midnight: half its arc
        {20, 4, 4.0f, direction(pi - 0.2f, 0.5f)},                 // sunset
        // A sun from 6:00 to 18:00: the moon from 18:00 to the next 6:00.
        {6, 18, 0.0f, direction(0.3f + 0.5f * (pi - 0.6f), 2.0f)},
        {6, 18, 20.0f, direction(0.3f + (2.0f / 12.0f) * (pi - 0.6f), 2.0f)},
        {6, 18, 5.0f, direction(0.3f + (11.0f / 12.0f) * (pi - 0.6f), 2.0f)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sunrise);
        const Vec3 got = cycleOf(c.sunrise, c.sunset).GetLightDirection(c.hour, true);
        EXPECT_NEAR(got.x, c.expected.x, 1e-5f) << c.hour;
        EXPECT_NEAR(got.y, c.expected.y, 1e-5f) << c.hour;
        EXPECT_NEAR(got.z, c.expected.z, 1e-5f) << c.hour;
    }
    const Vec3 still = cycleOf(20.0f, 20.0f).GetLightDirection(12.0f, false);
    EXPECT_NEAR(still.x, std::cos(0.2f), 1e-6f) << "no arc: the sun's minimum angle";
    EXPECT_NEAR(still.z, std::cos(0.5f) * std::sin(0.2f), 1e-6f);
}

TEST(DayNightCycle, TheSplineRunsAcrossMidnightBetweenTheLastAndFirstSetups)
{
    // Sky red 0.2 at 22:00, 0.6 at 2:00 and 0.4 at 12:00: midnight lies halfway from 22 to 2.
    DayNightCycle cycle;
    cycle.AddLightSetup(22.0f, Color(), Color(0.2f, 0, 0, 1), Color());
    cycle.AddLightSetup(2.0f, Color(), Color(0.6f, 0, 0, 1), Color());
    cycle.AddLightSetup(12.0f, Color(), Color(0.4f, 0, 0, 1), Color());
    // P0 = 12:00, P1 = 22:00, P2 = 2:00, P3 = 12:00, t = 0.5.
    const float p0 = 0.4f, p1 = 0.2f, p2 = 0.6f, p3 = 0.4f, t = 0.5f;
    const float expected = 0.5f * (2 * p1 + (p2 - p0) * t + (2 * p0 - 5 * p1 + 4 * p2 - p3) * t * t +
                                   (3 * p1 - p0 - 3 * p2 + p3) * t * t * t);
    Color light, sky, ground;
    cycle.GetLighting(0.0f, light, sky, ground);
    EXPECT_NEAR(sky.r, expected, 1e-5f);
    EXPECT_EQ(sky.a, 1.0f);
    cycle.GetLighting(23.0f, light, sky, ground);
    EXPECT_GT(sky.r, 0.2f);
    EXPECT_LT(sky.r, expected) << "a quarter of the way from 22:00";
}

} // namespace

namespace
{

TEST(DayNightCycle, AVersionThreeBlockTypedByHandReadsFieldForField)
{
    std::vector<uint8_t> block = {'D', 'N', 'C', 3};
    // sunset, sunrise, day time, night time, sun azimuth and minimum, moon azimuth and minimum
    for (float value : {21.0f, 5.0f, 6.0f, 20.0f, 0.75f, 0.25f, 2.5f, 0.5f})
    {
        PutFloat(block, value);
    }
    block.insert(block.end(), {2, 0, 0, 0});
    // Stored out of order: read as stored.
    for (float value : {18.0f, 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f, //
                        6.0f,  0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f})
    {
        PutFloat(block, value);
    }
    ASSERT_EQ(block.size(), 40u + 80u);
    BinaryReader reader(block.data(), uint32_t(block.size()));
    DayNightCycle cycle;
    ASSERT_TRUE(cycle.Read(reader));
    const float hours[] = {cycle.GetSunSet(),      cycle.GetSunRise(),     cycle.GetDayTime(),
                           cycle.GetNightTime(),   cycle.GetSunAzimuth(),  cycle.GetSunMinAngle(),
                           cycle.GetMoonAzimuth(), cycle.GetMoonMinAngle()};
    const float expected[] = {21.0f, 5.0f, 6.0f, 20.0f, 0.75f, 0.25f, 2.5f, 0.5f};
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_EQ(hours[i], expected[i]) << "field " << i;
    }
    ASSERT_EQ(cycle.GetNumLightSetups(), 2u);
    const DayNightCycle::LightSetup& first = cycle.GetLightSetup(0);
    EXPECT_EQ(first.time, 18.0f);
    EXPECT_EQ(first.lightColor, Color(0.9f, 0.8f, 0.7f, 0.0f));
    EXPECT_EQ(first.skyColor, Color(0.6f, 0.5f, 0.4f, 0.0f));
    EXPECT_EQ(first.groundColor, Color(0.3f, 0.2f, 0.1f, 0.0f));
    EXPECT_EQ(cycle.GetLightSetup(1).time, 6.0f);

    // Written back, the same bytes.
    BinaryWriter writer;
    cycle.Write(writer);
    EXPECT_EQ(Bytes(writer), block);
}

} // namespace

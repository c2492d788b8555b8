// A colour pulse swings between its two colours at its pulse time, after its delay, for its cycles,
// ending on its final colour when it has one.
#include "fx/colorpulse.h"

#include "fixtures/entitykit.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace GAME;

namespace
{

const Color kA(0.0f, 0.0f, 0.0f, 0.0f);
const Color kB(1.0f, 0.5f, 0.25f, 1.0f);
const Color kFinal(0.0f, 1.0f, 0.0f, 1.0f);
const Color kBlack(0.0f, 0.0f, 0.0f, 1.0f);

void ExpectColor(const Color& actual, const Color& expected, const char* what)
{
    EXPECT_FLOAT_EQ(actual.r, expected.r) << what;
    EXPECT_FLOAT_EQ(actual.g, expected.g) << what;
    EXPECT_FLOAT_EQ(actual.b, expected.b) << what;
    EXPECT_FLOAT_EQ(actual.a, expected.a) << what;
}

TEST(ColorPulseTest, SwingsFromAToBAndBackOverItsPulseTime)
{
    ColorPulse pulse(100, kA, kB);
    pulse.Reset();
    const struct
    {
        int ms;
        float f; // how far from A towards B
    } steps[] = {{25, 0.25f}, {25, 0.5f}, {50, 1.0f}, {25, 0.75f}, {75, 0.0f}, {50, 0.5f}};
    for (const auto& step : steps)
    {
        ExpectColor(pulse.Update(step.ms), kA + (kB - kA) * step.f, "fraction");
    }
    EXPECT_TRUE(pulse.IsPulsing()) << "an endless pulse never stops";
}

TEST(ColorPulseTest, ADelayHoldsOpaqueBlackThenTheFirstUpdateAfterItAdvancesFully)
{
    ColorPulse pulse(400, kA, kB);
    pulse.Reset();
    pulse.SetDelayTime(250);
    ExpectColor(pulse.Update(100), kBlack, "first");
    ExpectColor(pulse.Update(100), kBlack, "second");
    ExpectColor(pulse.Update(100), kA + (kB - kA) * 0.25f, "the pulse starts with the whole 100 ms");
}

TEST(ColorPulseTest, AZeroPulseTimeAlternatesBetweenBAndAWithoutDividing)
{
    ColorPulse pulse(0, kA, kB);
    for (int i = 0; i < 4; ++i)
    {
        ExpectColor(pulse.Update(16), i % 2 == 0 ? kB : kA, "alternates");
    }
}

TEST(ColorPulseTest, ANegativePulseTimeAlternatesAsAZeroOneDoes)
{
    // A record's time down to the least int: counting its remainder down must not wrap it to weeks.
    for (const int pulseTime : {-1, -100, std::numeric_limits<int>::min()})
    {
        SCOPED_TRACE(pulseTime);
        ColorPulse pulse(pulseTime, kA, kB);
        pulse.Reset();
        const Color first = pulse.Update(16);
        const Color second = pulse.Update(16);
        EXPECT_NE(first.a, second.a) << "the pulse turns every update";
        ExpectColor(pulse.Update(16), first, "third");
        ExpectColor(pulse.Update(16), second, "fourth");
    }
}

class ColorPulseRecordTest : public ::testing::Test
{
protected:
    static DatabaseWriter& Records(DatabaseWriter& writer)
    {
        writer.AddRecord("records/pulse/once.dbr")
            .AddInt("pulseTime", 100)
            .AddInt("numberOfCycles", 1)
            .AddFloat("pulseColorBRed", 1.0f)
            .AddFloat("pulseColorBAlpha", 1.0f)
            .AddFloat("defaultPulseColorGreen", 1.0f)
            .AddFloat("defaultPulseColorRed", 0.0f)
            .AddFloat("defaultPulseColorBlue", 0.0f)
            .AddFloat("defaultPulseColorAlpha", 1.0f);
        writer.AddRecord("records/pulse/plain.dbr")
            .AddInt("pulseTime", 100)
            .AddInt("numberOfCycles", 1)
            .AddFloat("pulseColorBRed", 1.0f);
        writer.AddRecord("records/pulse/never.dbr").AddInt("pulseTime", 100).AddInt("numberOfCycles", 0);
        return writer;
    }
    DatabaseWriter mWriter;
    GAME::test::EntityWorld mKit{Records(mWriter)};
};

TEST_F(ColorPulseRecordTest, CountedCyclesEndOnTheFinalColourOrWhereTheyAre)
{
    ColorPulse once("records/pulse/once.dbr");
    const Color a(0.0f, 0.0f, 0.0f, 0.0f);
    const Color b(1.0f, 0.0f, 0.0f, 1.0f);
    // A to B, B to A: one full swing.
    ExpectColor(once.Update(100), b, "forward");
    ExpectColor(once.Update(100), a, "back");
    EXPECT_TRUE(once.IsPulsing());
    // The last half heads for the final colour.
    ExpectColor(once.Update(50), a + (kFinal - a) * 0.5f, "towards the final colour");
    ExpectColor(once.Update(50), kFinal, "ends on it");
    EXPECT_FALSE(once.IsPulsing());

    // Without a final colour the last half holds on A.
    ColorPulse plain("records/pulse/plain.dbr");
    plain.Update(100);
    ExpectColor(plain.Update(100), a, "back on A");
    ExpectColor(plain.Update(50), a, "held");

    EXPECT_FALSE(ColorPulse("records/pulse/never.dbr").IsPulsing()) << "no cycles: never pulsing";
    ColorPulse missing("records/pulse/missing.dbr");
    EXPECT_TRUE(missing.IsPulsing()) << "a missing record reads its defaults: endless";
}

TEST(ColorPulseTest, SyncTakesTheOthersPhaseAndDirection)
{
    ColorPulse leader(100, kA, kB);
    leader.Reset();
    leader.Update(130); // past B: the backward half starts whole
    ColorPulse follower(50, kA, kB);
    follower.Reset();
    follower.SyncToColorPulse(&leader);
    // The follower's remaining is capped at its own pulse time and it now runs backwards.
    ExpectColor(follower.Update(0), kA + (kB - kA) * 1.0f, "capped at its pulse time: still at B");
    ExpectColor(follower.Update(25), kA + (kB - kA) * 0.5f, "and heading back");
}

} // namespace

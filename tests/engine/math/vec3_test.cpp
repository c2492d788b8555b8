/*
 * Pins the observable behaviour of the small value types and the random helpers built around them.
 * Sizes and byte order are checked first, then vector arithmetic, text parsing, exact integer
 * offsets and finally the seeded random sequence. Most checks use exact equality on inputs whose
 * results a float holds exactly; a tolerance appears where perpendiculars are compared. Only the
 * random test relies on shared state, so it seeds the generator before reading from it.
 */
#include "engine/core/random.h"
#include "engine/core/randomfloat.h"
#include "engine/math/color.h"
#include "engine/math/intvec3.h"
#include "engine/math/vec2.h"
#include "engine/math/vec3.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <type_traits>

using namespace GAME;

TEST(Vec3, StoredLayoutsAreFixed)
{
    EXPECT_EQ(sizeof(Vec2), 8u);
    EXPECT_EQ(sizeof(Vec3), 12u);
    EXPECT_EQ(sizeof(IntVec3), 12u);
    EXPECT_EQ(sizeof(Color), 16u);
    EXPECT_TRUE(std::is_trivially_copyable_v<Vec3>);
    const Vec3 v(1.0f, 2.0f, 3.0f);
    float raw[3];
    // Copying the raw bytes proves the order in memory, which reading named members would not.
    std::memcpy(raw, &v, sizeof raw);
    EXPECT_EQ(raw[0], 1.0f);
    EXPECT_EQ(raw[1], 2.0f);
    EXPECT_EQ(raw[2], 3.0f);
    const Color c(0.1f, 0.2f, 0.3f, 0.4f);
    EXPECT_EQ(c.r, 0.1f);
    EXPECT_EQ(c.a, 0.4f);
}

TEST(Vec3, IndexGivesZForEveryIndexAboveOne)
{
    const Vec3 v(1.0f, 2.0f, 3.0f);
    EXPECT_EQ(v[0], 1.0f);
    EXPECT_EQ(v[1], 2.0f);
    EXPECT_EQ(v[2], 3.0f);
    EXPECT_EQ(v[7], 3.0f);
    // A negative index also falls through to z, so only 0 and 1 select another component.
    EXPECT_EQ(v[-1], 3.0f);
}

TEST(Vec3, CrossProductIsRightHandedAndYIsUp)
{
    // x cross y is z; the perpendicular of a level direction is level (y-up world).
    EXPECT_EQ(Cross(Vec3(1, 0, 0), Vec3(0, 1, 0)), Vec3(0, 0, 1));
    EXPECT_EQ(Cross(Vec3(0, 0, 1), Vec3(0, 1, 0)), Vec3(-1, 0, 0));
    EXPECT_EQ(Dot(Vec3(1, 2, 3), Vec3(4, 5, 6)), 32.0f);
}

TEST(Vec3, LengthOfZeroIsExactAndNormalisingZeroIsNotFinite)
{
    EXPECT_EQ(Vec3().Length(), 0.0f);
    EXPECT_EQ(Vec3(3, 4, 0).Length(), 5.0f);
    // A zero vector yields non-finite components, not a fallback direction, so callers must rule
    // out zero length beforehand.
    const Vec3 n = Normalize(Vec3());
    EXPECT_FALSE(std::isfinite(n.x));
    EXPECT_FALSE(std::isfinite(n.y));
    EXPECT_FALSE(std::isfinite(n.z));
    const Vec3 u = Normalize(Vec3(0, 0, 2));
    EXPECT_EQ(u, Vec3(0, 0, 1));
}

TEST(Vec3, PerpendicularAvoidsTheVertical)
{
    struct Case
    {
        Vec3 v;
        Vec3 expected;
    };
    const Case cases[] = {
        {{0, 1, 0}, {0, 0, -1}}, // vertical: crossed with (1, 0, 0)
        {{0, -1, 0}, {0, 0, 1}}, // vertical downwards
        {{1, 0, 0}, {0, 0, 1}},  // level: crossed with (0, 1, 0)
        {{0, 0, 1}, {-1, 0, 0}},
    };
    for (const Case& c : cases)
    {
        const Vec3 p = c.v.GetPerpendicular();
        EXPECT_NEAR(p.x, c.expected.x, 1e-6f);
        EXPECT_NEAR(p.y, c.expected.y, 1e-6f);
        EXPECT_NEAR(p.z, c.expected.z, 1e-6f);
        // Checks perpendicularity independently of the expected column, so a mistyped table entry
        // cannot hide a wrong direction.
        EXPECT_NEAR(Dot(p, c.v), 0.0f, 1e-6f);
    }
}

TEST(Vec3, FromStringParsesTheSpacedFormAndKeepsUnparsedComponents)
{
    struct Case
    {
        const char* text;
        bool complete;
        Vec3 expected;
    };
    const Case cases[] = {
        {"(1, 2, 3)", true, {1, 2, 3}}, {"  ( -1.5 ,2e1 , 0.25 )  ", true, {-1.5f, 20, 0.25f}},
        {"(4, 5)", false, {4, 5, 9}},  // z does not parse and keeps its value
        {"4, 5, 6", false, {7, 8, 9}}, // no parenthesis: nothing parses
        {"", false, {7, 8, 9}},
    };
    for (const Case& c : cases)
    {
        // A fresh vector per case stops components parsed from one text leaking into the next.
        Vec3 v(7, 8, 9);
        EXPECT_EQ(v.FromString(c.text), c.complete) << c.text;
        EXPECT_EQ(v, c.expected) << c.text;
    }
    Vec3 v(7, 8, 9);
    EXPECT_FALSE(v.FromString(nullptr));
    EXPECT_EQ(v, Vec3(7, 8, 9));
}

TEST(Vec3, MinMaxLerp)
{
    // The result mixes both inputs, which shows the choice is made per component.
    EXPECT_EQ(Min(Vec3(1, 5, -2), Vec3(3, 4, -1)), Vec3(1, 4, -2));
    EXPECT_EQ(Max(Vec3(1, 5, -2), Vec3(3, 4, -1)), Vec3(3, 5, -1));
    EXPECT_EQ(Lerp(Vec3(0, 0, 0), Vec3(2, 4, 6), 0.5f), Vec3(1, 2, 3));
    EXPECT_EQ(Lerp(Color(0, 0, 0, 0), Color(1, 1, 1, 1), 0.5f), Color(0.5f, 0.5f, 0.5f, 0.5f));
}

TEST(IntVec3, OffsetDifferenceIsTakenInIntegersBeforeConversion)
{
    // 16777217 is not a float: converting each offset first would lose the 1.
    const IntVec3 a(16777217, 0, -2147483647 - 1);
    const IntVec3 b(16777216, 0, 2147483647);
    // For z, -2147483648 - 2147483647 is -4294967295, beyond 32 bits. The nearest float is
    // -4294967296, and the expected literal rounds the same way, so exact equality holds.
    const Vec3 d = OffsetDifference(a, b);
    EXPECT_EQ(d.x, 1.0f);
    EXPECT_EQ(d.y, 0.0f);
    // The extreme difference does not overflow (UBSan stays quiet) and stays negative.
    EXPECT_EQ(d.z, -4294967295.0f);
}

TEST(RandomFloat, SharesTheFifteenBitGeneratorAndReachesBothEnds)
{
    SRand(1);
    // The classic sequence from seed 1.
    EXPECT_EQ(Rand(), 41);
    EXPECT_EQ(Rand(), 18467);
    EXPECT_EQ(RandomFloat(2.0f, 2.0f), 2.0f);
    for (int i = 0; i < 1000; ++i)
    {
        const float f = RandomFloat(-1.0f, 3.0f);
        EXPECT_GE(f, -1.0f);
        EXPECT_LE(f, 3.0f);
    }
    // The loop has advanced the generator, so it must be reseeded to make 41 the next draw.
    SRand(1);
    // A draw of 41 divided by 32767 and scaled by 32767 returns 41; dividing by 32768 would give
    // about 40.999.
    EXPECT_EQ(RandomFloat(0.0f, 32767.0f), 41.0f);
}

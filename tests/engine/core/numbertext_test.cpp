/*
 * Checks number formatting and the conversions between UTF-8 and wide or UTF-16 strings. The
 * conversions fill an output string and return its length in units of the output type, so the same
 * character counts as 4, 2 or 1. The UTF-8 test reuses its strings from step to step, so the order
 * of its calls matters.
 */
#include "engine/core/numbertext.h"

#include <gtest/gtest.h>

#include <climits>

using namespace GAME;

TEST(NumberText, IntegersInDecimal)
{
    // INT_MIN is the edge case: its magnitude does not fit an int, so negating it before printing
    // the digits would overflow.
    const std::pair<int, const char*> cases[] = {
        {0, "0"}, {7, "7"}, {-42, "-42"}, {INT_MAX, "2147483647"}, {INT_MIN, "-2147483648"}};
    for (const auto& [value, text] : cases)
    {
        EXPECT_EQ(IntToString(value), text);
    }
}

TEST(NumberText, FloatsKeepSixSignificantDigits)
{
    // 123456789 needs nine digits, so it is rounded to 1.23457 and shown with an exponent, while
    // 0.0001 stays in plain notation.
    const std::pair<float, const char*> cases[] = {{0.0f, "0"},
                                                   {1.5f, "1.5"},
                                                   {-2.25f, "-2.25"},
                                                   {3.14159265f, "3.14159"},
                                                   {1e20f, "1e+20"},
                                                   {0.0001f, "0.0001"},
                                                   {123456789.0f, "1.23457e+08"}};
    for (const auto& [value, text] : cases)
    {
        EXPECT_EQ(FloatToString(value), text);
    }
}

TEST(NumberText, Utf8ConversionsUseTheStoredLength)
{
    std::string utf8;
    // A character outside the basic plane: four bytes, two UTF-16 code units.
    EXPECT_EQ(ToUTF8(std::wstring(L"\U0001F600"), utf8), 4);
    EXPECT_EQ(utf8, "\xF0\x9F\x98\x80");
    std::u16string units;
    EXPECT_EQ(FromUTF8(utf8, units), 2);
    EXPECT_EQ(units, u"\U0001F600");
    EXPECT_EQ(ToUTF8(units, utf8), 4);
    std::wstring wide;
    // One unit here against two for UTF-16, because wchar_t is expected to hold a whole code
    // point.
    EXPECT_EQ(FromUTF8(utf8, wide), 1);
    EXPECT_EQ(wide, L"\U0001F600");

    // Embedded zeros are characters like any other.
    const std::wstring withZero(L"a\0b", 3);
    EXPECT_EQ(ToUTF8(withZero, utf8), 3);
    EXPECT_EQ(utf8, std::string("a\0b", 3));
    EXPECT_EQ(FromUTF8(utf8, wide), 3);
    EXPECT_EQ(wide, withZero);

    // Empty input empties the output.
    utf8 = "stale";
    EXPECT_EQ(ToUTF8(std::wstring(), utf8), 0);
    EXPECT_TRUE(utf8.empty());
    wide = L"stale";
    EXPECT_EQ(FromUTF8(std::string(), wide), 0);
    EXPECT_TRUE(wide.empty());

    // Malformed UTF-8 becomes replacement characters, never a fault.
    EXPECT_EQ(FromUTF8(std::string("\xC3"), wide), 1);
    EXPECT_EQ(wide, std::wstring(1, wchar_t(0xFFFD)));
}

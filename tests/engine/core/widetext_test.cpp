#include "engine/core/widetext.h"

#include <gtest/gtest.h>

using namespace GAME;

TEST(WideText, Utf16LERoundTripsEveryPlane)
{
    const std::wstring text = L"A\u00e9\u20ac\U0001F600z";
    const std::string stored = WideToUtf16LE(text);
    // 'A', e-acute, euro, a surrogate pair, 'z': six code units, low byte first.
    const std::string expected("A\0\xE9\0\xAC\x20\x3D\xD8\x00\xDE"
                               "z\0",
                               12);
    EXPECT_EQ(stored, expected);
    EXPECT_EQ(Utf16Length(text), 6u);
    EXPECT_EQ(Utf16LEToWide(stored.data(), stored.size()), text);
    EXPECT_EQ(Utf16ToWide(WideToUtf16(text)), text);
}

TEST(WideText, MalformedUtf16BecomesReplacementCharacters)
{
    struct Case
    {
        std::u16string units;
        std::wstring expected;
    };
    const Case cases[] = {
        {u"\xD800", L"\uFFFD"}, // lone high surrogate at the end
        {u"\xDC00"
         "a",
         L"\uFFFDa"}, // lone low surrogate
        {u"\xD800"
         "b",
         L"\uFFFDb"}, // high surrogate not followed by a low one
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Utf16ToWide(c.units), c.expected);
    }
    // An odd trailing byte is ignored.
    const char bytes[] = {'h', 0, 'i'};
    EXPECT_EQ(Utf16LEToWide(bytes, 3), L"h");
}

TEST(WideText, Utf8DecodingRefusesMalformedSequences)
{
    struct Case
    {
        const char* utf8;
        std::wstring expected;
    };
    const Case cases[] = {
        // Well formed
        {"plain", L"plain"},
        {"\xC3\xA9", L"\u00e9"},
        {"\xE2\x82\xAC", L"\u20ac"},
        {"\xF0\x9F\x98\x80", L"\U0001F600"},
        // Malformed: each offending byte is one replacement
        {"\xC3", L"\uFFFD"},                               // truncated
        {"\xC0\xAF", L"\uFFFD\uFFFD"},                     // overlong '/'
        {"\xED\xA0\x80", L"\uFFFD\uFFFD\uFFFD"},           // encoded surrogate
        {"\xF4\x90\x80\x80", L"\uFFFD\uFFFD\uFFFD\uFFFD"}, // past U+10FFFF
        {"\xFFx", L"\uFFFDx"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Utf8ToWide(c.utf8), c.expected) << c.utf8;
    }
    EXPECT_EQ(WideToUtf8(L"\u00e9\U0001F600"), "\xC3\xA9\xF0\x9F\x98\x80");
}

TEST(WideText, AnsiIsWindows1252)
{
    EXPECT_EQ(AnsiToWide("\x80\x9F\xE9"), L"\u20ac\u0178\u00e9");
    EXPECT_EQ(WideToAnsi(L"\u20ac\u0178\u00e9"), "\x80\x9F\xE9");
    EXPECT_EQ(WideToAnsi(L"\u4e2d"), "?");
    // The unassigned bytes round-trip.
    EXPECT_EQ(WideToAnsi(AnsiToWide("\x81\x8D")), "\x81\x8D");
    EXPECT_EQ(AnsiToUtf8("caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(Utf8ToAnsi("caf\xC3\xA9"), "caf\xE9");
}

TEST(WideText, InvalidWideCharactersAreStoredAsReplacement)
{
    std::wstring bad;
    bad.push_back(static_cast<wchar_t>(0xD800));
    bad.push_back(static_cast<wchar_t>(0x110000));
    EXPECT_EQ(Utf16ToWide(WideToUtf16(bad)), L"\uFFFD\uFFFD");
    EXPECT_EQ(WideToUtf8(bad), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

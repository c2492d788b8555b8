/*
 * Runs tag texts with placeholders through Localize() and compares the finished strings, covering
 * number formats, nested tags, gender agreement, word order and arguments that don't fit. One tag
 * table serves the first test, whose cases wrap calls with differing argument types in a common
 * function type. The second test builds its own text to reach the limit on placeholders. The last
 * one calls the static GenderizeText() directly and needs no loaded language.
 */
#include "io/localizationmanager.h"

#include "io/localizationtesthelpers.h"

#include <gtest/gtest.h>

#include <functional>

using namespace GAME;
using test::LocalizationFixture;

namespace
{

// A placeholder is a percent sign, optional format characters, a kind letter and an argument
// number: "%+d0" prints argument 0 as an integer with its sign. The kind s looks its argument up
// as a tag, while t inserts a wide text as given. In "%0a1" the first number names the argument
// whose gender argument 1 must agree with. The markers [ms] and [fs] introduce gender variants of
// a text.
const char kTags[] = "tagSecond=second\n"
                     "tagSeconds=seconds\n"
                     "tagFound=Found %d0 %z1.\n"
                     "tagPlus=%+d0\n"
                     "tagShort=%.1f0\n"
                     "tagFixed=%.1g0\n"
                     "tagDefault=%g0\n"
                     "tagPlusFloat=%+.0g0\n"
                     "tagJoin=%s0%_s1\n"
                     "tagWord=Word\n"
                     "tagOther=Other\n"
                     "tagNothing=\n"
                     "tagAgree=$%0a1 %s0\n"
                     "tagBlade=[fs]blade\n"
                     "tagSharp=[ms]Sharp-m [fs]Sharp-f\n"
                     "tagOrder=%0a1 %s0\n"
                     "tagSword=[ms]sword\n"
                     "tagSharpFirst=|1[ms]sharp[fs]x\n"
                     "tagTwice=%s0 and %s0\n"
                     "tagPercent=50%\n"
                     "tagUnknown=%q\n"
                     "tagBrackets=Sword (%s0) of Fire\n"
                     "tagVariant=%0a1%t0\n"
                     "tagEdge=[ms]edge [fs] blade\n"
                     "tagNoVariant=[fp]swords\n"
                     "tagCapital=%S0!\n"
                     "tagBadFloat=%5f0 %d1\n"
                     "tagBadInt=%_d0\n"
                     "tagInt=%d0\n"
                     "tagText=%t0\n"
                     "tagTwo=%s0 %d1\n"
                     "tagNumber32=%d32 %d0\n"
                     "tagPrecision=%.999f0\n"
                     "tagGap=%d0 %d2\n"
                     "tagNoDependency=%3a0\n"
                     "tagDollar=$%d0 \n";

} // namespace

TEST(LocalizationParams, WorkedExamplesAndTypedArguments)
{
    LocalizationFixture fixture({{"tags.txt", kTags}});
    LocalizationManager manager;
    fixture.LoadEnglish(manager);
    using Call = std::function<const wchar_t*(LocalizationManager&)>;
    // The letters f and g differ from printf: "%.1f0" prints 2.0 as "2", whereas "%.1g0" keeps
    // "2.0". In the agreement row, argument 0 is "[fs]blade", so argument 1 gives its [fs] variant
    // "Sharp-f". The "|1" at the start of tagSharpFirst moves the adjective behind its noun. In
    // "%s0%_s1" the underscore adds a blank only when the second text isn't empty. An argument is
    // used up by its first placeholder, which leaves the second "%s0" of tagTwice as written.
    const struct
    {
        const char* what;
        // Localize() takes differing numbers and types of arguments, so the table stores a
        // function for a row. The lambdas can use auto because std::function fixes their parameter
        // type.
        Call call;
        std::wstring expected;
    } cases[] = {
        // The time unit takes no argument; it agrees with the number before it.
        {"one second", [](auto& m) { return m.Localize("tagFound", 1); }, L"Found 1 second."},
        {"five seconds", [](auto& m) { return m.Localize("tagFound", 5); }, L"Found 5 seconds."},
        // Numbers.
        {"plus 5", [](auto& m) { return m.Localize("tagPlus", 5); }, L"+5"},
        {"plus 0", [](auto& m) { return m.Localize("tagPlus", 0); }, L"0"},
        {"plus -3", [](auto& m) { return m.Localize("tagPlus", -3); }, L"-3"},
        {"short 2.0", [](auto& m) { return m.Localize("tagShort", 2.0); }, L"2"},
        {"short 2.5", [](auto& m) { return m.Localize("tagShort", 2.5f); }, L"2.5"},
        {"fixed 2.0", [](auto& m) { return m.Localize("tagFixed", 2.0); }, L"2.0"},
        {"default precision", [](auto& m) { return m.Localize("tagDefault", 2.0); }, L"2.000"},
        {"plus float", [](auto& m) { return m.Localize("tagPlusFloat", 2.0); }, L"+2"},
        // Tags, auto spacing and capitals.
        {"second text empty", [](auto& m) { return m.Localize("tagJoin", "tagWord", "tagNothing"); },
         L"Word"},
        {"both texts", [](auto& m) { return m.Localize("tagJoin", "tagWord", "tagOther"); }, L"Word Other"},
        {"capital", [](auto& m) { return m.Localize("tagCapital", "tagSword"); }, L"Sword!"},
        {"twice", [](auto& m) { return m.Localize("tagTwice", "tagWord"); }, L"Word and %s0"},
        {"percent", [](auto& m) { return m.Localize("tagPercent"); }, L"50%"},
        {"unknown letter", [](auto& m) { return m.Localize("tagUnknown", 1); }, L"%q"},
        {"empty tag", [](auto& m) { return m.Localize("tagBrackets", ""); }, L"Sword of Fire"},
        {"null tag", [](auto& m) { return m.Localize("tagBrackets", static_cast<const char*>(nullptr)); },
         L"Sword of Fire"},
        // Gender agreement and word order.
        {"agreement", [](auto& m) { return m.Localize("tagAgree", "tagBlade", "tagSharp"); },
         L"Sharp-f blade"},
        {"order", [](auto& m) { return m.Localize("tagOrder", "tagSword", "tagSharpFirst"); },
         L"sword sharp"},
        {"feminine variant", [](auto& m) { return m.Localize("tagVariant", L"[fs]", "tagEdge"); }, L"blade"},
        {"masculine variant", [](auto& m) { return m.Localize("tagVariant", L"[ms]", "tagEdge"); }, L"edge"},
        {"no variant", [](auto& m) { return m.Localize("tagVariant", L"[ms]", "tagNoVariant"); },
         L"[fp]swords - Gender not found."},
        {"no dependency", [](auto& m) { return m.Localize("tagNoDependency", "tagEdge"); },
         L"Invalid Dependency..[ms]edge [fs] blade"},
        {"capitalised", [](auto& m) { return m.Localize("tagDollar", 7); }, L"7 "},
        // Bad tokens stop the reading: later placeholders stay as written.
        {"bad float token", [](auto& m) { return m.Localize("tagBadFloat", 1.0, 2); }, L"%5f0 %d1"},
        {"bad int token", [](auto& m) { return m.Localize("tagBadInt", 1); }, L"%_d0"},
        // Arguments of another kind, or missing, leave their placeholder as written.
        {"float for an int", [](auto& m) { return m.Localize("tagInt", 1.5); }, L"%d0"},
        {"tag for a text", [](auto& m) { return m.Localize("tagText", "tagWord"); }, L"%t0"},
        {"int for a tag", [](auto& m) { return m.Localize("tagCapital", 3); }, L"%S0!"},
        {"missing second", [](auto& m) { return m.Localize("tagTwo", "tagWord"); }, L"Word %d1"},
        {"missing all", [](auto& m) { return m.Localize("tagTwo"); }, L"%s0 %d1"},
        {"text", [](auto& m) { return m.Localize("tagText", std::wstring(L"wide")); }, L"wide"},
        // A number without placeholder still takes its argument.
        {"gap", [](auto& m) { return m.Localize("tagGap", 1, 2, 3); }, L"1 3"},
        // Beyond the limits: numbers past 31 and precisions past what a float holds.
        {"number 32", [](auto& m) { return m.Localize("tagNumber32", 1); }, L"%d32 %d0"},
        {"precision", [](auto& m) { return m.Localize("tagPrecision", 1.5); },
         L"1.500000000000000000000000000000"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The result is copied into a string at once, since the returned pointer is good only
        // until this thread localizes again.
        EXPECT_EQ(std::wstring(c.call(manager)), c.expected);
    }
    // The engine has collected messages over the whole table, so this shows that a bad token was
    // reported, not which row caused it.
    EXPECT_TRUE(fixture.mEngine.Logged("FindParamTypes encountered a bad token."));
    // Without parameters the text isn't interpreted: the dollar sign and the placeholder both
    // stay, while Localize() above turned the same tag into "7 ".
    EXPECT_STREQ(manager.LocalizeWithoutParams("tagDollar"), L"$%d0 ");
}

// At most 32 placeholders are filled in one text. The 33rd stays as written, and the 32 before it
// are still replaced.
TEST(LocalizationParams, ThirtyThreePlaceholdersLeaveTheLastAsWritten)
{
    std::string text = "tagMany=";
    for (int i = 0; i < 33; ++i)
    {
        // The remainder keeps the numbers between 0 and 31, because a number of 32 would be a bad
        // token and stop the reading. The last round, i = 32, writes "%d0" again.
        text += "%d" + std::to_string(i % 32) + ",";
    }
    LocalizationFixture fixture({{"tags.txt", text + "\n"}});
    LocalizationManager manager;
    fixture.LoadEnglish(manager);
    std::wstring expected;
    // Argument i has the value i, so the expected text is simply the numbers 0 to 31, and a
    // mixed-up argument would show.
    for (int i = 0; i < 32; ++i)
    {
        expected += std::to_wstring(i) + L",";
    }
    expected += L"%d0,";
    EXPECT_EQ(std::wstring(manager.Localize("tagMany", 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
                                            16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31)),
              expected);
}

TEST(LocalizationParams, GenderizeText)
{
    const struct
    {
        const wchar_t* text;
        bool masculine;
        // True treats the text itself as the list of variants, so "[ms]he[fs]she" gives "he" or
        // "she". False resolves bracketed groups inside a sentence and keeps the words around
        // them. A text without markers comes back unchanged.
        bool wholeText;
        const wchar_t* expected;
    } cases[] = {
        {L"[ms]he[fs]she", true, true, L"he"},
        {L"[ms]he[fs]she", false, true, L"she"},
        {L"no markers", true, true, L"no markers"},
        {L"The [[ms]king[fs]queen] waits", true, false, L"The king waits"},
        {L"The [[ms]king[fs]queen] waits", false, false, L"The queen waits"},
        // Whatever the brackets, the text is always walked to its end.
        {L"[x[ms]a]b]", true, true, L"a"},
        {L"a [[fs]unclosed", false, false, L"a unclosed"},
        {L"[[[", true, false, L"[[["},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.text)));
        // An unclosed group still yields its variant, and "[[[" comes back as it is, so unbalanced
        // brackets must neither hang the walk nor lose the text.
        EXPECT_EQ(LocalizationManager::GenderizeText(c.masculine, c.text, c.wholeText), c.expected);
    }
}

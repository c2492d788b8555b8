// The statistics tracker: value texts of each kind, per-frame resets, kind mismatches and what
// reaches the statistics display.
#include "engine/tracker.h"

#include "engine/engine.h"
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "ui/statisticsdisplay.h"
#include "ui/winwindow.h"

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace GAME
{
namespace
{

// Keeps the uncategorised records too, which the tracker's mismatches go to.
class UncategorisedEngine : public test::CapturingEngine
{
public:
    using test::CapturingEngine::Log;
    // Stores the priority as a number, a space and the formatted text, for example "1
    // Tracker::...". Text beyond 1023 characters is cut. The using line above keeps the base
    // class's other Log overloads visible, which this override would otherwise hide.
    void Log(LogPriority priority, const char* format, ...) const override
    {
        char text[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        lines.push_back(std::to_string(priority) + " " + text);
    }
    // Mutable because Log is const and still has to append.
    mutable std::vector<std::string> lines;
};

// The tests work on a tracker of their own and read what it logs from mEngine.lines. The engine is
// not passed to the tracker, but it is declared first, so it is built before the tracker and
// destroyed after it.
class TrackerTest : public ::testing::Test
{
protected:
    // The "<missing>" text tells a property that does not exist from one whose text is empty.
    static std::string Text(Tracker& tracker, const char* category, const char* name)
    {
        TrackerProperty* property = tracker.FindProperty(category, name);
        return property != nullptr ? property->ToString() : "<missing>";
    }

    UncategorisedEngine mEngine;
    Tracker mTracker;
};

// Fills one property of each kind and compares its text, its element count and the separator that
// stands between its name and its value.
TEST_F(TrackerTest, ValueTextsOfEachKind)
{
    mTracker.SetInt(kHeadingGame, "int", -42);
    // Pushing to the same name extends one list, where a Set call stores a single value.
    for (int value : {1, 2, 3})
    {
        mTracker.PushInt(kHeadingGame, "ints", value);
    }
    mTracker.Setfloat(kHeadingGame, "float", 0.1f);
    mTracker.Pushfloat(kHeadingGame, "floats", 1.5f);
    mTracker.Pushfloat(kHeadingGame, "floats", 2.25f);
    mTracker.SetString(kHeadingGame, "text", "hello");
    mTracker.PushString(kHeadingGame, "texts", "a");
    mTracker.PushString(kHeadingGame, "texts", "b");
    // Equal texts share one entry with a count: "a" comes twice and "b" once, giving two elements
    // and the text "a, 2\nb, 1\n".
    for (const char* text : {"a", "b", "a"})
    {
        mTracker.PushStringCounter(kHeadingGame, "counted", text);
    }
    // The two items fill different fields, which shows that a field left unset gets no line: the
    // sword has no level, creator or region in its text.
    TrackerItemInfoS sword;
    sword.baseName = "Sword";
    sword.suffixName = "of Fire";
    mTracker.PushItemInfo(kHeadingGame, "items", sword);
    TrackerItemInfoS shield;
    shield.baseName = "Shield";
    shield.prefixName = "Sturdy";
    shield.creatorName = "Smith";
    shield.level = 7;
    shield.regionName = "Hills";
    mTracker.PushItemInfo(kHeadingGame, "items", shield);

    const std::string dashes(55, '-');
    // Single values report 0 elements, and a list reports its length. Lists of texts, counted
    // texts and items put their heading on a line of its own; the other kinds use ", ".
    const struct
    {
        const char* name;
        std::string text;
        unsigned elements;
        const char* heading;
    } cases[] = {
        {"int", "-42", 0, ", "},
        {"ints", "1, 2, 3", 3, ", "},
        {"float", "0.1", 0, ", "},
        {"floats", "1.5, 2.25", 2, ", "},
        {"text", "hello", 0, ", "},
        {"texts", "a\nb\n", 2, ":\n-------------------------------------------------------\n"},
        {"counted", "a, 2\nb, 1\n", 2, ":\n-------------------------------------------------------\n"},
        {"items",
         dashes + "\n Base Name   : Sword\n Suffix Name : of Fire\n" + dashes +
             "\n Base Name   : Shield\n Prefix Name : Sturdy\n Created by  : Smith\n Level  : 7\n"
             " Region Name  : Hills\n",
         2, ":\n-------------------------------------------------------\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TrackerProperty* property = mTracker.FindProperty(kHeadingGame, c.name);
        // Fatal, because the checks after it use the pointer.
        ASSERT_NE(property, nullptr);
        EXPECT_EQ(property->ToString(), c.text);
        EXPECT_EQ(property->GetNumElements(), c.elements);
        EXPECT_STREQ(property->GetHeadingSeparator(), c.heading);
    }
    // Each name was used with one kind throughout, so no mismatch was logged.
    EXPECT_TRUE(mEngine.lines.empty());
}

// The first call on an unknown name creates the value and counts from 0, so two increments give 2
// and one decrement gives -1.
TEST_F(TrackerTest, CountersStartFromNothing)
{
    mTracker.IncrementInt(kHeadingGame, "up");
    mTracker.IncrementInt(kHeadingGame, "up");
    mTracker.DecrementInt(kHeadingGame, "down");
    EXPECT_EQ(mTracker.GetInt(kHeadingGame, "up"), 2);
    EXPECT_EQ(mTracker.GetInt(kHeadingGame, "down"), -1);
}

// Whether a value is reset comes from the flag given on setting it or, without one, from its
// category. Each case sets "v" to a value other than 0 and reads it after one update.
TEST_F(TrackerTest, PerFrameValuesResetOnUpdate)
{
    const struct
    {
        const char* category;
        void (*set)(Tracker&, const char*);
        int afterUpdate;
    } cases[] = {
        // Without a flag the category decides.
        {kHeadingFrameStats, [](Tracker& t, const char* c) { t.SetInt(c, "v", 5); }, 0},
        {kHeadingGame, [](Tracker& t, const char* c) { t.SetInt(c, "v", 5); }, 5},
        {kHeadingFrameStats, [](Tracker& t, const char* c) { t.IncrementInt(c, "v"); }, 0},
        // An explicit flag wins over the category.
        {kHeadingGame, [](Tracker& t, const char* c) { t.SetInt(c, "v", 5, true); }, 0},
        {kHeadingFrameStats, [](Tracker& t, const char* c) { t.SetInt(c, "v", 5, false); }, 5},
        {kHeadingGame, [](Tracker&, const char* c) { FrameCounter(c, "v") = 5; }, 0},
        {kHeadingFrameStats, [](Tracker&, const char* c) { GlobalCounter(c, "v") = 5; }, 5},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
    {
        // FrameCounter and GlobalCounter take no tracker, so the cases run on the shared one and
        // not on mTracker.
        Tracker* tracker = Singleton<Tracker>::Get();
        // The cases reuse the name "v" with different flags, so what the case before left behind
        // has to go first.
        tracker->Clear();
        cases[i].set(*tracker, cases[i].category);
        tracker->Update(16);
        EXPECT_EQ(tracker->GetInt(cases[i].category, "v"), cases[i].afterUpdate) << i;
    }
    // Removes the shared tracker so that its values do not reach later tests.
    Singleton<Tracker>::Destroy();

    // Lists and texts of the frame category empty on update too.
    mTracker.PushInt(kHeadingFrameStats, "list", 1);
    mTracker.SetString(kHeadingFrameStats, "text", "x");
    mTracker.Setfloat(kHeadingFrameStats, "float", 2.0f);
    // An update of 0 resets just as the update of 16 above does.
    mTracker.Update(0);
    // An empty text and not "<missing>": the property stays and loses its contents.
    EXPECT_EQ(Text(mTracker, kHeadingFrameStats, "list"), "");
    EXPECT_EQ(Text(mTracker, kHeadingFrameStats, "text"), "");
    EXPECT_EQ(mTracker.Getfloat(kHeadingFrameStats, "float"), 0.0f);
}

// Calls that do not fit the stored kind must leave the value alone, return 0 or an empty text when
// they read, and log one line that names the operation.
TEST_F(TrackerTest, AnotherKindChangesNothingAndLogsTheOperation)
{
    mTracker.SetInt(kHeadingGame, "int", 3);
    mTracker.SetString(kHeadingGame, "text", "kept");
    // The operation column is matched letter for letter against the log text, so "DevrementInt" is
    // spelled as the tracker logs it.
    const struct
    {
        void (*call)(Tracker&);
        const char* operation;
        const char* name;
    } cases[] = {
        {[](Tracker& t) { t.Setfloat(kHeadingGame, "int", 1.0f); }, "Setfloat", "int"},
        {[](Tracker& t) { t.PushInt(kHeadingGame, "int", 1); }, "PushInt", "int"},
        {[](Tracker& t) { t.SetString(kHeadingGame, "int", "x"); }, "SetString", "int"},
        {[](Tracker& t) { t.PushStringCounter(kHeadingGame, "int", "x"); }, "PushStringCounter", "int"},
        {[](Tracker& t) { EXPECT_EQ(t.Getfloat(kHeadingGame, "int"), 0.0f); }, "Getfloat", "int"},
        {[](Tracker& t) { EXPECT_EQ(t.GetString(kHeadingGame, "int"), ""); }, "GetString", "int"},
        {[](Tracker& t) { t.SetInt(kHeadingGame, "text", 1); }, "SetInt", "text"},
        {[](Tracker& t) { t.DecrementInt(kHeadingGame, "text"); }, "DevrementInt", "text"},
        {[](Tracker& t) { EXPECT_EQ(t.GetInt(kHeadingGame, "text"), 0); }, "GetInt", "text"},
        {[](Tracker& t) { t.PushItemInfo(kHeadingGame, "text", TrackerItemInfoS()); }, "PushItemInfo",
         "text"},
    };
    for (const auto& c : cases)
    {
        // Cleared for each case, so the count below belongs to this call alone.
        mEngine.lines.clear();
        c.call(mTracker);
        // Fatal, because the next check reads the first line.
        ASSERT_EQ(mEngine.lines.size(), 1u) << c.operation;
        // The leading 1 is the priority that the engine above puts before the text; "04. Game
        // Stats" is the text of kHeadingGame.
        EXPECT_EQ(mEngine.lines[0], std::string("1 Tracker::") + c.operation +
                                        " has encountered an invalid type for property (04. Game Stats, " +
                                        c.name + ")");
    }
    // Both values have come through all the calls above unchanged.
    EXPECT_EQ(mTracker.GetInt(kHeadingGame, "int"), 3);
    EXPECT_EQ(mTracker.GetString(kHeadingGame, "text"), "kept");
}

TEST_F(TrackerTest, MissingValuesAndIndexesPastTheEndReadAsNothing)
{
    mTracker.PushInt(kHeadingGame, "ints", 7);
    mTracker.Pushfloat(kHeadingGame, "floats", 1.5f);
    mTracker.PushString(kHeadingGame, "texts", "one");
    EXPECT_EQ(mTracker.GetInt(kHeadingGame, "ints", 0u), 7);
    // The list has one element, so index 1 is the first one past its end.
    EXPECT_EQ(mTracker.GetInt(kHeadingGame, "ints", 1u), 0);
    // The largest index would become 0 if 1 were added to it, or -1 if it were read as signed, so
    // it checks that the range test does neither.
    EXPECT_EQ(mTracker.GetInt(kHeadingGame, "ints", 0xFFFFFFFFu), 0);
    EXPECT_EQ(mTracker.Getfloat(kHeadingGame, "floats", 1u), 0.0f);
    EXPECT_EQ(mTracker.GetString(kHeadingGame, "texts", 0u), "one");
    EXPECT_EQ(mTracker.GetString(kHeadingGame, "texts", 5u), "");
    EXPECT_EQ(mTracker.GetInt("99. Nowhere", "none"), 0);
    EXPECT_EQ(mTracker.Getfloat(kHeadingGame, "none"), 0.0f);
    EXPECT_EQ(mTracker.GetString(kHeadingGame, "none"), "");
    EXPECT_EQ(mTracker.GetString(kHeadingGame, "none", 3u), "");
    // A missing name or index is not a kind mismatch, so nothing is logged, unlike in the test
    // above.
    EXPECT_TRUE(mEngine.lines.empty());
}

// The property must copy the separator texts, since the caller's strings change and then go out of
// scope before the text is built.
TEST_F(TrackerTest, SeparatorsAreTheTrackersOwnCopies)
{
    mTracker.PushInt(kHeadingGame, "ints", 1);
    mTracker.PushInt(kHeadingGame, "ints", 2);
    TrackerProperty* property = mTracker.FindProperty(kHeadingGame, "ints");
    ASSERT_NE(property, nullptr);
    {
        std::string separator = " | ";
        std::string last = " .";
        property->SetSeparator(separator.c_str());
        property->SetLastSeparator(last.c_str());
        // Overwrites the strings with longer ones, so a property that had kept the pointers would
        // not print the first texts.
        separator.assign(40, 'x');
        last.assign(40, 'y');
    }
    // The separator stands between elements and the last separator follows the final one.
    EXPECT_EQ(property->ToString(), "1 | 2 .");
}

TEST_F(TrackerTest, SaveWritesNothing)
{
    test::ScratchFolder folder("tracker");
    mTracker.SetInt(kHeadingGame, "int", 1);
    // Save returns false even though the tracker holds a value, and it leaves no file behind.
    EXPECT_FALSE(mTracker.Save((folder / "stats.txt").c_str()));
    EXPECT_FALSE(std::filesystem::exists(folder / "stats.txt"));
}

// Needs a fully started engine with a window, since the lines are read from the engine's
// statistics display; the fixture's capturing engine is not used.
TEST(TrackerDisplay, CategoryLinesInNameOrderReachTheStatisticsDisplay)
{
    test::ScratchFolder folder("trackerdisplay");
    Engine* engine = test::CreateGameEngine(folder.Path());
    WinWindow window;
    ASSERT_TRUE(window.Initialize("Game", 0, 0, 640, 480, nullptr, EWindow::kStyleWindowed, nullptr));
    engine->Initialize(&window, test::HeadlessSettings(), false, nullptr, std::string(), false, true,
                       "nosound", false, false);
    StatisticsDisplay* display = engine->GetStatisticsDisplay();
    ASSERT_NE(display, nullptr);
    // Drops whatever the start of the engine may have shown, so the count below covers the
    // tracker's lines alone.
    display->Clear();

    Tracker tracker;
    // Set in the order b, a, c, while the lines are expected as a, b, c.
    tracker.SetInt(kHeadingFrameStats, "b", 2);
    // The value holds format codes to show that it is passed on as text: used as a format, "%s"
    // would read an argument that is not there.
    tracker.SetString(kHeadingFrameStats, "a", "100%s%n");
    tracker.PushInt(kHeadingFrameStats, "c", 1);
    tracker.PushInt(kHeadingFrameStats, "c", 2);
    tracker.SetInt(kHeadingGame, "other", 1);
    tracker.DisplayFrameStats();
    // A category without properties adds no line, so the total stays at 3.
    tracker.DisplayStats("99. Nowhere");

    const mem::vector<StatisticsDisplay::Line> lines = display->GetLines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "a - 100%s%n");
    EXPECT_EQ(lines[1].text, "b - 2");
    EXPECT_EQ(lines[2].text, "c - 1, 2");
    // The engine was given the address of the window, so it is destroyed while the window still
    // exists.
    test::DestroyGameEngine(engine);
}

} // namespace
} // namespace GAME

/*
 * Checks the engine's log by reading back the HTML and XML files it writes and comparing them with
 * expected text. Most tests share a fixture whose engine logs into a new folder and is published,
 * with its category indices, in process-wide globals that must be cleared again afterwards. The
 * usual path is to open the files, log, and call ReadRecords, which strips the headers rebuilt by
 * ReadHeaders and the XML closing element so that only records remain. Opening has to come before
 * logging, since earlier records are dropped. The last tests cover category indices, cinematic
 * text, and Release lines logged without a ready engine.
 */
#include "engine/core/log.h"
#include "engine/engine.h"
#include "fixtures/tempfolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace GAME;
namespace fs = std::filesystem;
using GAME::test::ReadFile;

namespace
{

// Start-up opens the log files; tests reach that step the way a derived game engine would.
class LogFileEngine : public Engine
{
public:
    using Engine::OpenLogFiles;
};

// An engine with the start-up categories, published in the globals as start-up does, writing
// its logs into a fresh folder.
class EngineLogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mFolder = test::FreshFolder("enginelog");
        mBase = (mFolder / "game").string();
        // The path carries no extension: the engine appends ".html" and ".xml" itself, which is
        // why Html() and Xml() add them to mBase when reading.
        mEngine.SetLogPath(mBase);

        // Creation order fixes the indices: these four calls yield 1, 2, 3 and 4, and the category
        // test below relies on exactly those values.
        gLogNoCategory = mEngine.CreateLogCategory("NoCategory");
        gLogEngine = mEngine.CreateLogCategory("Engine");
        gLogGraphics = mEngine.CreateLogCategory("Graphics");
        gLogRelease = mEngine.CreateLogCategory("Release");
        gEngine = &mEngine;
    }

    void TearDown() override
    {
        // The globals outlive the fixture while mEngine is a member of it, so the pointer must be
        // cleared before the fixture is destroyed. EngineLogEarly also asserts that both gEngine
        // and gLogRelease are back at zero.
        gEngine = nullptr;
        gLogNoCategory = gLogEngine = gLogGraphics = gLogRelease = 0;
        mEngine.CloseLogFiles();
        // With an error code argument remove_all reports failure instead of throwing, so a
        // leftover folder does not fail the test.
        std::error_code ignored;
        fs::remove_all(mFolder, ignored);
    }

    std::string Html() const { return ReadFile(mBase + ".html"); }
    std::string Xml() const { return ReadFile(mBase + ".xml"); }

    // The two headers, with the date and time that the HTML header shows.
    void ReadHeaders(std::string& htmlHeader, std::string& xmlHeader) const
    {
        // Kept in a named string because the match results are iterators into it; date and time
        // are copied out before it goes away.
        const std::string html = Html();
        std::smatch match;
        const std::regex dated("Date: (\\d\\d/\\d\\d/\\d\\d)<br>\nTime: (\\d\\d:\\d\\d:\\d\\d)<br>\n");
        // A fatal assertion only leaves this helper, not the test that called it. Callers
        // therefore wrap the call in ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(std::regex_search(html, match, dated)) << html;
        const std::string date = match[1];
        const std::string time = match[2];
        htmlHeader = "<html>\n"
                     "<font size=1 face=\"Arial, Helvetica\">\n"
                     "<b>\"Korvanth\" Log</b><br>\n"
                     "Date: " +
                     date + "<br>\nTime: " + time +
                     "<br>\n"
                     "Version: v1.1.9.3 (x64)<br>\n"
                     "<hr><p>\n";
        // Reuses the stamp read from the HTML file, so the tests need no fixed clock but do
        // require both files to carry the same date and time.
        xmlHeader = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<log date=\"" + date + "\" time=\"" +
                    time + "\" version=\"v1.1.9.3 (x64)\">\n";
    }

    // The records written since the headers; the XML closing element is checked and removed.
    void ReadRecords(std::string& html, std::string& xml) const
    {
        std::string htmlHeader;
        std::string xmlHeader;
        ASSERT_NO_FATAL_FAILURE(ReadHeaders(htmlHeader, xmlHeader));
        html = Html();
        xml = Xml();
        ASSERT_EQ(html.compare(0, htmlHeader.size(), htmlHeader), 0) << html;
        ASSERT_EQ(xml.compare(0, xmlHeader.size(), xmlHeader), 0) << xml;
        // The closing element with its line feed is 7 characters long. This length check must
        // precede the substr below, because size() - 7 would wrap around on a shorter text.
        ASSERT_GE(xml.size(), xmlHeader.size() + 7);
        ASSERT_EQ(xml.substr(xml.size() - 7), "</log>\n");
        html.erase(0, htmlHeader.size());
        // Keeps what lies between header and closing element: if the file is 7 characters longer
        // than the header, the result is empty, meaning no records.
        xml = xml.substr(xmlHeader.size(), xml.size() - xmlHeader.size() - 7);
    }

    fs::path mFolder;
    std::string mBase;
    LogFileEngine mEngine;
};

TEST_F(EngineLogTest, OpeningWritesBothHeadersExactly)
{
    // No record is logged here, so the closing element expected below must already be in the XML
    // file as soon as it is opened.
    mEngine.OpenLogFiles();
    std::string htmlHeader;
    std::string xmlHeader;
    ASSERT_NO_FATAL_FAILURE(ReadHeaders(htmlHeader, xmlHeader));
    EXPECT_EQ(Html(), htmlHeader);
    EXPECT_EQ(Xml(), xmlHeader + "</log>\n");
}

TEST_F(EngineLogTest, EachPriorityHasItsRecordForm)
{
    struct Case
    {
        int priority;
        const char* html; // empty: nothing written
        const char* xml;
    };
    // Priorities 2 and 5 share the XML name "warning" and differ only in their HTML colour, while
    // 0 and 2 look the same in HTML and differ only in XML.
    const Case cases[] = {
        {0, "<font color=\"#000000\">7: m</font><br>\n", "<Release priority=\"normal\">7: m</Release>\n"},
        {1, "<b><font color=\"#FF0000\">7: m</font></b><br>\n",
         "<Release priority=\"error\">7: m</Release>\n"},
        {2, "<font color=\"#000000\">7: m</font><br>\n", "<Release priority=\"warning\">7: m</Release>\n"},
        {3, "<font color=\"#0000FF\">7: m</font><br>\n", "<Release priority=\"script\">7: m</Release>\n"},
        {4, "<font color=\"#4400CC\">7: m</font><br>\n", "<Release priority=\"scripterr\">7: m</Release>\n"},
        {5, "<font color=\"#00FFFF\">7: m</font><br>\n", "<Release priority=\"warning\">7: m</Release>\n"},
        // Never written
        {6, "", ""},
        // Outside the known levels: the plain form
        {7, "7: m\n", "<Release priority=\"unknown\">7: m</Release>\n"},
    };
    // The frame count becomes the number in front of each message, hence the "7: " in every
    // written case.
    mEngine.SetFrameCount(7);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.priority);
        // Opening again on each pass must start both files afresh. Otherwise the records of
        // earlier cases would still be there and the exact comparison would fail from the second
        // case on.
        mEngine.OpenLogFiles();
        mEngine.Log(static_cast<LogPriority>(c.priority), gLogRelease, "%s", "m");
        std::string html;
        std::string xml;
        ASSERT_NO_FATAL_FAILURE(ReadRecords(html, xml));
        EXPECT_EQ(html, c.html);
        EXPECT_EQ(xml, c.xml);
    }
}

TEST_F(EngineLogTest, RecordsFollowOneAnotherAndTheXmlStaysClosed)
{
    mEngine.OpenLogFiles();
    mEngine.SetFrameCount(1);
    mEngine.Log(kLogWarning, gLogRelease, "first %d", 1);
    // Changing the count between two records shows that each one takes the frame number current
    // when it is logged, giving "1: " and then "2: ".
    mEngine.SetFrameCount(2);
    mEngine.Log(kLogError, gLogRelease, "second %s", "two");
    std::string html;
    std::string xml;
    // The files are read while the engine still has them open, so each record must have reached
    // the disk, with the closing element behind it, by the time Log returns.
    ASSERT_NO_FATAL_FAILURE(ReadRecords(html, xml));
    EXPECT_EQ(html, "<font color=\"#000000\">1: first 1</font><br>\n"
                    "<b><font color=\"#FF0000\">2: second two</font></b><br>\n");
    EXPECT_EQ(xml, "<Release priority=\"warning\">1: first 1</Release>\n"
                   "<Release priority=\"error\">2: second two</Release>\n");

    // Closing leaves the XML document whole, and nothing is written afterwards.
    mEngine.CloseLogFiles();
    // A repeated close must do no harm: a second closing element would remain in the records or
    // break the later checks, and TearDown closes once more after this.
    mEngine.CloseLogFiles();
    const std::string xmlAtClose = Xml();
    mEngine.Log(kLogNormal, gLogRelease, "late");
    EXPECT_EQ(Xml(), xmlAtClose);
    EXPECT_EQ(xmlAtClose.substr(xmlAtClose.size() - 7), "</log>\n");
}

TEST_F(EngineLogTest, OnlyTheReleaseCategoryIsWritten)
{
    mEngine.OpenLogFiles();
    // Error priority is used throughout, so it is the category and not a low priority that keeps
    // these lines out.
    mEngine.Log(kLogError, gLogEngine, "engine");
    mEngine.Log(kLogError, gLogGraphics, "graphics");
    mEngine.Log(kLogError, gLogNoCategory, "none");
    // Index 0 stands for no category and 99 lies past the four registered ones; neither may be
    // written or cause a failure. The call without a category and the separator are held to the
    // same result.
    mEngine.Log(kLogError, 0u, "zero");
    mEngine.Log(kLogError, 99u, "unknown");
    mEngine.Log(kLogError, "uncategorised");
    mEngine.LogSeparator(kLogError, '-');
    std::string html;
    std::string xml;
    ASSERT_NO_FATAL_FAILURE(ReadRecords(html, xml));
    EXPECT_EQ(html, "");
    EXPECT_EQ(xml, "");
}

TEST_F(EngineLogTest, ReleaseIndexWithoutARegisteredNameWritesNothing)
{
    // Another engine published the globals; this one has only two categories.
    LogFileEngine other;
    other.SetLogPath((mFolder / "other").string());
    other.CreateLogCategory("NoCategory");
    other.CreateLogCategory("Engine");
    other.OpenLogFiles();
    // gLogRelease is 4, taken from the fixture's engine, but this engine has names only for 1 and
    // 2. The number alone must not be enough to get a line written.
    other.Log(kLogError, gLogRelease, "lost");
    const std::string xml = ReadFile(mFolder / "other.xml");
    EXPECT_EQ(xml.find("lost"), std::string::npos);
}

TEST_F(EngineLogTest, HtmlTurnsTabsAndLineFeedsIntoMarkupAndXmlKeepsThem)
{
    mEngine.OpenLogFiles();
    mEngine.Log(kLogNormal, gLogRelease, "a\tb\nc");
    std::string html;
    std::string xml;
    ASSERT_NO_FATAL_FAILURE(ReadRecords(html, xml));
    // The tab becomes four non-breaking spaces and the inner line feed a break, while the last
    // break and line feed belong to the record itself. In XML the same record spans two lines.
    EXPECT_EQ(html, "<font color=\"#000000\">0: a&nbsp;&nbsp;&nbsp;&nbsp;b<br>c</font><br>\n");
    EXPECT_EQ(xml, "<Release priority=\"normal\">0: a\tb\nc</Release>\n");
}

TEST_F(EngineLogTest, MarkupInRecordsIsEscaped)
{
    // The html and xml fields hold only the escaped message; the loop below adds the frame number
    // and the surrounding tags.
    struct Case
    {
        const char* message;
        const char* html;
        const char* xml;
    };
    // The expectations fix the order of replacement. Ampersands must not be replaced after angle
    // brackets, or "<" would become "&lt;" and then "&amp;lt;"; and breaks for line feeds must not
    // be inserted before escaping, or they would show up as text.
    const Case cases[] = {
        // A file name that would close the XML document and open a script in the browser
        {"levels/</log><script>x</script>.lvl", "levels/&lt;/log&gt;&lt;script&gt;x&lt;/script&gt;.lvl",
         "levels/&lt;/log&gt;&lt;script&gt;x&lt;/script&gt;.lvl"},
        {"a & b", "a &amp; b", "a &amp; b"},
        // An entity already in the text stays text
        {"&amp;", "&amp;amp;", "&amp;amp;"},
        // Markup that the HTML file inserts itself stays markup; the same text in a message does not
        {"<br>\t\n", "&lt;br&gt;&nbsp;&nbsp;&nbsp;&nbsp;<br>", "&lt;br&gt;\t\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.message);
        mEngine.OpenLogFiles();
        mEngine.Log(kLogScript, gLogRelease, "%s", c.message);
        std::string html;
        std::string xml;
        ASSERT_NO_FATAL_FAILURE(ReadRecords(html, xml));
        EXPECT_EQ(html, std::string("<font color=\"#0000FF\">0: ") + c.html + "</font><br>\n");
        EXPECT_EQ(xml, std::string("<Release priority=\"script\">0: ") + c.xml + "</Release>\n");
    }
}

TEST_F(EngineLogTest, MessagesAreNeverUsedAsFormats)
{
    mEngine.OpenLogFiles();
    // If this text were ever taken as a format, "%s" and "%n" would use arguments that were not
    // passed and "%%" would shrink to one character. It must come out unchanged.
    const char* outside = "100%s %n %x %%";
    mEngine.Log(kLogNormal, gLogRelease, "%s", outside);
    // Goes through the free function, which reaches the fixture's files because SetUp published
    // the engine in gEngine. Both routes must format exactly once.
    LogRelease(kLogError, "%s", outside);
    std::string html;
    std::string xml;
    ASSERT_NO_FATAL_FAILURE(ReadRecords(html, xml));
    EXPECT_EQ(xml, "<Release priority=\"normal\">0: 100%s %n %x %%</Release>\n"
                   "<Release priority=\"error\">0: 100%s %n %x %%</Release>\n");
    EXPECT_EQ(html, "<font color=\"#000000\">0: 100%s %n %x %%</font><br>\n"
                    "<b><font color=\"#FF0000\">0: 100%s %n %x %%</font></b><br>\n");
}

TEST_F(EngineLogTest, LongMessagesAreCutTo1023Characters)
{
    mEngine.OpenLogFiles();
    // The limit applies to the formatted message alone: the "0: " prefix and the tags come on top
    // of the 1023 characters.
    mEngine.Log(kLogNormal, gLogRelease, "%s", std::string(2000, 'x').c_str());
    // Cut before escaping, so no entity is ever split.
    mEngine.Log(kLogNormal, gLogRelease, "%s", std::string(2000, '&').c_str());
    std::string html;
    std::string xml;
    ASSERT_NO_FATAL_FAILURE(ReadRecords(html, xml));
    std::string ampersands;
    // Each kept ampersand grows to five characters, so the escaped message is 5115 characters
    // long. Escaping before the cut would leave far fewer whole entities.
    for (int i = 0; i < 1023; ++i)
    {
        ampersands += "&amp;";
    }
    EXPECT_EQ(xml, "<Release priority=\"normal\">0: " + std::string(1023, 'x') +
                       "</Release>\n"
                       "<Release priority=\"normal\">0: " +
                       ampersands + "</Release>\n");
    EXPECT_EQ(html, "<font color=\"#000000\">0: " + std::string(1023, 'x') +
                        "</font><br>\n"
                        "<font color=\"#000000\">0: " +
                        ampersands + "</font><br>\n");
}

TEST_F(EngineLogTest, DisablingSuppressesRecordsUntilEnabled)
{
    mEngine.OpenLogFiles();
    mEngine.DisableLog();
    mEngine.Log(kLogError, gLogRelease, "hidden");
    // Enabling again must not bring back what was logged in between: the suppressed record is
    // dropped, not held for later.
    mEngine.EnableLog();
    mEngine.Log(kLogError, gLogRelease, "shown");
    std::string html;
    std::string xml;
    ASSERT_NO_FATAL_FAILURE(ReadRecords(html, xml));
    EXPECT_EQ(xml, "<Release priority=\"error\">0: shown</Release>\n");
    EXPECT_EQ(html.find("hidden"), std::string::npos);
    EXPECT_NE(html.find("shown"), std::string::npos);
}

TEST_F(EngineLogTest, LoggingBeforeOpeningWritesNothing)
{
    // SetUp has already set the path and the categories, so only the missing OpenLogFiles call can
    // keep the files from appearing.
    mEngine.Log(kLogError, gLogRelease, "early");
    EXPECT_FALSE(fs::exists(mBase + ".html"));
    EXPECT_FALSE(fs::exists(mBase + ".xml"));
}

// Without a log path there are no log files, not even hidden ".html" and ".xml" files in the
// folder the game runs in.
TEST_F(EngineLogTest, NoLogPathKeepsNoLogFiles)
{
    // The working directory belongs to the whole process. It is moved into the empty test folder
    // so that a stray file would land there, and must be restored before TearDown deletes that
    // folder.
    const fs::path previous = fs::current_path();
    fs::current_path(mFolder);
    mEngine.SetLogPath("");
    mEngine.OpenLogFiles();
    mEngine.Log(kLogError, gLogRelease, "nowhere");
    mEngine.CloseLogFiles();
    fs::current_path(previous);
    // is_empty also counts names that begin with a dot, so a bare ".html" or ".xml" would be
    // noticed.
    EXPECT_TRUE(fs::is_empty(mFolder));
}

// A started engine's Release lines go to its files and nowhere else.
TEST_F(EngineLogTest, ReleaseLinesOfAStartedEngineStayInItsFiles)
{
    mEngine.OpenLogFiles();
    ::testing::internal::CaptureStderr();
    // Uses the free function because it is the one that can fall back to standard error, as the
    // last test shows.
    LogRelease(kLogError, "in the files");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(Html().find("0: in the files"), std::string::npos);
}

TEST_F(EngineLogTest, AFileThatCannotBeOpenedIsSkippedAndTheOtherIsWritten)
{
    struct Case
    {
        const char* blocked;
        const char* written;
    };
    const Case cases[] = {{".html", ".xml"}, {".xml", ".html"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.blocked);
        // Each pass has its own base name. For ".html" the base ends in "blocked.html", the
        // directory in the way is "blocked.html.html", and the log that must still be written is
        // "blocked.html.xml".
        const std::string base = (mFolder / (std::string("blocked") + c.blocked)).string();
        fs::create_directories(base + c.blocked);
        mEngine.SetLogPath(base);
        mEngine.OpenLogFiles();
        mEngine.Log(kLogWarning, gLogRelease, "still logged");
        // The directory must survive. Opening replaces a leftover file, but it must not clear an
        // empty directory out of the way by the same means.
        EXPECT_TRUE(fs::is_directory(base + c.blocked));
        EXPECT_NE(ReadFile(base + c.written).find("0: still logged"), std::string::npos);
        mEngine.CloseLogFiles();
    }
}

TEST_F(EngineLogTest, OpeningReplacesAReadOnlyLeftover)
{
    for (const char* extension : {".html", ".xml"})
    {
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before the file is made read-only.
        std::ofstream(mBase + extension) << "old log";
        ASSERT_EQ(chmod((mBase + extension).c_str(), 0444), 0);
    }
    mEngine.OpenLogFiles();
    for (const char* extension : {".html", ".xml"})
    {
        SCOPED_TRACE(extension);
        // The struct keyword is needed because the function stat hides the type of the same name.
        struct stat info;
        ASSERT_EQ(stat((mBase + extension).c_str(), &info), 0);
        // The mask drops the file type bits. Merely truncating the old file would keep its mode at
        // 0444, so 0644 together with the missing old text shows a real replacement.
        EXPECT_EQ(info.st_mode & 0777, 0644u);
        EXPECT_EQ(ReadFile(mBase + extension).find("old log"), std::string::npos);
    }
}

TEST_F(EngineLogTest, RecordsOfSeveralThreadsNeverInterleave)
{
    mEngine.OpenLogFiles();
    constexpr int kThreads = 6;
    constexpr int kRecords = 200;
    // Holds every thread until all six have arrived, so that their records compete from the start
    // instead of one thread finishing before the next is created.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        // The thread number is captured by value because the loop goes on changing t. Everything
        // else is shared by reference, which holds because the threads are joined before these
        // locals end.
        threads.emplace_back(
            [&, t]
            {
                start.arrive_and_wait();
                for (int i = 0; i < kRecords; ++i)
                {
                    // Long enough that the C library writes a record in more than one piece.
                    mEngine.Log(kLogNormal, gLogRelease, "t%d r%d %s", t, i,
                                std::string(300, 'a' + t).c_str());
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }

    std::string html;
    std::string xml;
    ASSERT_NO_FATAL_FAILURE(ReadRecords(html, xml));
    // Each line must be one whole record: its prefix, its own thread's letters, its suffix.
    auto records = [](const std::string& text, const std::string& prefix, const std::string& suffix)
    {
        std::vector<std::string> order;
        // The record number expected next from each thread. Threads may mix freely, but the
        // records of any one of them must appear in the order 0, 1, 2 and so on.
        std::vector<int> next(kThreads, 0);
        std::istringstream lines(text);
        std::string line;
        while (std::getline(lines, line))
        {
            int thread = -1;
            int record = -1;
            int length = 0;
            // The size test comes first so that the subtraction in the suffix comparison cannot
            // wrap around on a short line. The suffixes passed in have no line feed because
            // getline removes it.
            const bool framed = line.size() > prefix.size() + suffix.size() &&
                                line.compare(0, prefix.size(), prefix) == 0 &&
                                line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0;
            EXPECT_TRUE(framed) << line;
            // "%n" stores how many characters were read and is not counted in the result, so 2
            // means a full match: "t3 r17 " gives thread 3, record 17 and length 7. The range
            // check protects the index into next.
            if (!framed ||
                std::sscanf(line.c_str() + prefix.size(), "t%d r%d %n", &thread, &record, &length) != 2 ||
                thread < 0 || thread >= kThreads)
            {
                // A non-fatal failure, as the lambda returns a value and fatal assertions need a
                // void function. Skipping the line lets the remaining ones still be checked.
                ADD_FAILURE() << line;
                continue;
            }
            const std::string body = line.substr(prefix.size() + length);
            // The body still includes the suffix. For thread 2 it must be 300 times "c" followed
            // by that suffix, so a letter from another thread shows up at once.
            EXPECT_EQ(body, std::string(300, 'a' + thread) + suffix);
            EXPECT_EQ(record, next[thread]++);
            order.push_back(std::to_string(thread) + "/" + std::to_string(record));
        }
        return order;
    };
    const std::vector<std::string> htmlOrder = records(html, "<font color=\"#000000\">0: ", "</font><br>");
    const std::vector<std::string> xmlOrder = records(xml, "<Release priority=\"normal\">0: ", "</Release>");
    EXPECT_EQ(htmlOrder.size(), static_cast<size_t>(kThreads * kRecords));
    // Equal order in both files means that a record is written to the pair as one step; two
    // threads may not pass each other between the HTML and the XML file.
    EXPECT_EQ(htmlOrder, xmlOrder);
}

TEST_F(EngineLogTest, ClosingWhileAnotherThreadLogsLeavesWholeFiles)
{
    mEngine.OpenLogFiles();
    // Long records keep the writer inside its file writes most of the time.
    const std::string padding(1000, 'p');
    std::promise<void> started;
    std::future<void> startedSignal = started.get_future();
    std::thread writer(
        [&]
        {
            for (int i = 0; i < 2000; ++i)
            {
                mEngine.Log(kLogNormal, gLogRelease, "record %d %s", i, padding.c_str());
                // At this point records 0 to 100 have been logged, so the files cannot be empty
                // when they are closed and the search for the last line below has something to
                // find.
                if (i == 100)
                {
                    started.set_value();
                }
            }
        });
    ASSERT_EQ(startedSignal.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // Up to 1899 records may still be to come. Those logged after the close are dropped, so the
    // test makes no claim about how many arrive, only about the shape of the files.
    mEngine.CloseLogFiles();
    writer.join();

    std::string html;
    std::string xml;
    ASSERT_NO_FATAL_FAILURE(ReadRecords(html, xml));
    // Starting at size() - 2 skips the final line feed, so the search finds the one before the
    // last line: in "A\nB\n" it stops at index 1 and the result is "B\n". With a single line npos
    // + 1 is 0, which keeps the whole text.
    const std::string lastHtml = html.substr(html.rfind('\n', html.size() - 2) + 1);
    const std::string lastXml = xml.substr(xml.rfind('\n', xml.size() - 2) + 1);
    // Searching backwards from position 0 can match only at the very start, so this tests that the
    // last line begins as a record does.
    EXPECT_EQ(lastHtml.rfind("<font color=\"#000000\">0: record ", 0), 0u) << lastHtml;
    EXPECT_EQ(lastXml.rfind("<Release priority=\"normal\">0: record ", 0), 0u) << lastXml;
}

// ---- Categories ----

TEST_F(EngineLogTest, CategoriesAreFoundByExactNameOrAppended)
{
    EXPECT_EQ(gLogNoCategory, 1u);
    EXPECT_EQ(gLogEngine, 2u);
    EXPECT_EQ(gLogGraphics, 3u);
    EXPECT_EQ(gLogRelease, 4u);
    EXPECT_EQ(mEngine.CreateLogCategory("Engine"), 2u);
    // Case and trailing spaces count, so both new spellings are appended as 5 and 6, while asking
    // for "engine" again returns 5 instead of adding a seventh entry.
    EXPECT_EQ(mEngine.CreateLogCategory("engine"), 5u);
    EXPECT_EQ(mEngine.CreateLogCategory("Engine "), 6u);
    EXPECT_EQ(mEngine.CreateLogCategory("engine"), 5u);

    EXPECT_EQ(mEngine.GetLogCategoryName(0), "");
    EXPECT_EQ(mEngine.GetLogCategoryName(4), "Release");
    EXPECT_EQ(mEngine.GetLogCategoryName(5), "engine");
    // Six categories exist now, so 7 is the first index past the end. Like 0, it yields an empty
    // name rather than an error.
    EXPECT_EQ(mEngine.GetLogCategoryName(7), "");

    // Removing only forgets the caller's index; the others keep their meaning.
    unsigned int graphics = gLogGraphics;
    mEngine.RemoveLogCategory(graphics);
    EXPECT_EQ(graphics, 0u);
    EXPECT_EQ(mEngine.GetLogCategoryName(3), "Graphics");
    // Had the entry for "Graphics" been erased, "Release" would have moved down to 3 and indices
    // held elsewhere would point to the wrong name.
    EXPECT_EQ(mEngine.CreateLogCategory("Release"), 4u);
}

// ---- Cinematic text and the area name tag ----

TEST_F(EngineLogTest, CinematicTextQueuesInOrderUntilCleared)
{
    EXPECT_TRUE(mEngine.GetCinematicTextEvents().empty());
    // An empty text does not keep an event out of the queue; only the title is filled here.
    mEngine.ShowCinematicText(L"Old Town", L"", CinematicTextType(0), Color(1, 1, 1, 1));
    mEngine.ShowCinematicText(L"Act II", L"The \u00e9mbers", CinematicTextType(3), Color(0.5f, 0, 0.25f, 1));
    const mem::vector<CinematicText>& events = mEngine.GetCinematicTextEvents();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].title, L"Old Town");
    EXPECT_EQ(events[0].text, L"");
    EXPECT_EQ(events[1].title, L"Act II");
    EXPECT_EQ(events[1].text, L"The \u00e9mbers");
    EXPECT_EQ(events[1].type, CinematicTextType(3));
    // Values such as 0.5 and 0.25 are exact in binary floating point, so plain equality is enough.
    EXPECT_EQ(events[1].color.r, 0.5f);
    EXPECT_EQ(events[1].color.b, 0.25f);
    EXPECT_EQ(events[1].color.a, 1.0f);
    mEngine.ClearCinematicText();
    EXPECT_TRUE(mEngine.GetCinematicTextEvents().empty());

    mEngine.SetAreaNameTag("tagAreaOldTown");
    EXPECT_EQ(mEngine.GetAreaNameTag(), "tagAreaOldTown");
    // Hands the tag back to its own setter, which must cope with an argument that may be the
    // stored string itself.
    mEngine.SetAreaNameTag(mEngine.GetAreaNameTag());
    EXPECT_EQ(mEngine.GetAreaNameTag(), "tagAreaOldTown");
}

// Without an engine, or before start-up has made the log categories, no file can take a Release
// line: it goes to standard error, once, whole.
TEST(EngineLogEarly, ReleaseLinesWithoutAnEngineOrItsCategoriesReachStandardError)
{
    // This test uses no fixture and needs the globals unset, so it depends on TearDown having
    // cleared them if other tests ran before it in the same process.
    ASSERT_EQ(gEngine, nullptr);
    ASSERT_EQ(gLogRelease, 0u);
    ::testing::internal::CaptureStderr();
    LogRelease(kLogError, "Couldn't load module '%s': %s", "headless", "no such file");
    Engine engine;
    gEngine = &engine;
    // This message brings its own line feed and the one above does not, yet the expected output
    // has exactly one after each.
    LogRelease(kLogWarning, "before the categories\n");
    // The never-written priority is held back on this route too, so it leaves no trace in the
    // captured text.
    LogRelease(kLogNever, "never written");
    // The engine is a local variable, so the global must let go of it before the test ends.
    gEngine = nullptr;
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Engine: Couldn't load module 'headless': no such file\nEngine: before the categories\n");
}

} // namespace

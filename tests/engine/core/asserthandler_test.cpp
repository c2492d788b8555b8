// Assertion sites and the assertion dialog: the report line, the callback, the dialog's answers
// through the message-box hook, silenced sites, and the error code a caller keeps.
#include "engine/core/asserthandler.h"

#include "fixtures/enginefixture.h"
#include "platform/messagebox.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace GAME
{
namespace
{

// The callback and the dialog hook below append to these lists, and SetUp empties them so that
// each test counts from zero. gAnswer is not reset there, so a test that lets AnswerDialog run
// sets it first.
std::vector<std::string> gReports;
std::vector<std::string> gDialogCaptions;
std::vector<std::string> gDialogTexts;
int gAnswer = kAssertAnswerIgnore;

void RecordReport(const char* report)
{
    gReports.push_back(report);
    // A callback that fails a system call of its own must not change what the caller sees.
    errno = ENOENT;
}

// Takes the place of the real message box and returns gAnswer as the button that was pressed. The
// flags are checked here, on every call, so each test that shows the dialog covers them too.
int AnswerDialog(const char* caption, const char* text, unsigned int flags)
{
    EXPECT_EQ(flags, kMessageBoxAssertDialog);
    gDialogCaptions.push_back(caption);
    gDialogTexts.push_back(text);
    return gAnswer;
}

// Two sites, each failing whenever called with a value that is not positive; they return the
// line of their assertion. Each test gives them fresh ignore-always flags, as a site's own
// static flag would be at the start of a run.
#define FIRST_SITE(flag)                                                                                     \
    [&flag](int value)                                                                                       \
    {                                                                                                        \
        ENGINE_ASSERT_AT(flag, value > 0, "must be positive");                                               \
        return __LINE__;                                                                                     \
    }
// As FIRST_SITE, but without a message. Inside a macro, __LINE__ is the line where the macro is
// used, so the assertion and the return statement give the same number although they stand on
// different lines here.
#define SECOND_SITE(flag)                                                                                    \
    [&flag](int value)                                                                                       \
    {                                                                                                        \
        ENGINE_ASSERT_AT(flag, value > 0, nullptr);                                                          \
        return __LINE__;                                                                                     \
    }

// Puts AnswerDialog in place of the message box for the length of a test. Hook and assertion
// settings are process-wide, so whatever a test changes has to be undone in TearDown or the next
// test starts with it.
class AssertHandlerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gReports.clear();
        gDialogCaptions.clear();
        gDialogTexts.clear();
        mPreviousHook = SetMessageBoxHook(AnswerDialog);
    }
    void TearDown() override
    {
        SetMessageBoxHook(mPreviousHook);
        // Drops RecordReport or CountReport again, so that an assertion failing in some later test
        // does not land in this file's lists.
        SetAssertHandler(nullptr, true);
    }

    MessageBoxHook mPreviousHook = nullptr;
};

TEST_F(AssertHandlerTest, WithoutTheDialogEachSiteReportsOnceAndKeepsTheErrorCode)
{
    SetAssertHandler(RecordReport, false);
    // The lambdas hold these flags by reference, so the flags must be declared before them and
    // live as long.
    bool firstSilenced = false;
    bool secondSilenced = false;
    auto FirstSite = FIRST_SITE(firstSilenced);
    auto SecondSite = SECOND_SITE(secondSilenced);
    // Differs from the ENOENT that RecordReport leaves behind, so the check below fails if the
    // handler does not put the caller's value back.
    errno = EACCES;
    const int line = FirstSite(0);
    EXPECT_EQ(errno, EACCES);
    // The site was silenced by its first report, so -1 adds nothing, and 5 meets the condition.
    // Three calls leave one report.
    FirstSite(-1);
    FirstSite(5);
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_EQ(gReports[0], std::string(__FILE__) + "(" + std::to_string(line) +
                               ") : [Assert] (value > 0) must be positive\n");

    // A site without a message ends its line with the condition, a blank and the line end.
    const int second = SecondSite(0);
    SecondSite(0);
    ASSERT_EQ(gReports.size(), 2u);
    EXPECT_EQ(gReports[1],
              std::string(__FILE__) + "(" + std::to_string(second) + ") : [Assert] (value > 0) \n");
    EXPECT_TRUE(gDialogTexts.empty());
}

// Calls ReportAssertion directly instead of through the macro, so the decision to break comes back
// as a value and the test can check it without stopping in a debugger.
TEST_F(AssertHandlerTest, TheDialogShowsTheSiteAndItsAnswerDecides)
{
    SetAssertHandler(RecordReport, true);
    struct Case
    {
        // The answer goes in through the hook; breaks is the expected return value and silenced
        // the expected state of the site's flag afterwards.
        int answer;
        bool breaks;
        bool silenced;
    };
    const Case cases[] = {
        {kAssertAnswerDebug, true, false},
        {kAssertAnswerIgnore, false, false},
        {kAssertAnswerIgnoreAlways, false, true},
        // No answer the dialog knows (it failed to appear): break, as for Debug.
        {0, true, false},
    };
    for (const Case& c : cases)
    {
        gAnswer = c.answer;
        // Fresh for each case, otherwise the ignore-always case would leave its flag set for the
        // one after it.
        bool ignoreAlways = false;
        errno = EINTR;
        EXPECT_EQ(ReportAssertion("x != nullptr", nullptr, "src/crowd/crowdmove.cpp", 77, &ignoreAlways),
                  c.breaks)
            << c.answer;
        EXPECT_EQ(ignoreAlways, c.silenced) << c.answer;
        EXPECT_EQ(errno, EINTR) << c.answer;
    }
    ASSERT_EQ(gDialogTexts.size(), 4u);
    EXPECT_EQ(gDialogCaptions[0], "Assert Failed: engine_tests");
    EXPECT_EQ(gDialogTexts[0], "Application: engine_tests\r\nFilename: crowdmove.cpp (77)\r\n"
                               "Expression: x != nullptr\r\nMessage: \r\n");
    // The callback gets its report in every case, also when the dialog is shown.
    EXPECT_EQ(gReports.size(), 4u);
}

TEST_F(AssertHandlerTest, IgnoreAlwaysSilencesOnlyThatSite)
{
    SetAssertHandler(RecordReport, true);
    bool firstSilenced = false;
    bool secondSilenced = false;
    auto FirstSite = FIRST_SITE(firstSilenced);
    auto SecondSite = SECOND_SITE(secondSilenced);
    gAnswer = kAssertAnswerIgnoreAlways;
    FirstSite(0);
    // Plain ignore leaves the flag alone, so the second site asks again on each pass while the
    // first stays quiet. That makes one dialog before the loop and two within it, three in all.
    gAnswer = kAssertAnswerIgnore;
    for (int i = 0; i < 2; ++i)
    {
        FirstSite(0);
        SecondSite(0);
    }
    ASSERT_EQ(gDialogTexts.size(), 3u);
    EXPECT_NE(gDialogTexts[0].find("Message: must be positive\r\n"), std::string::npos);
    EXPECT_NE(gDialogTexts[1].find("Expression: value > 0\r\nMessage: \r\n"), std::string::npos);
    EXPECT_EQ(gReports.size(), 3u);
}

// Atomic because several threads may be in the callback at the same time; RecordReport's vector
// could not take that.
std::atomic<int> gConcurrentReports{0};

void CountReport(const char*)
{
    ++gConcurrentReports;
}

// A thread finds the flag set at the latest after its own first report, so it reports once at
// most. The 4 x 100 failures therefore give between one and four reports, depending on how many
// threads pass the flag before it is set.
TEST_F(AssertHandlerTest, ThreadsFailingOneSiteAtOnceReportItAFewTimesAtMost)
{
    SetAssertHandler(CountReport, false);
    gConcurrentReports = 0;
    bool silenced = false;
    auto Site = FIRST_SITE(silenced);
    constexpr int kThreads = 4;
    // The count must equal the number of threads started, or arrive_and_wait would never return.
    std::latch start(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        threads.emplace_back(
            [&]
            {
                // Started together, so that the first failures meet at the flag.
                start.arrive_and_wait();
                for (int i = 0; i < 100; ++i)
                {
                    Site(0);
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    EXPECT_GE(gConcurrentReports.load(), 1);
    EXPECT_LE(gConcurrentReports.load(), kThreads);
    EXPECT_TRUE(silenced);
}

TEST_F(AssertHandlerTest, ExitEndsTheProcessAsAFailure)
{
    // The statement runs in a child process, so its hook and settings do not reach the other
    // tests. If the assertion returned, exit(0) would end the child with the wrong code and fail
    // the test. The pattern is matched against the child's standard error, hence the escaped
    // brackets.
    EXPECT_EXIT(
        {
            SetMessageBoxHook([](const char*, const char*, unsigned int) { return int(kAssertAnswerExit); });
            SetAssertHandler(nullptr, true);
            ENGINE_ASSERT(1 + 1 == 3);
            std::exit(0);
        },
        ::testing::ExitedWithCode(EXIT_FAILURE), "\\[Assert\\] \\(1 \\+ 1 == 3\\)");
}

// The engine's methods and the free functions work on the same settings: what is set through the
// engine is read back through the global getters. Only the callback's address is compared; no
// assertion fails here.
TEST_F(AssertHandlerTest, TheEngineFeedsTheProcessWideSettings)
{
    test::CapturingEngine engine;
    engine.InitializeAssertHandler(RecordReport, false);
    EXPECT_EQ(GetAssertCallback(), &RecordReport);
    EXPECT_FALSE(GetAssertShowDialog());
    engine.InitializeAssertHandler(nullptr, true);
    EXPECT_EQ(GetAssertCallback(), nullptr);
    EXPECT_TRUE(GetAssertShowDialog());

    engine.SetAssertHandlerLogPath("logs/asserts.txt");
    EXPECT_EQ(GetAssertLogPath(), "logs/asserts.txt");
    EXPECT_EQ(engine.GetAssertHandlerLogPath(), "logs/asserts.txt");
    // TearDown does not touch the log path, so the test has to set it back itself.
    engine.SetAssertHandlerLogPath("");
}

} // namespace
} // namespace GAME

#undef FIRST_SITE
#undef SECOND_SITE

// The thread monitor over this test process's own threads: which threads it lists, the deltas
// it keeps between samples, when it samples at all, and the lines it shows.
#include "engine/core/threadmonitor.h"

#include "engine/core/event.h"
#include "engine/core/timer.h"
#include "engine/engine.h"
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "platform/thread.h"
#include "ui/statisticsdisplay.h"
#include "ui/winwindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <thread>

namespace GAME
{
namespace
{

// Spends processor time on the calling thread, by its own processor clock, so that the system's
// tick-granular accounting sees it.
void SpendProcessorTime(int ms)
{
    timespec start{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    for (;;)
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        // The nanosecond part may be negative and the sum corrects it: from 1.9 s to 2.1 s gives
        // 1000 - 800 = 200 ms.
        const long long spent =
            (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (spent >= ms)
        {
            return;
        }
    }
}

// Returns a pointer into the given vector, valid while that vector lives and is not changed, or
// null if the thread is not listed.
const ThreadMonitor::ThreadInfo* Find(const mem::vector<ThreadMonitor::ThreadInfo>& threads, int id)
{
    for (const ThreadMonitor::ThreadInfo& info : threads)
    {
        if (info.threadId == static_cast<uint32_t>(id))
        {
            return &info;
        }
    }
    return nullptr;
}

// The monitor measures its intervals on the system clock, which these tests move by hand.
class ThreadMonitorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Starts from the real time and from then on moves only through Advance, so the intervals
        // are exact however long the spinning takes.
        mBase = GetMachineTime();
        UpdateTimeTo(mBase);
    }
    // Puts the clock back on real time for the tests that follow.
    void TearDown() override { UpdateTime(); }

    void Advance(int ms)
    {
        mBase += ms;
        UpdateTimeTo(mBase);
    }

    int mBase = 0;
};

// A worker that spends some processor time, then waits until told to end.
class BusyWorker
{
public:
    explicit BusyWorker(int ms)
    {
        // Started in the constructor body, when the events and the id that the thread uses have
        // already been constructed.
        mThread = std::thread(
            [this, ms]
            {
                // Stored before the ready signal, so the id is set once the constructor has seen
                // that signal.
                mId = Platform::CurrentThreadId();
                SpendProcessorTime(ms);
                mReady.SetSignaled();
                mRelease.Wait(0xFFFFFFFFu);
            });
        // Holding the constructor here means the processor time has been spent before the test
        // takes a sample.
        EXPECT_TRUE(mReady.Wait(10000));
    }
    ~BusyWorker()
    {
        // The thread is blocked on this event, so joining before the signal would hang.
        mRelease.SetSignaled();
        mThread.join();
    }
    int Id() const { return mId; }

private:
    Event mReady;
    Event mRelease;
    std::atomic<int> mId{0};
    std::thread mThread;
};

TEST_F(ThreadMonitorTest, ListsTheProcessThreadsSortedWithTheirWholeTimeAsFirstDelta)
{
    SpendProcessorTime(30);
    BusyWorker worker(30);
    ThreadMonitor monitor;
    // The smallest whole step that is more than the ten milliseconds a sample requires.
    Advance(11);
    ASSERT_TRUE(monitor.Update());

    mem::vector<ThreadMonitor::ThreadInfo> threads;
    monitor.GetThreadInfos(threads);
    ASSERT_GE(threads.size(), 2u);
    EXPECT_TRUE(std::is_sorted(threads.begin(), threads.end(),
                               [](const auto& a, const auto& b) { return a.threadId < b.threadId; }));
    const ThreadMonitor::ThreadInfo* self = Find(threads, Platform::CurrentThreadId());
    const ThreadMonitor::ThreadInfo* busy = Find(threads, worker.Id());
    ASSERT_NE(self, nullptr);
    ASSERT_NE(busy, nullptr);
    for (const ThreadMonitor::ThreadInfo* info : {self, busy})
    {
        EXPECT_GE(info->userTime + info->kernelTime, 100000u) << info->threadId;
        // There is no earlier sample to subtract, so the first delta equals the whole time the
        // thread has used.
        EXPECT_EQ(info->userDelta, info->userTime);
        EXPECT_EQ(info->kernelDelta, info->kernelTime);
        EXPECT_EQ(info->priority, Platform::GetThreadPriority(static_cast<int>(info->threadId)));
    }
}

TEST_F(ThreadMonitorTest, LaterSamplesKeepTheTimeSinceThePreviousOne)
{
    ThreadMonitor monitor;
    SpendProcessorTime(20);
    Advance(20);
    ASSERT_TRUE(monitor.Update());
    mem::vector<ThreadMonitor::ThreadInfo> first;
    monitor.GetThreadInfos(first);

    SpendProcessorTime(40);
    Advance(20);
    ASSERT_TRUE(monitor.Update());
    mem::vector<ThreadMonitor::ThreadInfo> second;
    monitor.GetThreadInfos(second);

    const ThreadMonitor::ThreadInfo* before = Find(first, Platform::CurrentThreadId());
    const ThreadMonitor::ThreadInfo* after = Find(second, Platform::CurrentThreadId());
    ASSERT_NE(before, nullptr);
    ASSERT_NE(after, nullptr);
    // The deltas must match exactly, since they are the difference between two totals that the
    // monitor itself reported.
    EXPECT_EQ(after->userDelta, after->userTime - before->userTime);
    EXPECT_EQ(after->kernelDelta, after->kernelTime - before->kernelTime);
    // 40 ms of work, give or take the system's 10 ms accounting ticks.
    EXPECT_GE(after->userDelta + after->kernelDelta, 200000u);
}

TEST_F(ThreadMonitorTest, SamplesOnlyAfterMoreThanTenMilliseconds)
{
    ThreadMonitor monitor;
    SpendProcessorTime(20);
    Advance(20);
    ASSERT_TRUE(monitor.Update());
    mem::vector<ThreadMonitor::ThreadInfo> kept;
    monitor.GetThreadInfos(kept);
    ASSERT_FALSE(kept.empty());

    struct Step
    {
        int ms;
        bool samples;
    };
    // The first two steps add up to 15 ms and still take no sample, so the interval counts from
    // the previous step and not from the last sample. The step of exactly 10 shows that the limit
    // is exclusive.
    for (const Step step : {Step{5, false}, Step{10, false}, Step{11, true}})
    {
        // Uses up processor time before each step, so that a sample, if taken, is bound to show a
        // larger total.
        SpendProcessorTime(20);
        Advance(step.ms);
        // Update returns true even when it skips the sample, so its result cannot tell the cases
        // apart; the comparison of totals below does.
        EXPECT_TRUE(monitor.Update());
        mem::vector<ThreadMonitor::ThreadInfo> now;
        monitor.GetThreadInfos(now);
        const ThreadMonitor::ThreadInfo* before = Find(kept, Platform::CurrentThreadId());
        const ThreadMonitor::ThreadInfo* after = Find(now, Platform::CurrentThreadId());
        ASSERT_NE(after, nullptr);
        // Whether the total changed is compared with whether a sample was expected, so an extra
        // sample fails just as a missing one does.
        EXPECT_EQ(after->userTime + after->kernelTime != before->userTime + before->kernelTime, step.samples)
            << step.ms << " ms";
        kept = now;
    }
}

TEST(ThreadMonitor, PriorityTextsFollowTheLevels)
{
    // Levels between the named ones, such as 3 and -3, give an empty string, not a null pointer or
    // the nearest name.
    const struct
    {
        int level;
        const char* text;
    } cases[] = {
        {-15, "(Idle priority)"},
        {-2, "(Lowest priority)"},
        {-1, "(Below normal priority)"},
        {0, "(Normal priority)"},
        {1, "(Above normal priority)"},
        {2, "(Highest priority)"},
        {15, "(Time critical priority)"},
        {3, ""},
        {-3, ""},
    };
    for (const auto& c : cases)
    {
        EXPECT_STREQ(ThreadMonitor::GetPriorityText(c.level), c.text) << c.level;
    }
}

TEST_F(ThreadMonitorTest, ANicerThreadShowsItsLowerPriority)
{
    // The expected level holds only when the process starts from normal priority, so the test is
    // skipped otherwise.
    if (Platform::GetThreadPriority(Platform::CurrentThreadId()) != Platform::kThreadPriorityNormal)
    {
        GTEST_SKIP() << "the tests run at a changed priority";
    }
    std::atomic<int> id{0};
    Event ready;
    Event release;
    std::thread worker(
        [&]
        {
            // Must come first: the next call uses the id to lower this thread's own priority, and
            // the test later finds the thread by it.
            id = Platform::CurrentThreadId();
            Platform::SetThreadPriority(id, Platform::kThreadPriorityBelowNormal);
            SpendProcessorTime(20);
            ready.SetSignaled();
            release.Wait(0xFFFFFFFFu);
        });
    ASSERT_TRUE(ready.Wait(10000));
    ThreadMonitor monitor;
    Advance(20);
    // Sampled while the worker still waits for its release, so the thread is alive when its
    // priority is read. The copy fetched after the join holds what was sampled then.
    EXPECT_TRUE(monitor.Update());
    release.SetSignaled();
    worker.join();

    mem::vector<ThreadMonitor::ThreadInfo> threads;
    monitor.GetThreadInfos(threads);
    const ThreadMonitor::ThreadInfo* nicer = Find(threads, id);
    ASSERT_NE(nicer, nullptr);
    EXPECT_EQ(nicer->priority, Platform::kThreadPriorityBelowNormal);
}

// Adds a headless engine to the clock handling, because Display writes its lines to the engine's
// statistics display.
class ThreadMonitorDisplayTest : public ThreadMonitorTest
{
protected:
    void SetUp() override
    {
        ThreadMonitorTest::SetUp();
        mEngine = test::CreateGameEngine(mFolder.Path());
        ASSERT_TRUE(mWindow.Initialize("Game", 0, 0, 640, 480, nullptr, EWindow::kStyleWindowed, nullptr));
        mEngine->Initialize(&mWindow, test::HeadlessSettings(), false, nullptr, std::string(), false, true,
                            "nosound", false, false);
        ASSERT_NE(mEngine->GetStatisticsDisplay(), nullptr);
        // Removes lines that starting the engine may have left, so a test can count from an empty
        // display.
        mEngine->GetStatisticsDisplay()->Clear();
    }
    void TearDown() override
    {
        // Undoes the set-up in reverse: the engine goes first, then the clock returns to real
        // time.
        test::DestroyGameEngine(mEngine);
        ThreadMonitorTest::TearDown();
    }

    test::ScratchFolder mFolder{"threadmonitor"};
    // The engine is given this window's address. As a member, the window outlives TearDown, where
    // the engine is destroyed.
    WinWindow mWindow;
    Engine* mEngine = nullptr;
};

TEST_F(ThreadMonitorDisplayTest, ShowsOneBarPerKeptThreadWithItsShare)
{
    ThreadMonitor monitor;
    // Nothing has been sampled yet, so there is nothing to show and no line may appear.
    monitor.Display();
    EXPECT_TRUE(mEngine->GetStatisticsDisplay()->GetLines().empty());

    SpendProcessorTime(30);
    Advance(20);
    ASSERT_TRUE(monitor.Update());
    monitor.Display();
    mem::vector<ThreadMonitor::ThreadInfo> threads;
    monitor.GetThreadInfos(threads);
    const mem::vector<StatisticsDisplay::Line> lines = mEngine->GetStatisticsDisplay()->GetLines();
    // The display holds at most kMaxLines lines, so surplus threads get no bar.
    ASSERT_EQ(lines.size(), std::min(threads.size(), StatisticsDisplay::kMaxLines));

    uint64_t sum = 0;
    for (const ThreadMonitor::ThreadInfo& info : threads)
    {
        // The divisor for the shares is the time all listed threads used since the previous
        // sample, not the time that passed on the clock.
        sum += info.userDelta + info.kernelDelta;
    }
    float total = 0.0f;
    for (size_t i = 0; i < lines.size(); ++i)
    {
        // A thread with a quarter of the summed time has a share of 0.25, which gives the text
        // "25%" and a bar of 0.25 * 500 = 125. The percentage is cut off, not rounded, while the
        // bar keeps the fraction.
        const float share =
            static_cast<float>(threads[i].userDelta + threads[i].kernelDelta) / static_cast<float>(sum);
        char expected[128];
        std::snprintf(expected, sizeof expected, "Thread 0x%04x: %d%% %s", threads[i].threadId,
                      static_cast<int>(share * 100.0f), ThreadMonitor::GetPriorityText(threads[i].priority));
        EXPECT_EQ(lines[i].text, expected);
        EXPECT_FLOAT_EQ(lines[i].value, share * 500.0f);
        EXPECT_EQ(lines[i].color.r, 1.0f);
        EXPECT_EQ(lines[i].color.g, 0.0f);
        total += lines[i].value;
    }
    // The shares add up to 1, so the bars add up to 500; the tolerance covers float rounding over
    // the threads.
    EXPECT_NEAR(total, 500.0f, 0.01f);
}

} // namespace
} // namespace GAME

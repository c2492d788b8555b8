/*
 * Exercises the thread wrapper on real operating system threads: start and join, the mapping
 * between priority levels and nice values, a priority change made from outside, and the affinity
 * mask. Threads report back through atomics on the test's stack, so a test joins its thread before
 * returning.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace GAME::Platform
{
namespace
{

// The argument must point to an atomic int that outlives the thread, because the new thread writes
// its own id there.
void* RecordId(void* argument)
{
    static_cast<std::atomic<int>*>(argument)->store(CurrentThreadId());
    return nullptr;
}

TEST(PlatformThread, StartsAndJoinsAThread)
{
    std::atomic<int> id{0};
    ThreadHandle handle;
    ASSERT_TRUE(StartThread(&RecordId, &id, handle));
    EXPECT_TRUE(handle.valid);
    JoinThread(handle);
    EXPECT_FALSE(handle.valid);
    // The id started at zero, so any other value shows that the entry point ran before the join
    // returned.
    EXPECT_NE(id.load(), 0);
    EXPECT_NE(id.load(), CurrentThreadId());
    // Joining an invalid handle does nothing.
    JoinThread(handle);
}

TEST(PlatformThread, PriorityLevelsMapToNiceValuesAndBack)
{
    struct Case
    {
        int priority;
        int nice;
    };
    const Case cases[] = {
        {kThreadPriorityIdle, 19},          {kThreadPriorityLowest, 2},       {kThreadPriorityBelowNormal, 1},
        {kThreadPriorityNormal, 0},         {kThreadPriorityAboveNormal, -1}, {kThreadPriorityHighest, -2},
        {kThreadPriorityTimeCritical, -20},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(NiceFromThreadPriority(c.priority), c.nice) << "priority " << c.priority;
        EXPECT_EQ(ThreadPriorityFromNice(c.nice), c.priority) << "nice " << c.nice;
    }
    // Nice values between the levels read as the nearest level toward normal's side.
    EXPECT_EQ(ThreadPriorityFromNice(10), kThreadPriorityLowest);
    EXPECT_EQ(ThreadPriorityFromNice(-10), kThreadPriorityHighest);
}

TEST(PlatformThread, LoweringAPriorityTouchesOnlyThatThread)
{
    std::atomic<int> id{0};
    std::atomic<bool> stop{false};
    std::atomic<int> seen{kThreadPriorityNormal};
    // Read before the change, so the final check holds whatever priority the tests were started
    // with.
    const int mine = GetThreadPriority(CurrentThreadId());
    std::thread other(
        [&]
        {
            id = CurrentThreadId();
            while (!stop.load())
            {
                std::this_thread::yield();
            }
            seen = GetThreadPriority(CurrentThreadId());
        });
    // The id doubles as a ready flag: zero means the other thread has not published it yet.
    while (id.load() == 0)
    {
        std::this_thread::yield();
    }
    SetThreadPriority(id.load(), kThreadPriorityBelowNormal);
    EXPECT_EQ(GetThreadPriority(id.load()), kThreadPriorityBelowNormal);
    // Set after the priority change, so the thread reads its own priority with the change already
    // made.
    stop = true;
    other.join();
    EXPECT_EQ(seen.load(), kThreadPriorityBelowNormal);
    EXPECT_EQ(GetThreadPriority(CurrentThreadId()), mine);
}

TEST(PlatformThread, LoadTimeMaskIsReadable)
{
    cpu_set_t mask;
    ASSERT_TRUE(ProcessAffinityAtLoad(mask));
    EXPECT_GE(CPU_COUNT(&mask), 1);
}

} // namespace
} // namespace GAME::Platform

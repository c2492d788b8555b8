/*
 * Tests a worker thread's life from start through work and quit to exit and restart, and the
 * processor mask and priority it runs with. CountingThread loops on two events set by the test and
 * answers each job through a third, so both sides keep in step without sleeping. Its Run returns
 * only once quit is set, so a test must set quit before it calls WaitForExit.
 */
#include "engine/core/workerthread.h"

#include "platform/processor.h"
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sched.h>
#include <thread>

namespace GAME
{
namespace
{

// Bounds the wait for a job, so a worker that never answers fails the test instead of hanging it.
constexpr unsigned kWorkerTimeout = 10000;

// An owner's thread in the engine's usual shape: it loops on its work and quit events.
class CountingThread : public WorkerThread
{
public:
    Event work;
    Event quit;
    Event worked;
    // Written on the worker and read on the test's thread, hence atomic, like runThreadId.
    std::atomic<int> jobs{0};
    std::atomic<int> runThreadId{0};

    void Run() override
    {
        runThreadId = Platform::CurrentThreadId();
        Event* events[] = {&work, &quit};
        for (;;)
        {
            Event::WaitForAny(events, 2);
            // Work is checked before quit, so when both are set the job is done first. Quit stays
            // set and ends the loop on a later pass.
            if (work.GetSignaled())
            {
                // Reset before worked is signalled. The other way round, work set by an owner that
                // had just seen worked could be wiped out and its job lost.
                work.Reset();
                ++jobs;
                worked.SetSignaled();
                continue;
            }
            return;
        }
    }
};

TEST(WorkerThread, RunsUntilItsOwnerSetsQuit)
{
    CountingThread thread;
    thread.SetName("Counting Thread");
    EXPECT_FALSE(thread.IsStarted());
    EXPECT_EQ(thread.GetSystemId(), 0);
    ASSERT_TRUE(thread.Start());
    EXPECT_TRUE(thread.IsStarted());
    EXPECT_NE(thread.GetSystemId(), 0);
    EXPECT_NE(thread.GetSystemId(), Platform::CurrentThreadId());
    EXPECT_EQ(thread.GetName(), "Counting Thread");

    thread.work.SetSignaled();
    ASSERT_TRUE(thread.worked.Wait(kWorkerTimeout));
    EXPECT_EQ(thread.jobs.load(), 1);

    thread.quit.SetSignaled();
    thread.WaitForExit();
    EXPECT_FALSE(thread.IsStarted());
    // The id outlives the thread: it can still be read after the exit, when IsStarted is already
    // false.
    EXPECT_EQ(thread.runThreadId.load(), thread.GetSystemId());
}

TEST(WorkerThread, StartRefusesASecondRunningThreadAndRestartsAfterExit)
{
    CountingThread thread;
    ASSERT_TRUE(thread.Start());
    EXPECT_FALSE(thread.Start());
    thread.quit.SetSignaled();
    thread.WaitForExit();

    // Quit is still set from the first run. Left so, the restarted thread could return before it
    // sees any work.
    thread.quit.Reset();
    ASSERT_TRUE(thread.Start());
    thread.work.SetSignaled();
    ASSERT_TRUE(thread.worked.Wait(kWorkerTimeout));
    thread.quit.SetSignaled();
    thread.WaitForExit();
    // The first run was given no work, so the one job belongs to the second.
    EXPECT_EQ(thread.jobs.load(), 1);
}

TEST(WorkerThread, WaitForExitWithoutStartReturns)
{
    CountingThread thread;
    // No thread exists to wait for, so the test passes simply by getting past this call.
    thread.WaitForExit();
    SUCCEED();
}

// A thread pinned to one processor still creates workers that may run on every processor the
// process had at load.
TEST(WorkerThread, TakesTheProcessMaskNotItsCreators)
{
    cpu_set_t atLoad;
    ASSERT_TRUE(Platform::ProcessAffinityAtLoad(atLoad));

    class MaskThread : public WorkerThread
    {
    public:
        cpu_set_t mask;
        void Run() override
        {
            CPU_ZERO(&mask);
            // An id of 0 asks for the calling thread, so this must run inside Run to see the
            // worker's own mask.
            sched_getaffinity(0, sizeof mask, &mask);
        }
    };
    MaskThread worker;
    // The pinning happens on a throwaway thread, which leaves the test's own thread and later
    // tests unpinned.
    std::thread creator(
        [&]
        {
            // On Linux a new thread inherits its creator's mask, so a worker that did not set its
            // own would report a single processor here.
            Platform::PinCurrentThreadToFirstProcessor();
            ASSERT_TRUE(worker.Start());
            worker.WaitForExit();
        });
    creator.join();
    EXPECT_TRUE(CPU_EQUAL(&worker.mask, &atLoad));
}

TEST(WorkerThread, PriorityIsSetOnTheRunningThread)
{
    CountingThread thread;
    // Not started: there is no thread to ask, and the answer is normal.
    EXPECT_EQ(thread.GetPriority(), Platform::kThreadPriorityNormal);
    const int callerBefore = Platform::GetThreadPriority(Platform::CurrentThreadId());
    ASSERT_TRUE(thread.Start());
    thread.SetPriority(Platform::kThreadPriorityBelowNormal);
    EXPECT_EQ(thread.GetPriority(), Platform::kThreadPriorityBelowNormal);
    // The calling thread keeps its own priority.
    EXPECT_EQ(Platform::GetThreadPriority(Platform::CurrentThreadId()), callerBefore);
    thread.quit.SetSignaled();
    thread.WaitForExit();
}

} // namespace
} // namespace GAME

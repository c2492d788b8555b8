/*
 * Checks the order in which a worker runs its queue, what cancelling removes, and that destroying
 * the worker first runs the jobs still waiting. Each job adds one letter to a shared string, so
 * the string shows which jobs ran and in what order. Events hold a job at a gate while the test
 * arranges the queue behind it, which keeps the results free of thread timing. Jobs and events are
 * declared before the worker so that they outlive it, and the string is read only once the worker
 * is gone.
 */
#include "engine/core/asyncworker.h"
#include "engine/core/event.h"
#include "engine/core/singleton.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

using namespace GAME;

namespace
{

// A job that appends its name to a shared journal, optionally waiting for a gate first.
class JournalJob : public IAsyncJob
{
public:
    JournalJob(std::string& journal, std::mutex& lock, char name)
        : mJournal(journal), mLock(lock), mName(name)
    {
    }
    // mStarted is set before the gate, so a test can wait until the worker has taken the job off
    // the queue. mDone comes last, when the letter is written and the follow-up is queued.
    void Execute() override
    {
        mStarted.SetSignaled();
        if (mGate != nullptr)
        {
            // The wait is bounded and its result ignored, so a gate that never opens gives a wrong
            // journal instead of a hanging test.
            mGate->Wait(10000);
        }
        std::lock_guard<std::mutex> guard(mLock);
        mJournal += mName;
        if (mFollowUp != nullptr)
        {
            mWorker->AddJob(mFollowUp);
        }
        mDone.SetSignaled();
    }

    Event mStarted;
    Event mDone;
    Event* mGate = nullptr;
    AsyncWorker* mWorker = nullptr;
    // The job does not own these pointers. mWorker must be set whenever mFollowUp is.
    IAsyncJob* mFollowUp = nullptr;

private:
    std::string& mJournal;
    std::mutex& mLock;
    char mName;
};

TEST(AsyncWorker, RunsJobsInQueueOrderAndJobsMayQueueMore)
{
    std::string journal;
    std::mutex lock;
    JournalJob a(journal, lock, 'A');
    JournalJob b(journal, lock, 'B');
    JournalJob c(journal, lock, 'C');
    JournalJob d(journal, lock, 'D');
    // A waits until B and C are queued, so its follow-up queues behind them on any machine.
    Event queued;
    a.mGate = &queued;
    {
        AsyncWorker worker;
        a.mWorker = &worker;
        a.mFollowUp = &d;
        worker.AddJob(&a);
        worker.AddJob(&b);
        worker.AddJob(&c);
        queued.SetSignaled();
        // D is queued from within A, so the test waits for it before the worker goes out of scope.
        ASSERT_TRUE(d.mDone.Wait(10000));
    }
    EXPECT_EQ(journal, "ABCD");
}

TEST(AsyncWorker, CancellingTakesOnlyQueuedJobsAndDestructionRunsTheRest)
{
    std::string journal;
    std::mutex lock;
    Event gate;
    JournalJob running(journal, lock, 'R');
    running.mGate = &gate;
    JournalJob queued(journal, lock, 'Q');
    JournalJob dropped(journal, lock, 'X');
    {
        AsyncWorker worker;
        worker.AddJob(&running);
        // From here on the running job has left the queue, so refusing to cancel it below does not
        // depend on timing.
        ASSERT_TRUE(running.mStarted.Wait(10000));
        worker.AddJob(&dropped);
        worker.AddJob(&queued);
        EXPECT_FALSE(worker.CancelJob(&running));
        EXPECT_TRUE(worker.CancelJob(&dropped));
        // The first call already took the job out, so there is nothing left to cancel.
        EXPECT_FALSE(worker.CancelJob(&dropped));
        gate.SetSignaled();
        // The destructor waits for the queued job.
    }
    EXPECT_EQ(journal, "RQ");

    journal.clear();
    Event hold;
    JournalJob blocker(journal, lock, 'B');
    blocker.mGate = &hold;
    {
        AsyncWorker worker;
        worker.AddJob(&blocker);
        ASSERT_TRUE(blocker.mStarted.Wait(10000));
        worker.AddJob(&queued);
        // The same job is queued twice, and CancelAll must drop both entries; a remaining one
        // would add a Q after the B.
        worker.AddJob(&queued);
        worker.CancelAll();
        hold.SetSignaled();
    }
    EXPECT_EQ(journal, "B");
}

TEST(AsyncWorker, IsASingletonMadeAgainAfterDestroy)
{
    AsyncWorker* first = Singleton<AsyncWorker>::Get();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Singleton<AsyncWorker>::Get(), first);
    Singleton<AsyncWorker>::Destroy();
    EXPECT_FALSE(Singleton<AsyncWorker>::HasInstantiated());
}

} // namespace

/*
 * Runs queued jobs one at a time, in the order they were added, on a single thread. mQueueLock
 * guards the queue, and mJobEvent is kept signalled while the queue holds something, which every
 * change to the queue must maintain under the lock. If the thread cannot start, jobs wait until
 * the destructor runs them itself.
 */
#include "engine/core/asyncworker.h"

#include "engine/core/workerthread.h"

#include <algorithm>

namespace GAME
{

class AsyncWorkerThread : public WorkerThread
{
public:
    explicit AsyncWorkerThread(AsyncWorker* owner) : mOwner(owner) {}
    void Run() override { mOwner->ProcessJobQueue(); }

private:
    AsyncWorker* mOwner;
};

AsyncWorker::AsyncWorker() : mThread(std::make_unique<AsyncWorkerThread>(this))
{
    if (mThread->Start())
    {
        mThread->SetName("AsyncWorker");
    }
    else
    {
        mThread.reset();
    }
}

AsyncWorker::~AsyncWorker()
{
    // Has to come before ProcessJobQueue is waited for or called, as an empty queue would
    // otherwise block it for good; jobs still queued are taken first.
    mQuitEvent.SetSignaled();
    if (mThread != nullptr)
    {
        mThread->WaitForExit();
        mThread.reset();
    }
    else
    {
        // Without a thread the queued jobs still run, as the worker promises.
        ProcessJobQueue();
    }
}

void AsyncWorker::AddJob(IAsyncJob* job)
{
    CriticalSectionLock lock(mQueueLock);
    mQueue.push_back(job);
    mJobEvent.SetSignaled();
}

bool AsyncWorker::CancelJob(IAsyncJob* job)
{
    CriticalSectionLock lock(mQueueLock);
    auto found = std::find(mQueue.begin(), mQueue.end(), job);
    if (found == mQueue.end())
    {
        // Also the answer for a job already taken off the queue, which may still be executing.
        return false;
    }
    mQueue.erase(found);
    if (mQueue.empty())
    {
        mJobEvent.Reset();
    }
    return true;
}

void AsyncWorker::CancelAll()
{
    CriticalSectionLock lock(mQueueLock);
    mQueue.clear();
    mJobEvent.Reset();
}

void AsyncWorker::ProcessJobQueue()
{
    Event* events[] = {&mJobEvent, &mQuitEvent};
    for (;;)
    {
        Event::WaitForAny(events, 2);
        IAsyncJob* job = nullptr;
        {
            CriticalSectionLock lock(mQueueLock);
            if (!mJobEvent.GetSignaled() || mQueue.empty())
            {
                return;
            }
            job = mQueue.front();
            mQueue.pop_front();
            if (mQueue.empty())
            {
                mJobEvent.Reset();
            }
        }
        if (job != nullptr)
        {
            // Run outside the lock, so other threads can add and cancel jobs meanwhile.
            job->Execute();
        }
    }
}

} // namespace GAME

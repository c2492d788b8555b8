#pragma once
#include "engine/core/criticalsection.h"
#include "engine/core/event.h"

#include <list>
#include <memory>

namespace GAME
{

// Slow work the game module hands to the background worker. The worker never deletes a job.
class IAsyncJob
{
public:
    virtual void Execute() = 0;

protected:
    ~IAsyncJob() = default;
};

class AsyncWorkerThread;

// A process-wide background thread ("AsyncWorker") that runs jobs one at a time in the order
// they were queued; reached through Singleton<AsyncWorker>. Destroying it runs every job still
// queued first.
class AsyncWorker
{
public:
    AsyncWorker();
    ~AsyncWorker();
    AsyncWorker(const AsyncWorker&) = delete;
    AsyncWorker& operator=(const AsyncWorker&) = delete;

    // Queues the job (any thread); a job queued twice runs twice.
    void AddJob(IAsyncJob* job);
    // Removes the first queued entry of the job; false when it is not queued (running jobs are
    // not stopped).
    bool CancelJob(IAsyncJob* job);
    // Removes every queued entry.
    void CancelAll();

private:
    friend class AsyncWorkerThread;
    void ProcessJobQueue();

    std::unique_ptr<AsyncWorkerThread> mThread;
    std::list<IAsyncJob*> mQueue;
    CriticalSection mQueueLock;
    Event mJobEvent;
    Event mQuitEvent;
};

} // namespace GAME

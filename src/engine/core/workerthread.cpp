/*
 * Runs a derived object's Run on a system thread: Start blocks until ThreadProc has published the
 * thread's id, so priority calls work at once, and WaitForExit joins the thread.
 */
#include "engine/core/workerthread.h"

#include "engine/core/log.h"

namespace GAME
{

WorkerThread::WorkerThread() = default;

WorkerThread::~WorkerThread()
{
    // The derived part is already destroyed here, so a Run still going would use dead members;
    // call WaitForExit before deleting.
    Platform::JoinThread(mHandle);
}

bool WorkerThread::Start()
{
    if (mHandle.valid)
    {
        return false;
    }
    mSystemId.store(0, std::memory_order_release);
    mIdKnown.Reset();
    if (!Platform::StartThread(&WorkerThread::ThreadProc, this, mHandle))
    {
        LogRelease(kLogError, "WorkerThread: the system could not create a thread");
        return false;
    }
    // The id is recorded first thing on the new thread, so the owner can set its priority now.
    mIdKnown.Wait(Event::kInfinite);
    return true;
}

void WorkerThread::WaitForExit()
{
    Platform::JoinThread(mHandle);
}

void WorkerThread::SetPriority(int priority)
{
    const int id = GetSystemId();
    if (id != 0)
    {
        Platform::SetThreadPriority(id, priority);
    }
}

int WorkerThread::GetPriority() const
{
    const int id = GetSystemId();
    // Without a thread id the normal level is reported, while SetPriority drops the request.
    return id != 0 ? Platform::GetThreadPriority(id) : static_cast<int>(Platform::kThreadPriorityNormal);
}

void* WorkerThread::ThreadProc(void* argument)
{
    WorkerThread* thread = static_cast<WorkerThread*>(argument);
    thread->mSystemId.store(Platform::CurrentThreadId(), std::memory_order_release);
    thread->mIdKnown.SetSignaled();
    thread->Run();
    return nullptr;
}

} // namespace GAME

#pragma once
#include "engine/core/event.h"
#include "platform/thread.h"

#include <atomic>
#include <string>

namespace GAME
{

// The base of every engine worker thread. The owner derives a small class whose Run calls back
// into it, starts it, and stops it by setting its own quit event, calling WaitForExit and then
// deleting the object.
class WorkerThread
{
public:
    WorkerThread();
    // Waits for a thread still running: an owner must have ended Run before deleting the object.
    virtual ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // The body of the thread.
    virtual void Run() = 0;

    // Starts the system thread, running Run at once with the default stack. False when the
    // system refuses or when this object's thread has been started and not yet waited for.
    bool Start();
    // Waits without time-out until Run has returned. Does nothing if the thread never started.
    void WaitForExit();
    bool IsStarted() const { return mHandle.valid; }

    // The name is for diagnostics only; the system never sees it.
    void SetName(const std::string& name) { mName = name; }
    const std::string& GetName() const { return mName; }

    // The system's id of the thread, valid once Start has returned true; 0 before.
    int GetSystemId() const { return mSystemId.load(std::memory_order_acquire); }
    // The scheduling priority of the running thread (Platform::ThreadPriority levels).
    void SetPriority(int priority);
    int GetPriority() const;

private:
    static void* ThreadProc(void* argument);

    std::string mName;
    Platform::ThreadHandle mHandle;
    std::atomic<int> mSystemId{0};
    Event mIdKnown;
};

} // namespace GAME

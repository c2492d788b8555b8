#pragma once
#include "engine/core/containers.h"
#include "engine/core/criticalsection.h"
#include "engine/core/event.h"
#include "engine/core/singleton.h"
#include "engine/core/workerthread.h"

namespace GAME
{

class Region;

struct LevelLoadRequest
{
    Region* region;
    bool renderData;
};

// The one background thread ("Level Loading Thread") that reads regions' levels, one request
// at a time in the order they came; the world's post-load pass finishes them on the main
// thread. Reached through Get; the engine's shutdown destroys it once the world is unloaded.
class LevelLoadingThread : public WorkerThread
{
public:
    LevelLoadingThread();
    // Ends the thread after the load it is running; requests still queued are dropped.
    ~LevelLoadingThread() override;

    static LevelLoadingThread* Get() { return Singleton<LevelLoadingThread>::Get(); }
    static void Destroy() { Singleton<LevelLoadingThread>::Destroy(); }

    // Queues a load of the region, unless one is already waiting (any thread). Marks the
    // region queued until its last request has run.
    void QueueLevelLoad(Region* region, bool renderData);
    // Returns once the queue has stayed empty for a 100 ms wait: no sooner than that after
    // the last load finished.
    void WaitForIdle();

    void Run() override;

private:
    // Set while requests wait; reset by the thread, under the queue lock, on finding none.
    Event mWorkEvent;
    Event mQuitEvent;
    CriticalSection mQueueLock;
    mem::vector<LevelLoadRequest> mQueue;
};

} // namespace GAME

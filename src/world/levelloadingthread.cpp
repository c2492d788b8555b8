#include "world/levelloadingthread.h"

#include "world/region.h"

#include <algorithm>
#include <thread>

namespace GAME
{

namespace
{

// Deletes the thread at process exit when no engine shutdown did: it ends after its running
// load and drops the rest.
struct ExitDestroyer
{
    ~ExitDestroyer() { LevelLoadingThread::Destroy(); }
} gExitDestroyer;

} // namespace

LevelLoadingThread::LevelLoadingThread()
{
    Start();
    SetName("Level Loading Thread");
}

LevelLoadingThread::~LevelLoadingThread()
{
    mQuitEvent.SetSignaled();
    WaitForExit();
    // Dropped requests leave their regions unloaded, not waited for forever.
    for (const LevelLoadRequest& request : mQueue)
    {
        request.region->mLevelLoading = false;
        request.region->mRenderDataLoading = false;
        request.region->mQueuedForLoad.store(false, std::memory_order_release);
    }
}

void LevelLoadingThread::QueueLevelLoad(Region* region, bool renderData)
{
    if (region == nullptr)
    {
        return;
    }
    if (!IsStarted())
    {
        // Without a thread the load runs here, so that nothing waits on a request forever.
        region->mQueuedForLoad.store(true, std::memory_order_release);
        region->InternalLoadLevel(renderData, false);
        region->mQueuedForLoad.store(false, std::memory_order_release);
        return;
    }
    CriticalSectionLock lock(mQueueLock);
    const bool waiting =
        std::any_of(mQueue.begin(), mQueue.end(),
                    [region](const LevelLoadRequest& request) { return request.region == region; });
    if (waiting)
    {
        return;
    }
    mQueue.push_back(LevelLoadRequest{region, renderData});
    region->mQueuedForLoad.store(true, std::memory_order_release);
    mWorkEvent.SetSignaled();
}

void LevelLoadingThread::WaitForIdle()
{
    if (!IsStarted())
    {
        return;
    }
    while (mWorkEvent.Wait(100))
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void LevelLoadingThread::Run()
{
    Event* const events[] = {&mQuitEvent, &mWorkEvent};
    for (;;)
    {
        Event::WaitForAny(events, 2);
        if (mQuitEvent.GetSignaled())
        {
            return;
        }
        LevelLoadRequest request;
        {
            CriticalSectionLock lock(mQueueLock);
            if (mQueue.empty())
            {
                mWorkEvent.Reset();
                continue;
            }
            request = mQueue.front();
            mQueue.erase(mQueue.begin());
        }
        request.region->InternalLoadLevel(request.renderData, false);
        CriticalSectionLock lock(mQueueLock);
        // A request for the region queued while it loaded keeps it marked: whoever waits for
        // its loads to end must wait for that one too.
        const bool again = std::any_of(mQueue.begin(), mQueue.end(),
                                       [&request](const LevelLoadRequest& waiting)
                                       { return waiting.region == request.region; });
        if (!again)
        {
            request.region->mQueuedForLoad.store(false, std::memory_order_release);
        }
    }
}

} // namespace GAME

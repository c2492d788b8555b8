#pragma once
// Loads resources on one worker thread from a high- and a low-priority queue, or at once on a
// thread that needs the data now. Lock order, everywhere: a manager's lock, then a resource's
// lock, then the marker lock, then the queue lock; a manager's memory lock is never held with
// another. No lock of the loader is held while a manager is called.
#include "engine/core/containers.h"
#include "engine/core/criticalsection.h"
#include "engine/core/event.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <string>

namespace GAME
{

class Resource;
class ResourceLoaderThread;

enum ResourcePriority
{
    kResourcePriorityLow = 0,
    kResourcePriorityHigh = 1,
};

// A queued background load.
struct ResourceRequest
{
    unsigned queueTime;
    unsigned queueFrame;
    bool preloadDependents;
    Resource* resource;
};

class ResourceLoader
{
public:
    // One worker, whatever is asked for.
    explicit ResourceLoader(int threads = 1);
    // StopThreads must have run.
    virtual ~ResourceLoader();
    ResourceLoader(const ResourceLoader&) = delete;
    ResourceLoader& operator=(const ResourceLoader&) = delete;

    void StartThreads();
    // Ends the worker; queued requests stay queued.
    void StopThreads();

    // Requests a background load. A resource already queued stays in its queue; one held back
    // (frame count below its hold-until frame) is refused silently. On a loaded resource only
    // the use stamps are refreshed and, with preloadDependents, its dependents are queued.
    void EnqueueResource(const Resource* resource, ResourcePriority priority, bool preloadDependents,
                         bool markUsed);
    // EnqueueResource on each of the resources under one hold of the queue lock, waking the
    // worker at most once; null entries are passed over. Those found loaded have their stamps
    // refreshed and their dependents queued after the rest of the batch.
    void EnqueueResources(const Resource* const* resources, size_t count, ResourcePriority priority,
                          bool preloadDependents, bool markUsed);
    // Loads now on the calling thread (waiting for a load in progress instead).
    void LoadResource(Resource* resource);
    // Releases the data and holds the resource back until the given frame.
    void UnloadResource(Resource* resource, unsigned holdUntilFrame);
    // Withdraws the resource's pending request, if any.
    void PurgeResource(Resource* resource);
    // Withdraws every request, which passes every marker: none has anything left to wait for.
    // Before a device reset (which does not wait for the queues to drain) and at shutdown.
    void PurgeAllResources();
    // Withdraws the resource's pending request unless the worker has taken it already; false
    // then. Lets a manager delete a resource without pulling it from under a load.
    bool PurgeResourceIfIdle(Resource* resource);

    // A marker passes once every high-priority request queued before it has been taken or
    // purged; one made while that queue is empty has passed at once. Numbered from 1.
    unsigned CreateMarker();
    bool GetHasMarkerPast(unsigned marker) const;
    unsigned GetMarkerCount(unsigned marker) const;

    // True when the work event is not set.
    bool IsIdle() const;
    // Returns once the worker has rested for a whole 100 ms wait (so at least 100 ms).
    void WaitForIdle();
    // Between Pause and Resume the worker takes no request (one it took already finishes);
    // every thread may still queue and withdraw requests. Pauses nest.
    void Pause();
    void Resume();

    // The per-frame statistics text (main thread).
    void Update();

    void EnableDebugging(bool enable) { mDebugging = enable; }
    bool IsDebugging() const { return mDebugging; }
    void EnableMainThreadDebugging(bool enable) { mMainThreadDebugging = enable; }
    bool IsMainThreadDebugging() const { return mMainThreadDebugging; }
    void EnableSingleProcessorMode(bool enable) { mSingleProcessorMode = enable; }
    bool IsSingleProcessorModeEnabled() const { return mSingleProcessorMode; }

    unsigned GetNumWorkerThreads() const { return unsigned(mThreads.size()); }
    // The worker count the loader was made with, before it was clamped to one.
    int GetRequestedWorkerThreads() const { return mRequestedThreads; }
    const std::string& GetWorkerThreadName(unsigned index) const;
    unsigned GetWorkLoadLevel() const { return mWorkLoadLevel.load(std::memory_order_relaxed); }
    unsigned GetQueueLength(ResourcePriority priority) const;
    unsigned GetNumLoads() const { return mLoadCount.load(std::memory_order_relaxed); }
    unsigned GetTotalLoadTime() const { return mTotalLoadTime.load(std::memory_order_relaxed); }

    // The worker's step: takes one request and loads it (index from 1). False when it took none
    // (queues empty, paused, or no work signalled).
    bool LoadNextResource(int threadIndex);

private:
    friend class ResourceLoaderThread;

    // Called with the resource's lock held. A negative thread index marks a forced load.
    void LoadNow(Resource* resource, unsigned queueTime, int threadIndex);
    void DecrementMarkerCounts(unsigned position);
    // Under the queue lock.
    void UpdateWorkLoad();
    // Under the queue lock: removes the resource's request; -1 when it had none, else the
    // queue it left (its position in the high queue in `position`).
    int RemoveRequest(Resource* resource, unsigned& position);
    void RunThread(int threadIndex);
    // Under the queue lock: queues a not-loaded resource's request (or widens the one it has).
    void QueueRequest(Resource* resource, ResourcePriority priority, bool preloadDependents, unsigned frame,
                      unsigned now);
    // Under the queue lock: sets the work event unless it is set already.
    void SignalWork();

    int mRequestedThreads;
    bool mSingleProcessorMode = false;
    std::list<ResourceRequest*> mQueues[2];
    unsigned mQueueCounts[2] = {0, 0};
    std::atomic<bool> mDebugging{false};
    std::atomic<bool> mMainThreadDebugging{false};
    mutable CriticalSection mMarkerLock;
    mutable CriticalSection mQueueLock;
    mem::vector<ResourceLoaderThread*> mThreads;
    std::atomic<unsigned> mLoadCount{0};
    std::atomic<unsigned> mTotalLoadTime{0};
    std::atomic<unsigned> mLongestLoadTime{0};
    unsigned mMarkerCounter = 0;
    mem::map<unsigned, unsigned> mMarkers;
    Event mWorkEvent;
    // Mirrors mWorkEvent, which is set and reset only under the queue lock; guarded by it.
    bool mWorkSignaled = false;
    Event mQuitEvent;
    // Set while no pause is in force; the count is guarded by the queue lock.
    Event mRunningEvent{true};
    unsigned mPauseCount = 0;
    std::atomic<unsigned> mWorkLoadLevel{0};
    // The resource the worker has taken off a queue and not finished; guarded by the queue lock.
    Resource* mInFlight = nullptr;
};

// The running engine's frame count, which stamps resource use; 0 without an engine.
unsigned GetEngineFrameCount();

} // namespace GAME

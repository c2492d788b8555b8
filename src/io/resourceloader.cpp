/*
 * Brings resource files into memory, either on a background worker fed by two queues or at once on
 * the thread that asks. Queuing calls append a request and raise the work event; the worker then
 * takes requests one at a time until both queues are empty. Both routes end in LoadNow, which runs
 * under the resource's lock, reads the file, lets the resource build itself and publishes its
 * state. A queued resource points back at its request, so it sits in the queues at most once; that
 * link, the queues and their counts change together under the queue lock. Markers count down as
 * high-priority requests are finished or withdrawn.
 */
#include "io/resourceloader.h"

#include "audio/soundmanager.h"
#include "engine/core/log.h"
#include "engine/core/timer.h"
#include "engine/core/workerthread.h"
#include "engine/engine.h"
#include "io/baseresourcemanager.h"
#include "io/filesystem.h"
#include "io/resource.h"
#include "platform/thread.h"
#include "render/graphicsengine.h"

#include <chrono>
#include <climits>
#include <cstdio>
#include <thread>
#include <vector>

namespace GAME
{

// Adapter that runs the loader's worker loop on its own thread. It borrows the loader, which
// creates these objects and deletes them in its destructor.
class ResourceLoaderThread : public WorkerThread
{
public:
    ResourceLoaderThread(ResourceLoader* loader, int index) : mLoader(loader), mIndex(index) {}
    void Run() override { mLoader->RunThread(mIndex); }

private:
    ResourceLoader* mLoader;
    int mIndex;
};

namespace
{

// Cut down to unsigned, so only differences between two stamps mean anything. They stay right when
// the clock wraps: with 32 bits, a start of 4294967290 and an end of 10 give 16.
unsigned MachineTime()
{
    return unsigned(GetMachineTime());
}

// These are used as format strings, so each must keep exactly one %s, for the resource name.
const char* const kInitMessagePartial = "Couldn't fully initialize resource '%s'";
const char* const kInitMessageOutOfMemory = "Couldn't initialize resource '%s'  (out of memory)";
const char* const kInitMessageInvalidData = "Couldn't initialize resource '%s'  (invalid data)";

} // namespace

unsigned GetEngineFrameCount()
{
    Engine* engine = gEngine;
    return engine != nullptr ? engine->GetFrameCount() : 0;
}

ResourceLoader::ResourceLoader(int threads) : mRequestedThreads(threads)
{
    // Loads share the file system and the resource locks; more workers only contend.
    int count = threads < 1 ? 1 : threads;
    // With the line above this gives 1 for every input: 0 is raised to 1, and 4 is cut to 1.
    count = count > 1 ? 1 : count;
    for (int i = 0; i < count; ++i)
    {
        // Only the object is made here; nothing runs until StartThreads. Numbering from 1 keeps
        // worker indices apart from the negative index of a forced load.
        mThreads.push_back(new ResourceLoaderThread(this, i + 1));
    }
}

// Takes no lock, which is why the worker must have ended first: it uses the queues, the events and
// the thread object freed here.
ResourceLoader::~ResourceLoader()
{
    for (ResourceLoaderThread* thread : mThreads)
    {
        delete thread;
    }
    mThreads.clear();
    for (std::list<ResourceRequest*>& queue : mQueues)
    {
        for (ResourceRequest* request : queue)
        {
            delete request;
        }
        queue.clear();
    }
}

const std::string& ResourceLoader::GetWorkerThreadName(unsigned index) const
{
    // Static because the method returns a reference, which must outlive the call when the index is
    // out of range. The index counts from 0 here, unlike the one the worker carries.
    static const std::string none;
    return index < mThreads.size() ? mThreads[index]->GetName() : none;
}

void ResourceLoader::StartThreads()
{
    for (size_t i = 0; i < mThreads.size(); ++i)
    {
        ResourceLoaderThread* thread = mThreads[i];
        if (thread->IsStarted())
        {
            // Still running from an earlier start: a second worker on the same object would
            // lose the first one's handle.
            continue;
        }
        char name[64];
        snprintf(name, sizeof name, "ResourceLoaderThread [%i]", int(i + 1));
        thread->SetName(name);
        if (!thread->Start())
        {
            LogRelease(kLogError, "Couldn't start %s", name);
        }
    }
    for (ResourceLoaderThread* thread : mThreads)
    {
        thread->SetPriority(Platform::kThreadPriorityNormal);
    }
}

void ResourceLoader::StopThreads()
{
    // Both waits in RunThread include this event, so even a paused or idle worker wakes and
    // leaves. A load already under way finishes first.
    mQuitEvent.SetSignaled();
    for (ResourceLoaderThread* thread : mThreads)
    {
        thread->WaitForExit();
    }
    // Reset only after every worker has exited, since a worker tests the event at several points
    // on its way out. Without the reset, a worker started later would quit at once.
    mQuitEvent.Reset();
}

void ResourceLoader::RunThread(int threadIndex)
{
    Event* work[2] = {&mQuitEvent, &mWorkEvent};
    Event* running[2] = {&mQuitEvent, &mRunningEvent};
    for (;;)
    {
        // Waits out a pause first, then waits for work. A pause that begins between the two waits
        // is caught by the pause count in LoadNextResource, which brings the worker back here.
        Event::WaitForAny(running, 2);
        Event::WaitForAny(work, 2);
        if (mQuitEvent.GetSignaled())
        {
            return;
        }
        // Drains the queues without waiting between requests: a wait per request costs the
        // queuing thread a wake-up each time and lets both threads fight over the queue lock.
        while (LoadNextResource(threadIndex))
        {
            // Tested between requests so that a long queue does not delay StopThreads by more than
            // the load in progress.
            if (mQuitEvent.GetSignaled())
            {
                return;
            }
        }
    }
}

void ResourceLoader::EnqueueResource(const Resource* constResource, ResourcePriority priority,
                                     bool preloadDependents, bool markUsed)
{
    if (constResource == nullptr)
    {
        return;
    }
    Resource* resource = const_cast<Resource*>(constResource);
    const unsigned frame = GetEngineFrameCount();
    // The state is read without the resource's lock and may be out of date a moment later. A
    // request queued for a resource that has been loaded meanwhile does no second load:
    // LoadNextResource looks at the state again and drops it.
    switch (resource->GetLoadedState())
    {
    case Resource::kNotLoaded:
    {
        CriticalSectionLock lock("ResourceLoader::EnqueueResource", mQueueLock);
        QueueRequest(resource, priority, preloadDependents, frame, MachineTime());
        UpdateWorkLoad();
        break;
    }
    case Resource::kLoaded:
        resource->mLastTouchedFrame.store(frame, std::memory_order_relaxed);
        if (markUsed)
        {
            resource->mLastFrameUsed.store(frame, std::memory_order_relaxed);
        }
        if (preloadDependents)
        {
            resource->PreLoadDependentResources();
        }
        break;
    // A load is in progress: nothing is queued or stamped, and a wish for dependents is not
    // recorded.
    default:
        break;
    }
}

void ResourceLoader::QueueRequest(Resource* resource, ResourcePriority priority, bool preloadDependents,
                                  unsigned frame, unsigned now)
{
    if (resource->mQueuedRequest == nullptr)
    {
        // With a hold-until frame of 160, a request at frame 159 is refused and one at frame 160
        // is queued. The caller is not told of a refusal.
        if (!(frame < resource->GetHoldUntilFrame()))
        {
            const int index = priority == kResourcePriorityHigh ? 1 : 0;
            ResourceRequest* request = new ResourceRequest{now, frame, preloadDependents, resource};
            // The queue entry, the count and the back link are set under one hold of the queue
            // lock. RemoveRequest relies on the link to find the entry, and the test above relies
            // on it to prevent duplicates.
            mQueues[index].push_back(request);
            ++mQueueCounts[index];
            resource->mQueuedRequest = request;
            SignalWork();
        }
    }
    else if (preloadDependents)
    {
        // The flag is only ever raised: a later call that does not want dependents leaves an
        // earlier wish for them standing.
        resource->mQueuedRequest->preloadDependents = true;
    }
}

void ResourceLoader::EnqueueResources(const Resource* const* resources, size_t count,
                                      ResourcePriority priority, bool preloadDependents, bool markUsed)
{
    if (resources == nullptr || count == 0)
    {
        return;
    }
    const unsigned frame = GetEngineFrameCount();
    // Loaded resources whose dependents are to be queued once the queue lock is let go.
    Resource* firstLoaded = nullptr;
    // Filled only from the second loaded resource on, so a batch with a single one never grows
    // this vector.
    std::vector<Resource*> moreLoaded;
    {
        // One lock and at most one wake-up for the whole batch.
        CriticalSectionLock lock("ResourceLoader::EnqueueResources", mQueueLock);
        // One time stamp serves the whole batch, so its requests report the same queue time.
        const unsigned now = MachineTime();
        bool queuedAny = false;
        for (size_t i = 0; i < count; ++i)
        {
            Resource* resource = const_cast<Resource*>(resources[i]);
            if (resource == nullptr)
            {
                continue;
            }
            const Resource::LoadState state = resource->GetLoadedState();
            if (state == Resource::kLoaded)
            {
                resource->mLastTouchedFrame.store(frame, std::memory_order_relaxed);
                if (markUsed)
                {
                    resource->mLastFrameUsed.store(frame, std::memory_order_relaxed);
                }
                if (preloadDependents)
                {
                    if (firstLoaded == nullptr)
                    {
                        firstLoaded = resource;
                    }
                    else
                    {
                        moreLoaded.push_back(resource);
                    }
                }
                continue;
            }
            if (state != Resource::kNotLoaded)
            {
                continue;
            }
            // Set even if the hold-until frame makes QueueRequest refuse; the work load is then
            // just worked out again from unchanged counts.
            queuedAny = true;
            QueueRequest(resource, priority, preloadDependents, frame, now);
        }
        if (queuedAny)
        {
            UpdateWorkLoad();
        }
    }
    // Outside the queue lock: queuing dependents takes their managers' locks, which come first.
    if (firstLoaded != nullptr)
    {
        firstLoaded->PreLoadDependentResources();
    }
    for (Resource* resource : moreLoaded)
    {
        resource->PreLoadDependentResources();
    }
}

bool ResourceLoader::LoadNextResource(int threadIndex)
{
    ResourceRequest* request = nullptr;
    bool fromHigh = false;
    {
        CriticalSectionLock lock("ResourceLoader::LoadNextResource", mQueueLock);
        // Returning for a pause leaves the work signal set, so the worker carries on after Resume
        // without anybody queuing something new.
        if (!mWorkSignaled || mPauseCount > 0)
        {
            return false;
        }
        // The low queue is served only while the high one is empty, so a steady flow of
        // high-priority requests holds low ones back. Within a queue the oldest request goes
        // first.
        int index = !mQueues[1].empty() ? 1 : (!mQueues[0].empty() ? 0 : -1);
        if (index < 0)
        {
            // Taking a request does not update the level, so after a burst it stays up until the
            // next queuing call or until this point, where empty queues bring it to 0.
            UpdateWorkLoad();
            // The flag and the event are cleared under the same lock hold that found the queues
            // empty. Otherwise a request queued in between would have its wake-up wiped out and
            // lie there until the next one.
            mWorkSignaled = false;
            mWorkEvent.Reset();
            return false;
        }
        request = mQueues[index].front();
        mQueues[index].pop_front();
        --mQueueCounts[index];
        request->resource->mQueuedRequest = nullptr;
        // Set in the same lock hold that unlinks the request, so PurgeResourceIfIdle finds the
        // resource either queued or in flight, with no gap between.
        mInFlight = request->resource;
        fromHigh = index == 1;
    }

    Resource* resource = request->resource;
    const Resource::LoadState state = resource->GetLoadedState();
    if (state == Resource::kLoading)
    {
        // Another thread is forcing this load. Waiting for it here keeps mInFlight set, and so
        // holds off PurgeResourceIfIdle, until that load is over.
        resource->Lock();
        resource->Unlock();
    }
    else if (state == Resource::kNotLoaded)
    {
        resource->Lock();
        // The state may have changed between the test above and getting the lock; LoadNow tests it
        // again and returns if the data is already there.
        LoadNow(resource, request->queueTime, threadIndex);
        resource->Unlock();
        // Outside the resource's lock: queuing dependents takes their managers' locks, and a
        // manager that unloads one of its resources holds its own lock while it waits for that
        // resource's lock.
        if (request->preloadDependents)
        {
            resource->PreLoadDependentResources();
        }
    }
    {
        CriticalSectionLock lock("ResourceLoader::LoadNextResource", mQueueLock);
        // Cleared only after the last use of the resource, because from here on
        // PurgeResourceIfIdle may tell a manager that it can delete it.
        mInFlight = nullptr;
    }
    delete request;
    if (fromHigh)
    {
        // The request came off the front, so its position is 0 and every remaining marker counted
        // it or one before it. This waits until the queue lock is free because the marker lock
        // comes first in the lock order; the count therefore drops when the load ends, not when
        // the request is taken.
        DecrementMarkerCounts(0);
    }
    return true;
}

void ResourceLoader::SignalWork()
{
    // Setting a set event would still walk its waiters under its mutex, which the worker takes
    // between requests.
    if (!mWorkSignaled)
    {
        mWorkSignaled = true;
        mWorkEvent.SetSignaled();
    }
}

void ResourceLoader::LoadResource(Resource* resource)
{
    if (resource == nullptr)
    {
        return;
    }
    if (resource->GetLoadedState() == Resource::kLoading)
    {
        resource->Lock();
        resource->Unlock();
    }
    // Looked at again after the wait: normally the other thread's load has done the work.
    if (resource->GetLoadedState() == Resource::kLoaded)
    {
        return;
    }
    // Withdraws a pending request so the worker does not take up the same resource later. If the
    // worker has already taken it, the resource's lock and the state test in LoadNow see to it
    // that only one of the two loads.
    PurgeResource(resource);
    resource->Lock();
    // The queue time of 0 is never read, since the negative index selects the log line without it.
    LoadNow(resource, 0, -1);
    resource->Unlock();
}

void ResourceLoader::LoadNow(Resource* resource, unsigned queueTime, int threadIndex)
{
    // Decides between two threads that both wanted the load: the one that gets the lock second
    // finds the state loaded and leaves.
    if (resource->GetLoadedState() == Resource::kLoaded)
    {
        return;
    }
    resource->SetLoadedState(Resource::kLoading);
    const unsigned start = MachineTime();
    Engine* engine = gEngine;
    const std::string& name = resource->GetFileName();

    FileSystem* fileSystem = engine != nullptr ? engine->GetFileSystem() : nullptr;
    File* file = fileSystem != nullptr ? fileSystem->OpenFile(name.c_str(), kFileModeRead) : nullptr;
    if (file == nullptr)
    {
        if (engine != nullptr)
        {
            engine->Log(kLogError, "Couldn't load resource '%s' (file not found)", name.c_str());
        }
        // Also reached without an engine or a file system. The init result keeps its earlier
        // value, which on a first load is kInitNotInitialized, and the state still becomes loaded
        // below.
        resource->InitializeDefault();
    }
    else
    {
        const unsigned length = resource->GetDataLength(file);
        // Stays in force for an empty file: length 0 skips both branches, and the result then
        // falls into the default case below, so the file is logged as invalid data and gets
        // default content.
        Resource::InitResult result = Resource::kInitNotInitialized;
        // Initialize takes its length as an int; 2147483648 would arrive there as a negative
        // number.
        if (length > unsigned(INT_MAX))
        {
            result = Resource::kInitInvalidData;
        }
        else if (length != 0)
        {
            // A kind may ask for more bytes than the file has: the view is refused then.
            const void* bytes = file->Lock(0, length);
            if (bytes == nullptr)
            {
                result = Resource::kInitInvalidData;
            }
            else
            {
                result = resource->Initialize(name, bytes, int(length));
                // The view is given back as soon as Initialize returns and the file is closed
                // below, so a resource must not hold on to the pointer it was given.
                file->Unlock();
            }
        }
        // Stored before the state becomes loaded, so a thread that sees the loaded state does not
        // judge it by the result of an earlier load.
        resource->SetInitResult(result);
        const char* message = nullptr;
        switch (result)
        {
        case Resource::kInitOk:
            break;
        case Resource::kInitPartial:
            message = kInitMessagePartial;
            break;
        case Resource::kInitOutOfMemory:
            message = kInitMessageOutOfMemory;
            break;
        case Resource::kInitFailed:
            break;
        default:
            message = kInitMessageInvalidData;
            break;
        }
        if (message != nullptr)
        {
            if (engine != nullptr)
            {
                engine->Log(kLogError, message, name.c_str());
            }
            if (result != Resource::kInitPartial)
            {
                // Bad bytes are a refusal of outside data: it must reach the log files.
                LogRelease(kLogError, message, name.c_str());
            }
        }
        // A partial result keeps what Initialize built; every other failure, including one the
        // resource reported itself, is covered with default content.
        if (result != Resource::kInitOk && result != Resource::kInitPartial)
        {
            resource->InitializeDefault();
        }
        fileSystem->CloseFile(file);
    }

    const unsigned now = MachineTime();
    const unsigned loadTime = now - start;
    // Published last, once real or default content is in place, because other threads test the
    // state without taking the resource's lock.
    resource->SetLoadedState(Resource::kLoaded);
    resource->MarkAsUsed();

    if (mDebugging.load(std::memory_order_relaxed))
    {
        if (engine != nullptr)
        {
            if (threadIndex >= 0)
            {
                engine->Log(
                    kLogNormal,
                    "[%i] Resource '%s' took %d ms to load and initialize (%dms since entering queue)",
                    threadIndex, name.c_str(), int(loadTime), int(now - queueTime));
            }
            else
            {
                engine->Log(kLogNormal, "[L] Resource '%s' took %d ms to load and initialize", name.c_str(),
                            int(loadTime));
            }
        }
        // Kept only while debugging is on, unlike the count and the total below, which every load
        // adds to.
        unsigned longest = mLongestLoadTime.load(std::memory_order_relaxed);
        // A failed exchange reloads `longest`. With a load of 40 ms against 25, if another thread
        // stores 60 first, the exchange fails, 40 > 60 is false and the loop ends with 60 kept.
        while (loadTime > longest && !mLongestLoadTime.compare_exchange_weak(longest, loadTime))
        {
        }
    }
    mLoadCount.fetch_add(1, std::memory_order_relaxed);
    mTotalLoadTime.fetch_add(loadTime, std::memory_order_relaxed);
}

void ResourceLoader::UnloadResource(Resource* resource, unsigned holdUntilFrame)
{
    if (resource != nullptr)
    {
        resource->Unload(holdUntilFrame);
    }
}

int ResourceLoader::RemoveRequest(Resource* resource, unsigned& position)
{
    ResourceRequest* request = resource->mQueuedRequest;
    if (request == nullptr)
    {
        return -1;
    }
    // A request does not record which queue it is in, so both are searched from the front. The
    // position is the number of entries ahead of it: removing C from A, B, C gives 2.
    for (int index : {0, 1})
    {
        position = 0;
        for (auto it = mQueues[index].begin(); it != mQueues[index].end(); ++it, ++position)
        {
            if (*it == request)
            {
                mQueues[index].erase(it);
                --mQueueCounts[index];
                resource->mQueuedRequest = nullptr;
                delete request;
                return index;
            }
        }
    }
    // The link matched no entry in either queue; it is dropped without freeing anything.
    resource->mQueuedRequest = nullptr;
    return -1;
}

void ResourceLoader::PurgeResource(Resource* resource)
{
    if (resource == nullptr)
    {
        return;
    }
    unsigned position = 0;
    int queue;
    {
        CriticalSectionLock lock("ResourceLoader::PurgeResource", mQueueLock);
        queue = RemoveRequest(resource, position);
    }
    // Only high-priority requests count towards markers. The adjustment is made after the queue
    // lock is released, as the marker lock must never be taken while holding it.
    if (queue == 1)
    {
        DecrementMarkerCounts(position);
    }
}

bool ResourceLoader::PurgeResourceIfIdle(Resource* resource)
{
    if (resource == nullptr)
    {
        return true;
    }
    unsigned position = 0;
    int queue;
    {
        CriticalSectionLock lock("ResourceLoader::PurgeResourceIfIdle", mQueueLock);
        // Tested under the same lock hold as the removal, so the worker cannot take the request
        // between the two steps. On false nothing has been withdrawn, and the caller has to try
        // again later.
        if (mInFlight == resource)
        {
            return false;
        }
        queue = RemoveRequest(resource, position);
    }
    if (queue == 1)
    {
        DecrementMarkerCounts(position);
    }
    return true;
}

void ResourceLoader::PurgeAllResources()
{
    // Both locks are needed at once, so they are taken in the fixed order, markers before queue.
    CriticalSectionLock markerLock("ResourceLoader::PurgeAllResources", mMarkerLock);
    CriticalSectionLock lock("ResourceLoader::PurgeAllResources", mQueueLock);
    // Every request a marker waits for leaves the queue here, so every marker has passed; one
    // kept would wait for ever (a loading screen across a device reset never ending).
    mMarkers.clear();
    for (int index : {0, 1})
    {
        for (ResourceRequest* request : mQueues[index])
        {
            request->resource->mQueuedRequest = nullptr;
            delete request;
        }
        // The work event is left set; the worker clears it when it next finds the queues empty,
        // and until then IsIdle reports false.
        mQueues[index].clear();
        mQueueCounts[index] = 0;
    }
}

unsigned ResourceLoader::CreateMarker()
{
    CriticalSectionLock markerLock("ResourceLoader::CreateMarker", mMarkerLock);
    CriticalSectionLock queueLock("ResourceLoader::CreateMarker", mQueueLock);
    // Both locks are held so that no request is added or taken between numbering the marker and
    // counting the queue. With three high-priority requests waiting, the marker starts at 3; with
    // none it is not stored, and being absent is what counts as passed.
    const unsigned marker = ++mMarkerCounter;
    if (!mQueues[1].empty())
    {
        mMarkers[marker] = unsigned(mQueues[1].size());
    }
    return marker;
}

void ResourceLoader::DecrementMarkerCounts(unsigned position)
{
    CriticalSectionLock lock("ResourceLoader::DecrementMarkerCounts", mMarkerLock);
    for (auto it = mMarkers.begin(); it != mMarkers.end();)
    {
        // A marker counts only the requests ahead of it. With a count of 2 and four requests
        // queued, withdrawing the one at position 1 lowers it to 1, while withdrawing the one at
        // position 3, queued after the marker, leaves it alone.
        if (position < it->second)
        {
            --it->second;
        }
        if (it->second == 0)
        {
            it = mMarkers.erase(it);
        }
        else
        {
            ++it;
        }
    }
}

bool ResourceLoader::GetHasMarkerPast(unsigned marker) const
{
    CriticalSectionLock lock("ResourceLoader::GetHasMarkerPast", mMarkerLock);
    // A number that was never handed out is absent too, and so reports as passed.
    return mMarkers.find(marker) == mMarkers.end();
}

unsigned ResourceLoader::GetMarkerCount(unsigned marker) const
{
    CriticalSectionLock lock("ResourceLoader::GetMarkerCount", mMarkerLock);
    auto it = mMarkers.find(marker);
    return it != mMarkers.end() ? it->second : 0;
}

unsigned ResourceLoader::GetQueueLength(ResourcePriority priority) const
{
    CriticalSectionLock lock("ResourceLoader::GetQueueLength", mQueueLock);
    return mQueueCounts[priority == kResourcePriorityHigh ? 1 : 0];
}

void ResourceLoader::UpdateWorkLoad()
{
    unsigned level = 0;
    // Only the high queue can reach level 2: 21 requests there do, 20 give level 1, and so do 500
    // low-priority ones alone.
    if (mQueueCounts[1] > 20)
    {
        level = 2;
    }
    else if (mQueueCounts[0] != 0 || mQueueCounts[1] != 0)
    {
        level = 1;
    }
    // Thread priorities are touched only when the level changes, not on every queuing call.
    if (level == mWorkLoadLevel.load(std::memory_order_relaxed))
    {
        return;
    }
    mWorkLoadLevel.store(level, std::memory_order_relaxed);
    if (mSingleProcessorMode)
    {
        for (ResourceLoaderThread* thread : mThreads)
        {
            thread->SetPriority(level == 2 ? Platform::kThreadPriorityNormal
                                           : Platform::kThreadPriorityBelowNormal);
        }
    }
}

bool ResourceLoader::IsIdle() const
{
    // The event stays set until the worker finds both queues empty, so this is false during the
    // last load and also while requests wait out a pause.
    return !mWorkEvent.GetSignaled();
}

void ResourceLoader::WaitForIdle()
{
    while (mWorkEvent.Wait(100))
    {
        // A set event ends the wait at once, so without this sleep the loop would spin. During a
        // pause with work pending, the loop goes on until Resume lets the worker drain the queues.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void ResourceLoader::Update()
{
    Engine* engine = gEngine;
    if (engine == nullptr)
    {
        return;
    }
    if (!mDebugging.load(std::memory_order_relaxed))
    {
        GraphicsEngine* graphics = engine->GetGraphicsEngine();
        if (graphics != nullptr && graphics->AreStatsEnabled())
        {
            unsigned queued;
            {
                CriticalSectionLock lock("ResourceLoader::Update", mQueueLock);
                // Copied out so that the lock is not held while the text is added.
                queued = mQueueCounts[0] + mQueueCounts[1];
            }
            if (queued > 0)
            {
                engine->AddStatisticText("%d resources in queue", int(queued));
            }
        }
        return;
    }

    {
        CriticalSectionLock lock("ResourceLoader::Update", mQueueLock);
        engine->AddStatisticText("%u Resources in Low Priority Queue", mQueueCounts[0]);
        engine->AddStatisticText("%u Resources in High Priority Queue", mQueueCounts[1]);
    }
    {
        CriticalSectionLock lock("ResourceLoader::Update", mMarkerLock);
        for (const auto& [marker, remaining] : mMarkers)
        {
            engine->AddStatisticText("Resource Marker %u: %u remaining", marker, remaining);
        }
    }
    static const char* const kWorkLoadTexts[] = {
        "Resource Loader: no work load", "Resource Loader: low work load", "Resource Loader: high work load"};
    const unsigned level = GetWorkLoadLevel();
    engine->AddStatisticText("%s", kWorkLoadTexts[level < 3 ? level : 2]);
    engine->AddStatisticText("%i Load Threads", int(mThreads.size()));

    const unsigned loads = mLoadCount.load(std::memory_order_relaxed);
    // Guards the division for the average before the first load.
    if (loads > 0)
    {
        engine->AddStatisticText("%ums average (%ums max) resource load time (from %u resources loaded)",
                                 mTotalLoadTime.load(std::memory_order_relaxed) / loads,
                                 mLongestLoadTime.load(std::memory_order_relaxed), loads);
    }
    GraphicsEngine* graphics = engine->GetGraphicsEngine();
    SoundManager* sound = engine->GetSoundManager();
    const BaseResourceManager* managers[] = {
        graphics != nullptr ? graphics->GetTextureManager() : nullptr,
        graphics != nullptr ? graphics->GetFontManager() : nullptr,
        graphics != nullptr ? graphics->GetShaderManager() : nullptr,
        graphics != nullptr ? graphics->GetMeshManager() : nullptr,
        graphics != nullptr ? graphics->GetAnimationManager() : nullptr,
        sound != nullptr ? sound->GetResourceManager() : nullptr,
        engine->GetEffectResourceManager(),
        engine->GetConversationResourceManager(),
        engine->GetImageResourceManager(),
    };
    // Outside the queue lock: a manager's line takes its own lock, which comes first.
    for (const BaseResourceManager* manager : managers)
    {
        if (manager != nullptr)
        {
            engine->AddStatisticText("%s", manager->GetStatisticsLine().c_str());
        }
    }
    // Held to the end of the method: it keeps the listed requests from being taken or freed while
    // their resources' names are read.
    CriticalSectionLock lock("ResourceLoader::Update", mQueueLock);
    const unsigned now = MachineTime();
    unsigned listed = 0;
    for (int index : {1, 0})
    {
        const std::list<ResourceRequest*>& queue = mQueues[index];
        if (queue.empty())
        {
            continue;
        }
        // The front entry is the oldest, so this shows the longest wait in the queue.
        engine->AddStatisticText("%d resources in the loading queue %d (%d ms since entering queue)",
                                 int(queue.size()), index, int(now - queue.front()->queueTime));
        for (const ResourceRequest* request : queue)
        {
            // The limit covers both queues together: 25 high-priority entries leave room for 5 low
            // ones. The break ends only the inner loop, so the summary line of the low queue still
            // appears.
            if (listed >= 30)
            {
                break;
            }
            engine->AddStatisticText("%c%s", index == 1 ? '+' : '-',
                                     request->resource->GetFileName().c_str());
            ++listed;
        }
    }
}

void ResourceLoader::Pause()
{
    // A flag rather than the queue lock held across the pause: the pausing thread goes on to
    // take managers' locks (a device reset unloads every resource), and a manager's lock comes
    // before the queue lock everywhere else.
    CriticalSectionLock lock("ResourceLoader::Pause", mQueueLock);
    // Only the outermost pause resets the event; nested ones just raise the count.
    if (mPauseCount++ == 0)
    {
        mRunningEvent.Reset();
    }
}

void ResourceLoader::Resume()
{
    CriticalSectionLock lock("ResourceLoader::Resume", mQueueLock);
    // The test for zero comes first, so a Resume without a matching Pause does nothing instead of
    // wrapping the unsigned count. After two pauses, only the second Resume lets the worker go on.
    if (mPauseCount > 0 && --mPauseCount == 0)
    {
        mRunningEvent.SetSignaled();
    }
}

} // namespace GAME

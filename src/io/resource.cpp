#include "io/resource.h"

#include "engine/engine.h"
#include "io/filesource.h"
#include "io/resourceloader.h"

namespace GAME
{

Resource::Resource(BaseResourceManager* manager, const std::string& fileName, ResourceType type)
    : mFileName(fileName), mResourceType(type), mManager(manager)
{
}

Resource::~Resource() = default;

namespace
{

// Render jobs ask the same shader on several threads for every pass they list; a store of the
// value already there would still take the line from the other threads each time.
void StoreFrame(std::atomic<unsigned>& slot, unsigned frame)
{
    if (slot.load(std::memory_order_relaxed) != frame)
    {
        slot.store(frame, std::memory_order_relaxed);
    }
}

} // namespace

unsigned Resource::CurrentFrame()
{
    Engine* engine = gEngine;
    return engine != nullptr ? engine->GetFrameCount() : 0;
}

void Resource::PreLoadDependentResources() {}

void Resource::EnqueueDependents(const mem::vector<const Resource*>& dependents, bool withTheirDependents)
{
    for (const Resource* dependent : dependents)
    {
        if (dependent != nullptr && dependent->mLoader != nullptr)
        {
            dependent->mLoader->EnqueueResource(dependent, kResourcePriorityHigh, withTheirDependents, false);
        }
    }
}

unsigned Resource::GetDataLength(File* file)
{
    return file != nullptr ? file->GetLength() : 0;
}

void Resource::InitializeDefault() {}

unsigned Resource::GetLastFrameUsed() const
{
    return mLastFrameUsed.load(std::memory_order_relaxed);
}

std::string Resource::GetDebugInfo() const
{
    return std::string();
}

void Resource::LogInfo() const
{
    if (Engine* engine = gEngine)
    {
        engine->Log(kLogNormal, "   fileName: %s", mFileName.c_str());
        engine->Log(kLogNormal, "   loaded: %u", unsigned(GetLoadedState()));
        engine->Log(kLogNormal, "   lastFrameUsed: %u", GetLastFrameUsed());
    }
}

unsigned Resource::GetSystemMemoryUsage() const
{
    return 128 + unsigned(mFileName.size());
}

unsigned Resource::GetVideoMemoryUsage() const
{
    return 0;
}

void Resource::EnsureAvailable() const
{
    const unsigned frame = CurrentFrame();
    StoreFrame(mLastFrameUsed, frame);
    StoreFrame(mLastTouchedFrame, frame);
    Resource* self = const_cast<Resource*>(this);
    if (mLoader == nullptr)
    {
        return;
    }
    if (GetLoadedState() != kLoaded)
    {
        mLoader->LoadResource(self);
        return;
    }
    const InitResult result = GetInitResult();
    if (result == kInitOk || result == kInitNotInitialized)
    {
        return;
    }
    // Render jobs ask on several threads at once, and read the data the moment this returns: the
    // retry destroys that data and makes it again. The thread that claims the frame retries
    // holding the resource's lock from before its claim to the end of the reload, and every
    // caller that may meet it (a retry due, or one claimed this frame and still running) passes
    // through the lock first: no caller reads the resource while it is remade.
    const unsigned last = mLastRetryFrame.load(std::memory_order_acquire);
    const bool due = frame - last > 60;
    if (!due && !(last == frame && mRetrying.load(std::memory_order_acquire)))
    {
        return;
    }
    Lock();
    if (frame - mLastRetryFrame.load(std::memory_order_relaxed) > 60)
    {
        mRetrying.store(true, std::memory_order_relaxed);
        mLastRetryFrame.store(frame, std::memory_order_release);
        self->Unload(0);
        mLoader->LoadResource(self);
        mRetrying.store(false, std::memory_order_release);
    }
    Unlock();
}

bool Resource::IsAvailable() const
{
    return GetLoadedState() == kLoaded && GetInitResult() == kInitOk;
}

bool Resource::GetIsLoaded(bool wait) const
{
    if (wait && GetLoadedState() == kLoading)
    {
        Lock();
        Unlock();
    }
    return GetLoadedState() == kLoaded;
}

void Resource::SetLoadedState(LoadState state)
{
    mLoadState.exchange(state, std::memory_order_acq_rel);
    mLastTouchedFrame.store(CurrentFrame(), std::memory_order_relaxed);
}

void Resource::MarkAsUsed() const
{
    const unsigned frame = CurrentFrame();
    StoreFrame(mLastFrameUsed, frame);
    StoreFrame(mLastTouchedFrame, frame);
}

void Resource::MarkAsTouched() const
{
    StoreFrame(mLastTouchedFrame, CurrentFrame());
}

void Resource::Unload(unsigned holdUntilFrame)
{
    // Holding the lock for the whole unload waits for a load in progress and keeps a load
    // from starting while the data is being released.
    Lock();
    if (GetLoadedState() == kLoaded)
    {
        Destroy();
        SetInitResult(kInitNotInitialized);
        mLoadState.exchange(kNotLoaded, std::memory_order_acq_rel);
        mLastFrameUsed.store(0, std::memory_order_relaxed);
    }
    mHoldUntilFrame.store(holdUntilFrame, std::memory_order_relaxed);
    Unlock();
}

} // namespace GAME

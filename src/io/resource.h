#pragma once
// Lazily loaded, reference-counted file data. A user obtains a resource from its manager
// (which loads nothing), may ask the loader for a background load, calls EnsureAvailable (or a
// getter of the concrete kind) before touching the data, and releases it through the manager.
#include "engine/core/containers.h"
#include "engine/core/criticalsection.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace GAME
{

class BaseResourceManager;
class File;
class ResourceLoader;
struct ResourceRequest;

class Resource
{
public:
    enum ResourceType : int32_t
    {
        kResourceTypeAnim = 0,
        kResourceTypeEffect = 1,
        kResourceTypeFont = 2,
        kResourceTypeMesh = 3,
        kResourceTypeShader = 4,
        kResourceTypeSound = 5,
        kResourceTypeTexture = 6,
        kResourceTypeImage = 7,
        kResourceTypeConversation = 8,
    };

    enum LoadState : int32_t
    {
        kNotLoaded = 0,
        kLoading = 1,
        kLoaded = 2,
    };

    enum InitResult : int32_t
    {
        kInitOk = 0,
        // The data is kept.
        kInitPartial = 1,
        kInitOutOfMemory = 2,
        // Failed and reported by the resource itself.
        kInitFailed = 3,
        // Never initialised, or the file was missing or empty.
        kInitNotInitialized = 4,
        // Any value from here on.
        kInitInvalidData = 5,
    };

    Resource(BaseResourceManager* manager, const std::string& fileName, ResourceType type);
    // Concrete kinds free their data here.
    virtual ~Resource();
    Resource(const Resource&) = delete;
    Resource& operator=(const Resource&) = delete;

    // Kinds that refer to other resources queue them here.
    virtual void PreLoadDependentResources();
    // How many bytes of the opened file Initialize receives; the file's length by default.
    virtual unsigned GetDataLength(File* file);
    // Builds the resource from the file bytes, on the loader thread or the thread forcing a load.
    virtual InitResult Initialize(const std::string& name, const void* data, int length) = 0;
    // Puts usable default content in place after a failure or a missing file.
    virtual void InitializeDefault();
    // Releases the loaded data.
    virtual void Destroy() = 0;
    virtual unsigned GetLastFrameUsed() const;
    // Shown after the name in the managers' lists.
    virtual std::string GetDebugInfo() const;
    virtual void LogInfo() const;
    virtual unsigned GetSystemMemoryUsage() const;
    virtual unsigned GetVideoMemoryUsage() const;

    // Makes the data usable now, loading on the calling thread when needed. A resource whose
    // initialisation failed is reloaded at most once every 61 frames while in use, by one
    // caller, while the others wait for it; one whose file was missing or empty is not retried.
    void EnsureAvailable() const;
    // Loaded with init result 0.
    bool IsAvailable() const;
    // With wait, first waits for a load in progress.
    bool GetIsLoaded(bool wait) const;
    bool GetIsNotUnloaded() const { return GetLoadedState() != kNotLoaded; }
    LoadState GetLoadedState() const { return LoadState(mLoadState.load(std::memory_order_acquire)); }
    void SetLoadedState(LoadState state);
    InitResult GetInitResult() const { return InitResult(mInitResult.load(std::memory_order_acquire)); }
    void SetInitResult(InitResult result) { mInitResult.store(result, std::memory_order_release); }

    void MarkAsUsed() const;
    void MarkAsTouched() const;
    unsigned GetLastTouchedFrame() const { return mLastTouchedFrame.load(std::memory_order_relaxed); }
    unsigned GetHoldUntilFrame() const { return mHoldUntilFrame.load(std::memory_order_relaxed); }

    // The resource lock is held for the whole of a load; entering and leaving it waits for one.
    void Lock() const { mLock.Enter(); }
    void Unlock() const { mLock.Exit(); }

    // Releases the data (waiting for a load in progress) and holds the resource back from
    // background loading until the given frame.
    void Unload(unsigned holdUntilFrame);

    const std::string& GetFileName() const { return mFileName; }
    ResourceType GetResourceType() const { return mResourceType; }
    BaseResourceManager* GetResourceManager() const { return mManager; }
    ResourceLoader* GetResourceLoader() const { return mLoader; }
    void SetResourceLoader(ResourceLoader* loader) { mLoader = loader; }
    // Guarded by the loader's queue lock.
    bool GetInLoadingQueue() const { return mQueuedRequest != nullptr; }

protected:
    // The frame count the engine is on; 0 without an engine.
    static unsigned CurrentFrame();
    // Queues each resource (null ones passed over) at high priority on its own loader, with its
    // own dependents when asked. For PreLoadDependentResources, which copies its list under the
    // resource lock and calls this after letting the lock go: an unload or a retry on another
    // thread may clear the list meanwhile, and queuing takes managers' locks.
    static void EnqueueDependents(const mem::vector<const Resource*>& dependents, bool withTheirDependents);

private:
    friend class ResourceLoader;

    std::string mFileName;
    ResourceLoader* mLoader = nullptr;
    ResourceType mResourceType;
    BaseResourceManager* mManager;
    std::atomic<int> mLoadState{kNotLoaded};
    mutable std::atomic<unsigned> mHoldUntilFrame{0};
    mutable std::atomic<unsigned> mLastFrameUsed{0};
    mutable std::atomic<unsigned> mLastTouchedFrame{0};
    mutable CriticalSection mLock;
    // Written under the resource lock.
    mutable std::atomic<unsigned> mLastRetryFrame{0};
    // Set under the resource lock while a retry remakes the data.
    mutable std::atomic<bool> mRetrying{false};
    std::atomic<int> mInitResult{kInitNotInitialized};
    // The pending request in a loader queue; guarded by the loader's queue lock.
    ResourceRequest* mQueuedRequest = nullptr;
};

} // namespace GAME

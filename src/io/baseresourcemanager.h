#pragma once
// Owns every resource of one kind by normalised file name, counts references to them and
// destroys them some time after the last release. Evicted resources stay registered and
// reload on their next use.
#include "engine/core/containers.h"
#include "engine/core/criticalsection.h"

#include <cstdio>
#include <list>
#include <string>

namespace GAME
{

class Resource;
class ResourceLoader;

// A snapshot of one entry.
struct ResourceReference
{
    unsigned referenceCount;
    Resource* resource;
};

class BaseResourceManager
{
public:
    static constexpr unsigned kDefaultMemoryBudget = 52428800;
    static constexpr unsigned kDefaultHoldTime = 30000;
    static constexpr unsigned kSliceCount = 5;

    BaseResourceManager(const std::string& name, ResourceLoader* loader);
    // Destroys every resource, logging those still referenced.
    virtual ~BaseResourceManager();
    BaseResourceManager(const BaseResourceManager&) = delete;
    BaseResourceManager& operator=(const BaseResourceManager&) = delete;

    // Each concrete manager makes its own kind.
    virtual Resource* CreateResource(const std::string& name) = 0;
    // The registered resource of that name (made on first request) with one more reference.
    // Nothing is loaded here.
    virtual Resource* LoadResource(const std::string& name);
    // Evicts the least recently touched data while the memory usage is above the budget.
    virtual void MaintainBudget();

    // Releases one reference; unknown resources and surplus releases change nothing.
    void UnloadResource(const Resource* resource);
    // Queues a background load of an unloaded resource (high priority, with dependents).
    void PreLoadResource(const Resource* resource);
    void EnablePreLoading(bool enable) { mPreLoadingEnabled = enable; }

    // Once per frame: deletes up to 10 resources unreferenced for longer than the hold time, on
    // the machine clock from the release that left them unreferenced.
    void UnloadUnreferencedResources();
    // Unloads the loaded resources of the next fifth of the entries that were not used or not
    // touched within the given ages; returns at once when another thread holds the manager.
    void EvictOldResources(unsigned touchAge, unsigned useAge, unsigned minVideoBytes, unsigned holdFrames);
    // Unloads every resource's data; entries and references stay.
    bool UnloadAllResources();
    // Deletes every resource; true when some resource was still referenced.
    bool DestroyAllResources();

    void SetMemoryBudget(unsigned bytes) { mMemoryBudget = bytes; }
    unsigned GetMemoryBudget() const { return mMemoryBudget; }
    void SetUnloadThreshold(unsigned bytes) { mUnloadThreshold = bytes; }
    void SetHoldTime(unsigned milliseconds) { mHoldTime = milliseconds; }
    unsigned GetHoldTime() const { return mHoldTime; }
    unsigned GetMemoryUsage() const;
    void IncrementMemoryUsage(unsigned bytes);
    void DecrementMemoryUsage(unsigned bytes);
    const std::string& GetName() const { return mName; }
    unsigned GetNumResources() const;
    // Entries whose count fell to 0 and that wait for their hold time.
    unsigned GetNumPendingUnloads() const;
    // The reference count of the named resource; -1 when it is not registered.
    int GetReferenceCount(const std::string& name) const;

    void ListLoadedResources() const;
    void AppendResourceList(mem::vector<ResourceReference>& list) const;
    void WriteResourceLog(const char* title, FILE* file) const;
    // "name: n resources, n dead, (usage, percent of budget)".
    std::string GetStatisticsLine() const;

private:
    struct Entry
    {
        int referenceCount;
        // Machine milliseconds.
        unsigned releaseTime;
        Resource* resource;
        unsigned position;
    };

    // Under the manager lock.
    void RemoveEntry(Entry* entry);
    // Under the manager lock: withdraws the resource from the loader and deletes it.
    void DeleteResource(Resource* resource);

    std::string mName;
    unsigned mMemoryBudget = kDefaultMemoryBudget;
    unsigned mUnloadThreshold = 0;
    unsigned mMemoryUsage = 0;
    unsigned mHoldTime = kDefaultHoldTime;
    ResourceLoader* mLoader;
    mem::hash_map<std::string, Entry*> mEntries;
    mem::vector<Entry*> mEntryList;
    std::list<Entry*> mPendingUnloads;
    bool mPreLoadingEnabled = true;
    // Taken before a resource's lock and before any lock of the loader; never while the
    // loader holds one of its own (see resourceloader.h).
    mutable CriticalSection mManagerLock;
    // Held alone: nothing is called while it is held.
    mutable CriticalSection mMemoryLock;
    unsigned mEvictionCursor = 0;
    unsigned mSliceCount = kSliceCount;
};

} // namespace GAME

/*
 * Keeps one shared, reference-counted resource per normalized file name and decides when its data
 * and the object itself go. Loading finds or creates an entry; releasing the last reference only
 * queues the entry, so a prompt new request revives it. Two kinds of cleanup follow: queued
 * entries past their hold time are deleted, while eviction asks old resources to unload but keeps
 * their entries. The name map and the entry list hold the same entries and change together under
 * mManagerLock; the byte count has its own lock. The loader must give up a resource before that
 * resource is deleted.
 */
#include "io/baseresourcemanager.h"

#include "engine/core/timer.h"
#include "engine/engine.h"
#include "io/filesystem.h"
#include "io/pathutils.h"
#include "io/resource.h"
#include "io/resourceloader.h"

#include <algorithm>
#include <strings.h>

namespace GAME
{

BaseResourceManager::BaseResourceManager(const std::string& name, ResourceLoader* loader)
    : mName(name), mLoader(loader)
{
}

BaseResourceManager::~BaseResourceManager()
{
    // A loader passed to the constructor must still exist here, since each deletion consults it.
    DestroyAllResources();
}

// Returns the resource with one more reference, which the caller gives back through
// UnloadResource. Nothing is read from disk by this function itself: a new resource is only
// created and handed the loader. The map key is the normalized name, and later lookups use the
// resource's GetFileName, so CreateResource must yield a resource that reports that same name.
Resource* BaseResourceManager::LoadResource(const std::string& name)
{
    CriticalSectionLock lock("BaseResourceManager::LoadResource", mManagerLock);
    std::string normalized = name;
    NormalizeFileName(normalized);
    auto it = mEntries.find(normalized);
    if (it == mEntries.end())
    {
        Resource* resource = CreateResource(normalized);
        if (resource == nullptr)
        {
            // A failed creation leaves no entry, so the next request for the name tries again.
            return nullptr;
        }
        resource->SetResourceLoader(mLoader);
        // The count starts at 1 for this caller, and the position is the index the push_back below
        // gives the entry; RemoveEntry depends on it.
        Entry* entry = new Entry{1, 0, resource, unsigned(mEntryList.size())};
        mEntries.emplace(normalized, entry);
        mEntryList.push_back(entry);
        return resource;
    }
    Entry* entry = it->second;
    // A count of zero means the entry waits for deletion. Taking it off the queue keeps the rule
    // that an entry is queued exactly while its count is zero, and a later release then queues it
    // once, with a fresh time.
    if (entry->referenceCount == 0)
    {
        auto pending = std::find(mPendingUnloads.begin(), mPendingUnloads.end(), entry);
        if (pending != mPendingUnloads.end())
        {
            mPendingUnloads.erase(pending);
        }
    }
    ++entry->referenceCount;
    return entry->resource;
}

// Drops one reference. A null pointer, an unknown resource or a release beyond zero is ignored, so
// an entry cannot be queued twice.
void BaseResourceManager::UnloadResource(const Resource* resource)
{
    if (resource == nullptr)
    {
        return;
    }
    CriticalSectionLock lock("BaseResourceManager::UnloadResource", mManagerLock);
    auto it = mEntries.find(resource->GetFileName());
    // A resource of another manager that happens to share the name is not this entry's.
    if (it == mEntries.end() || it->second->resource != resource || it->second->referenceCount <= 0)
    {
        return;
    }
    Entry* entry = it->second;
    if (--entry->referenceCount == 0)
    {
        // The machine clock, which the hold is measured on: a frame's sampled time would age a
        // release made late in a long frame by the whole frame.
        entry->releaseTime = unsigned(GetMachineTime());
        if (mLoader != nullptr)
        {
            mLoader->PurgeResource(entry->resource);
        }
        mPendingUnloads.push_back(entry);
    }
}

// Adds no reference and takes no manager lock, so the caller must keep the resource alive during
// the call.
void BaseResourceManager::PreLoadResource(const Resource* resource)
{
    if (!mPreLoadingEnabled || resource == nullptr)
    {
        return;
    }
    if (!resource->GetIsLoaded(true) && mLoader != nullptr)
    {
        mLoader->EnqueueResource(resource, kResourcePriorityHigh, true, false);
    }
}

void BaseResourceManager::UnloadUnreferencedResources()
{
    // Below the threshold, released resources stay cached however long ago they were let go.
    if (GetMemoryUsage() < mUnloadThreshold)
    {
        return;
    }
    CriticalSectionLock lock("BaseResourceManager::UnloadUnreferencedResources", mManagerLock);
    // The attempt limit bounds the time spent under the lock. It also ends the loop when the front
    // entry is busy: each continue below leaves that entry in place and uses up one attempt.
    for (int attempt = 0; attempt < 10 && !mPendingUnloads.empty(); ++attempt)
    {
        Entry* entry = mPendingUnloads.front();
        // Unsigned subtraction survives a wrap of the clock: released at 4294967290 and checked at
        // 10 gives an age of 16. Entries are queued in release order, so when the front one is too
        // young the rest can wait too.
        if (int(unsigned(GetMachineTime()) - entry->releaseTime) <= int(mHoldTime))
        {
            break;
        }
        Resource* resource = entry->resource;
        if (resource->GetLoadedState() == Resource::kLoading)
        {
            continue;
        }
        if (entry->referenceCount == 0)
        {
            // The worker may have taken the resource off its queue a moment ago: keep it until
            // that load is over.
            if (mLoader != nullptr && !mLoader->PurgeResourceIfIdle(resource))
            {
                continue;
            }
            // RemoveEntry reads the file name from the resource, so it must run before the delete.
            // The queue still holds the entry's pointer until pop_front, which does not follow it.
            RemoveEntry(entry);
            delete resource;
        }
        mPendingUnloads.pop_front();
    }
}

void BaseResourceManager::EvictOldResources(unsigned touchAge, unsigned useAge, unsigned minVideoBytes,
                                            unsigned holdFrames)
{
    // Skips this round rather than wait when another thread holds the manager.
    if (!mManagerLock.TryToEnter())
    {
        return;
    }
    const unsigned count = unsigned(mEntryList.size());
    // Rounds up so that the slices cover the whole list: 10 entries in 4 slices give a length of
    // 3, and the last slice runs from 9 to 10. With 5 entries the length is 2 and the last slice
    // would begin at 6, past the end at 5, so its loop does not run.
    const unsigned sliceLength = count == 0 ? 0 : (count - 1 + mSliceCount) / mSliceCount;
    const unsigned begin = mEvictionCursor * sliceLength;
    const unsigned end = std::min(begin + sliceLength, count);
    const unsigned frame = GetEngineFrameCount();
    for (unsigned i = begin; i < end; ++i)
    {
        Resource* resource = mEntryList[i]->resource;
        if (resource->GetLoadedState() != Resource::kLoaded)
        {
            continue;
        }
        // Either age alone is enough. Passing 0xFFFFFFFF switches a test off, since no unsigned
        // difference exceeds it.
        const bool old = frame - resource->GetLastFrameUsed() > useAge ||
                         frame - resource->GetLastTouchedFrame() > touchAge;
        const bool bigEnough = minVideoBytes == 0 || resource->GetVideoMemoryUsage() > minVideoBytes;
        if (old && bigEnough)
        {
            resource->Unload(frame + holdFrames);
        }
    }
    mEvictionCursor = (mEvictionCursor + 1) % mSliceCount;
    // The lock was entered by hand, so a return added above must also call Exit.
    mManagerLock.Exit();
}

void BaseResourceManager::MaintainBudget()
{
    const unsigned usage = GetMemoryUsage();
    if (usage <= mMemoryBudget)
    {
        return;
    }
    const float budget = float(mMemoryBudget == 0 ? 1 : mMemoryBudget);
    const int age = int(1.0f - 95.0f * float(usage) / budget + 5.0f);
    EvictOldResources(unsigned(std::max(1, age)), 0xFFFFFFFFu, 0, 0);
}

// Entries, reference counts and the pending queue stay as they are; only the resources are told to
// unload.
bool BaseResourceManager::UnloadAllResources()
{
    if (mLoader != nullptr)
    {
        mLoader->PurgeAllResources();
    }
    CriticalSectionLock lock("BaseResourceManager::UnloadAllResources", mManagerLock);
    for (Entry* entry : mEntryList)
    {
        entry->resource->Unload(0);
    }
    return true;
}

// Returns true when some resource was still referenced, not on success. Those are logged and
// deleted all the same, so pointers still held by callers dangle afterwards.
bool BaseResourceManager::DestroyAllResources()
{
    CriticalSectionLock lock("BaseResourceManager::DestroyAllResources", mManagerLock);
    bool referenced = false;
    Engine* engine = gEngine;
    for (Entry* entry : mEntryList)
    {
        if (entry->referenceCount != 0)
        {
            if (engine != nullptr)
            {
                engine->Log(kLogWarning, gLogGraphics, "Resource not unloaded '%s' (%d references)",
                            entry->resource->GetFileName().c_str(), entry->referenceCount);
            }
            referenced = true;
        }
    }
    for (Entry* entry : mEntryList)
    {
        DeleteResource(entry->resource);
        delete entry;
    }
    mEntryList.clear();
    mEntries.clear();
    mPendingUnloads.clear();
    return referenced;
}

// Deletes only the resource; the caller must drop its entry. DestroyAllResources holds
// mManagerLock throughout the wait below.
void BaseResourceManager::DeleteResource(Resource* resource)
{
    if (mLoader != nullptr)
    {
        // A load the worker has already taken finishes before the resource goes.
        while (!mLoader->PurgeResourceIfIdle(resource))
        {
            resource->Lock();
            resource->Unlock();
        }
    }
    delete resource;
}

// Removes in constant time by moving the last entry into the gap: taking position 1 out of A, B,
// C, D leaves A, D, C, with D's position set to 1. Removing the last entry just assigns it to
// itself. The caller must hold mManagerLock and take the entry off the pending queue.
void BaseResourceManager::RemoveEntry(Entry* entry)
{
    mEntries.erase(entry->resource->GetFileName());
    Entry* last = mEntryList.back();
    mEntryList[entry->position] = last;
    last->position = entry->position;
    mEntryList.pop_back();
    delete entry;
}

unsigned BaseResourceManager::GetMemoryUsage() const
{
    CriticalSectionLock lock("BaseResourceManager::GetMemoryUsage", mMemoryLock);
    return mMemoryUsage;
}

void BaseResourceManager::IncrementMemoryUsage(unsigned bytes)
{
    CriticalSectionLock lock("BaseResourceManager::IncrementMemoryUsage", mMemoryLock);
    mMemoryUsage += bytes;
}

void BaseResourceManager::DecrementMemoryUsage(unsigned bytes)
{
    CriticalSectionLock lock("BaseResourceManager::DecrementMemoryUsage", mMemoryLock);
    // Stops at zero instead of wrapping: taking 150 from 100 gives 0, not 4294967246.
    mMemoryUsage = bytes > mMemoryUsage ? 0 : mMemoryUsage - bytes;
}

unsigned BaseResourceManager::GetNumResources() const
{
    CriticalSectionLock lock("BaseResourceManager::GetNumResources", mManagerLock);
    return unsigned(mEntries.size());
}

unsigned BaseResourceManager::GetNumPendingUnloads() const
{
    CriticalSectionLock lock("BaseResourceManager::GetNumPendingUnloads", mManagerLock);
    return unsigned(mPendingUnloads.size());
}

// Gives -1 for a name without an entry, while 0 means released but still cached.
int BaseResourceManager::GetReferenceCount(const std::string& name) const
{
    std::string normalized = name;
    NormalizeFileName(normalized);
    CriticalSectionLock lock("BaseResourceManager::GetReferenceCount", mManagerLock);
    auto it = mEntries.find(normalized);
    return it != mEntries.end() ? it->second->referenceCount : -1;
}

void BaseResourceManager::ListLoadedResources() const
{
    CriticalSectionLock lock("BaseResourceManager::ListLoadedResources", mManagerLock);
    Engine* engine = gEngine;
    if (engine == nullptr)
    {
        return;
    }
    for (const Entry* entry : mEntryList)
    {
        engine->Log(kLogNormal, "[rc=%u] '%s' %s", unsigned(entry->referenceCount),
                    entry->resource->GetFileName().c_str(), entry->resource->GetDebugInfo().c_str());
    }
}

// Adds to what the list already holds. The pointers carry no reference, so they are good only
// until the manager deletes those resources.
void BaseResourceManager::AppendResourceList(mem::vector<ResourceReference>& list) const
{
    CriticalSectionLock lock("BaseResourceManager::AppendResourceList", mManagerLock);
    list.reserve(list.size() + mEntryList.size());
    for (const Entry* entry : mEntryList)
    {
        list.push_back(ResourceReference{unsigned(entry->referenceCount), entry->resource});
    }
}

void BaseResourceManager::WriteResourceLog(const char* title, FILE* file) const
{
    if (file == nullptr)
    {
        return;
    }
    CriticalSectionLock lock("BaseResourceManager::WriteResourceLog", mManagerLock);
    // Sorts a copy, because reordering mEntryList would break the positions stored in its entries.
    mem::vector<const Entry*> entries(mEntryList.begin(), mEntryList.end());
    std::sort(
        entries.begin(), entries.end(),
        [](const Entry* a, const Entry* b)
        { return strcasecmp(a->resource->GetFileName().c_str(), b->resource->GetFileName().c_str()) < 0; });
    const char* rule = "===========================================================\r\n";
    fputs(rule, file);
    fprintf(file, "%s - %u \r\n", title != nullptr ? title : "", unsigned(entries.size()));
    fputs(rule, file);
    for (const Entry* entry : entries)
    {
        fprintf(file, "%2u references - '%s'  %s\r\n", unsigned(entry->referenceCount),
                entry->resource->GetFileName().c_str(), entry->resource->GetDebugInfo().c_str());
    }
    fputs("\r\n\r\n", file);
}

std::string BaseResourceManager::GetStatisticsLine() const
{
    const unsigned usage = GetMemoryUsage();
    unsigned count;
    unsigned dead;
    {
        // This lock and the one inside GetMemoryUsage are taken in turn, not nested, so the counts
        // and the usage may come from slightly different moments.
        CriticalSectionLock lock("BaseResourceManager::GetStatisticsLine", mManagerLock);
        count = unsigned(mEntries.size());
        dead = unsigned(mPendingUnloads.size());
    }
    // Usage 50 of a budget of 200 gives 25.0; a zero budget reports 0 rather than dividing by it.
    const float percent = mMemoryBudget != 0 ? float(usage) / float(mMemoryBudget) * 100.0f : 0.0f;
    char line[512];
    snprintf(line, sizeof line, "%s: %u resources, %u dead, (%s, %.1f)", mName.c_str(), count, dead,
             FormatByteSize(usage).c_str(), double(percent));
    return line;
}

} // namespace GAME

/*
 * Keeps one counted entry per record file, reachable by name for loading and by type pointer for
 * referencing and unloading. Both maps point at the same Entry and change together under mLock.
 * Creating and destroying the types happens outside the lock, so LoadDecalType looks the name up a
 * second time after creating, and an entry leaves the maps before its type is destroyed.
 */
#include "fx/decaltypemgr.h"

#include "engine/core/logpriority.h"
#include "engine/uncategorisedlog.h"
#include "fx/decaltype.h"
#include "objects/objectmanager.h"

namespace GAME
{

DecalTypeMgr& DecalTypeMgr::Get()
{
    static DecalTypeMgr manager;
    return manager;
}

DecalTypeMgr::~DecalTypeMgr()
{
    // At process exit the engine has normally released everything; whatever is left is only
    // destroyed while its object manager still exists.
    Release();
}

// The stored pointer may be stale, so it is compared with what the object manager holds under the
// id and not dereferenced. A mismatch means the type is already gone and there is nothing to
// destroy.
void DecalTypeMgr::Destroy(const Entry& entry)
{
    if (!ObjectManager::HasInstantiated())
    {
        return;
    }
    ObjectManager* manager = ObjectManager::Get();
    if (DecalType* held = manager->GetObject<DecalType>(entry.id); held == entry.type)
    {
        manager->DestroyObjectEx(held, nullptr, 0);
    }
}

// The entry is copied out before it is deleted, so the caller can destroy the type after letting
// go of the lock. The iterator must be valid; it is used up here.
DecalTypeMgr::Entry DecalTypeMgr::Remove(mem::map<const DecalType*, Entry*>::iterator found)
{
    Entry* entry = found->second;
    mByType.erase(found);
    std::erase_if(mByName, [entry](const auto& named) { return named.second == entry; });
    const Entry removed = *entry;
    delete entry;
    return removed;
}

const DecalType* DecalTypeMgr::LoadDecalType(const std::string& file)
{
    if (file.empty())
    {
        return nullptr;
    }
    {
        CriticalSectionLock lock(mLock);
        auto named = mByName.find(file);
        if (named != mByName.end())
        {
            Entry* entry = named->second;
            // A hit by name counts only if the object manager still holds this very type under the
            // recorded id.
            const bool alive = ObjectManager::HasInstantiated() &&
                               ObjectManager::Get()->GetObject<DecalType>(entry->id) == entry->type;
            if (alive)
            {
                ++entry->count;
                return entry->type;
            }
            // Destroyed behind our back: forget it and make the type again.
            Remove(mByType.find(entry->type));
        }
    }

    ObjectManager* manager = ObjectManager::Get();
    DecalType* type = manager->CreateObjectFromFile<DecalType>(file, 0, true);
    if (type == nullptr)
    {
        LogUncategorised(kLogWarning, "Could not create DecalType '%s'!", file.c_str());
        return nullptr;
    }

    // If two threads load the same new file, both may create a type. The first to get here
    // registers its own with count 1; the second raises that to 2, returns the registered type and
    // destroys its own once the lock is released.
    DecalType* loser = nullptr;
    const DecalType* result = type;
    {
        CriticalSectionLock lock(mLock);
        auto named = mByName.find(file);
        if (named != mByName.end())
        {
            // Another thread made the same type meanwhile: share its one, so each name keeps a
            // single type and a single count.
            ++named->second->count;
            result = named->second->type;
            loser = type;
        }
        else
        {
            Entry* entry = new Entry{1, type, type->GetObjectId()};
            mByName.emplace(file, entry);
            mByType.emplace(type, entry);
        }
    }
    if (loser != nullptr)
    {
        manager->DestroyObjectEx(loser, nullptr, 0);
    }
    return result;
}

bool DecalTypeMgr::ReferenceDecalType(const DecalType* type)
{
    CriticalSectionLock lock(mLock);
    auto found = mByType.find(type);
    if (type == nullptr || found == mByType.end())
    {
        return false;
    }
    ++found->second->count;
    return true;
}

// A count of 2 drops to 1 and the type stays. At 1 the entry leaves the maps under the lock, so no
// other thread can pick up the type while it is being destroyed.
void DecalTypeMgr::UnloadDecalType(const DecalType* type)
{
    if (type == nullptr)
    {
        return;
    }
    Entry removed{};
    {
        CriticalSectionLock lock(mLock);
        auto found = mByType.find(type);
        if (found == mByType.end())
        {
            return;
        }
        if (found->second->count > 1)
        {
            --found->second->count;
            return;
        }
        removed = Remove(found);
    }
    Destroy(removed);
}

int DecalTypeMgr::GetReferenceCount(const std::string& file) const
{
    CriticalSectionLock lock(mLock);
    auto found = mByName.find(file);
    return found != mByName.end() ? found->second->count : 0;
}

// Reference counts are ignored here. An UnloadDecalType arriving later for one of these types
// finds no entry and does nothing, and a second Release has nothing left to do.
void DecalTypeMgr::Release()
{
    mem::vector<Entry> removed;
    {
        CriticalSectionLock lock(mLock);
        while (!mByType.empty())
        {
            removed.push_back(Remove(mByType.begin()));
        }
        mByName.clear();
    }
    for (const Entry& entry : removed)
    {
        Destroy(entry);
    }
}

} // namespace GAME

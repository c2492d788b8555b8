/*
 * Takes objects from a database record through to deletion, keeping the id map, deletion queue,
 * deleted-id set and cache in step. Creation settles the id, builds the object from its record's
 * class, enters it in the map and only then loads it, so a loading object can already be looked
 * up. DestroyObjectEx unhooks an object and queues it; DestroyPendingObjects frees it later.
 * Changes to the id map happen inside a ChangeLock, while plain reads take the object lock alone
 * or, in GetObject, often none. Where locks nest, the object lock comes first and the id or cache
 * lock inside it; reversing that could deadlock.
 */
#include "objects/objectmanager.h"

#include "engine/core/log.h"
#include "engine/engine.h"
#include "engine/uncategorisedlog.h"
#include "io/loadtable.h"
#include "net/connectionmanager.h"
#include "objects/entity.h"
#include "world/region.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

namespace GAME
{

// Scope guard that joins the lock to the table's write mark. Nested guards on one thread are fine:
// the lock is re-entrant and the table counts depth, so lookups without the lock are turned away
// until the outermost guard ends.
class ObjectManager::ChangeLock
{
public:
    ChangeLock(const char* name, const ObjectManager& manager)
        : mLock(name, manager.mObjectLock), mTable(manager.mObjects)
    {
        mTable.BeginWrite();
    }
    // The body runs before the members are destroyed, so the write mark is cleared while the lock
    // is still held.
    ~ChangeLock() { mTable.EndWrite(); }
    ChangeLock(const ChangeLock&) = delete;
    ChangeLock& operator=(const ChangeLock&) = delete;

private:
    // Must stay the first member: members are initialised in declaration order, and the lock has
    // to be held before BeginWrite touches the table's plain depth counter.
    CriticalSectionLock mLock;
    const ObjectIdTable& mTable;
};

ObjectManager::ObjectManager() = default;

ObjectManager::~ObjectManager() = default;

// The host part stays 0 without an engine, a network or a connection manager. A local host id of
// -1 means none is assigned, and the offline host id stands in for it.
ObjectID ObjectManager::CreateObjectID()
{
    unsigned host = 0;
    Engine* engine = gEngine;
    if (engine != nullptr && engine->IsNetworkEnabled())
    {
        if (ConnectionManager* connections = engine->GetNetworkConnectionManager())
        {
            const int local = connections->GetLocalHostID();
            host = unsigned(local == -1 ? connections->GetOfflineHostID() : local);
        }
    }
    return CreateObjectIDForHost(host);
}

// Builds an id from four host bits above a 28-bit counter: host 2 with counter 5 gives 0x20000005.
// All hosts passed in here share the one counter.
ObjectID ObjectManager::CreateObjectIDForHost(unsigned host)
{
    // Only the low four bits survive, so host 18 yields the same ids as host 2.
    const unsigned hostBits = (host & 0xF) << 28;
    // After the counter wraps, the search reads the object map and the deleted-id set: the
    // object lock is taken first, so the id lock always nests inside it.
    ChangeLock objectLock("ObjectManager::CreateObjectID", *this);
    CriticalSectionLock idLock("ObjectManager::CreateObjectID", mIdLock);
    if ((mIdCounter & kCounterMask) == kCounterMask)
    {
        // The value 0x0FFFFFFF is never handed out; reaching it restarts the counter. mWrapped
        // then stays true, because any later value may still belong to an older object.
        mWrapped = true;
        mIdCounter = 0;
    }
    if (!mWrapped)
    {
        // Before the first wrap the counter alone decides and the map is not searched. An id
        // already taken by an explicit creation is caught later, in Register.
        return hostBits | (mIdCounter++ & kCounterMask);
    }
    // Reuse skips the null id and every id a live or queued object still holds.
    for (unsigned tries = 0; tries < kCounterMask; ++tries)
    {
        const unsigned value = mIdCounter & kCounterMask;
        // The counter moves on before the test, so the next call starts behind an id returned
        // here. 0x0FFFFFFE is followed by 0, so kCounterMask tries visit each value exactly once.
        mIdCounter = value + 1 == kCounterMask ? 0 : value + 1;
        const ObjectID id = hostBits | value;
        if (value != 0 && mObjects.Find(id) == nullptr && mDeletedIds.find(id) == mDeletedIds.end())
        {
            return id;
        }
    }
    // Reached only after a full pass found nothing free; callers treat 0 as a failed creation.
    return 0;
}

// Leaves mWrapped alone, so a counter set back after a wrap still goes through the search. Setting
// 0x0FFFFFFF makes the next id request wrap.
void ObjectManager::SetIdCounter(unsigned value)
{
    CriticalSectionLock lock("ObjectManager::SetIdCounter", mIdLock);
    mIdCounter = value & kCounterMask;
}

// Hands the class name back so that callers can tell the two failures apart: an empty name stays
// silent, while a name that creates nothing is logged.
Object* ObjectManager::CreateFromRecord(const std::string& file, const LoadTable& table,
                                        std::string& className)
{
    className = table.GetValue("Class", "");
    Object* object = static_cast<Object*>(Object::classInfo.CreateByName(className.c_str()));
    if (object != nullptr)
    {
        object->SetObjectName(file);
    }
    return object;
}

// Check and insertion share one lock hold, so two threads cannot both claim an id. Registering the
// same object again under its id is harmless and returns true.
bool ObjectManager::Register(Object* object, const char* file)
{
    ChangeLock lock("ObjectManager::Register", *this);
    const ObjectID id = object->GetObjectId();
    Object* held = mObjects.Find(id);
    if (held != nullptr && held != object)
    {
        // Two live objects under one id would make lookups and destruction hit the wrong one.
        LogRelease(kLogError, "Unable to spawn object \"%s\", id %u is held by another object.", file, id);
        return false;
    }
    mObjects.Set(id, object);
    return true;
}

// The order is id, record, object, registration, load. A failure after the id was drawn from the
// counter does not give it back; that value is simply skipped.
Object* ObjectManager::CreateObjectFromFile(const std::string& file, unsigned id, bool load)
{
    if (file.empty())
    {
        return nullptr;
    }
    if (mDebugging)
    {
        LogUncategorised(kLogNormal, "Creating object from file '%s'", file.c_str());
    }
    if (id != 0)
    {
        // An early check that avoids building an object for a taken id. The lock is dropped again
        // before the object exists, so another thread may still claim the id, and Register has to
        // repeat the test.
        ChangeLock lock("ObjectManager::CreateObjectFromFile", *this);
        if (mObjects.Find(id) != nullptr)
        {
            LogRelease(kLogError, "Unable to spawn object \"%s\", id %u is held by another object.",
                       file.c_str(), id);
            return nullptr;
        }
        // The id may still belong to a queued object. Taking it out of the set marks it as in use
        // again, while the old object stays in the queue.
        mDeletedIds.erase(id);
    }
    else
    {
        id = CreateObjectID();
    }
    if (id == 0)
    {
        LogUncategorised(kLogError, "Unable to spawn object \"%s\".", file.c_str());
        return nullptr;
    }
    const LoadTable* table = mTableDepot.LoadFile(file);
    if (mDebugging)
    {
        LogUncategorised(kLogNormal, "Spawned object %d", int(id));
    }
    if (table == nullptr)
    {
        return nullptr;
    }
    std::string className;
    Object* object = CreateFromRecord(file, *table, className);
    if (object == nullptr)
    {
        if (!className.empty())
        {
            LogUncategorised(kLogError, "Unable to spawn object \"%s\" from class name \"%s\".", file.c_str(),
                             className.c_str());
        }
        return nullptr;
    }
    object->SetObjectId(id);
    if (!Register(object, file.c_str()))
    {
        // The object never entered the map or the queue, so it can be deleted directly instead of
        // through DestroyObjectEx.
        delete object;
        return nullptr;
    }
    if (load)
    {
        // Runs after the guard in Register has ended, so this function does not hold the object
        // lock during a load. Other threads can already find the object by id at this point.
        object->Load(*table);
    }
    return object;
}

// By now the object is registered, so it has to leave through the deletion queue rather than by a
// plain delete.
void ObjectManager::ReportWrongClass(Object* object, const std::string& file, const RTTI_ClassInfo& wanted)
{
    LogUncategorised(kLogError,
                     "Attempt to CreateObjectFromFile '%s', requested class %s, object was class %s",
                     file.c_str(), wanted.GetName(), object->GetRTTIClassInfo().GetName());
    DestroyObjectEx(object, nullptr, 0);
}

// Sets the object name from the file, which FinishCreateObjectFromFilePartial later uses to find
// the record again.
Object* ObjectManager::CreateObjectFromFilePartial(const std::string& file)
{
    if (file.empty())
    {
        return nullptr;
    }
    const LoadTable* table = mTableDepot.LoadFile(file);
    if (table == nullptr)
    {
        return nullptr;
    }
    std::string className;
    Object* object = CreateFromRecord(file, *table, className);
    if (object == nullptr && !className.empty())
    {
        LogUncategorised(kLogError, "Unable to spawn object \"%s\".", className.c_str());
    }
    return object;
}

bool ObjectManager::FinishCreateObjectFromFilePartial(Object* object, unsigned id)
{
    if (object == nullptr || id == 0)
    {
        return false;
    }
    // Copied into a string, so the name used for the messages below does not depend on the
    // object's own storage.
    const std::string file = object->GetObjectName();
    const LoadTable* table = file.empty() ? nullptr : mTableDepot.LoadFile(file);
    if (table == nullptr)
    {
        LogUncategorised(kLogError, "Unable to finish object creation (%s).", file.c_str());
        return false;
    }
    {
        ChangeLock lock("ObjectManager::FinishCreateObjectFromFilePartial", *this);
        Object* held = mObjects.Find(id);
        if (held != nullptr && held != object)
        {
            LogRelease(kLogError, "Unable to spawn object \"%s\", id %u is held by another object.",
                       file.c_str(), id);
            return false;
        }
        // Set only once the id is known to be free, so a refused call leaves the object's previous
        // id untouched. Test, id and registration share one lock hold.
        object->SetObjectId(id);
        mDeletedIds.erase(id);
        mObjects.Set(id, object);
    }
    object->Load(*table);
    return true;
}

// The id is drawn before the class is looked up, so an unknown class name uses one up. No Load
// follows, as there is no record.
Object* ObjectManager::CreateObject(const std::string& className)
{
    const ObjectID id = CreateObjectID();
    if (id == 0)
    {
        LogUncategorised(kLogError, "Unable to create object \"%s\", ObjectID could not be created.",
                         className.c_str());
        return nullptr;
    }
    Object* object = static_cast<Object*>(Object::classInfo.CreateByName(className.c_str()));
    if (object == nullptr)
    {
        return nullptr;
    }
    object->SetObjectId(id);
    if (!Register(object, className.c_str()))
    {
        delete object;
        return nullptr;
    }
    return object;
}

bool ObjectManager::LoadObjectData(Object* object)
{
    if (object == nullptr || object->GetObjectName()[0] == '\0')
    {
        return false;
    }
    const LoadTable* table = mTableDepot.LoadFile(object->GetObjectName());
    if (table == nullptr)
    {
        return false;
    }
    object->Load(*table);
    return true;
}

// The first attempt fails whenever a change overlaps it, and also when the calling thread is
// itself inside a ChangeLock. The second then enters the re-entrant lock, waiting for another
// thread's change or going straight through for its own.
Object* ObjectManager::GetObject(ObjectID id) const
{
    Object* object = nullptr;
    if (mObjects.TryFind(id, object))
    {
        return object;
    }
    CriticalSectionLock lock("ObjectManager::GetObject", mObjectLock);
    return mObjects.Find(id);
}

// A plain lock is enough here: the key table is only read under the object lock, so lookups by id
// need not be turned away. An existing key is overwritten by the newer entity.
void ObjectManager::RegisterEntityKey(uint32_t key, Entity* entity)
{
    CriticalSectionLock lock(mObjectLock);
    if (entity == nullptr)
    {
        mEntitiesByKey.erase(key);
        return;
    }
    mEntitiesByKey[key] = entity;
}

Entity* ObjectManager::GetEntityByKey(uint32_t key) const
{
    CriticalSectionLock lock(mObjectLock);
    const auto found = mEntitiesByKey.find(key);
    return found != mEntitiesByKey.end() ? found->second : nullptr;
}

// Safe to call again for an object that is already queued. The lock is held throughout, including
// OnDestroy and the recursion into attached entities, so other threads see the whole group leave
// in one step.
void ObjectManager::DestroyObjectEx(Object* object, const char* sourceFile, int sourceLine)
{
    if (object == nullptr)
    {
        return;
    }
    ChangeLock lock("ObjectManager::DestroyObjectEx", *this);
    const ObjectID id = object->GetObjectId();
    if (mDebugging)
    {
        LogUncategorised(kLogNormal, "Destroying object '%s' id=%u from %s:%i", object->GetObjectName(), id,
                         sourceFile != nullptr ? sourceFile : "", sourceLine);
    }
    // Compares the object as well as the id, since the id may now belong to a different object.
    // Objects without an id, such as partly created ones, count as unregistered but are still
    // queued.
    const bool registered = id != 0 && mObjects.Find(id) == object;
    if (!registered)
    {
        // Already queued. An id reused by an explicit creation can leave the set while its
        // first object still waits, so the queue itself is asked when the set does not know
        // the id: queuing an object twice would delete it twice.
        if ((id != 0 && mDeletedIds.find(id) != mDeletedIds.end()) || IsObjectOnDeletedList(object))
        {
            return;
        }
    }
    Entity* entity = DynamicCast<Entity>(object);
    if (entity != nullptr && !mEntitiesByKey.empty())
    {
        // Searches by value because one entity may be registered under several keys.
        std::erase_if(mEntitiesByKey, [entity](const auto& entry) { return entry.second == entity; });
    }
    {
        // A cached object destroyed directly leaves the cache, so a later release cannot reach it.
        CriticalSectionLock cacheLock("ObjectManager::DestroyObjectEx", mCacheLock);
        std::erase_if(mCache, [object](const auto& entry) { return entry.second.object == object; });
    }
    // Only the object's own registration goes; another object under the same id stays findable.
    if (registered)
    {
        mObjects.Erase(id);
    }
    // Queued before OnDestroy runs, so a call back into this function for the same object finds it
    // already queued and returns.
    mPendingObjects.push_back(PendingObject{object, sourceFile != nullptr ? sourceFile : "", sourceLine});
    if (id != 0)
    {
        mDeletedIds.insert(id);
    }
    if (entity != nullptr)
    {
        entity->OnDestroy();
        // A copy, so the loop does not walk the entity's own list while Detach is working on it.
        const mem::vector<unsigned> attached = entity->GetAttachedEntities();
        for (unsigned childId : attached)
        {
            // Null for a child that is already queued or is not an Entity; such a child is
            // skipped.
            if (Entity* child = GetObject<Entity>(childId))
            {
                entity->Detach(child);
                DestroyObjectEx(child, nullptr, 0);
            }
        }
    }
}

// The lock is held over all the deletions, so other threads' GetObject calls wait until the call
// ends. With kDestroyAll that can take long.
void ObjectManager::DestroyPendingObjects(unsigned maxObjects)
{
    ChangeLock lock("ObjectManager::DestroyPendingObjects", *this);
    unsigned limit = maxObjects;
    if (limit == 0)
    {
        const unsigned queued = unsigned(mPendingObjects.size());
        // With the default settings, 150 queued objects give 15, raised to 20; 640 give 64; 5000
        // give 500, cut to 100; from 25000 on the panic rate of 250 applies.
        limit = queued < mPanicThreshold ? std::clamp(queued / 10, 20u, 100u) : mPanicRate;
    }
    if (mDebugging)
    {
        if (Engine* engine = gEngine)
        {
            unsigned cached;
            {
                CriticalSectionLock cacheLock("ObjectManager::DestroyPendingObjects", mCacheLock);
                cached = unsigned(mCache.size());
            }
            engine->AddStatisticText("%u objects", mObjects.Size());
            engine->AddStatisticText("%u cached objects", cached);
            engine->AddStatisticText("%u objects awaiting deletion", unsigned(mPendingObjects.size()));
            engine->AddStatisticText("%u ids awaiting deletion", unsigned(mDeletedIds.size()));
            if (limit != kDestroyAll)
            {
                engine->AddStatisticText("%u objects max per frame destroyed", limit);
            }
        }
    }
    unsigned destroyed = 0;
    while (destroyed < limit && !mPendingObjects.empty())
    {
        const size_t take = std::min<size_t>(limit - destroyed, mPendingObjects.size());
        // The batch is moved out first because a destructor may queue further objects and so
        // reallocate the queue; the outer loop picks those up while the limit allows. From a queue
        // A, B, C, D with limit 2, it takes C and D, deletes C before D and leaves A and B.
        mem::vector<PendingObject> batch(std::make_move_iterator(mPendingObjects.end() - take),
                                         std::make_move_iterator(mPendingObjects.end()));
        mPendingObjects.resize(mPendingObjects.size() - take);
        for (PendingObject& pending : batch)
        {
            const ObjectID id = pending.object->GetObjectId();
            if (id != 0)
            {
                // From here the search after a wrap may hand this id out again, unless a live
                // object holds it.
                mDeletedIds.erase(id);
            }
            delete pending.object;
        }
        destroyed += unsigned(take);
    }
}

// Takes effect only for calls to DestroyPendingObjects with 0; an explicit count ignores both
// values.
void ObjectManager::SetPanicThresholdAndRate(unsigned threshold, unsigned rate)
{
    CriticalSectionLock lock("ObjectManager::SetPanicThresholdAndRate", mObjectLock);
    mPanicThreshold = threshold;
    mPanicRate = rate;
}

// Compares addresses without reading the object, at a cost that grows with the queue.
// DestroyObjectEx calls it with the lock already held.
bool ObjectManager::IsObjectOnDeletedList(const Object* object) const
{
    CriticalSectionLock lock("ObjectManager::IsObjectOnDeletedList", mObjectLock);
    return std::any_of(mPendingObjects.begin(), mPendingObjects.end(),
                       [object](const PendingObject& pending) { return pending.object == object; });
}

// Can be false while an object with this id is still queued, because an explicit creation under
// the same id removes it from the set.
bool ObjectManager::IsObjectIdOnDeletedList(ObjectID id) const
{
    CriticalSectionLock lock("ObjectManager::IsObjectIdOnDeletedList", mObjectLock);
    return mDeletedIds.find(id) != mDeletedIds.end();
}

unsigned ObjectManager::GetNumDeletedObjects() const
{
    CriticalSectionLock lock("ObjectManager::GetNumDeletedObjects", mObjectLock);
    return unsigned(mPendingObjects.size());
}

unsigned ObjectManager::GetNumObjects() const
{
    CriticalSectionLock lock("ObjectManager::GetNumObjects", mObjectLock);
    return mObjects.Size();
}

// The lock ends on return, so the pointers last only until DestroyPendingObjects deletes the
// objects behind them.
void ObjectManager::GetObjectList(mem::vector<const Object*>& objects) const
{
    CriticalSectionLock lock("ObjectManager::GetObjectList", mObjectLock);
    objects.reserve(objects.size() + mObjects.Size());
    mObjects.ForEach([&objects](ObjectID, Object* object) { objects.push_back(object); });
}

// Looks in the cache, creates outside the cache lock on a miss, then looks again while inserting.
// Every successful call must be matched by one Release with the same file name.
Object* ObjectManager::CacheObjectEx(const std::string& file, const char*, int)
{
    if (file.empty())
    {
        return nullptr;
    }
    {
        CriticalSectionLock lock("ObjectManager::CacheObjectEx", mCacheLock);
        auto it = mCache.find(file);
        if (it != mCache.end())
        {
            ++it->second.references;
            return it->second.object;
        }
    }
    Object* object = CreateObjectFromFile<Object>(file);
    if (object == nullptr)
    {
        LogUncategorised(kLogWarning, "ObjectManager: Couldn't create cached object %s", file.c_str());
        return nullptr;
    }
    if (Entity* entity = DynamicCast<Entity>(object))
    {
        // Done before the entry is published, so a thread that finds the object in the cache gets
        // it with PreLoad already called.
        entity->PreLoad(true);
    }
    Object* loser = nullptr;
    {
        CriticalSectionLock lock("ObjectManager::CacheObjectEx", mCacheLock);
        // An existing entry is left unchanged by emplace. If two threads race, the first stores
        // its object with 1 reference and the second raises that to 2 and gives up its own.
        auto [it, inserted] = mCache.emplace(file, CacheEntry{object, 1});
        if (!inserted)
        {
            // Another thread cached the same record meanwhile: share its object.
            ++it->second.references;
            loser = object;
            object = it->second.object;
        }
    }
    // Usually null, which DestroyObjectEx ignores. The call waits until the cache lock is
    // released, because it takes the object lock first and the cache lock inside it.
    DestroyObjectEx(loser, nullptr, 0);
    return object;
}

// Unknown names are ignored, which covers a cached object that was destroyed directly and so has
// already left the cache.
void ObjectManager::Release(const std::string& file)
{
    if (file.empty())
    {
        return;
    }
    Object* removed = nullptr;
    {
        CriticalSectionLock lock("ObjectManager::Release", mCacheLock);
        auto it = mCache.find(file);
        if (it == mCache.end())
        {
            return;
        }
        // Tests the count before the decrement: 2 becomes 1 and the entry stays, while 1 means
        // this was the last reference.
        if (it->second.references-- == 1)
        {
            removed = it->second.object;
            mCache.erase(it);
        }
    }
    // Outside the block for the same lock order as in CacheObjectEx; null when references remain.
    DestroyObjectEx(removed, nullptr, 0);
}

// The cache lock is released before the object lock is taken. Holding both in this order would be
// the reverse of DestroyObjectEx and could deadlock with it.
void ObjectManager::LogLeakedObjects() const
{
    {
        CriticalSectionLock lock("ObjectManager::LogLeakedObjects", mCacheLock);
        if (!mCache.empty())
        {
            LogUncategorised(kLogWarning, "%u objects remaining in cache:", unsigned(mCache.size()));
            unsigned index = 0;
            for (const auto& [file, entry] : mCache)
            {
                LogUncategorised(kLogWarning, "[%u] \"%s\", %i references", index++, file.c_str(),
                                 entry.references);
            }
        }
    }
    CriticalSectionLock lock("ObjectManager::LogLeakedObjects", mObjectLock);
    if (!mObjects.Empty())
    {
        LogUncategorised(kLogWarning, "%u unreleased objects:", mObjects.Size());
    }
    if (!mPendingObjects.empty())
    {
        LogUncategorised(kLogWarning, "%u objects waiting to be deleted:", unsigned(mPendingObjects.size()));
    }
    unsigned index = 0;
    mObjects.ForEach(
        [&index](ObjectID id, const Object* object)
        {
            const unsigned long long address = reinterpret_cast<uintptr_t>(object);
            const Entity* entity = DynamicCast<const Entity>(object);
            if (entity != nullptr && entity->IsInWorld() && entity->GetRegion() != nullptr)
            {
                LogUncategorised(kLogWarning, "0x%8llX [%s/%u] %u: %s", address,
                                 entity->GetRegion()->GetName().c_str(), index, id, object->GetObjectName());
            }
            else
            {
                LogUncategorised(kLogWarning, "0x%8llX [%u] %u: %s", address, index, id,
                                 object->GetObjectName());
            }
            ++index;
        });
}

// Names are collected and sorted because the map visits its slots in hash order. Objects that
// share a name each get a line, and an earlier dump is overwritten.
void ObjectManager::DumpObjectList() const
{
    CriticalSectionLock lock("ObjectManager::DumpObjectList", mObjectLock);
    FILE* file = fopen("objects.txt", "w");
    if (file == nullptr)
    {
        return;
    }
    mem::vector<std::string> names;
    names.reserve(mObjects.Size());
    mObjects.ForEach([&names](ObjectID, const Object* object) { names.push_back(object->GetObjectName()); });
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
    {
        fprintf(file, "%s\n", name.c_str());
    }
    fclose(file);
}

// Lines follow the map's slot order and are not sorted. The id appears twice, in hex and as a
// signed number, so ids from hosts 8 to 15 show as negative: 0x80000001 prints as -2147483647.
void ObjectManager::DumpDetailedObjectList() const
{
    CriticalSectionLock lock("ObjectManager::DumpDetailedObjectList", mObjectLock);
    FILE* file = fopen("detailedObjects.txt", "w");
    if (file == nullptr)
    {
        return;
    }
    mObjects.ForEach(
        [file](ObjectID id, const Object* object)
        {
            const Entity* entity = DynamicCast<const Entity>(object);
            if (entity != nullptr && entity->GetRegion() != nullptr)
            {
                const Vec3 position = entity->GetCoords().origin.GetWorldPosition();
                fprintf(file, "[0x%08x] id: %d, %s, (%.2f, %.2f, %.2f)\n", id, int(id),
                        object->GetObjectName(), double(position.x), double(position.y), double(position.z));
            }
            else
            {
                fprintf(file, "[0x%08x] id: %d, %s\n", id, int(id), object->GetObjectName());
            }
        });
    fclose(file);
}

} // namespace GAME

#pragma once
// Owns every object made from a database record: hands out object ids, creates objects by the
// class named in their record, finds them by id, shares cached objects by reference count, and
// destroys late: DestroyObjectEx takes an object out of lookup at once and queues it, and the
// per-frame DestroyPendingObjects deletes a bounded number of queued objects.
//
// Locks: the object lock (re-entrant, so destructors and OnDestroy may call back in) guards the
// map, the queue and the deleted-id set; the id lock is only ever taken inside it; the cache lock
// is never held while an object is created or destroyed. GetObject reads the map without the
// lock when no thread holds it for a change, and takes the lock otherwise.
#include "engine/core/containers.h"
#include "engine/core/criticalsection.h"
#include "engine/core/singleton.h"
#include "io/tabledepot.h"
#include "objects/object.h"
#include "objects/objectidtable.h"

#include <string>
#include <unordered_set>

namespace GAME
{

class Entity;
class LoadTable;

// Bits 0-27: a counter from 1; bits 28-31: the creating network host (0 offline). 0 is no object.
using ObjectID = unsigned;

class ObjectManager : public Singleton<ObjectManager>
{
public:
    static constexpr unsigned kCounterMask = 0x0FFFFFFFu;
    static constexpr unsigned kDefaultPanicThreshold = 25000;
    static constexpr unsigned kDefaultPanicRate = 250;
    // DestroyPendingObjects' argument for "everything".
    static constexpr unsigned kDestroyAll = 0xFFFFFFFFu;

    ObjectManager();
    // Deletes no object: shutdown empties the queue and reports leaks first.
    virtual ~ObjectManager();
    ObjectManager(const ObjectManager&) = delete;
    ObjectManager& operator=(const ObjectManager&) = delete;

    // Creates the object of the record's "Class" with the given id (0: a new one), registers it
    // and, with load, loads it from the record. Null for an empty name, a missing record, an
    // unknown or empty class, or an id that a live object already holds.
    Object* CreateObjectFromFile(const std::string& file, unsigned id = 0, bool load = true);
    // The same, kept only when the object's class is T or derives from it; an object of another
    // class is reported and destroyed.
    template <class T> T* CreateObjectFromFile(const std::string& file, unsigned id = 0, bool load = true);
    // A new loaded object of class T (or a class derived from it) with a new id.
    template <class T> T* CreateObjectFromFileChecked(const std::string& file)
    {
        return CreateObjectFromFile<T>(file, 0, true);
    }
    // Creation in two halves: the object with its name but no id, unregistered and not loaded...
    Object* CreateObjectFromFilePartial(const std::string& file);
    // ...then id, registration and Load. False when nothing was done (null object, id 0, no
    // record, or an id a live object holds); the object then stays the caller's.
    bool FinishCreateObjectFromFilePartial(Object* object, unsigned id);
    // An object of a named class with a new id and no record.
    Object* CreateObject(const std::string& className);
    // Loads the object again from its record; false for null or a missing record.
    bool LoadObjectData(Object* object);

    // A new id for this host; 0 only when every id is taken.
    ObjectID CreateObjectID();
    // The same with an explicit host id (the low four bits are used).
    ObjectID CreateObjectIDForHost(unsigned host);
    // The counter value the next id takes; for tools and tests that exercise the wrap.
    void SetIdCounter(unsigned value);

    // The live object of that id, or null (also once it is queued for destruction).
    Object* GetObject(ObjectID id) const;
    // Live entities by a 32-bit key (a level uses the Name of a record name). A null entity
    // drops the key; a destroyed entity drops its keys itself.
    void RegisterEntityKey(uint32_t key, Entity* entity);
    Entity* GetEntityByKey(uint32_t key) const;
    template <class T> T* GetObject(ObjectID id) const { return DynamicCast<T>(GetObject(id)); }

    // Takes the object out of lookup and queues it; an entity's attached entities are detached
    // and destroyed with it. The object stays valid until DestroyPendingObjects deletes it.
    void DestroyObjectEx(Object* object, const char* sourceFile, int sourceLine);
    void DestroyObject(Object* object) { DestroyObjectEx(object, nullptr, 0); }
    // Deletes up to maxObjects queued objects, the most recently queued first; 0 chooses a tenth
    // of the queue clamped to 20..100, or the panic rate once the queue reaches the threshold.
    void DestroyPendingObjects(unsigned maxObjects);
    void SetPanicThresholdAndRate(unsigned threshold, unsigned rate);

    bool IsObjectOnDeletedList(const Object* object) const;
    bool IsObjectIdOnDeletedList(ObjectID id) const;
    unsigned GetNumDeletedObjects() const;
    unsigned GetNumObjects() const;
    // Appends every live object.
    void GetObjectList(mem::vector<const Object*>& objects) const;

    // A shared object of the record, created on first request; each call adds a reference.
    Object* CacheObjectEx(const std::string& file, const char* sourceFile, int sourceLine);
    Object* CacheObject(const std::string& file) { return CacheObjectEx(file, nullptr, 0); }
    // Drops one reference; the last one destroys the object.
    void Release(const std::string& file);

    void LogLeakedObjects() const;
    // "objects.txt": every object name, sorted.
    void DumpObjectList() const;
    // "detailedObjects.txt": id, name and, for placed entities, the world position.
    void DumpDetailedObjectList() const;
    void EnableDebugging(bool enable) { mDebugging = enable; }

    // The table depot's services.
    const LoadTable& GetLoadTable(const std::string& file) { return mTableDepot.GetLoadTable(file); }
    const LoadTable* LoadTableFile(const std::string& file) { return mTableDepot.LoadFile(file); }
    void TableDepotDumpStats() const { mTableDepot.DumpStats(); }
    void ClearRecordData() { mTableDepot.ClearCache(); }
    TableDepot& GetTableDepot() { return mTableDepot; }

private:
    struct PendingObject
    {
        Object* object;
        std::string sourceFile;
        int sourceLine;
    };

    struct CacheEntry
    {
        Object* object;
        int references;
    };

    // Registers the object under its id unless a live object holds it (logged, false).
    bool Register(Object* object, const char* file);
    // Creates the class named by the record, with the object name set.
    Object* CreateFromRecord(const std::string& file, const LoadTable& table, std::string& className);
    void ReportWrongClass(Object* object, const std::string& file, const RTTI_ClassInfo& wanted);

    mutable CriticalSection mIdLock;
    // Holds the object lock for a change of the id map (or of what its objects may do while
    // deleted), so that lookups without the lock stand aside meanwhile.
    class ChangeLock;

    mutable CriticalSection mObjectLock;
    // GetObject reads it without the lock; see ObjectIdTable.
    ObjectIdTable mObjects;
    mem::hash_map<uint32_t, Entity*> mEntitiesByKey;
    mutable CriticalSection mCacheLock;
    mem::hash_map<std::string, CacheEntry> mCache;
    unsigned mPanicThreshold = kDefaultPanicThreshold;
    unsigned mPanicRate = kDefaultPanicRate;
    mem::vector<PendingObject> mPendingObjects;
    std::unordered_set<ObjectID> mDeletedIds;
    unsigned mIdCounter = 1;
    bool mWrapped = false;
    TableDepot mTableDepot;
    bool mDebugging = false;
};

template <class T> T* ObjectManager::CreateObjectFromFile(const std::string& file, unsigned id, bool load)
{
    Object* object = CreateObjectFromFile(file, id, load);
    if (object == nullptr)
    {
        return nullptr;
    }
    if (T* typed = DynamicCast<T>(object))
    {
        return typed;
    }
    ReportWrongClass(object, file, T::classInfo);
    return nullptr;
}

} // namespace GAME

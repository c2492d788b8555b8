#pragma once
// Shares decal types by record file: the first load makes the type from its record, later loads
// count references, the last unload destroys it. Loads may come from the level-loading thread.
#include "engine/core/containers.h"
#include "engine/core/criticalsection.h"

#include <string>
#include <unordered_map>

namespace GAME
{

class DecalType;

class DecalTypeMgr
{
public:
    // Made on first use; destroyed at process exit.
    static DecalTypeMgr& Get();

    ~DecalTypeMgr();

    // The type of that record, referenced; null (logged) for a record that is not a decal type,
    // null for an empty name. A failed name is tried again on the next call.
    const DecalType* LoadDecalType(const std::string& file);
    // One more reference to a type this manager holds; false, changing nothing, for any other.
    bool ReferenceDecalType(const DecalType* type);
    // Drops one reference; the last destroys the type. An unknown or null type is ignored.
    void UnloadDecalType(const DecalType* type);
    // References held to the type of that record; 0 when none is loaded.
    int GetReferenceCount(const std::string& file) const;

    // Destroys every type still held while the object manager exists: the engine calls it on
    // shutdown, before the object manager goes.
    void Release();

private:
    DecalTypeMgr() = default;

    struct Entry
    {
        int count;
        DecalType* type;
        // The object manager may have destroyed the type since (a test's object manager going
        // before the manager), so a stale entry is recognised by its id.
        unsigned id;
    };
    // Destroys a type that left the maps; outside the lock, since destruction may log and load.
    static void Destroy(const Entry& entry);
    // Under the lock: the entry's names and its by-type slot go; the entry is returned.
    Entry Remove(mem::map<const DecalType*, Entry*>::iterator found);

    mutable CriticalSection mLock;
    std::unordered_map<std::string, Entry*> mByName;
    mem::map<const DecalType*, Entry*> mByType;
};

} // namespace GAME

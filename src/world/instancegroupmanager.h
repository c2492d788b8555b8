#pragma once
// The editor's instance groups: every group of the world, the group types the game registers
// with the entity classes each accepts, and the block stored in chunk 17 of world and map
// files: version i32 (written 0, not checked), group count i32, the group records.
#include "engine/core/containers.h"
#include "engine/core/criticalsection.h"
#include "world/instancegroup.h"

#include <cstdint>
#include <string>

namespace GAME
{

class RTTI_ClassInfo;
struct WorldRay;

class InstanceGroupManager
{
public:
    // The process-wide manager, made on first use (without a lock).
    static InstanceGroupManager* Get();
    // Deletes the manager and all its groups.
    static void Destroy();

    // The type accepts the class and every class derived from it.
    void AddGroupAffiliation(const std::string& type, const RTTI_ClassInfo* cls);
    // False for a type nobody registered.
    bool FilterEntity(const std::string& type, Entity* entity) const;
    // Appends every registered type, in the one order GetKeyIndex and CreateNewGroup use too.
    void GetGroupTypes(mem::vector<std::string>& out) const;
    // The type's position in that order, or -1.
    int GetKeyIndex(const char* type) const;

    // Appends a group "New Group" of the first registered type; nothing, logged, without one.
    void CreateNewGroup();
    // Deletes the group and every child link to it; nothing, logged, for an index outside the list.
    void DeleteGroup(int index);

    int GetNumGroups() const { return int(mGroups.size()); }
    // Null for an index outside the list.
    InstanceGroup* GetGroup(int index) const;
    // The first group with the name, or null.
    InstanceGroup* GetGroup(const std::string& name) const;
    InstanceGroup* GetGroup(const UniqueId& groupId) const;
    int GetGroupIndex(const UniqueId& groupId) const;
    void GetGroupsOfType(const std::string& type, mem::vector<int>& out) const;
    // Appends the index of every group holding the id, each group once.
    void GetGroupsThatContain(const UniqueId& id, mem::vector<int>& out) const;
    bool IsGrouped(const UniqueId& id) const;
    // The record of the first group in list order that holds the id, or null.
    const InstanceGroup::EntityData* GetEntityData(const UniqueId& id) const;
    // Refreshes the entity's records in every group that holds it.
    void UpdateEntityData(Entity* entity);
    // Takes an entity that has an id out of every group and the id map, and makes it forget
    // its id (a new one is made when next asked for).
    void DisavowAllKnowledge(Entity* entity);
    void RemoveAllLinksTo(const InstanceGroup* group);
    // The first group whose centre the ray passes within 0.5 of (ahead of its origin, or with
    // the origin itself that close); -1 when none.
    int WorldGroupSelection(const WorldRay& ray) const;

    // For callers that walk the list while another thread may load or edit it.
    void LockGroupList() { mLock.Enter(); }
    void UnlockGroupList() { mLock.Exit(); }

    // Reads a block (replacing the groups unless appending). A negative count, or one beyond
    // what the bytes can hold, and a damaged record are read as a truncated block: the groups
    // read whole are kept, false is returned, and one line naming the file is logged.
    bool Load(BinaryReader& reader, bool append, const std::string& fileName = std::string());
    // Whether the groups held are short of a block's: the last Load (or one appended since) read
    // a truncated block. Any entity's id may then be a member of a group that was not read, so
    // a level's save keeps every id.
    bool HasLeftOutGroups() const { return mLeftOutGroups; }
    // Whether the groups held are all there are to know of: a block was read, or groups were
    // made here. One that holds none and read none (a level opened without its world) cannot
    // tell a member's id from another, so a level's save keeps every id.
    bool KnowsItsGroups() const { return mGroupsRead || !mGroups.empty(); }
    void Save(ChunkedBinaryWriter& writer) const;

    // One list serves every world: a world whose load replaced it, or whose first save wrote it
    // as its own, takes a token no other claim has had, and writes the groups as its own only
    // while the list still holds that claim. 0 before any claim and after Disown.
    uint64_t Claim();
    uint64_t GetOwner() const { return mOwner; }
    // Makes the groups no world's when `owner` holds them (its world unloads); nothing without a
    // manager.
    static void Disown(uint64_t owner);

private:
    InstanceGroupManager() = default;
    ~InstanceGroupManager();
    void DeleteAllGroups();

    static InstanceGroupManager* manager;
    // Ordered by type name: the order of the group types.
    mem::map<std::string, mem::vector<const RTTI_ClassInfo*>> mAffiliations;
    mem::vector<InstanceGroup*> mGroups;
    bool mLeftOutGroups = false;
    bool mGroupsRead = false;
    uint64_t mOwner = 0;
    CriticalSection mLock;
};

} // namespace GAME

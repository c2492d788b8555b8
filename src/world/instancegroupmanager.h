#pragma once
// The editor's instance groups: named sets of placed entities, kept by unique id with a record
// of each member's name, region and position. First version: the groups' members and their
// records; group types, filters, drawing and the groups file come with the instance-group work.
#include "engine/core/containers.h"
#include "engine/math/vec3.h"
#include "objects/uniqueid.h"
#include "world/regionid.h"

#include <string>

namespace GAME
{

class Entity;

class InstanceGroup
{
public:
    struct MemberRecord
    {
        std::string objectName;
        RegionId regionId;
        Vec3 position;
    };

    // Appends the entity (by its unique id, made on first request) unless it is a member.
    void AddEntity(Entity* entity);
    // Refreshes the records of the entity's id from its current coordinates.
    void UpdateEntityData(Entity* entity);
    bool Contains(const UniqueId& id) const;
    int GetNumMembers() const { return int(mMembers.size()); }
    const MemberRecord& GetMemberRecord(int index) const { return mRecords[size_t(index)]; }

private:
    mem::vector<UniqueId> mMembers;
    mem::vector<MemberRecord> mRecords;
};

class InstanceGroupManager
{
public:
    // The process-wide manager, made on first use.
    static InstanceGroupManager* Get();
    static void Destroy();

    // A new, empty group owned by the manager.
    InstanceGroup* CreateGroup();
    // Refreshes the entity's records in every group that holds it.
    void UpdateEntityData(Entity* entity);
    // Whether some group holds the id as a member.
    bool IsGrouped(const UniqueId& id) const;

private:
    InstanceGroupManager() = default;
    ~InstanceGroupManager();

    static InstanceGroupManager* manager;
    mem::vector<InstanceGroup*> mGroups;
};

} // namespace GAME

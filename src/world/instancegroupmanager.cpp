#include "world/instancegroupmanager.h"

#include "objects/entity.h"
#include "world/region.h"

#include <algorithm>

namespace GAME
{

InstanceGroupManager* InstanceGroupManager::manager = nullptr;

namespace
{

const Name kExitPoint = Name::Create("ExitPoint");

void FillRecord(InstanceGroup::MemberRecord& record, Entity* entity, const WorldCoords& coords)
{
    record.objectName = entity->GetObjectName();
    record.regionId = coords.GetRegion() != nullptr ? coords.GetRegion()->GetId() : RegionId();
    record.position = coords.origin.position;
}

} // namespace

void InstanceGroup::AddEntity(Entity* entity)
{
    if (entity == nullptr)
    {
        return;
    }
    const UniqueId& id = entity->GetUniqueID();
    if (Contains(id))
    {
        return;
    }
    mMembers.push_back(id);
    mRecords.emplace_back();
    FillRecord(mRecords.back(), entity, entity->GetCoords());
}

void InstanceGroup::UpdateEntityData(Entity* entity)
{
    if (entity == nullptr || !entity->HasUniqueID() || entity->GetCoords().GetRegion() == nullptr)
    {
        return;
    }
    const UniqueId& id = entity->GetUniqueID();
    for (size_t i = 0; i < mMembers.size(); ++i)
    {
        if (mMembers[i] == id)
        {
            FillRecord(mRecords[i], entity, entity->GetAttachedCoords(kExitPoint));
        }
    }
}

bool InstanceGroup::Contains(const UniqueId& id) const
{
    for (const UniqueId& member : mMembers)
    {
        if (member == id)
        {
            return true;
        }
    }
    return false;
}

InstanceGroupManager* InstanceGroupManager::Get()
{
    if (manager == nullptr)
    {
        manager = new InstanceGroupManager();
    }
    return manager;
}

void InstanceGroupManager::Destroy()
{
    delete manager;
    manager = nullptr;
}

InstanceGroupManager::~InstanceGroupManager()
{
    for (InstanceGroup* group : mGroups)
    {
        delete group;
    }
}

InstanceGroup* InstanceGroupManager::CreateGroup()
{
    mGroups.push_back(new InstanceGroup());
    return mGroups.back();
}

void InstanceGroupManager::UpdateEntityData(Entity* entity)
{
    if (entity == nullptr || !entity->HasUniqueID())
    {
        return;
    }
    const UniqueId& id = entity->GetUniqueID();
    for (InstanceGroup* group : mGroups)
    {
        if (group->Contains(id))
        {
            group->UpdateEntityData(entity);
        }
    }
}

bool InstanceGroupManager::IsGrouped(const UniqueId& id) const
{
    return std::any_of(mGroups.begin(), mGroups.end(),
                       [&id](const InstanceGroup* group) { return group->Contains(id); });
}

} // namespace GAME

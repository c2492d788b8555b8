/*
 * Owns the editor's entity groups through one process-wide object and answers which groups hold an
 * entity, which group a ray picks and which entities a group type accepts. Groups are kept by raw
 * pointer in list order, so an index handed out holds good until a group is deleted or the list is
 * reloaded. Load fills the list from a block and Save writes it back in the same order.
 * CreateNewGroup, DeleteGroup and Load take the list lock themselves; the lookups take none and
 * leave that to the caller. Claim and Disown keep the token that ties the list to a world.
 */
#include "world/instancegroupmanager.h"

#include "engine/core/log.h"
#include "engine/worldray.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "objects/entity.h"
#include "objects/rtti.h"
#include "world/region.h"

#include <algorithm>
#include <atomic>

namespace GAME
{

InstanceGroupManager* InstanceGroupManager::manager = nullptr;

namespace
{

// Squared distance from the centre within which a ray selects its group.
constexpr float kSelectionRadiusSquared = 0.25f;

} // namespace

InstanceGroupManager* InstanceGroupManager::Get()
{
    if (manager == nullptr)
    {
        manager = new InstanceGroupManager();
    }
    return manager;
}

// Clearing the pointer after the delete lets a later Get make a fresh, empty manager, without the
// registered types; Disown tests the same pointer.
void InstanceGroupManager::Destroy()
{
    delete manager;
    manager = nullptr;
}

InstanceGroupManager::~InstanceGroupManager()
{
    DeleteAllGroups();
}

void InstanceGroupManager::DeleteAllGroups()
{
    for (InstanceGroup* group : mGroups)
    {
        delete group;
    }
    mGroups.clear();
}

// An unknown type gets its entry here, and repeated calls add further classes to it. The class
// pointer is kept, not copied, so it must outlive the manager.
void InstanceGroupManager::AddGroupAffiliation(const std::string& type, const RTTI_ClassInfo* cls)
{
    mAffiliations[type].push_back(cls);
}

bool InstanceGroupManager::FilterEntity(const std::string& type, Entity* entity) const
{
    const auto found = mAffiliations.find(type);
    if (found == mAffiliations.end() || entity == nullptr)
    {
        return false;
    }
    const RTTI_ClassInfo& own = entity->GetRTTIClassInfo();
    // The exact class is compared first, then the base classes. One matching class is enough, and
    // null entries are passed over.
    return std::any_of(found->second.begin(), found->second.end(),
                       [&own](const RTTI_ClassInfo* cls)
                       { return cls != nullptr && (&own == cls || own.IsDerivedFrom(*cls)); });
}

void InstanceGroupManager::GetGroupTypes(mem::vector<std::string>& out) const
{
    for (const auto& entry : mAffiliations)
    {
        out.push_back(entry.first);
    }
}

// The index follows the map's name order, not the order of registration. With "B" and "D"
// registered, "D" is 1; registering "C" later moves it to 2, so an index should not be kept across
// registrations.
int InstanceGroupManager::GetKeyIndex(const char* type) const
{
    if (type == nullptr)
    {
        return -1;
    }
    int index = 0;
    for (const auto& entry : mAffiliations)
    {
        if (entry.first == type)
        {
            return index;
        }
        ++index;
    }
    return -1;
}

void InstanceGroupManager::CreateNewGroup()
{
    CriticalSectionLock lock(mLock);
    if (mAffiliations.empty())
    {
        LogRelease(kLogError, "Instance groups: no group type is registered; no group was made.");
        return;
    }
    // The map is sorted, so this is the type whose name sorts first, the one GetKeyIndex numbers
    // 0.
    InstanceGroup* group = new InstanceGroup(mAffiliations.begin()->first);
    group->SetName("New Group");
    mGroups.push_back(group);
}

void InstanceGroupManager::DeleteGroup(int index)
{
    CriticalSectionLock lock(mLock);
    if (index < 0 || index >= GetNumGroups())
    {
        LogRelease(kLogError, "Instance groups: there is no group %d to delete (%d groups).", index,
                   GetNumGroups());
        return;
    }
    InstanceGroup* group = mGroups[size_t(index)];
    // The group leaves the list before the links are removed, so the walk does not visit it. It
    // must still be alive for that walk, because the links are found by its group id; hence the
    // delete comes last.
    mGroups.erase(mGroups.begin() + index);
    RemoveAllLinksTo(group);
    delete group;
}

InstanceGroup* InstanceGroupManager::GetGroup(int index) const
{
    return index >= 0 && index < GetNumGroups() ? mGroups[size_t(index)] : nullptr;
}

InstanceGroup* InstanceGroupManager::GetGroup(const std::string& name) const
{
    const auto found = std::find_if(mGroups.begin(), mGroups.end(),
                                    [&name](const InstanceGroup* group) { return group->GetName() == name; });
    return found != mGroups.end() ? *found : nullptr;
}

InstanceGroup* InstanceGroupManager::GetGroup(const UniqueId& groupId) const
{
    // An unknown id gives index -1, which the index overload turns into null.
    return GetGroup(GetGroupIndex(groupId));
}

int InstanceGroupManager::GetGroupIndex(const UniqueId& groupId) const
{
    for (int i = 0; i < GetNumGroups(); ++i)
    {
        if (mGroups[size_t(i)]->GetGroupID() == groupId)
        {
            return i;
        }
    }
    return -1;
}

void InstanceGroupManager::GetGroupsOfType(const std::string& type, mem::vector<int>& out) const
{
    for (int i = 0; i < GetNumGroups(); ++i)
    {
        if (mGroups[size_t(i)]->GetTypeString() == type)
        {
            out.push_back(i);
        }
    }
}

void InstanceGroupManager::GetGroupsThatContain(const UniqueId& id, mem::vector<int>& out) const
{
    for (int i = 0; i < GetNumGroups(); ++i)
    {
        if (mGroups[size_t(i)]->ListContains(id))
        {
            out.push_back(i);
        }
    }
}

bool InstanceGroupManager::IsGrouped(const UniqueId& id) const
{
    return std::any_of(mGroups.begin(), mGroups.end(),
                       [&id](const InstanceGroup* group) { return group->ListContains(id); });
}

const InstanceGroup::EntityData* InstanceGroupManager::GetEntityData(const UniqueId& id) const
{
    for (const InstanceGroup* group : mGroups)
    {
        if (const InstanceGroup::EntityData* data = group->GetEntityData(id))
        {
            return data;
        }
    }
    return nullptr;
}

void InstanceGroupManager::UpdateEntityData(Entity* entity)
{
    if (entity == nullptr || !entity->HasUniqueID())
    {
        return;
    }
    // The membership test needs the id, and the check above keeps this call from making one for an
    // entity that has none.
    const UniqueId& id = entity->GetUniqueID();
    for (InstanceGroup* group : mGroups)
    {
        if (group->ListContains(id))
        {
            group->UpdateEntityData(entity);
        }
    }
}

void InstanceGroupManager::DisavowAllKnowledge(Entity* entity)
{
    if (entity == nullptr || !entity->HasUniqueID())
    {
        return;
    }
    // The id must last until the end: the groups and the id map both find the entity by it, so the
    // entity forgets it as the final step.
    for (InstanceGroup* group : mGroups)
    {
        group->RemoveEntity(entity);
    }
    UniqueIdMap::Get()->RemoveEntity(entity->GetUniqueID());
    entity->RemoveUniqueID();
}

void InstanceGroupManager::RemoveAllLinksTo(const InstanceGroup* group)
{
    for (InstanceGroup* other : mGroups)
    {
        other->RemoveChild(group);
    }
}

int InstanceGroupManager::WorldGroupSelection(const WorldRay& ray) const
{
    // A unit direction makes b below a distance along the ray. A zero direction stays zero, which
    // leaves b at 0, so a group is then picked just when its centre is within the radius of the
    // origin.
    const Vec3 direction = ray.direction.LengthSquared() > 0.0f ? Normalize(ray.direction) : Vec3();
    for (int i = 0; i < GetNumGroups(); ++i)
    {
        const WorldVec3& centre = mGroups[size_t(i)]->GetCenter();
        if (centre.region == nullptr)
        {
            continue;
        }
        // A ray without a region starts from the world's origin frame.
        const IntVec3 from =
            ray.origin.region != nullptr ? ray.origin.region->GetOffsetFromWorld() : IntVec3();
        const IntVec3& to = centre.region->GetOffsetFromWorld();
        // Moves the ray's origin into the centre's region frame. With the ray's region at x 100
        // and the centre's at 60, 40 is added to the origin's x.
        const Vec3 origin =
            ray.origin.position + Vec3(float(from.x - to.x), float(from.y - to.y), float(from.z - to.z));
        const Vec3 v = centre.position - origin;
        const float b = Dot(direction, v);
        const float g = v.LengthSquared();
        // g - b * b is the squared distance from the centre to the ray's line. For direction (1,
        // 0, 0) and v = (3, 0.4, 0), b is 3 and g is 9.16, leaving 0.16, a hit. The first test
        // accepts an origin already inside the radius even when the centre lies behind it.
        if (g <= kSelectionRadiusSquared || (b >= 0.0f && g - b * b <= kSelectionRadiusSquared))
        {
            return i;
        }
    }
    return -1;
}

bool InstanceGroupManager::Load(BinaryReader& reader, bool append, const std::string& fileName)
{
    CriticalSectionLock lock(mLock);
    reader.ReadInt32();
    const int32_t count = reader.ReadInt32();
    if (!append)
    {
        // Done before the new count is checked, so a damaged block still replaces the old groups.
        DeleteAllGroups();
    }
    mGroupsRead = true;
    // Every group record holds at least its version word. A count past what the bytes hold is a
    // block cut short: the groups it still holds whole are read.
    const uint32_t fitting = reader.GetRemaining() / 4;
    // The sign is tested before the cast, as a negative count would turn into a huge unsigned one.
    const bool whole = !reader.HasFailed() && count >= 0 && uint32_t(count) <= fitting;
    if (!whole)
    {
        LogRelease(kLogError, "Instance groups of %s are truncated: %d groups where at most %u fit.",
                   fileName.c_str(), count, fitting);
    }
    const int32_t readable = reader.HasFailed() || count < 0 ? 0 : std::min(count, int32_t(fitting));
    for (int32_t i = 0; i < readable; ++i)
    {
        // The constructor wants a type; the type string in the record takes the place of this one.
        InstanceGroup* group = new InstanceGroup("Temporary");
        if (!group->Load(reader, fileName))
        {
            delete group;
            // Groups read before the damaged record stay in the list. The flag tells a level's
            // save that members may be unknown.
            mLeftOutGroups = true;
            return false;
        }
        mGroups.push_back(group);
    }
    // An appended block that is whole does not make up for an earlier short one, so the flag
    // survives appending and is cleared just by a whole replacing load.
    mLeftOutGroups = !whole || (append && mLeftOutGroups);
    return whole;
}

uint64_t InstanceGroupManager::Claim()
{
    // Counted across managers: one made after Destroy hands out no token an earlier one did.
    static std::atomic<uint64_t> claims{0};
    // Incrementing first makes the first token 1, which keeps 0 free to mean no owner.
    mOwner = ++claims;
    return mOwner;
}

void InstanceGroupManager::Disown(uint64_t owner)
{
    // Reads the pointer instead of calling Get, which would make a manager merely to disown it. A
    // stale token does not match, so a world that unloads late cannot take the list from its newer
    // owner.
    if (manager != nullptr && owner != 0 && manager->mOwner == owner)
    {
        manager->mOwner = 0;
    }
}

void InstanceGroupManager::Save(ChunkedBinaryWriter& writer) const
{
    // Version, count, then the records: Load reads them in this order.
    writer.WriteInt32(0);
    writer.WriteInt32(int32_t(mGroups.size()));
    for (const InstanceGroup* group : mGroups)
    {
        group->Save(writer);
    }
}

} // namespace GAME

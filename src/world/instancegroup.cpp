/*
 * Keeps an ordered group of entities by unique id, with a snapshot of each one's name, region and
 * position that remains available when the entity itself cannot be found in the world. Ids and
 * snapshots sit in two parallel arrays, so adding, removing, moving and loading must change both
 * at the same index. Child groups are held by id and looked up through the manager when drawn. The
 * centre is derived from members present in the world, and rendering recomputes it first. Load and
 * Save share one versioned field order and must be changed together.
 */
#include "world/instancegroup.h"

#include "engine/core/log.h"
#include "engine/engine.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "objects/entity.h"
#include "render/graphicsengine.h"
#include "ui/debugdraw.h"
#include "ui/debugrendermanager.h"
#include "ui/graphicsprimitivedrawer.h"
#include "world/instancegroupmanager.h"
#include "world/region.h"

#include <algorithm>
#include <utility>

namespace GAME
{

namespace
{

const Name kExitPoint = Name::Create("ExitPoint");

// Bytes a member record holds at least: ids, position and, from version 3, the name's length.
uint32_t MemberRecordSize(int32_t version)
{
    // Version 2 gives 44 bytes and version 3 gives 48, so with 90 bytes left two version 2 records
    // could fit but only one of version 3.
    return 16 + 16 + 12 + (version >= 3 ? 4u : 0u);
}

void FillData(InstanceGroup::EntityData& data, Entity* entity, const WorldCoords& coords)
{
    data.objectName = entity->GetObjectName();
    // The position is relative to this region, so the two are stored together; coordinates without
    // a region get a default id.
    data.regionId = coords.GetRegion() != nullptr ? coords.GetRegion()->GetId() : RegionId();
    data.position = coords.origin.position;
}

Vec3 OffsetOf(const Region* region)
{
    if (region == nullptr)
    {
        return Vec3();
    }
    const IntVec3& offset = region->GetOffsetFromWorld();
    return Vec3(float(offset.x), float(offset.y), float(offset.z));
}

// A position of `from`'s frame in `to`'s frame, by the regions' world offsets (a null region
// counts as the origin).
Vec3 Carry(const Vec3& position, const Region* from, const Region* to)
{
    // With x = 5 in a region offset by 100, carried to one offset by 80, the result is 5 + (100 -
    // 80) = 25.
    return position + (OffsetOf(from) - OffsetOf(to));
}

// The member in the world and its region, or false.
bool FindMember(const UniqueId& id, Entity*& entity, Region*& region)
{
    entity = UniqueIdMap::Get()->GetEntity(id);
    // An entity that exists but has no region also counts as not found, though `entity` is then
    // non-null.
    region = entity != nullptr ? entity->GetRegion() : nullptr;
    return region != nullptr;
}

} // namespace

InstanceGroup::InstanceGroup(const std::string& type)
{
    // A new group is identifiable at once; Load replaces this id when the record is version 2 or
    // later.
    mGroupId.CreateUnique();
    SetType(type.c_str());
}

// Maps two type names to their "Entities" equivalents and stores other text unchanged, with null
// as empty. Both member arrays are emptied because entities are admitted by type; name, id and
// children stay. Load therefore has to call this before it fills the arrays.
void InstanceGroup::SetType(const char* type)
{
    const std::string text = type != nullptr ? type : "";
    if (text == "Unified Proxies")
    {
        mType = "Unified Entities";
    }
    else if (text == "Unique Proxies")
    {
        mType = "Unique Entities";
    }
    else
    {
        mType = text;
    }
    mMembers.clear();
    mData.clear();
}

bool InstanceGroup::ListContains(const UniqueId& id) const
{
    return std::find(mMembers.begin(), mMembers.end(), id) != mMembers.end();
}

// Finds the id in one array and uses its index in the other. The result points into mData, so
// adding or removing members can invalidate it.
const InstanceGroup::EntityData* InstanceGroup::GetEntityData(const UniqueId& id) const
{
    const auto found = std::find(mMembers.begin(), mMembers.end(), id);
    return found != mMembers.end() ? &mData[size_t(found - mMembers.begin())] : nullptr;
}

bool InstanceGroup::FilterEntity(Entity* entity) const
{
    return InstanceGroupManager::Get()->FilterEntity(mType, entity);
}

void InstanceGroup::AddEntity(Entity* entity)
{
    if (entity == nullptr || !FilterEntity(entity))
    {
        return;
    }
    const UniqueId& id = entity->GetUniqueID();
    // An entity already listed keeps its place and its old snapshot; UpdateEntityData is what
    // refreshes it.
    if (!ListContains(id))
    {
        mMembers.push_back(id);
        mData.emplace_back();
        FillData(mData.back(), entity, entity->GetCoords());
    }
    if (gEngine != nullptr && gEngine->IsEditorMode())
    {
        CalcCenter();
    }
}

void InstanceGroup::RemoveEntity(Entity* entity)
{
    if (entity == nullptr)
    {
        return;
    }
    const UniqueId& id = entity->GetUniqueID();
    // Load does not reject repeated ids, so the scan goes on after a match. Going backwards keeps
    // it correct: erasing index 3 moves old index 4 into its place, and that one was already
    // checked.
    for (size_t i = mMembers.size(); i-- > 0;)
    {
        if (mMembers[i] == id)
        {
            mMembers.erase(mMembers.begin() + long(i));
            mData.erase(mData.begin() + long(i));
        }
    }
    CalcCenter();
}

// Returns the removed id, or a default one for an index out of range. The centre is left as it was
// until the next CalcCenter.
UniqueId InstanceGroup::RemoveEntity(int index)
{
    if (index < 0 || index >= GetNumID())
    {
        return UniqueId();
    }
    const UniqueId id = mMembers[size_t(index)];
    mMembers.erase(mMembers.begin() + index);
    mData.erase(mData.begin() + index);
    return id;
}

bool InstanceGroup::MoveEntityUp(int index)
{
    if (index <= 0 || index >= GetNumID())
    {
        return false;
    }
    std::swap(mMembers[size_t(index)], mMembers[size_t(index - 1)]);
    std::swap(mData[size_t(index)], mData[size_t(index - 1)]);
    return true;
}

bool InstanceGroup::MoveEntityDown(int index)
{
    // With three members only 0 and 1 pass, as the last has no successor; an empty group refuses
    // every index.
    if (index < 0 || index >= GetNumID() - 1)
    {
        return false;
    }
    std::swap(mMembers[size_t(index)], mMembers[size_t(index + 1)]);
    std::swap(mData[size_t(index)], mData[size_t(index + 1)]);
    return true;
}

void InstanceGroup::UpdateEntityData(Entity* entity)
{
    // Without a region the last snapshot is kept, rather than being overwritten with a default
    // region id.
    if (entity == nullptr || !entity->HasUniqueID() || entity->GetCoords().GetRegion() == nullptr)
    {
        return;
    }
    const UniqueId& id = entity->GetUniqueID();
    for (size_t i = 0; i < mMembers.size(); ++i)
    {
        if (mMembers[i] == id)
        {
            // Unlike AddEntity, which records the entity's own coordinates, this records those of
            // its exit point attachment.
            FillData(mData[i], entity, entity->GetAttachedCoords(kExitPoint));
        }
    }
}

void InstanceGroup::AddChild(InstanceGroup* child)
{
    if (child != nullptr &&
        std::find(mChildren.begin(), mChildren.end(), child->GetGroupID()) == mChildren.end())
    {
        mChildren.push_back(child->GetGroupID());
    }
}

void InstanceGroup::RemoveChild(const InstanceGroup* child)
{
    if (child != nullptr)
    {
        mChildren.erase(std::remove(mChildren.begin(), mChildren.end(), child->GetGroupID()),
                        mChildren.end());
    }
}

// Averages the bounding box centres of the members found in the world, expressed in the first
// found member's region. For x = 10 in a region at offset 0 and x = 5 in one at offset 100, the
// sum is 10 + 105 and the centre 57.5. If none is found, the previous centre stays.
void InstanceGroup::CalcCenter()
{
    Region* reference = nullptr;
    Vec3 sum;
    int found = 0;
    for (const UniqueId& id : mMembers)
    {
        Entity* entity = nullptr;
        Region* region = nullptr;
        if (!FindMember(id, entity, region))
        {
            continue;
        }
        if (reference == nullptr)
        {
            reference = region;
        }
        sum += Carry(entity->GetRegionBoundingBox(false).center, region, reference);
        ++found;
    }
    if (found > 0)
    {
        mCenter = WorldVec3(reference, sum / float(found));
    }
}

void InstanceGroup::Render(Region* view, GraphicsPrimitiveDrawer& drawer, bool selected)
{
    CalcCenter();
    const Color color = selected ? Color(0.85f, 0.0f, 0.0f, 1.0f) : Color(0.0f, 0.0f, 0.0f, 1.0f);
    drawer.SetColor(color);
    GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    if (graphics != nullptr)
    {
        drawer.SetShader(graphics->GetOverlayShader());
    }
    // The drawer's vertices are given in the view region's frame, so centres from other regions
    // are carried over first.
    const Vec3 centre = Carry(mCenter.position, mCenter.region, view);
    for (const UniqueId& id : mMembers)
    {
        Entity* entity = nullptr;
        Region* region = nullptr;
        if (!FindMember(id, entity, region))
        {
            continue;
        }
        const ABBox& box = entity->GetRegionBoundingBox(false);
        Singleton<DebugRenderManager>::Get()->RenderBox(region, box, color);
        if (mMembers.size() >= 2)
        {
            drawer.Begin(GraphicsPrimitiveDrawer::kLineList);
            drawer.SetVertex(Carry(box.center, region, view));
            drawer.SetVertex(centre);
        }
    }
    if (!mMembers.empty() && mCenter.region != nullptr)
    {
        DrawSolidCircle(drawer, centre, 0.5f, 24);
    }
    if (!selected || mCenter.region == nullptr)
    {
        return;
    }
    for (const UniqueId& childId : mChildren)
    {
        InstanceGroup* child = InstanceGroupManager::Get()->GetGroup(childId);
        // A child's centre is used as last calculated, not refreshed here; a child without a
        // centre region gets no arrow.
        if (child != nullptr && child->mCenter.region != nullptr)
        {
            DrawArrow(drawer, centre, Carry(child->mCenter.position, child->mCenter.region, view),
                      Color(0.5f, 0.0f, 1.0f, 1.0f), Color(1.0f, 0.0f, 1.0f, 1.0f), Vec3(0.0f, 1.0f, 0.0f));
        }
    }
}

bool InstanceGroup::Load(BinaryReader& reader, const std::string& fileName)
{
    const int32_t version = reader.ReadInt32();
    if (reader.HasFailed())
    {
        LogRelease(kLogError, "Instance groups of %s are truncated inside a group record.", fileName.c_str());
        return false;
    }
    // Only the version number has been consumed here, and the group keeps its current contents.
    if (version < 1)
    {
        return true;
    }
    mMembers.clear();
    mData.clear();
    std::string name;
    std::string type;
    reader.ReadString(name);
    reader.ReadString(type);
    SetType(type.c_str());
    mName = name;
    const int32_t count = reader.ReadInt32();
    // Bounding the count by the bytes left stops a damaged count from causing a huge allocation in
    // the resizes below. The negative test comes before the unsigned cast for the same reason.
    const uint32_t fitting = reader.GetRemaining() / MemberRecordSize(version);
    if (reader.HasFailed() || count < 0 || uint32_t(count) > fitting)
    {
        LogRelease(kLogError,
                   "Instance groups of %s are truncated: group '%s' claims %d members where %u fit.",
                   fileName.c_str(), mName.c_str(), count, fitting);
        return false;
    }
    mMembers.resize(size_t(count));
    mData.resize(size_t(count));
    for (int32_t i = 0; i < count; ++i)
    {
        reader.ReadUniqueId(mMembers[size_t(i)]);
        // Older records carry no name, so objectName stays as resize created it.
        if (version >= 3)
        {
            reader.ReadString(mData[size_t(i)].objectName);
        }
        mData[size_t(i)].regionId.Read(reader);
        reader.ReadVec3(mData[size_t(i)].position);
    }
    if (version >= 2)
    {
        reader.ReadUniqueId(mGroupId);
        const int32_t children = reader.ReadInt32();
        // Each child id takes 16 bytes, so 40 remaining bytes allow at most two children.
        const uint32_t fit = reader.GetRemaining() / 16;
        if (reader.HasFailed() || children < 0 || uint32_t(children) > fit)
        {
            LogRelease(kLogError,
                       "Instance groups of %s are truncated: group '%s' claims %d children where %u fit.",
                       fileName.c_str(), mName.c_str(), children, fit);
            return false;
        }
        mChildren.resize(size_t(children));
        for (UniqueId& child : mChildren)
        {
            reader.ReadUniqueId(child);
        }
    }
    // The earlier checks cover minimum sizes only; longer names can still exhaust the data, and
    // that shows up here. After a false return the group may be partly filled.
    if (reader.HasFailed())
    {
        LogRelease(kLogError, "Instance groups of %s are truncated inside group '%s'.", fileName.c_str(),
                   mName.c_str());
        return false;
    }
    return true;
}

void InstanceGroup::Save(ChunkedBinaryWriter& writer) const
{
    // Names and children are written unconditionally, so kVersion must be at least 3 for Load to
    // read them back.
    writer.WriteInt32(kVersion);
    writer.WriteString(mName);
    writer.WriteString(mType);
    writer.WriteInt32(int32_t(mMembers.size()));
    for (size_t i = 0; i < mMembers.size(); ++i)
    {
        writer.WriteUniqueId(mMembers[i]);
        writer.WriteString(mData[i].objectName);
        mData[i].regionId.Write(writer);
        writer.WriteVec3(mData[i].position);
    }
    writer.WriteUniqueId(mGroupId);
    writer.WriteInt32(int32_t(mChildren.size()));
    for (const UniqueId& child : mChildren)
    {
        writer.WriteUniqueId(child);
    }
}

} // namespace GAME

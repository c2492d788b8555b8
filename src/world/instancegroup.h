#pragma once
// One editor group of placed entities. A group record (as Save writes it, version 3): version
// i32 (0 or less: nothing follows), name and type strings, member count i32 and per member its
// unique id (4 words, word 0 first), object name string (version 3 on), region id (4 words)
// and position (3 floats); from version 2 the group id (4 words) and a child count i32 with
// the child group ids (4 words each). Strings are an i32 byte count and the bytes.
#include "engine/core/containers.h"
#include "engine/math/vec3.h"
#include "engine/worldvec3.h"
#include "objects/uniqueid.h"
#include "world/regionid.h"

#include <string>

namespace GAME
{

class BinaryReader;
class ChunkedBinaryWriter;
class Entity;
class GraphicsPrimitiveDrawer;
class Region;

class InstanceGroup
{
public:
    // What the group knows of a member without finding it: its record, region and position.
    struct EntityData
    {
        std::string objectName;
        RegionId regionId;
        Vec3 position;
    };

    // The record version Save writes.
    static constexpr int32_t kVersion = 3;

    // A new group id, the type (older names mapped), no name, members or children.
    explicit InstanceGroup(const std::string& type);

    const UniqueId& GetGroupID() const { return mGroupId; }
    const std::string& GetName() const { return mName; }
    const std::string& GetTypeString() const { return mType; }
    const char* GetType() const { return mType.c_str(); }
    void SetName(const char* name) { mName = name != nullptr ? name : ""; }
    // Stores the type ("Unified Proxies" and "Unique Proxies" become "... Entities") and
    // empties the member list: the members were chosen for the old type.
    void SetType(const char* type);
    // The average position of the members found in the world, as last computed; no region
    // before that.
    WorldVec3& GetCenter() { return mCenter; }

    int GetNumID() const { return int(mMembers.size()); }
    const UniqueId& GetID(int index) const { return mMembers[size_t(index)]; }
    bool ListContains(const UniqueId& id) const;
    void FillIdList(mem::vector<UniqueId>& out) const { out = mMembers; }
    const EntityData& GetEntityData(int index) const { return mData[size_t(index)]; }
    // The first member record with the id, or null.
    const EntityData* GetEntityData(const UniqueId& id) const;

    // Appends the entity (by its unique id, made on first request) when the group's type
    // accepts it and it is not a member yet; in the editor the centre is then recomputed.
    void AddEntity(Entity* entity);
    // Removes every entry of the entity's id and recomputes the centre.
    void RemoveEntity(Entity* entity);
    // Removes the entry and returns its id; the all-zero id for an index outside the list.
    UniqueId RemoveEntity(int index);
    // Swap the entry with its neighbour; false, nothing changed, when there is none.
    bool MoveEntityUp(int index);
    bool MoveEntityDown(int index);
    // Refreshes the records of the entity's id from its coordinates at its exit point.
    void UpdateEntityData(Entity* entity);

    unsigned GetNumChildren() const { return unsigned(mChildren.size()); }
    const UniqueId& GetChildId(unsigned index) const { return mChildren[index]; }
    // Appends the child's group id unless it is listed.
    void AddChild(InstanceGroup* child);
    // Removes every occurrence of the child's group id.
    void RemoveChild(const InstanceGroup* child);

    // Wire boxes of the members found in the world, lines from them to the centre, a disc at
    // the centre and, when selected, arrows to the children; positions carried into the view
    // region's frame.
    void Render(Region* view, GraphicsPrimitiveDrawer& drawer, bool selected);

    // False, logged naming the file, for a record that runs past the reader's end or holds a
    // negative count; what was read before stays.
    bool Load(BinaryReader& reader, const std::string& fileName = std::string());
    void Save(ChunkedBinaryWriter& writer) const;

private:
    // The centre becomes the average of the found members' box centres, in the first found
    // member's region; unchanged when none is found.
    void CalcCenter();
    bool FilterEntity(Entity* entity) const;

    UniqueId mGroupId;
    std::string mType;
    std::string mName;
    mem::vector<UniqueId> mMembers;
    mem::vector<EntityData> mData;
    WorldVec3 mCenter;
    mem::vector<UniqueId> mChildren;
};

} // namespace GAME

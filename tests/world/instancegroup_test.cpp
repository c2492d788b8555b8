// Instance groups: types and their classes, membership and order, children, centres across
// regions, the selection ray, drawing on a recording canvas and the stored block.
#include "world/instancegroupmanager.h"

#include "engine/math/intvec3.h"
#include "engine/worldray.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "ui/debugrendermanager.h"
#include "ui/graphicscanvas.h"
#include "ui/graphicsprimitivedrawer.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"
#include "world/worldtestbytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GAME;
using GAME::test::EntityWorld;
using GAME::test::ProbeEntity;

namespace GAME
{
// A class no group type of these tests takes unless registered for it.
class GroupTestOther : public Entity
{
    // Gives the class its own type information, which the fixture registers under "Others".
    GAME_RTTI_DECLARE(GroupTestOther)
};
GAME_RTTI_DEFINE(GroupTestOther, Entity)
} // namespace GAME

namespace
{

// Returns the writer so that the fixture can fill it while initialising kit, which needs the
// records from the start.
DatabaseWriter& InstanceGroupRecords(DatabaseWriter& writer)
{
    writer.AddTextRecord("records/probe.dbr", "Class,ProbeEntity,");
    writer.AddTextRecord("records/other.dbr", "Class,GroupTestOther,");
    return writer;
}

// Takes the first block with the length of the whole output, so it holds as long as everything
// written fits in one block.
std::string ChunkedBytes(const ChunkedBinaryWriter& writer)
{
    return std::string(reinterpret_cast<const char*>(writer.GetBlocks().front()), writer.GetPosition());
}

// Regions 0 and 1, 100 units apart along x, with loaded levels.
class InstanceGroupTest : public ::testing::Test
{
protected:
    // Needs writer to be built before kit, which the order of the members ensures.
    InstanceGroupTest() : kit(InstanceGroupRecords(writer))
    {
        // Half-extent 50 makes each region 100 wide, so with their offsets of 0 and 100 the two
        // regions meet at x = 50.
        const ABBox box(Vec3(), Vec3(50.0f, 50.0f, 50.0f));
        world.AddRegion("r0", IntVec3(0, 0, 0), box, RegionId());
        world.AddRegion("r1", IntVec3(100, 0, 0), box, RegionId());
        for (int i = 0; i < 2; ++i)
        {
            // The level gets its space and finishes loading before the region receives it, so
            // entities can be placed straight away.
            Level* level = new Level(world.GetRegion(i));
            level->NewSpace(Vec2(50.0f, 50.0f));
            level->PostLoad(false);
            world.GetRegion(i)->SetLevel(level);
        }
        groups = InstanceGroupManager::Get();
        groups->AddGroupAffiliation("Probes", &ProbeEntity::classInfo);
        // Entity is the base class, so this type takes the probes as well.
        groups->AddGroupAffiliation("Any", &Entity::classInfo);
        groups->AddGroupAffiliation("Others", &GroupTestOther::classInfo);
    }
    // Takes the entities out of their levels while world and kit still exist. They are gathered
    // into a list first, because removal changes what the level holds.
    ~InstanceGroupTest() override
    {
        for (Region* region : world.GetRegions())
        {
            mem::vector<Entity*> entities;
            region->GetLevelPtr()->GetEntities(entities, kEntityListAll);
            for (Entity* entity : entities)
            {
                region->GetLevelPtr()->RemoveEntity(entity, false);
            }
        }
    }
    // Makes a probe with upright axes at p, given in the region's own coordinates: (2, 0, 0) in
    // region 1 is (102, 0, 0) seen from region 0.
    ProbeEntity* Place(int region, const Vec3& p)
    {
        auto* entity =
            static_cast<ProbeEntity*>(kit.manager->CreateObjectFromFile<ProbeEntity>("records/probe.dbr"));
        world.AddEntity(
            entity,
            WorldCoords(world.GetRegion(region), Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), p)),
            false);
        return entity;
    }
    // A new group goes to the end of the list, so the last index finds it. Needs at least one
    // registered type, as no group is made without one.
    InstanceGroup* NewGroup(const char* type)
    {
        groups->CreateNewGroup();
        InstanceGroup* group = groups->GetGroup(groups->GetNumGroups() - 1);
        group->SetType(type);
        return group;
    }

    // Declared first, so it is there while the other members are built and torn down.
    test::CapturingEngine log;
    DatabaseWriter writer;
    EntityWorld kit;
    World world;
    InstanceGroupManager* groups = nullptr;
};

// Ends with four groups whose indexes matter below: 0 is the default one, 1 "Others", 2
// "Unregistered" and 3 "Probes".
TEST_F(InstanceGroupTest, TypesDecideMembersAndTheListKeepsItsOrder)
{
    mem::vector<std::string> types;
    groups->GetGroupTypes(types);
    // Sorted by name and not by registration: "Probes" was registered first yet has index 2. A new
    // group starts with the type at index 0, hence "Any".
    EXPECT_EQ(types, (mem::vector<std::string>{"Any", "Others", "Probes"}));
    EXPECT_EQ(groups->GetKeyIndex("Probes"), 2);
    EXPECT_EQ(groups->GetKeyIndex("Nothing"), -1);
    groups->CreateNewGroup();
    EXPECT_EQ(groups->GetGroup(0)->GetTypeString(), "Any");
    EXPECT_EQ(groups->GetGroup(0)->GetName(), "New Group");

    ProbeEntity* a = Place(0, Vec3(1, 0, 0));
    ProbeEntity* b = Place(1, Vec3(2, 0, 0));
    InstanceGroup* others = NewGroup("Others");
    others->AddEntity(a);
    EXPECT_EQ(others->GetNumID(), 0) << "a type that does not take the class adds nothing";
    InstanceGroup* unknown = NewGroup("Unregistered");
    unknown->AddEntity(a);
    EXPECT_EQ(unknown->GetNumID(), 0);

    InstanceGroup* probes = NewGroup("Probes");
    probes->SetName("probes");
    probes->AddEntity(a);
    probes->AddEntity(a);
    probes->AddEntity(b);
    probes->AddEntity(nullptr);
    // Four calls leave two members: a repeated entity and a null one add nothing.
    ASSERT_EQ(probes->GetNumID(), 2);
    // A member record holds the region, the position within that region and the record name, so 2
    // is kept here and not 102.
    EXPECT_EQ(probes->GetEntityData(1).regionId, world.GetRegion(1)->GetId());
    EXPECT_EQ(probes->GetEntityData(1).position, Vec3(2, 0, 0));
    EXPECT_EQ(probes->GetEntityData(1).objectName, "records/probe.dbr");
    EXPECT_EQ(probes->GetEntityData(a->GetUniqueID())->position, Vec3(1, 0, 0));
    EXPECT_EQ(groups->GetGroup(std::string("probes")), probes);
    EXPECT_EQ(groups->GetGroup(probes->GetGroupID()), probes);
    EXPECT_EQ(groups->GetEntityData(b->GetUniqueID())->position, Vec3(2, 0, 0));

    // Order: the ends do not move past themselves.
    EXPECT_FALSE(probes->MoveEntityUp(0));
    EXPECT_FALSE(probes->MoveEntityDown(1));
    // The list has two members, so index 2 is past the end and is refused like a move beyond
    // either end.
    EXPECT_FALSE(probes->MoveEntityUp(2));
    EXPECT_TRUE(probes->MoveEntityDown(0));
    EXPECT_EQ(probes->GetID(0), b->GetUniqueID());
    // The record moves along with its id. If just the ids were swapped, position and region would
    // belong to the wrong entity.
    EXPECT_EQ(probes->GetEntityData(0).position, Vec3(2, 0, 0));
    EXPECT_TRUE(probes->MoveEntityUp(1));
    EXPECT_EQ(probes->GetID(0), a->GetUniqueID());

    InstanceGroup* any = groups->GetGroup(0);
    any->AddEntity(a);
    mem::vector<int> holding;
    groups->GetGroupsThatContain(a->GetUniqueID(), holding);
    EXPECT_EQ(holding, (mem::vector<int>{0, 3}));
    mem::vector<int> ofType;
    groups->GetGroupsOfType("Probes", ofType);
    EXPECT_EQ(ofType, (mem::vector<int>{3}));

    // An index outside the list gives a null id; a valid one gives the id of the member taken out.
    EXPECT_TRUE(probes->RemoveEntity(7).IsNull());
    EXPECT_TRUE(probes->RemoveEntity(-1).IsNull());
    EXPECT_EQ(probes->RemoveEntity(1), b->GetUniqueID());
    EXPECT_FALSE(groups->IsGrouped(b->GetUniqueID()));

    // A new type: the members were chosen for the old one. Old type names are mapped.
    probes->SetType("Unique Proxies");
    // The members go because the type changed: a was still in the group before the call.
    EXPECT_EQ(probes->GetTypeString(), "Unique Entities");
    EXPECT_EQ(probes->GetNumID(), 0);
    probes->SetType("Unified Proxies");
    EXPECT_STREQ(probes->GetType(), "Unified Entities");

    // Disowning the entity takes it out of every group and makes it forget its id.
    const UniqueId id = a->GetUniqueID();
    groups->DisavowAllKnowledge(a);
    EXPECT_FALSE(a->HasUniqueID());
    // The group at index 0 still held the entity, so this shows that the call cleans the groups
    // and not just the entity.
    EXPECT_FALSE(groups->IsGrouped(id));
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(id), nullptr);
}

TEST_F(InstanceGroupTest, ChildrenAndDeletingGroups)
{
    InstanceGroup* parent = NewGroup("Any");
    InstanceGroup* child = NewGroup("Any");
    InstanceGroup* other = NewGroup("Any");
    // Three calls on parent leave two children, since a repeated child is ignored.
    parent->AddChild(child);
    parent->AddChild(child);
    parent->AddChild(other);
    other->AddChild(child);
    ASSERT_EQ(parent->GetNumChildren(), 2u);
    EXPECT_EQ(parent->GetChildId(0), child->GetGroupID());

    // Index 1 is child. Its id has to leave the child lists of both parent and other, and the
    // child pointer must not be used from here on.
    groups->DeleteGroup(1);
    ASSERT_EQ(groups->GetNumGroups(), 2);
    ASSERT_EQ(parent->GetNumChildren(), 1u);
    EXPECT_EQ(parent->GetChildId(0), other->GetGroupID());
    EXPECT_EQ(other->GetNumChildren(), 0u);

    // Indexes outside the list change nothing and say so.
    for (int bad : {-1, 2, 1000})
    {
        // Clears the log so that a message from the previous index can't satisfy the check. Index
        // 2 is one past the last of two groups.
        log.Clear();
        groups->DeleteGroup(bad);
        EXPECT_EQ(groups->GetNumGroups(), 2);
        EXPECT_TRUE(log.Logged("no group " + std::to_string(bad) + " to delete"));
    }
    EXPECT_EQ(groups->GetGroup(2), nullptr);
    EXPECT_EQ(groups->GetGroupIndex(UniqueId(1, 2, 3, 4)), -1);
}

// Uses no fixture, because the fixture registers types. Without one there is nothing to give a new
// group, so none is made and the log says why.
TEST(InstanceGroupManager, MakingAGroupWithoutAnyTypeMakesNothing)
{
    test::CapturingEngine log;
    InstanceGroupManager::Get()->CreateNewGroup();
    EXPECT_EQ(InstanceGroupManager::Get()->GetNumGroups(), 0);
    EXPECT_TRUE(log.Logged("no group type is registered"));
    // Drops the manager so that its state does not carry over into a later test.
    InstanceGroupManager::Destroy();
}

TEST_F(InstanceGroupTest, CentresSpanRegionsAndTheRaySelectsThem)
{
    log.SetEditorMode(true);
    InstanceGroup* group = NewGroup("Probes");
    // A group without members has no centre, shown by the missing region.
    EXPECT_EQ(group->GetCenter().GetRegion(), nullptr);
    group->AddEntity(Place(0, Vec3(1, 0, 0)));
    group->AddEntity(Place(1, Vec3(3, 0, 0)));
    log.SetEditorMode(false);
    // (1, 0, 0) of region 0 and (103, 0, 0) carried from region 1.
    EXPECT_EQ(group->GetCenter().GetRegion(), world.GetRegion(0));
    // (1 + 103) / 2 = 52: the average is taken in the space of the first member's region.
    EXPECT_EQ(group->GetCenter().position, Vec3(52, 0, 0));
    NewGroup("Probes"); // no centre: never selected

    Region* r0 = world.GetRegion(0);
    Region* r1 = world.GetRegion(1);
    // The ray meets a sphere of radius 0.5 around the centre, so passing 0.4 beside it hits and
    // 0.6 misses. From region 1, x = -48 is the same place as 52 in region 0. The expected value
    // is the index of the group, or -1.
    const struct
    {
        const char* what;
        WorldRay ray;
        int hit;
    } cases[] = {
        {"straight at it", WorldRay(WorldVec3(r0, Vec3(52, 0, -10)), Vec3(0, 0, 1)), 0},
        {"away from it", WorldRay(WorldVec3(r0, Vec3(52, 0, -10)), Vec3(0, 0, -1)), -1},
        {"any way from within 0.5", WorldRay(WorldVec3(r0, Vec3(52.3f, 0, 0)), Vec3(0, 0, -1)), 0},
        {"on the boundary", WorldRay(WorldVec3(r0, Vec3(52.5f, 0, 0)), Vec3(1, 0, 0)), 0},
        {"passing 0.4 beside it", WorldRay(WorldVec3(r0, Vec3(52, 0.4f, -10)), Vec3(0, 0, 1)), 0},
        {"passing 0.6 beside it", WorldRay(WorldVec3(r0, Vec3(52, 0.6f, -10)), Vec3(0, 0, 1)), -1},
        {"from the other region", WorldRay(WorldVec3(r1, Vec3(-48, 0, -10)), Vec3(0, 0, 1)), 0},
        {"a direction not of unit length", WorldRay(WorldVec3(r0, Vec3(52, 0, -10)), Vec3(0, 0, 5)), 0},
        {"without a region", WorldRay(WorldVec3(nullptr, Vec3(52, 0, -10)), Vec3(0, 0, 1)), 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(groups->WorldGroupSelection(c.ray), c.hit);
    }
}

TEST_F(InstanceGroupTest, RenderDrawsBoxesLinesTheCentreAndArrowsToChildren)
{
    InstanceGroup* group = NewGroup("Probes");
    group->AddEntity(Place(0, Vec3(1, 0, 0)));
    group->AddEntity(Place(1, Vec3(3, 0, 0)));
    InstanceGroup* child = NewGroup("Probes");
    child->AddEntity(Place(1, Vec3(3, 0, 10)));
    group->AddChild(child);
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    debug->ClearQueue();

    GraphicsCanvas canvas(nullptr, nullptr);
    // Makes the canvas keep what is drawn, so the primitives can be read back below.
    canvas.SetKeepDrawnItems(true);
    {
        GraphicsPrimitiveDrawer drawer(canvas);
        // The child's own drawing is flushed and thrown away, so that the counts below cover the
        // parent group alone.
        child->Render(world.GetRegion(1), drawer, false);
        drawer.Flush();
        canvas.ClearDrawnItems();
        debug->ClearQueue();
        // Drawn from region 1: region 0's positions move by -100.
        group->Render(world.GetRegion(1), drawer, true);
    }
    // The boxes are queued with each member's own region and position, unlike the lines, which are
    // carried into the region being drawn.
    const auto& boxes = debug->GetQueuedBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].region, world.GetRegion(0));
    EXPECT_EQ(boxes[0].box.center, Vec3(1, 0, 0));
    EXPECT_EQ(boxes[1].color.r, 0.85f);

    std::vector<GraphicsCanvas::PrimitiveVertex> lines;
    std::vector<GraphicsCanvas::PrimitiveVertex> triangles;
    for (const auto& batch : canvas.GetDrawnPrimitives())
    {
        // Sorts the batches into lines and triangles, because the order between the two kinds is
        // not part of the test.
        auto& into = batch.type == GraphicsPrimitiveDrawer::kLineList ? lines : triangles;
        into.insert(into.end(), batch.vertices.begin(), batch.vertices.end());
    }
    // Two member lines to the centre, then the arrow's outline: its base, its sides and its head.
    ASSERT_EQ(lines.size(), 4u + 12u);
    // The centre is 52 in region 0 and 52 - 100 = -48 seen from region 1. The first member goes
    // from 1 to -99 in the same way; the arrow's tip is the child's centre, already in region 1.
    const Vec3 centre(-48, 0, 0);
    const Vec3 tip(3, 0, 10);
    EXPECT_EQ(lines[0].position, Vec3(-99, 0, 0));
    EXPECT_EQ(lines[1].position, centre);
    EXPECT_EQ(lines[2].position, Vec3(3, 0, 0));
    EXPECT_EQ(lines[7].position, tip);
    // Vertices 4 and 5 are the ends of the arrow's base, so their midpoint must be the group's
    // centre.
    EXPECT_NEAR(((lines[4].position + lines[5].position) * 0.5f - centre).Length(), 0.0f, 1e-4f);
    EXPECT_EQ(lines[4].color, Color(1.0f, 0.0f, 1.0f, 1.0f));
    // The disc: 23 triangles of radius 0.5 around the centre, then the arrow's filled shaft.
    ASSERT_EQ(triangles.size(), 69u + 6u);
    EXPECT_EQ(triangles[0].position, centre);
    EXPECT_NEAR((triangles[1].position - centre).Length(), 0.5f, 1e-5f);
    // The disc takes 23 * 3 = 69 vertices, so the shaft starts at 69 and its first triangle ends
    // in the tip.
    EXPECT_EQ(triangles[69 + 2].position, tip);
    EXPECT_EQ(triangles[69].color, Color(0.5f, 0.0f, 1.0f, 1.0f));
    EXPECT_EQ(triangles[0].color.r, 0.85f);
}

TEST_F(InstanceGroupTest, TheBlockRoundTripsAndOldRecordsLoad)
{
    InstanceGroup* first = NewGroup("Unique Entities");
    first->SetName("first");
    ProbeEntity* probe = Place(1, Vec3(4, 5, 6));
    // Set before the probe is added, since changing the type empties the group.
    first->SetType("Probes");
    first->AddEntity(probe);
    InstanceGroup* second = NewGroup("Any");
    first->AddChild(second);
    ChunkedBinaryWriter saved;
    groups->Save(saved);
    const std::string block = ChunkedBytes(saved);
    // Copied because loading without appending replaces the groups, after which first and second
    // must not be used.
    const UniqueId firstId = first->GetGroupID();

    BinaryReader reader(block.data(), uint32_t(block.size()));
    ASSERT_TRUE(groups->Load(reader, false, "w.wrl"));
    // Two and not four: the loaded groups took the place of the old ones.
    ASSERT_EQ(groups->GetNumGroups(), 2);
    const InstanceGroup* loaded = groups->GetGroup(0);
    EXPECT_EQ(loaded->GetName(), "first");
    EXPECT_EQ(loaded->GetGroupID(), firstId);
    ASSERT_EQ(loaded->GetNumID(), 1);
    EXPECT_EQ(loaded->GetID(0), probe->GetUniqueID());
    EXPECT_EQ(loaded->GetEntityData(0).objectName, "records/probe.dbr");
    EXPECT_EQ(loaded->GetEntityData(0).regionId, world.GetRegion(1)->GetId());
    EXPECT_EQ(loaded->GetEntityData(0).position, Vec3(4, 5, 6));
    ASSERT_EQ(loaded->GetNumChildren(), 1u);
    // Children are stored by group id, so the link still holds between the newly made groups.
    EXPECT_EQ(loaded->GetChildId(0), groups->GetGroup(1)->GetGroupID());

    // Appending keeps what is there; records of older versions and of version 0.
    BinaryWriter old;
    old.WriteInt32(7); // not checked
    // Three records follow, each starting with its own version, so one block can mix versions.
    old.WriteInt32(3);
    old.WriteInt32(1); // version 1: no object names, no id, no children
    old.WriteString("old");
    old.WriteString("Unique Proxies");
    old.WriteInt32(1);
    // A version 1 member is its id, its region id and its position, in that order.
    old.WriteUniqueId(UniqueId(1, 2, 3, 4));
    RegionId(5, 6, 7, 8).Write(old);
    old.WriteVec3(Vec3(1, 2, 3));
    old.WriteInt32(2); // version 2: an id and children, still no object names
    old.WriteString("older");
    old.WriteString("Any");
    old.WriteInt32(0);
    // The group's own id comes after the members and before the children.
    old.WriteUniqueId(UniqueId(9, 9, 9, 9));
    old.WriteInt32(1);
    old.WriteUniqueId(UniqueId(8, 8, 8, 8));
    old.WriteInt32(0); // version 0: nothing follows
    const std::string oldBlock = test::WriterBytes(old);
    BinaryReader oldReader(oldBlock.data(), uint32_t(oldBlock.size()));
    ASSERT_TRUE(groups->Load(oldReader, true, "old.wrl"));
    // Two groups kept and three appended, so the old records are at indexes 2, 3 and 4.
    ASSERT_EQ(groups->GetNumGroups(), 5);
    const InstanceGroup* v1 = groups->GetGroup(2);
    EXPECT_EQ(v1->GetTypeString(), "Unique Entities");
    ASSERT_EQ(v1->GetNumID(), 1);
    EXPECT_EQ(v1->GetID(0), UniqueId(1, 2, 3, 4));
    EXPECT_EQ(v1->GetEntityData(0).regionId, RegionId(5, 6, 7, 8));
    EXPECT_EQ(v1->GetEntityData(0).objectName, "");
    // Version 1 stores no group id, so loading has to give the group one.
    EXPECT_FALSE(v1->GetGroupID().IsNull());
    EXPECT_EQ(v1->GetNumChildren(), 0u);
    EXPECT_EQ(groups->GetGroup(3)->GetGroupID(), UniqueId(9, 9, 9, 9));
    // No loaded group has this id, yet the child entry is kept as read.
    EXPECT_EQ(groups->GetGroup(3)->GetChildId(0), UniqueId(8, 8, 8, 8));
    // A version 0 record holds neither name nor type, and the group gets this type instead.
    EXPECT_EQ(groups->GetGroup(4)->GetTypeString(), "Temporary");
    EXPECT_FALSE(log.Logged("Instance groups"));
}

TEST_F(InstanceGroupTest, DamagedBlocksKeepTheGroupsReadWhole)
{
    // Builds one whole record and a second one with the given member and child counts. The group
    // count is free to disagree with the two records that are really written.
    auto block = [](int32_t count, int32_t members, int32_t children, bool cut)
    {
        BinaryWriter writer;
        writer.WriteInt32(0);
        writer.WriteInt32(count);
        writer.WriteInt32(3);
        writer.WriteString("whole");
        writer.WriteString("Any");
        writer.WriteInt32(0);
        writer.WriteUniqueId(UniqueId(1, 1, 1, 1));
        writer.WriteInt32(0);
        writer.WriteInt32(3);
        writer.WriteString("damaged");
        writer.WriteString("Any");
        writer.WriteInt32(members);
        writer.WriteUniqueId(UniqueId(2, 2, 2, 2));
        writer.WriteInt32(children);
        std::string bytes = test::WriterBytes(writer);
        // Dropping 2 bytes cuts into the last field, the 4-byte child count, so the second record
        // ends before it is complete.
        return cut ? bytes.substr(0, bytes.size() - 2) : bytes;
    };
    // A count that can't be right ends its own record, not those before it: -1 members in the
    // second record still leaves "whole". A claim of 1000 groups is reported, and the two that
    // exist are read all the same.
    const struct
    {
        const char* what;
        std::string bytes;
        int groups;
        const char* logged;
    } cases[] = {
        {"a negative group count", block(-2, 0, 0, false), 0, "-2 groups"},
        {"more groups than fit", block(1000, 0, 0, false), 2, "1000 groups"},
        {"a negative member count", block(2, -1, 0, false), 1, "claims -1 members"},
        {"more members than fit", block(2, 50, 0, false), 1, "claims 50 members"},
        {"a negative child count", block(2, 0, -3, false), 1, "claims -3 children"},
        {"a record cut short", block(2, 0, 0, true), 1, "truncated"},
        {"more groups than records", block(3, 0, 0, false), 2, "truncated inside a group record"},
        {"nothing at all", std::string(), 0, "groups where at most"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        log.Clear();
        BinaryReader reader(c.bytes.data(), uint32_t(c.bytes.size()));
        // Loads without appending, so each case starts from an empty list and its group count
        // stands alone. The result is false even when some groups were read.
        EXPECT_FALSE(groups->Load(reader, false, "damaged.wrl"));
        EXPECT_EQ(groups->GetNumGroups(), c.groups);
        EXPECT_TRUE(groups->HasLeftOutGroups());
        EXPECT_TRUE(log.Logged(c.logged));
        // The message names the source, so the damaged file can be found from the log.
        EXPECT_TRUE(log.Logged("damaged.wrl"));
    }
}

} // namespace

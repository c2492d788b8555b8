// Entities joining, moving in and leaving regions and their levels, through the world.
#include "world/level.h"

#include "engine/math/intvec3.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "world/instancegroupmanager.h"
#include "world/region.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace GAME;
using GAME::testing::EntityWorld;
using GAME::testing::ProbeEntity;

namespace
{

DatabaseWriter& Records(DatabaseWriter& writer)
{
    writer.AddTextRecord("records/probe.dbr", "Class,ProbeEntity,");
    return writer;
}

// Regions 0 and 1 have loaded levels, region 2 has none.
class LevelTest : public ::testing::Test
{
protected:
    LevelTest() : kit(Records(writer))
    {
        const ABBox box(Vec3(), Vec3(50.0f, 50.0f, 50.0f));
        const char* const names[] = {"r0", "r1", "r2"};
        for (int i = 0; i < 3; ++i)
        {
            world.AddRegion(names[i], IntVec3(100 * i, 0, 0), box, RegionId());
        }
        for (int i = 0; i < 2; ++i)
        {
            Level* level = new Level(world.GetRegion(i));
            level->NewSpace(Vec2(50.0f, 50.0f));
            level->PostLoad(false);
            world.GetRegion(i)->SetLevel(level);
        }
    }
    ~LevelTest() override
    {
        // Entities leave before their levels go with the world.
        for (Region* region : world.GetRegions())
        {
            if (Level* level = region->GetLevelPtr())
            {
                mem::vector<Entity*> entities;
                level->GetEntities(entities, kEntityListAll);
                for (Entity* entity : entities)
                {
                    level->RemoveEntity(entity, false);
                }
            }
        }
    }

    ProbeEntity* Make()
    {
        return static_cast<ProbeEntity*>(kit.manager->CreateObjectFromFile<ProbeEntity>("records/probe.dbr"));
    }
    WorldCoords At(int region, const Vec3& p)
    {
        return WorldCoords(world.GetRegion(region), Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), p));
    }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const auto& record : log.Records())
        {
            texts.push_back(record.mText);
        }
        return texts;
    }

    test::CapturingEngine log;
    DatabaseWriter writer;
    EntityWorld kit;
    World world;
};

} // namespace

TEST_F(LevelTest, AddingAnEntityPlacesItThenTellsItInOrder)
{
    ProbeEntity* entity = Make();
    ASSERT_TRUE(world.AddEntity(entity, At(1, Vec3(1, 2, 3)), false));
    EXPECT_EQ(entity->journal, (std::vector<std::string>{"addToLevel", "addToWorld"}));
    EXPECT_TRUE(entity->HasDoneInitialUpdate());
    EXPECT_EQ(entity->GetNumUpdates(), 1u);
    EXPECT_EQ(entity->punctuationUpdates, 2); // placed, then its first update
    EXPECT_EQ(entity->boundingBoxUpdates, 1);
    EXPECT_EQ(entity->GetRegion(), world.GetRegion(1));
    EXPECT_TRUE(world.GetRegion(1)->GetLevelPtr()->HasEntity(*entity));
    EXPECT_EQ(world.GetRegion(1)->GetLevelPtr()->GetNumEntities(), 1);
    // An entity with a region, or coords without one, is refused.
    EXPECT_FALSE(world.AddEntity(entity, At(0, Vec3()), false));
    EXPECT_FALSE(world.AddEntity(Make(), WorldCoords(), false));
    EXPECT_FALSE(world.AddEntity(nullptr, At(0, Vec3()), false));
    EXPECT_TRUE(Texts().empty());

    // A region refuses coords of another region and null entities.
    ProbeEntity* other = Make();
    EXPECT_FALSE(world.GetRegion(0)->AddEntity(other, At(1, Vec3()), false, true));
    EXPECT_FALSE(world.GetRegion(0)->AddEntity(nullptr, At(0, Vec3()), false, true));
    EXPECT_TRUE(other->journal.empty());
    // Without the add-to-world call the hook is left to the caller.
    EXPECT_TRUE(world.GetRegion(0)->AddEntity(other, At(0, Vec3()), true, false));
    EXPECT_EQ(other->journal, (std::vector<std::string>{"addToLevel"}));
}

TEST_F(LevelTest, AnEntityEnteringAnUnloadedLevelIsDestroyed)
{
    ProbeEntity* entity = Make();
    const std::string id = std::to_string(entity->GetObjectId());
    EXPECT_FALSE(world.AddEntity(entity, At(2, Vec3()), false));
    EXPECT_TRUE(kit.manager->IsObjectOnDeletedList(entity));
    EXPECT_EQ(Texts(), (std::vector<std::string>{
                           "Entity (records/probe.dbr, id: " + id +
                               ") could not be added to the world because it's level is not loaded.",
                           "Entity (records/probe.dbr, id: " + id +
                               ") not in world after World::AddEntity() processing."}));

    // Moving into it: taken out of the old level, told it leaves the world, destroyed.
    log.Clear();
    ProbeEntity* mover = Make();
    ASSERT_TRUE(world.AddEntity(mover, At(0, Vec3()), false));
    mover->journal.clear();
    world.SetCoords(mover, At(2, Vec3()));
    EXPECT_EQ(mover->journal, (std::vector<std::string>{"removeFromLevel", "removeFromWorld"}));
    EXPECT_FALSE(world.GetRegion(0)->GetLevelPtr()->HasEntity(*mover));
    EXPECT_TRUE(kit.manager->IsObjectOnDeletedList(mover));
    EXPECT_EQ(Texts(),
              (std::vector<std::string>{"Entity 'records/probe.dbr' tried to move into an unloaded level."}));
}

TEST_F(LevelTest, MovingStaysInTheLevelOrChangesLevels)
{
    ProbeEntity* entity = Make();
    ASSERT_TRUE(world.AddEntity(entity, At(0, Vec3()), false));
    entity->journal.clear();
    world.SetCoords(entity, At(0, Vec3(5, 0, 0)));
    EXPECT_EQ(entity->journal, (std::vector<std::string>{"moveInLevel"}));
    EXPECT_EQ(entity->GetCoords().origin.position, Vec3(5, 0, 0));

    world.SetCoords(entity, At(1, Vec3(-5, 0, 0)));
    EXPECT_EQ(entity->journal, (std::vector<std::string>{"moveInLevel", "removeFromLevel", "addToLevel"}));
    EXPECT_EQ(entity->GetRegion(), world.GetRegion(1));
    EXPECT_EQ(world.GetRegion(0)->GetLevelPtr()->GetNumEntities(), 0);
    EXPECT_EQ(world.GetRegion(1)->GetLevelPtr()->GetNumEntities(), 1);

    // Coords without a region, or an entity without one, change nothing.
    world.SetCoords(entity, WorldCoords());
    world.SetCoords(Make(), At(0, Vec3()));
    EXPECT_EQ(entity->GetRegion(), world.GetRegion(1));

    // Leaving the world for good clears the region.
    world.RemoveEntity(entity, true);
    EXPECT_EQ(entity->GetRegion(), nullptr);
    EXPECT_EQ(entity->journal.back(), "removeFromWorld");
    world.RemoveEntity(entity, true);
}

TEST_F(LevelTest, ListTypesFilterTheLevelsEntities)
{
    Level* level = world.GetRegion(0)->GetLevelPtr();
    ProbeEntity* updated = Make();
    ProbeEntity* fresh = Make();
    ASSERT_TRUE(world.AddEntity(updated, At(0, Vec3()), false));
    level->AddEntity(fresh, Coords::Identity()); // placed without its first update
    mem::vector<Entity*> all;
    level->GetEntities(all, kEntityListAll);
    EXPECT_EQ(all, (mem::vector<Entity*>{updated, fresh}));
    mem::vector<Entity*> initialized{nullptr};
    level->GetEntities(initialized, kEntityListInitialized);
    EXPECT_EQ(initialized, (mem::vector<Entity*>{nullptr, updated}));
    mem::vector<Entity*> partOfLevel;
    level->GetEntities(partOfLevel, kEntityListLevelOnly);
    EXPECT_TRUE(partOfLevel.empty());
}

TEST_F(LevelTest, MovesInEditorModeRefreshTheInstanceGroups)
{
    ProbeEntity* entity = Make();
    ASSERT_TRUE(world.AddEntity(entity, At(0, Vec3()), false));
    InstanceGroup* group = InstanceGroupManager::Get()->CreateGroup();
    group->AddEntity(entity);
    ASSERT_EQ(group->GetNumMembers(), 1);

    world.SetCoords(entity, At(0, Vec3(3, 0, 0)));
    EXPECT_EQ(group->GetMemberRecord(0).position, Vec3());
    log.SetEditorMode(true);
    world.SetCoords(entity, At(0, Vec3(4, 0, 0)));
    EXPECT_EQ(group->GetMemberRecord(0).position, Vec3(4, 0, 0));
    EXPECT_EQ(group->GetMemberRecord(0).regionId, world.GetRegion(0)->GetId());
    EXPECT_EQ(group->GetMemberRecord(0).objectName, "records/probe.dbr");
    log.SetEditorMode(false);
}

// A level's entity state: what a save keeps, what a restore makes again, and state data that is
// damaged or names entities that cannot be made.
#include "world/level.h"

#include "engine/core/name.h"
#include "engine/math/intvec3.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "objects/uniqueid.h"
#include "world/region.h"
#include "world/world.h"
#include "world/worldtestbytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

using namespace GAME;
using GAME::test::EntityWorld;
using GAME::test::ProbeEntity;

namespace
{

// Keeps a counter in its state and stands for a live entity of its record when asked to.
class StateEntity : public ProbeEntity
{
    GAME_RTTI_DECLARE(StateEntity)

public:
    // The base state goes first and the counter last. RestoreState reads in the same order, so a
    // field added here needs its read at the same place there.
    void SaveState(BinaryWriter& writer) const override
    {
        ProbeEntity::SaveState(writer);
        writer.WriteInt32(counter);
    }
    // Runs twice for an entity that is restored, with the pass values 0 and 1 in that order; the
    // first test checks this through passes.
    void RestoreState(BinaryReader& reader, Restoration pass) override
    {
        passes.push_back(int(pass));
        ProbeEntity::RestoreState(reader, pass);
        // The counter follows the base state in the data, so it is read after the base call, and
        // in this pass alone.
        if (pass == kRestoreAfterLoad)
        {
            counter = reader.ReadInt32();
        }
    }
    // Goes by the record name, so one class plays both parts: an entity of records/standin.dbr
    // stands for a live one, while one of records/state.dbr is restored as itself.
    bool UseExistingObjectForRestore() const override
    {
        return std::string(GetObjectName()) == "records/standin.dbr";
    }

    int counter = 0;
    std::vector<int> passes;
};

GAME_RTTI_DEFINE(StateEntity, ProbeEntity)

DatabaseWriter& StateRecords(DatabaseWriter& writer)
{
    // These two records make the same class and differ in name alone, which is what
    // UseExistingObjectForRestore looks at.
    writer.AddTextRecord("records/state.dbr", "Class,StateEntity,");
    writer.AddTextRecord("records/standin.dbr", "Class,StateEntity,");
    writer.AddTextRecord("records/thing.dbr", "Class,Object,");
    // Handing the writer back lets the fixture fill it and pass it to kit within one initializer.
    return writer;
}

// One record of a base entity's state, typed from the format: name, object id, identity axes
// at (x, 0, 0), no unique id, then the entity's own state (no id, visible, keeps its state).
std::string StateRecord(const std::string& name, uint32_t objectId, float x, const UniqueId* id = nullptr)
{
    // For records/state.dbr without a unique id, the length takes 4 bytes, the name 17, the object
    // id 4, the coordinates 48 and the id flag 4: 77 bytes of fixed fields. The entity's state
    // adds 21, which makes 98. The cut-short cases below count on these offsets, so a change of
    // layout must move their cuts too.
    std::string out = test::Words({uint32_t(name.size())}) + name + test::Words({objectId});
    // Three axes of three floats come first and the origin last, so x is the tenth float.
    const float coords[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, x, 0, 0};
    out.append(reinterpret_cast<const char*>(coords), sizeof coords);
    if (id != nullptr)
    {
        // A 1 announces the four words of the id. Without an id a lone 0 stands here and the
        // record is 16 bytes shorter.
        out += test::Words({1, id->mWords[0], id->mWords[1], id->mWords[2], id->mWords[3]});
    }
    else
    {
        out += test::Words({0});
    }
    // The closing 7 is the counter, which StateEntity reads after the base state.
    out += test::Words({0}) + std::string(1, '\x03') + test::Words({1, 0, 0}) + test::Words({7});
    return out;
}

// The size counts the payload without the eight bytes of header. Id 5 marks the entity state, as
// the save of an empty state below shows.
std::string Chunk(uint32_t id, const std::string& payload)
{
    return test::Words({id, uint32_t(payload.size())}) + payload;
}

class LevelStateTest : public ::testing::Test
{
protected:
    // kit needs the filled writer, so writer must stay declared before it: members are constructed
    // in the order of their declaration.
    LevelStateTest() : kit(StateRecords(writer))
    {
        world.AddRegion("state", IntVec3(), ABBox(Vec3(), Vec3(64.0f, 64.0f, 64.0f)), RegionId());
        region = world.GetRegion(0);
        level = NewLevel();
    }
    // The body runs before the members are destroyed, so the levels go while the region, the world
    // and the kit still exist. A level that a test has unloaded already is unloaded a second time
    // here.
    ~LevelStateTest() override
    {
        for (Level* each : levels)
        {
            each->Unload(false);
            delete each;
        }
        kit.Flush();
    }

    // Makes one more level on the same region and leaves its deletion to the destructor. The
    // member level is not changed by the call, so Place goes on filling the first level.
    Level* NewLevel()
    {
        levels.push_back(new Level(region));
        levels.back()->NewSpace(Vec2(64.0f, 64.0f));
        return levels.back();
    }
    // Adds the entity to level with identity axes. The cast holds for the two StateEntity records;
    // records/thing.dbr must not be passed.
    StateEntity* Place(const char* record, const Vec3& at, bool keepsState)
    {
        auto* entity = static_cast<StateEntity*>(kit.manager->CreateObjectFromFile<StateEntity>(record));
        if (keepsState)
        {
            // An entity that skips this call is left out of the save, which the first test relies
            // on for its third entity.
            entity->SetSaveState(true);
        }
        level->AddEntity(entity, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), at));
        return entity;
    }
    // Sorted by x, so that tests can index the result whatever order the level lists its entities
    // in. This calls for a different x for each entity a test wants to tell apart.
    static std::vector<StateEntity*> Entities(Level* of)
    {
        mem::vector<Entity*> all;
        of->GetEntities(all, kEntityListAll);
        std::vector<StateEntity*> out;
        for (Entity* entity : all)
        {
            out.push_back(static_cast<StateEntity*>(entity));
        }
        std::sort(out.begin(), out.end(),
                  [](StateEntity* a, StateEntity* b)
                  { return a->GetCoords().origin.position.x < b->GetCoords().origin.position.x; });
        return out;
    }
    // Declared first, so that it exists before the kit and the world are built and outlives both.
    test::CapturingEngine log;
    DatabaseWriter writer;
    EntityWorld kit;
    World world;
    Region* region = nullptr;
    Level* level = nullptr;
    std::vector<Level*> levels;
};

} // namespace

TEST_F(LevelStateTest, SavedStateRestoresTheEntitiesWithTheirIdsAndState)
{
    StateEntity* withId = Place("records/state.dbr", Vec3(1, 2, 3), true);
    withId->counter = 41;
    // Asking for the id is what gives this entity one. The entity in plain is not asked and must
    // come back without an id.
    const UniqueId id = withId->GetUniqueID();
    const unsigned objectId = withId->GetObjectId();
    StateEntity* plain = Place("records/state.dbr", Vec3(5, 0, 0), true);
    plain->counter = 7;
    Place("records/state.dbr", Vec3(9, 0, 0), false);

    BinaryWriter saved;
    ASSERT_TRUE(level->SaveState(&saved));
    const std::string bytes = test::WriterBytes(saved);
    // The entities leave (and free their object ids) before the restore, as when a region
    // unloads and loads again.
    level->Unload(false);
    kit.Flush();

    Level* restored = NewLevel();
    ASSERT_TRUE(restored->RestoreState(bytes.data(), unsigned(bytes.size())));
    const std::vector<StateEntity*> entities = Entities(restored);
    ASSERT_EQ(entities.size(), 2u) << "only entities that keep their state are saved";
    EXPECT_EQ(restored->GetNumEntities(), 2);
    EXPECT_EQ(entities[0]->GetObjectId(), objectId);
    EXPECT_EQ(entities[0]->GetCoords().origin.position, Vec3(1, 2, 3));
    EXPECT_EQ(entities[0]->GetRegion(), region);
    EXPECT_EQ(entities[0]->counter, 41);
    EXPECT_TRUE(entities[0]->IsRestored());
    ASSERT_TRUE(entities[0]->HasUniqueID());
    EXPECT_EQ(entities[0]->GetUniqueID(), id);
    // The map must lead to the restored entity, since the one that held the id before has been
    // unloaded.
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(id), entities[0]);
    EXPECT_FALSE(entities[1]->HasUniqueID());
    EXPECT_EQ(entities[1]->counter, 7);
    EXPECT_EQ(entities[1]->passes, (std::vector<int>{0, 1}));
    EXPECT_TRUE(entities[1]->journal.empty()) << "the post-load tells restored entities they joined";
}

TEST_F(LevelStateTest, EntitiesMovedAnywhereWithinTheWorldsBoundAreRestored)
{
    // Moved in play across a region that reaches from 22,000 to 38,000 in x, and to the bound.
    const float bound = Region::kMaxCoordinate;
    // x grows from place to place, so after the sort in Entities index i is again the entity with
    // counter i. The last place lies exactly on the bound, which still counts as inside.
    const std::vector<Vec3> places = {Vec3(1, 0, 0), Vec3(34000, 0, 0), Vec3(38000, 64, -64),
                                      Vec3(bound, -bound, bound)};
    for (size_t i = 0; i < places.size(); ++i)
    {
        StateEntity* entity = Place("records/state.dbr", Vec3(), true);
        entity->counter = int(i);
        // Moving after the placement makes sure that the save takes the current coordinates and
        // not those the entity was added with.
        level->MoveEntity(entity, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), places[i]));
    }
    BinaryWriter saved;
    ASSERT_TRUE(level->SaveState(&saved));
    const std::string bytes = test::WriterBytes(saved);
    level->Unload(false);
    kit.Flush();

    Level* restored = NewLevel();
    ASSERT_TRUE(restored->RestoreState(bytes.data(), unsigned(bytes.size())));
    const std::vector<StateEntity*> entities = Entities(restored);
    ASSERT_EQ(entities.size(), places.size());
    for (size_t i = 0; i < places.size(); ++i)
    {
        EXPECT_EQ(entities[i]->GetCoords().origin.position, places[i]) << i;
        EXPECT_EQ(entities[i]->counter, int(i));
    }
    EXPECT_FALSE(log.LoggedAnywhere("left out"));
}

TEST_F(LevelStateTest, AnEntityPastTheWorldsBoundCostsOnlyItsOwnState)
{
    // The stray is placed between two good entities, so the test also shows that the one after it
    // keeps its state.
    StateEntity* before = Place("records/state.dbr", Vec3(1, 0, 0), true);
    before->counter = 7;
    // Placements past the bound are refused: this one got there around the level.
    StateEntity* stray = Place("records/state.dbr", Vec3(2, 0, 0), true);
    // kMaxCoordinate is 40960, which puts the stray at y = 81920, the position quoted by the log
    // line below.
    stray->SetCoords(WorldCoords(
        region, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(0, Region::kMaxCoordinate * 2, 0))));
    StateEntity* after = Place("records/state.dbr", Vec3(3, 0, 0), true);
    after->counter = 9;
    BinaryWriter saved;
    // The save still counts as done: the stray is reported through the log and not through the
    // result.
    EXPECT_TRUE(level->SaveState(&saved));
    EXPECT_TRUE(log.Logged("Level state: 'records/state.dbr' at (0, 81920, 0)"));
    const std::string bytes = test::WriterBytes(saved);
    level->Unload(false);
    kit.Flush();

    Level* restored = NewLevel();
    ASSERT_TRUE(restored->RestoreState(bytes.data(), unsigned(bytes.size())));
    const std::vector<StateEntity*> entities = Entities(restored);
    ASSERT_EQ(entities.size(), 2u);
    EXPECT_EQ(entities[0]->GetCoords().origin.position, Vec3(1, 0, 0));
    EXPECT_EQ(entities[0]->counter, 7);
    EXPECT_EQ(entities[1]->GetCoords().origin.position, Vec3(3, 0, 0));
    EXPECT_EQ(entities[1]->counter, 9);
}

TEST_F(LevelStateTest, SavingWritesOneChunkAndReportsAWriterThatFailed)
{
    Place("records/state.dbr", Vec3(), false);
    BinaryWriter empty;
    EXPECT_TRUE(level->SaveState(&empty));
    // Chunk id 5 and a payload size of 0: the header is written even when no entity keeps its
    // state.
    EXPECT_EQ(test::WriterBytes(empty), test::Words({5, 0}));
    EXPECT_FALSE(level->SaveState(nullptr));

    // A writer over a buffer too small for the state: the save must not pass as done.
    Place("records/state.dbr", Vec3(), true);
    // The chunk header takes 8 of the 16 bytes, and the fixed fields of a record under this name
    // need 77.
    uint8_t small[16];
    BinaryWriter cramped(small, sizeof small);
    EXPECT_FALSE(level->SaveState(&cramped));
}

// Two kinds of trouble are told apart. Data that cannot be read, or an entity that cannot be made,
// ends the restore with false, but entities made earlier stay. Bad coordinates cost one record,
// and the restore goes on and returns true.
TEST_F(LevelStateTest, RestoringStopsAtWhatCannotBeReadOrMade)
{
    const std::string good = StateRecord("records/state.dbr", 900, 1);
    struct Case
    {
        const char* what;
        std::string data;
        bool restores;
        size_t entities;
        // Text the log must contain, or nullptr where the case does not look at the log.
        const char* logged;
    };
    // Coordinates start at byte 25 of a record, so the cut after 40 bytes falls inside them and no
    // entity is made. The cut after 80 lies 3 bytes into the entity's state, when the entity
    // already exists, so that case counts two. The long name replaces the length 17 by 1000 with
    // 94 bytes left. 3e38 is a finite float, so the limit of 40960 has to catch it.
    const Case cases[] = {
        {"nothing", "", true, 0, nullptr},
        {"other chunks are skipped", Chunk(9, "junk") + Chunk(5, good), true, 1, nullptr},
        {"an empty state chunk", Chunk(5, ""), true, 0, nullptr},
        {"a record naming no record file",
         Chunk(5, good + StateRecord("records/none.dbr", 901, 2) + StateRecord("records/state.dbr", 902, 3)),
         false, 1, "Failed to create entity 'records/none.dbr' while restoring level state"},
        {"a record of a class that is no entity", Chunk(5, StateRecord("records/thing.dbr", 903, 2)), false,
         0, "Failed to create entity 'records/thing.dbr'"},
        {"a name longer than the data reads as empty", Chunk(5, test::Words({1000}) + good.substr(4)), false,
         0, "Failed to create entity ''"},
        {"a chunk longer than the data", test::Words({5, 5000}) + good, false, 0, "cut short"},
        {"a chunk header cut short", Chunk(5, good) + test::Words({5}), false, 1, "cut short"},
        {"a record cut in its fixed fields", Chunk(5, good + good.substr(0, 40)), false, 1, "cut short"},
        {"a record cut in its entity state",
         Chunk(5, good + StateRecord("records/state.dbr", 904, 2).substr(0, 80)), false, 2, "cut short"},
        {"records at coordinates that are not finite are read through and left out",
         Chunk(5, StateRecord("records/state.dbr", 905, std::numeric_limits<float>::quiet_NaN()) +
                      StateRecord("records/state.dbr", 906, -std::numeric_limits<float>::infinity()) + good),
         true, 1, "coordinates that are not finite"},
        {"records near the float range are read through and left out",
         Chunk(5, StateRecord("records/state.dbr", 907, 3e38f) + good +
                      StateRecord("records/state.dbr", 908, -3e38f) +
                      StateRecord("records/state.dbr", 909, 2)),
         true, 2, "coordinates that are not finite or lie beyond 40960"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Several cases look for the same text, so a message from an earlier case must not satisfy
        // a later one.
        log.Clear();
        Level* restored = NewLevel();
        EXPECT_EQ(restored->RestoreState(c.data.data(), unsigned(c.data.size())), c.restores);
        EXPECT_EQ(Entities(restored).size(), c.entities);
        // Whatever was left out, a box gather finds every entity placed.
        mem::vector<Entity*> found;
        restored->GetEntitiesInBox(found, ABBox(Vec3(), Vec3(100, 100, 100)), false, kEntityListAll);
        EXPECT_EQ(found.size(), c.entities);
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(log.LoggedAnywhere(c.logged));
        }
        // Object id 900 recurs in many cases, so the entity that holds it has to go before the
        // next restore.
        restored->Unload(false);
        kit.Flush();
    }
}

TEST_F(LevelStateTest, AStandInMovesTheLiveEntityOrIsDestroyed)
{
    StateEntity* live = Place("records/standin.dbr", Vec3(1, 0, 0), true);
    const UniqueId id = live->GetUniqueID();
    const std::string data = Chunk(5, StateRecord("records/standin.dbr", 950, 30, &id));

    // Without a live entity under the record's name, the stand-in goes and says so.
    Level* restored = NewLevel();
    // Counted once the live entity and the level exist. An equal count after each Flush shows that
    // the restore left no object behind.
    const unsigned before = kit.manager->GetNumObjects();
    EXPECT_TRUE(restored->RestoreState(data.data(), unsigned(data.size())));
    kit.Flush();
    EXPECT_EQ(kit.manager->GetNumObjects(), before) << "the stand-in must not be leaked";
    EXPECT_TRUE(log.LoggedAnywhere("records/standin.dbr"));
    EXPECT_EQ(restored->GetNumEntities(), 0);

    // With one, the live entity takes the saved position and the stand-in goes.
    kit.manager->RegisterEntityKey(Name::Create("records/standin.dbr").GetDigest(), live);
    EXPECT_TRUE(restored->RestoreState(data.data(), unsigned(data.size())));
    kit.Flush();
    EXPECT_EQ(kit.manager->GetNumObjects(), before);
    EXPECT_EQ(live->GetCoords().origin.position, Vec3(30, 0, 0));
    // The live entity is moved but does not join the level that was restored.
    EXPECT_EQ(restored->GetNumEntities(), 0);
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(id), live) << "the stand-in took the live entity's id with it";

    // Coordinates that are not finite never reach the live entity.
    const std::string bad =
        Chunk(5, StateRecord("records/standin.dbr", 951, std::numeric_limits<float>::quiet_NaN(), &id));
    EXPECT_TRUE(restored->RestoreState(bad.data(), unsigned(bad.size())));
    kit.Flush();
    EXPECT_EQ(kit.manager->GetNumObjects(), before);
    EXPECT_EQ(live->GetCoords().origin.position, Vec3(30, 0, 0));
    EXPECT_EQ(UniqueIdMap::Get()->GetEntity(id), live);
    // Clears the key before the fixture destroys the live entity, so the registration does not
    // outlast it.
    kit.manager->RegisterEntityKey(Name::Create("records/standin.dbr").GetDigest(), nullptr);
}

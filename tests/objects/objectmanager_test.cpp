/*
 * Exercises the object manager against a small in-memory record database: handing out ids, making
 * objects from records, looking them up, queueing them for destruction and working that queue. The
 * fixture builds the database, attaches it to the manager's table depot and takes the manager down
 * again after each test, so ids and counts start afresh. Two test classes registered by name stand
 * behind the records and count what the manager does to them. Destruction has two stages
 * throughout: DestroyObject takes an object out of lookup and queues it, and DestroyPendingObjects
 * runs the destructors. The last tests cover log reports, dump files, lookups from a second thread
 * and entity keys.
 */
#include "fixtures/objectsweep.h"
#include "objects/objectmanager.h"

#include "engine/core/event.h"
#include "fixtures/tempfolder.h"
#include "fx/decaltype.h"
#include "io/databasearchive.h"
#include "io/loadtable.h"
#include "io/resourcetesthelpers.h"
#include "lib/databasewriter.h"
#include "objects/entity.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace GAME;

namespace
{

// Counted in the destructor, so it shows real deletions and not mere queueing. The fixture sets it
// to 0, and tests set it to 0 again before a call they want to measure alone.
int gThingsDeleted = 0;

// A record-made object that reads one field and counts its deletions. A companion, when set,
// is destroyed by the destructor: destruction that queues more destruction.
class TestThing : public Object
{
    GAME_RTTI_DECLARE(TestThing)

public:
    // The companion is held by id and looked up here, so one that is already queued comes back as
    // null, which DestroyObject ignores.
    ~TestThing() override
    {
        ++gThingsDeleted;
        if (companion != 0)
        {
            ObjectManager::Get()->DestroyObject(ObjectManager::Get()->GetObject(companion));
        }
    }
    // The fallback of -1 differs from the member's initial 0, so an object never loaded can be
    // told from one whose record lacks the field.
    void Load(const LoadTable& table) override
    {
        ++loads;
        value = table.GetInt("value", -1);
    }

    int loads = 0;
    int value = 0;
    unsigned companion = 0;
};

// Both overrides count and then pass the call on to Entity, so the entity's own behaviour stays in
// force while it is being measured.
class TestEntity : public Entity
{
    GAME_RTTI_DECLARE(TestEntity)

public:
    void OnDestroy() override
    {
        ++destroyCalls;
        Entity::OnDestroy();
    }
    bool PreLoad(bool flag) override
    {
        ++preloads;
        return Entity::PreLoad(flag);
    }
    int destroyCalls = 0;
    int preloads = 0;
};

// Registration under these names is what lets a record's Class field, such as "Class,TestThing,",
// lead to a test class. The second argument is the parent in the class tree.
GAME_RTTI_DEFINE(TestThing, Object)
GAME_RTTI_DEFINE(TestEntity, Entity)

class ObjectManagerTest : public ::testing::Test
{
protected:
    // Builds the records as alternating field names and values, each ended by a comma. The last
    // two are there to fail: one names a class nobody registered, the other has no Class field. A
    // failed load is reported with EXPECT because the fatal ASSERT macros return from the function
    // and cannot be used in a constructor.
    ObjectManagerTest()
    {
        DatabaseWriter writer;
        writer.AddTextRecord("records/thing.dbr", "Class,TestThing,value,42,");
        writer.AddTextRecord("records/other.dbr", "Class,TestThing,value,7,");
        writer.AddTextRecord("records/entity.dbr", "Class,TestEntity,");
        writer.AddTextRecord("records/decal.dbr", "Class,DecalType,");
        writer.AddTextRecord("records/unknown.dbr", "Class,NoSuchClass,");
        writer.AddTextRecord("records/classless.dbr", "value,1,");
        const std::string image = writer.Build();
        EXPECT_TRUE(mArchive.Load(image.data(), image.size(), "test.arz"));
        manager = ObjectManager::Get();
        manager->GetTableDepot().SetDatabaseArchive(&mArchive);
        gThingsDeleted = 0;
    }
    // Objects are swept before the manager goes. Both steps run in the destructor's body, so
    // mArchive, which the depot knows by address, is still there while they do.
    ~ObjectManagerTest() override
    {
        // An engine's shutdown may have taken the manager down already.
        manager = ObjectManager::Get();
        test::DestroyEveryObject(*manager);
        ObjectManager::Destroy();
    }

    // Points at the shared manager and does not own it; the destructor fetches it again before
    // use.
    ObjectManager* manager = nullptr;

private:
    // Kept as a member because the table depot is given its address and tests read records from it
    // all through their run.
    DatabaseArchive mArchive;
};

} // namespace

// Both kinds of id draw on one counter: after 1 and 2, the ids for host 2 go on with 3 and 4. The
// host is shifted into the top four bits, so host 2 with counter 3 gives 0x20000000 + 3 =
// 0x20000003.
TEST_F(ObjectManagerTest, IdsCountFromOneWithTheHostInTheTopBits)
{
    EXPECT_EQ(manager->CreateObjectID(), 1u);
    EXPECT_EQ(manager->CreateObjectID(), 2u);
    EXPECT_EQ(manager->CreateObjectIDForHost(2), 0x20000003u);
    EXPECT_EQ(manager->CreateObjectIDForHost(2), 0x20000004u);
}

TEST_F(ObjectManagerTest, WrappedCounterSkipsTheNullIdAndLiveIds)
{
    // The counter holds the next id to give, so the three objects below get 1, 2 and 3.
    manager->SetIdCounter(1);
    Object* first = manager->CreateObject("TestThing");  // id 1
    Object* second = manager->CreateObject("TestThing"); // id 2
    Object* queued = manager->CreateObject("TestThing"); // id 3, queued below
    manager->DestroyObject(queued);
    ASSERT_EQ(second->GetObjectId(), 2u);
    // Two steps short of the wrap. The first call gives 0x0FFFFFFE; the next passes over the mask
    // value itself, then 0, the live ids 1 and 2 and the queued id 3, and arrives at 4.
    manager->SetIdCounter(ObjectManager::kCounterMask - 1);
    EXPECT_EQ(manager->CreateObjectID(), 0x0FFFFFFEu);
    // The wrap: 0 is never handed out, and neither are the ids of live or queued objects.
    EXPECT_EQ(manager->CreateObjectID(), 4u);
    EXPECT_EQ(manager->CreateObjectID(), 5u);
    EXPECT_EQ(first->GetObjectId(), 1u);
}

TEST_F(ObjectManagerTest, CreatesTheRecordsClassAndLoadsIt)
{
    // The record was added as "records/thing.dbr". Upper case and backslashes still find it, while
    // the object keeps the name exactly as the caller wrote it.
    Object* object = manager->CreateObjectFromFile("Records\\Thing.dbr");
    ASSERT_NE(object, nullptr);
    TestThing* thing = DynamicCast<TestThing>(object);
    ASSERT_NE(thing, nullptr);
    EXPECT_EQ(thing->loads, 1);
    EXPECT_EQ(thing->value, 42);
    EXPECT_STREQ(object->GetObjectName(), "Records\\Thing.dbr");
    EXPECT_EQ(manager->GetObject(object->GetObjectId()), object);
    // The typed lookup gives null for a live object of another class, so null from it does not
    // mean that the id is free.
    EXPECT_EQ(manager->GetObject<Entity>(object->GetObjectId()), nullptr);
    EXPECT_EQ(manager->GetNumObjects(), 1u);

    // With the last argument false the class is made and registered but Load is not called.
    // LoadObjectData does that later, given only the object, so the record has to be found through
    // the object itself.
    Object* unloaded = manager->CreateObjectFromFile("records/other.dbr", 0, false);
    ASSERT_NE(unloaded, nullptr);
    EXPECT_EQ(DynamicCast<TestThing>(unloaded)->loads, 0);
    EXPECT_TRUE(manager->LoadObjectData(unloaded));
    EXPECT_EQ(DynamicCast<TestThing>(unloaded)->value, 7);
    EXPECT_FALSE(manager->LoadObjectData(nullptr));
}

TEST_F(ObjectManagerTest, RecordsThatMakeNoObject)
{
    // Four ways to fail: no name at all, a class that is not registered, a record without a Class
    // field, and a name the archive does not hold. Whole and partial creation must both answer
    // null and leave nothing registered.
    const char* files[] = {"", "records/unknown.dbr", "records/classless.dbr", "records/missing.dbr"};
    for (const char* file : files)
    {
        EXPECT_EQ(manager->CreateObjectFromFile(file), nullptr) << file;
        EXPECT_EQ(manager->CreateObjectFromFilePartial(file), nullptr) << file;
    }
    EXPECT_EQ(manager->GetNumObjects(), 0u);
    EXPECT_EQ(manager->CreateObject("NoSuchClass"), nullptr);
    // The separate roots are not created by name.
    EXPECT_EQ(manager->CreateObject("GridRegion"), nullptr);
}

TEST_F(ObjectManagerTest, TypedCreationRefusesAnotherClass)
{
    // The class can be checked only once the record's object exists, so a mismatch costs an object
    // that has to be destroyed again. The caller gets null and has nothing to clean up.
    EXPECT_EQ(manager->CreateObjectFromFile<Entity>("records/decal.dbr"), nullptr);
    // The wrong object was made, reported and queued for destruction.
    EXPECT_EQ(manager->GetNumObjects(), 0u);
    EXPECT_EQ(manager->GetNumDeletedObjects(), 1u);
    Entity* entity = manager->CreateObjectFromFile<Entity>("records/entity.dbr");
    ASSERT_NE(entity, nullptr);
    EXPECT_NE(DynamicCast<TestEntity>(entity), nullptr);
    EXPECT_NE(manager->CreateObjectFromFile<DecalType>("records/decal.dbr"), nullptr);
    // The requested type may be a base of the record's class: a DecalType is accepted where an
    // Object is asked for.
    EXPECT_NE(manager->CreateObjectFromFile<Object>("records/decal.dbr"), nullptr);
}

TEST_F(ObjectManagerTest, ExplicitIds)
{
    Object* first = manager->CreateObjectFromFile("records/thing.dbr", 500, true);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetObjectId(), 500u);
    // An id a live object holds, whatever its class, is refused.
    EXPECT_EQ(manager->CreateObjectFromFile("records/entity.dbr", 500, true), nullptr);
    EXPECT_EQ(manager->GetObject(500), first);
    // An id still waiting for its object's deletion may be given again, and leaves the set.
    manager->DestroyObject(first);
    EXPECT_TRUE(manager->IsObjectIdOnDeletedList(500));
    // Two objects now carry id 500: the first, waiting in the queue, and the second, live. Lookup
    // must give the live one.
    Object* second = manager->CreateObjectFromFile("records/other.dbr", 500, true);
    ASSERT_NE(second, nullptr);
    EXPECT_FALSE(manager->IsObjectIdOnDeletedList(500));
    EXPECT_EQ(manager->GetObject(500), second);
    // Deleting the old object leaves the new one alone.
    manager->DestroyPendingObjects(ObjectManager::kDestroyAll);
    EXPECT_EQ(manager->GetObject(500), second);
    EXPECT_EQ(gThingsDeleted, 1);
}

// The first half only constructs: no id, no map entry, no Load. The second half assigns the id,
// registers the object and loads its record, and it refuses id 0 and any id a live object holds.
TEST_F(ObjectManagerTest, PartialCreationInTwoHalves)
{
    Object* object = manager->CreateObjectFromFilePartial("records/thing.dbr");
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->GetObjectId(), 0u);
    EXPECT_EQ(manager->GetNumObjects(), 0u);
    EXPECT_EQ(DynamicCast<TestThing>(object)->loads, 0);
    EXPECT_FALSE(manager->FinishCreateObjectFromFilePartial(object, 0));
    // The refusal just above left the object intact, so the same object can be finished with a
    // usable id.
    EXPECT_TRUE(manager->FinishCreateObjectFromFilePartial(object, 77));
    EXPECT_EQ(manager->GetObject(77), object);
    EXPECT_EQ(DynamicCast<TestThing>(object)->value, 42);

    Object* clash = manager->CreateObjectFromFilePartial("records/other.dbr");
    EXPECT_FALSE(manager->FinishCreateObjectFromFilePartial(clash, 77));
    EXPECT_EQ(manager->GetObject(77), object);
    // A refused object stays the caller's. It was never registered, so neither the queue nor the
    // fixture's sweep would delete it.
    delete clash;
}

TEST_F(ObjectManagerTest, DestructionIsDeferredAndQueuedOnce)
{
    Object* object = manager->CreateObjectFromFile("records/thing.dbr");
    const ObjectID id = object->GetObjectId();
    // The second call finds the object already queued and adds nothing; a second entry would lead
    // to a second delete of the same memory.
    manager->DestroyObjectEx(object, "here.cpp", 12);
    manager->DestroyObjectEx(object, "here.cpp", 13);
    manager->DestroyObject(nullptr);
    EXPECT_EQ(manager->GetObject(id), nullptr);
    EXPECT_TRUE(manager->IsObjectOnDeletedList(object));
    EXPECT_EQ(manager->GetNumDeletedObjects(), 1u);
    // Still a valid object until the queue is worked.
    EXPECT_EQ(DynamicCast<TestThing>(object)->value, 42);
    EXPECT_EQ(gThingsDeleted, 0);
    // A limit of 0 does not mean none: it leaves the number to the manager, which picks it from
    // the queue's length.
    manager->DestroyPendingObjects(0);
    EXPECT_EQ(gThingsDeleted, 1);
    EXPECT_FALSE(manager->IsObjectIdOnDeletedList(id));
}

// With no limit given, a short queue is emptied at once and a longer one is worked off in slices:
// 5 queued gives 5 deletions, 150 gives 20 and 1500 gives 100. The pair 24999 and 25000 pins the
// step from 100 to 250, which belongs to the larger number.
TEST_F(ObjectManagerTest, PerFrameRatesFollowTheQueueLength)
{
    struct Case
    {
        unsigned queued;
        unsigned perFrame;
    };
    const Case cases[] = {{5, 5}, {150, 20}, {1500, 100}, {24999, 100}, {25000, 250}, {30000, 250}};
    for (const Case& c : cases)
    {
        for (unsigned i = 0; i < c.queued; ++i)
        {
            manager->DestroyObject(manager->CreateObject("TestThing"));
        }
        gThingsDeleted = 0;
        manager->DestroyPendingObjects(0);
        EXPECT_EQ(unsigned(gThingsDeleted), c.perFrame) << c.queued;
        // Empties what the slice left over; otherwise the next case would start with a longer
        // queue than its row says.
        manager->DestroyPendingObjects(ObjectManager::kDestroyAll);
        EXPECT_EQ(manager->GetNumDeletedObjects(), 0u);
    }
    // Lowers the threshold to 10 with a rate of 3. Twelve queued objects are past it, so one call
    // deletes 3 and leaves 9.
    manager->SetPanicThresholdAndRate(10, 3);
    for (int i = 0; i < 12; ++i)
    {
        manager->DestroyObject(manager->CreateObject("TestThing"));
    }
    gThingsDeleted = 0;
    manager->DestroyPendingObjects(0);
    EXPECT_EQ(gThingsDeleted, 3);
}

TEST_F(ObjectManagerTest, NewestQueuedAreDeletedFirstAndDestructorsMayQueueMore)
{
    TestThing* companion = DynamicCast<TestThing>(manager->CreateObject("TestThing"));
    TestThing* older = DynamicCast<TestThing>(manager->CreateObject("TestThing"));
    TestThing* newer = DynamicCast<TestThing>(manager->CreateObject("TestThing"));
    // Set only on the newer object, so it is that object's destructor that puts the companion into
    // the queue.
    newer->companion = companion->GetObjectId();
    manager->DestroyObject(older);
    manager->DestroyObject(newer);
    // The queue goes from [older, newer] to [older, companion]: newer is taken from the back, and
    // its destructor appends while the call is still running. The second call therefore takes the
    // companion, and older comes last.
    manager->DestroyPendingObjects(1);
    // The newer one went first and queued its companion behind the older one.
    EXPECT_EQ(gThingsDeleted, 1);
    EXPECT_TRUE(manager->IsObjectOnDeletedList(older));
    EXPECT_TRUE(manager->IsObjectOnDeletedList(companion));
    manager->DestroyPendingObjects(1);
    EXPECT_EQ(gThingsDeleted, 2);
    EXPECT_TRUE(manager->IsObjectOnDeletedList(older));
    manager->DestroyPendingObjects(ObjectManager::kDestroyAll);
    EXPECT_EQ(gThingsDeleted, 3);

    // Within one call, objects queued by destructors are met while the limit allows.
    companion = DynamicCast<TestThing>(manager->CreateObject("TestThing"));
    older = DynamicCast<TestThing>(manager->CreateObject("TestThing"));
    newer = DynamicCast<TestThing>(manager->CreateObject("TestThing"));
    newer->companion = companion->GetObjectId();
    manager->DestroyObject(older);
    manager->DestroyObject(newer);
    gThingsDeleted = 0;
    // Two objects are queued but three may be deleted: newer, the companion its destructor adds,
    // then older. A loop that fixed its length at the start would stop at 2.
    manager->DestroyPendingObjects(3);
    EXPECT_EQ(gThingsDeleted, 3);
    EXPECT_EQ(manager->GetNumDeletedObjects(), 0u);
    EXPECT_EQ(manager->GetNumObjects(), 0u);
}

TEST_F(ObjectManagerTest, DestroyingAnEntityTakesItsAttachmentsAlong)
{
    TestEntity* parent = DynamicCast<TestEntity>(manager->CreateObjectFromFile<Entity>("records/entity.dbr"));
    TestEntity* child = DynamicCast<TestEntity>(manager->CreateObjectFromFile<Entity>("records/entity.dbr"));
    ASSERT_TRUE(parent != nullptr && child != nullptr);
    // The child is never handed to DestroyObject by the test; the attachment alone brings it
    // along.
    parent->Attach(child, Coords::Identity(), "Head", false, false);
    EXPECT_EQ(child->GetParent(), parent);
    manager->DestroyObject(parent);
    // OnDestroy runs inside DestroyObject, before any destructor. Both entities are still
    // allocated while the queue waits, so their counters can be read here.
    EXPECT_EQ(parent->destroyCalls, 1);
    EXPECT_EQ(child->destroyCalls, 1);
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_EQ(manager->GetNumObjects(), 0u);
    EXPECT_EQ(manager->GetNumDeletedObjects(), 2u);
}

// The first call creates and preloads the object; the second returns the same one and adds a
// reference. Two releases balance that and queue it. A further release, or one of an empty name,
// has no effect.
TEST_F(ObjectManagerTest, CachedObjectsLiveUntilTheLastRelease)
{
    Object* first = manager->CacheObject("records/entity.dbr");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(DynamicCast<TestEntity>(first)->preloads, 1);
    EXPECT_EQ(manager->CacheObject("records/entity.dbr"), first);
    manager->Release("records/entity.dbr");
    // The pointer stays good to compare after the last release too, since the object is only
    // queued and nothing works the queue in this test.
    EXPECT_FALSE(manager->IsObjectOnDeletedList(first));
    manager->Release("records/entity.dbr");
    EXPECT_TRUE(manager->IsObjectOnDeletedList(first));
    manager->Release("records/entity.dbr");
    manager->Release("");
    EXPECT_EQ(manager->CacheObject(""), nullptr);
    EXPECT_EQ(manager->CacheObject("records/unknown.dbr"), nullptr);
}

TEST_F(ObjectManagerTest, RecordFieldsCreateObjectsThroughTheManager)
{
    // The same comma-separated form the database records use. The second field names a record
    // whose class is unknown, so creating from it must give null.
    const std::string text = "spawn,records/thing.dbr,wrong,records/unknown.dbr,";
    BasicTextParser<char> parser(text.data(), uint32_t(text.size()));
    LoadTable table;
    table.Deserialize(parser);
    Object* object = table.CreateObjectFromProperty("spawn");
    ASSERT_NE(DynamicCast<TestThing>(object), nullptr);
    EXPECT_EQ(manager->GetObject(object->GetObjectId()), object);
    EXPECT_EQ(table.CreateObjectFromProperty("wrong"), nullptr);
    EXPECT_NE(table.CreateObjectFromFile("records/other.dbr"), nullptr);
    // Two objects: the one from the field and the one from the file name. The failed attempt
    // leaves no trace in the count.
    EXPECT_EQ(manager->GetNumObjects(), 2u);
}

TEST_F(ObjectManagerTest, AReusedIdNeverQueuesAnObjectTwice)
{
    Object* first = manager->CreateObjectFromFile("records/thing.dbr", 600, true);
    manager->DestroyObject(first);
    Object* second = manager->CreateObjectFromFile("records/other.dbr", 600, true);
    ASSERT_NE(second, nullptr);
    // Both objects are now queued under id 600, although the set of queued ids can hold that
    // number only once.
    manager->DestroyObject(second);
    // The newest goes first and takes the id out of the set while the first still waits.
    manager->DestroyPendingObjects(1);
    EXPECT_EQ(gThingsDeleted, 1);
    // Id 600 has left the set, but this object is still in the queue. Judging by the id alone
    // would queue it again, and the call below would delete it twice.
    manager->DestroyObject(first);
    EXPECT_EQ(manager->GetNumDeletedObjects(), 1u);
    manager->DestroyPendingObjects(ObjectManager::kDestroyAll);
    EXPECT_EQ(gThingsDeleted, 2);
}

TEST_F(ObjectManagerTest, ReportsNameTheRecordTheClassAndTheLeaks)
{
    GAME::test::LogCapturingEngine engine;
    // The reports go through the global engine pointer. It is reset at the end, before the
    // capturing engine leaves scope.
    gEngine = &engine;
    manager->CreateObjectFromFile("records/unknown.dbr");
    manager->CreateObjectFromFile<Entity>("records/decal.dbr");
    // The untyped failure names the record and the missing class; the typed one names the record,
    // the class asked for and the class found.
    EXPECT_EQ(
        engine.TakeLines(),
        (std::vector<std::string>{
            "1 Unable to spawn object \"records/unknown.dbr\" from class name \"NoSuchClass\".",
            "1 Attempt to CreateObjectFromFile 'records/decal.dbr', requested class Entity, object was class "
            "DecalType"}));

    Region region(ABBox(Vec3(), Vec3(100.0f, 100.0f, 100.0f)));
    region.SetName("Village");
    Entity* placed = manager->CreateObjectFromFile<Entity>("records/entity.dbr");
    placed->SetCoords(WorldCoords(&region));
    Object* loose = manager->CreateObjectFromFile("records/thing.dbr");
    manager->CacheObject("records/other.dbr");
    manager->LogLeakedObjects();
    const std::vector<std::string> lines = engine.TakeLines();
    ASSERT_GE(lines.size(), 7u);
    EXPECT_EQ(lines[0], "2 1 objects remaining in cache:");
    EXPECT_EQ(lines[1], "2 [0] \"records/other.dbr\", 1 references");
    // The three are the placed entity, the loose thing and the cached object. The one waiting for
    // deletion is the decal that the typed creation refused.
    EXPECT_EQ(lines[2], "2 3 unreleased objects:");
    EXPECT_EQ(lines[3], "2 1 objects waiting to be deleted:");
    std::string all;
    for (const std::string& line : lines)
    {
        all += line + "\n";
    }
    // The remaining lines are searched as one text, so the order in which objects are listed does
    // not matter.
    EXPECT_NE(all.find("[Village/"), std::string::npos) << all;
    EXPECT_NE(all.find("] " + std::to_string(placed->GetObjectId()) + ": records/entity.dbr"),
              std::string::npos)
        << all;
    EXPECT_NE(all.find("] " + std::to_string(loose->GetObjectId()) + ": records/thing.dbr"),
              std::string::npos)
        << all;
    // The region is a local of this test, so the entity lets go of it while both still exist.
    placed->SetCoords(WorldCoords());
    manager->Release("records/other.dbr");
    // The engine's shutdown reports what is left and deletes no live object: empty it first.
    mem::vector<const Object*> live;
    // The list is a separate copy of the pointers, so destroying objects in the loop does not
    // disturb the walk.
    manager->GetObjectList(live);
    for (const Object* object : live)
    {
        manager->DestroyObject(const_cast<Object*>(object));
    }
    manager->DestroyPendingObjects(ObjectManager::kDestroyAll);
    gEngine = nullptr;
}

TEST_F(ObjectManagerTest, DumpsListTheLiveObjects)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    const std::filesystem::path folder = test::FreshFolder("objectdumps");
    // The dumps are written under plain names in the current folder, so the test moves into a
    // fresh one. It must stay there until both files have been read.
    std::filesystem::current_path(folder);

    Region region(ABBox(Vec3(), Vec3(100.0f, 100.0f, 100.0f)));
    // The dump prints world positions: the offset 10 plus the local 1.5 gives the 11.50 expected
    // below.
    region.SetOffsetFromWorld(IntVec3(10, 0, 0));
    Entity* placed = manager->CreateObjectFromFile<Entity>("records/entity.dbr");
    placed->SetCoords(
        WorldCoords(&region, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(1.5f, 2, 3))));
    manager->CreateObjectFromFile("records/thing.dbr");
    manager->CreateObjectFromFile("records/other.dbr");
    manager->DumpObjectList();
    manager->DumpDetailedObjectList();
    auto read = [](const char* name)
    {
        std::ifstream in(name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    };
    const std::string list = read("objects.txt");
    const std::string detailed = read("detailedObjects.txt");
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);

    // Creation order was entity, thing, other; the list is sorted by name.
    EXPECT_EQ(list, "records/entity.dbr\nrecords/other.dbr\nrecords/thing.dbr\n");
    char line[128];
    snprintf(line, sizeof line, "[0x%08x] id: %d, records/entity.dbr, (11.50, 2.00, 3.00)\n",
             placed->GetObjectId(), int(placed->GetObjectId()));
    EXPECT_NE(detailed.find(line), std::string::npos) << detailed;
    EXPECT_NE(detailed.find("records/thing.dbr\n"), std::string::npos) << detailed;
    // The region ends with this test, but the entity lives until the fixture's destructor, so it
    // must not keep coordinates that refer to the region.
    placed->SetCoords(WorldCoords());
}

// Lookups on another thread while objects are made, destroyed and deleted here, the id map
// growing and being rebuilt meanwhile: a live object is always found, and once its
// destruction has returned an object is never found again.
TEST_F(ObjectManagerTest, LookupsOnAnotherThreadSeeEachChangeWhole)
{
    // Held through a shared pointer that the thread copies, so it outlives the test body if the
    // thread has to be detached. The two vectors are filled before the thread starts and never
    // changed after, which is why they need no lock.
    struct Shared
    {
        std::vector<Object*> stable;
        std::vector<ObjectID> stableIds;
        std::atomic<bool> stop{false};
        std::atomic<ObjectID> destroyed{0};
        std::atomic<int> wrong{0};
        std::atomic<int> rounds{0};
        Event reading;
        Event finished;
    };
    auto shared = std::make_shared<Shared>();
    for (int i = 0; i < 64; ++i)
    {
        shared->stable.push_back(manager->CreateObject("TestThing"));
        shared->stableIds.push_back(shared->stable.back()->GetObjectId());
    }
    ObjectManager* objects = manager;
    std::thread reader(
        [shared, objects]
        {
            while (!shared->stop.load())
            {
                for (size_t i = 0; i < shared->stable.size(); ++i)
                {
                    if (objects->GetObject(shared->stableIds[i]) != shared->stable[i])
                    {
                        ++shared->wrong;
                    }
                }
                // The id is read first and looked up second. Ids do not come round again here: 64
                // + 4 * 3000 = 12064 objects stay far below the wrap, so a hit on this id can only
                // be the destroyed object.
                const ObjectID gone = shared->destroyed.load();
                if (gone != 0 && objects->GetObject(gone) != nullptr)
                {
                    ++shared->wrong;
                }
                ++shared->rounds;
                shared->reading.SetSignaled();
            }
            shared->finished.SetSignaled();
        });
    // The churn below could otherwise be over before the reader has looked once.
    if (!shared->reading.Wait(30000))
    {
        // Stopped and joined before leaving, because destroying a std::thread that is still
        // joinable ends the program.
        shared->stop.store(true);
        reader.join();
        FAIL() << "the reading thread did not start";
    }

    for (int round = 0; round < 4; ++round)
    {
        std::vector<Object*> churn;
        for (int i = 0; i < 3000; ++i)
        {
            churn.push_back(manager->CreateObject("TestThing"));
        }
        for (Object* object : churn)
        {
            const ObjectID id = object->GetObjectId();
            manager->DestroyObject(object);
            // Published only after DestroyObject has returned. Stored any earlier, the reader
            // could rightly find the object and count it as wrong.
            shared->destroyed.store(id);
        }
        manager->DestroyPendingObjects(ObjectManager::kDestroyAll);
    }
    shared->stop.store(true);
    if (!shared->finished.Wait(30000))
    {
        // A thread that does not end cannot be joined without hanging the test, so it is let go
        // and keeps its share of the data.
        reader.detach();
        FAIL() << "the reading thread did not end";
    }
    reader.join();
    EXPECT_EQ(shared->wrong.load(), 0);
    // Without a single finished round, a count of 0 wrong lookups would prove nothing.
    EXPECT_GT(shared->rounds.load(), 0);
    for (size_t i = 0; i < shared->stable.size(); ++i)
    {
        EXPECT_EQ(manager->GetObject(shared->stableIds[i]), shared->stable[i]);
    }
}

TEST_F(ObjectManagerTest, LiveEntitiesAreFoundByKeyUntilDestroyed)
{
    // The record's class is a TestEntity, so the unchecked cast holds, and a null result stays
    // null for the assertions below.
    auto* first = static_cast<Entity*>(manager->CreateObjectFromFile("records/entity.dbr", 0, true));
    auto* second = static_cast<Entity*>(manager->CreateObjectFromFile("records/entity.dbr", 0, true));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    manager->RegisterEntityKey(7u, first);
    manager->RegisterEntityKey(9u, second);
    EXPECT_EQ(manager->GetEntityByKey(7u), first);
    EXPECT_EQ(manager->GetEntityByKey(8u), nullptr);
    // A key registered again names the newer entity; a null entity drops the key.
    manager->RegisterEntityKey(7u, second);
    EXPECT_EQ(manager->GetEntityByKey(7u), second);
    manager->RegisterEntityKey(7u, nullptr);
    EXPECT_EQ(manager->GetEntityByKey(7u), nullptr);
    // Destruction drops the entity's keys at once, before the queue runs.
    manager->DestroyObject(second);
    EXPECT_EQ(manager->GetEntityByKey(9u), nullptr);
    manager->DestroyObject(first);
    manager->DestroyPendingObjects(ObjectManager::kDestroyAll);
}

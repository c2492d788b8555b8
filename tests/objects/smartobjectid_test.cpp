// Entities spawned from packets: the round trip through a spawn packet, the senders and records
// that are refused, a duplicate id, creation data cut short, and references never replicated.
#include "objects/smartobjectid.h"

#include "engine/core/ratelimitedlog.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/tempfolder.h"
#include "fixtures/testclock.h"
#include "io/tabledepot.h"
#include "net/connectionmanager.h"
#include "net/netpacketbuffer.h"
#include "net/networkcontrollerbase.h"
#include "net/networkentitylist.h"
#include "net/spawnactorpacket.h"
#include "objects/objectstestbytes.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;
using GAME::test::EntityWorld;
using GAME::test::ProbeEntity;

namespace
{

using Bytes = std::vector<uint8_t>;

// Keeps the ids whose spawn the engine reports as failed.
class RecordingController : public NetworkControllerBase
{
public:
    void ProcessPacket(NetPacket&) override {}
    void OnHostDisconnected(int) override {}
    void AddEntityToClient(int, Entity*) override {}
    void RemoveEntitiesFromClient(int, const mem::vector<Entity*>&) override {}
    void OnGameHook5() override {}
    void OnGameHook6() override {}
    void OnGameHook7() override {}
    void OnEntityAdded(Entity*, bool) override {}
    // Tests compare this list with the ids they expect, so it records every call in order, repeats
    // included.
    void OnEntityRemoved(uint32_t objectId) override { removed.push_back(objectId); }
    void OnGameHook10() override {}
    uint32_t GetNetworkFrameCounter() const override { return 0; }

    std::vector<uint32_t> removed;
};

// Returns the writer it was given, so the fixture can fill it and pass it on in one expression.
// The second record exists but its class is no entity, which is a different failure from a missing
// record.
DatabaseWriter& SmartIdRecords(DatabaseWriter& writer)
{
    writer.AddTextRecord("records/ogre.dbr", "Class,ProbeEntity,");
    writer.AddTextRecord("records/notanentity.dbr", "Class,Object,");
    return writer;
}

// A spawn packet typed out from the format: header, id, presence, name, coords in region 0 at
// the position with unit axes, the motion when given, visibility and obstacle byte.
Bytes SpawnWire(uint32_t id, const std::string& name, const Vec3& position, const Vec3* motion = nullptr,
                int32_t regionIndex = 0, int32_t visibility = 1)
{
    // The header's size byte is filled in at the end.
    Bytes wire(16, 0);
    wire[2] = 33;
    // After the 16 header bytes the id takes bytes 16 to 19, the presence byte is 20 and the
    // name's length takes 21 to 24. Tests below count on these positions when they damage or
    // shorten a wire.
    test::Word(wire, id);
    wire.push_back(1);
    test::Word(wire, uint32_t(name.size()));
    wire.insert(wire.end(), name.begin(), name.end());
    test::Word(wire, uint32_t(regionIndex));
    // Twelve floats, the position first and then the three axes. The Coords constructor used below
    // takes them the other way round, with the position last.
    for (float f : {position.x, position.y, position.z, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f})
    {
        test::Float(wire, f);
    }
    wire.push_back(motion != nullptr ? 1 : 0);
    if (motion != nullptr)
    {
        for (float f : {motion->x, motion->y, motion->z})
        {
            test::Float(wire, f);
        }
    }
    test::Word(wire, uint32_t(visibility));
    wire.push_back(0);
    // For "records/ogre.dbr" without motion this comes to 16 + 4 + 1 + 4 + 16 + 4 + 48 + 1 + 4 + 1
    // = 99. A motion adds three floats and makes it 111.
    wire[0] = uint8_t(wire.size());
    return wire;
}

class SmartObjectIdTest : public ::testing::Test
{
protected:
    // The engine comes up first, since the world it provides is needed for the region. The kit
    // with the records follows, then one region of 50 units a side with a level in it, so that
    // spawned entities have somewhere to stand.
    void SetUp() override
    {
        mFolder = test::FreshFolder("smartobjectid");
        mLog.SetLogPath((mFolder / "game").string());
        mLog.SetBaseUserPath(mFolder.string());
        mLog.Initialize(nullptr, test::HeadlessSettings(), false, nullptr, std::string(), false, true,
                        "nosound", false, false);
        mLog.SetAsNetworkServer(false);
        mLog.SetNetworkController(&mController);
        mKit = std::make_unique<EntityWorld>(SmartIdRecords(mWriter));
        World* world = mLog.GetWorld();
        ASSERT_NE(world, nullptr);
        world->AddRegion("spawns", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(50, 50, 50)), RegionId());
        Level* level = new Level(world->GetRegion(0));
        level->NewSpace(Vec2(50.0f, 50.0f));
        level->PostLoad(false);
        // From here on the region holds the level; the fixture keeps no pointer to it and does not
        // delete it.
        world->GetRegion(0)->SetLevel(level);
        test::SettleStartUp(mLog);
        // Start-up lines are dropped, so a test can compare the whole log with what it expects.
        mLog.Clear();
    }

    // Undone in reverse: entities leave the world while both still exist, then the kit goes, then
    // the controller is detached, and only then does the engine shut down. The folder with the log
    // goes last.
    void TearDown() override
    {
        mem::vector<const Object*> live;
        mKit->manager->GetObjectList(live);
        for (const Object* object : live)
        {
            if (Entity* entity = DynamicCast<Entity>(const_cast<Object*>(object)))
            {
                mLog.GetWorld()->RemoveEntity(entity, false);
            }
        }
        mKit.reset();
        mLog.SetNetworkController(nullptr);
        mLog.Shutdown();
        std::filesystem::remove_all(mFolder);
    }

    // Reads the wire as a spawn packet from the sender and finishes it; false when the read
    // refused the packet.
    bool Receive(const Bytes& wire, int32_t sender, SpawnActorPacket& packet)
    {
        // The sender is set by the receiving side and is not read from the wire, so a packet's
        // bytes cannot state who sent it.
        packet.GetHeader().senderHostId = sender;
        const bool read = packet.CopyInbound(wire.data(), int32_t(wire.size()));
        // Finishing runs even after a refused read, so the tests also show that a refused packet
        // creates nothing at this later step.
        packet.FinishObjectProcessing();
        return read;
    }

    // Keeps the text of error records only and in order, so other log traffic does not upset an
    // exact comparison.
    std::vector<std::string> ErrorLines() const
    {
        std::vector<std::string> lines;
        for (const auto& record : mLog.Records())
        {
            if (record.mPriority == kLogError)
            {
                lines.push_back(record.mText);
            }
        }
        return lines;
    }

    std::filesystem::path mFolder;
    test::CapturingEngine mLog;
    // The engine is given this object's address, so TearDown sets the engine's pointer to null
    // before the members are destroyed.
    RecordingController mController;
    DatabaseWriter mWriter;
    std::unique_ptr<EntityWorld> mKit;
};

} // namespace

TEST_F(SmartObjectIdTest, ASpawnPacketRecreatesTheEntityInTheWorldForItsHost)
{
    // The server's entity, written into a spawn packet.
    auto* source = mKit->manager->CreateObjectFromFile<ProbeEntity>("records/ogre.dbr");
    ASSERT_NE(source, nullptr);
    World* world = mLog.GetWorld();
    ASSERT_TRUE(world->AddEntity(
        source,
        WorldCoords(world->GetRegion(0), Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(1, 2, 3))),
        true));
    source->SetVisibility(kVisibilityNoAttached);
    const uint32_t id = source->GetObjectId();
    std::unique_ptr<NetPacket> sent(source->CreateSpawnNetPacket());
    // Prepares the buffer and gives its length; the bytes are then copied out, so the wire does
    // not depend on the packet's lifetime.
    const uint32_t size = sent->PrepareOutBuffer();
    const Bytes wire(sent->GetOutBuffer(), sent->GetOutBuffer() + size);
    // Ties the hand-typed format to what the engine writes. The tests below use SpawnWire alone,
    // so they are only as good as this comparison. It also shows that SpawnWire's default
    // visibility of 1 is the value set on the source.
    EXPECT_EQ(wire, SpawnWire(id, "records/ogre.dbr", Vec3(1, 2, 3)));

    // The id is free again on the receiving side.
    world->RemoveEntity(source, false);
    // Sender and receiver share one manager here. Unless the source gives up its id and is
    // deleted, the received packet would meet a duplicate.
    mKit->manager->DestroyObject(source);
    mKit->Flush();

    SpawnActorPacket received;
    ASSERT_TRUE(Receive(wire, 0, received));
    EXPECT_TRUE(received.actor.GetReplicationResult());
    auto* spawned = mKit->manager->GetObject<ProbeEntity>(id);
    ASSERT_NE(spawned, nullptr);
    EXPECT_TRUE(spawned->IsInWorld());
    EXPECT_EQ(spawned->GetCoords().origin.position, Vec3(1, 2, 3));
    EXPECT_EQ(spawned->GetVisibility(), kVisibilityNoAttached);
    EXPECT_TRUE(spawned->ShouldServerSpawn(0));
    FrustumEntry* client =
        mLog.GetNetworkConnectionManager()->GetNetworkEntityList()->GetClient(int(id >> 28));
    ASSERT_NE(client, nullptr) << "a client is made for the creating host";
    ASSERT_EQ(client->entities.count(spawned), 1u);
    EXPECT_EQ(client->entities[spawned], -1);
    EXPECT_TRUE(ErrorLines().empty());
    EXPECT_TRUE(mController.removed.empty());
}

TEST_F(SmartObjectIdTest, SpawnsFromTheWrongHostOrOfNoRecordAreRefusedWhileReading)
{
    // Host 2 in the top four bits and 0x10 below them.
    const uint32_t hostTwo = 0x20000010;
    struct Row
    {
        const char* name;
        uint32_t id;
        std::string record;
        int32_t sender;
        const char* logged;
    };
    // Senders 0 and 2 may both create this id, so the rows that use them get past the host check
    // and fail on the name or the record instead. The row with sender 3 has a good record and
    // fails on the host alone.
    const Row rows[] = {
        {"no sender known", hostTwo, "records/ogre.dbr", -1, "unknown host"},
        {"a client creating another host's id", hostTwo, "records/ogre.dbr", 3, "belongs to host 2"},
        {"a parent step", hostTwo, "records/../ogre.dbr", 2, "does not name a record"},
        {"an absolute path", hostTwo, "/etc/passwd", 0, "does not name a record"},
        {"a drive", hostTwo, "c:records/ogre.dbr", 0, "does not name a record"},
        {"id zero", 0, "records/ogre.dbr", 0, "does not name a record"},
        {"a record the database lacks", hostTwo, "records/missing.dbr", 0, "Error creating entity"},
        {"a record of another class", hostTwo, "records/notanentity.dbr", 0, "Error creating entity"},
    };
    test::TestClock clock;
    const TableDepot& depot = mKit->manager->GetTableDepot();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A minute on, so that each row's line is written whatever came before it.
        clock.Advance(RateLimitedLog::kPeriodMs);
        mLog.Clear();
        // Taken before the packet is read, so a table loaded for a refused name would show as a
        // difference.
        const uint32_t tables = depot.GetUniqueFiles();
        SpawnActorPacket packet;
        EXPECT_FALSE(Receive(SpawnWire(row.id, row.record, Vec3(1, 2, 3)), row.sender, packet));
        EXPECT_FALSE(packet.actor.GetReplicationResult());
        EXPECT_EQ(mKit->manager->GetObject(row.id), nullptr);
        EXPECT_TRUE(mLog.Logged(row.logged));
        // A record the database lacks is looked for without caching its name.
        if (row.record != "records/notanentity.dbr")
        {
            EXPECT_EQ(depot.GetUniqueFiles(), tables);
        }
    }
    EXPECT_EQ(mKit->manager->GetNumObjects(), 0u);

    // The same packet from the host that made the id, or from the server, is accepted.
    for (int32_t sender : {2, 0})
    {
        SpawnActorPacket packet;
        // Adding the sender gives each packet an id of its own, 0x20000012 and then 0x20000010, so
        // the second is not refused as a duplicate.
        const uint32_t id = hostTwo + uint32_t(sender);
        EXPECT_TRUE(Receive(SpawnWire(id, "records/ogre.dbr", Vec3()), sender, packet)) << sender;
        EXPECT_NE(mKit->manager->GetObject<ProbeEntity>(id), nullptr) << sender;
    }
}

TEST_F(SmartObjectIdTest, RefusalsOfAFloodAreLoggedWithinLimitsAndCacheNothing)
{
    const uint32_t hostTwo = 0x20000010;
    // Eight characters and 1600 more. Quoted in full, such a name would break the 200-character
    // limit on a log line checked below.
    const std::string longName = "records/" + std::string(1600, 'n');
    const Bytes ogre = SpawnWire(hostTwo, "records/ogre.dbr", Vec3());
    struct Row
    {
        const char* name;
        // The refused bytes of cause `i` and the host they come from.
        std::function<Bytes(int)> wire;
        int32_t sender;
        const char* logged;
    };
    // Each cause is repeated 50 times, with a changing name or id where that matters, so a cache
    // entry made for each refused name would show up as many new tables.
    const Row rows[] = {
        {"names past the end",
         [](int i)
         {
             Bytes wire = SpawnWire(hostTwo + uint32_t(i), "x", Vec3());
             // Byte 21 is the low byte of the name's length. It claims 255 characters where only
             // one was written and 59 bytes follow it, so the name runs past the end.
             wire[21] = 0xFF;
             return wire;
         },
         0, "has an unreadable record name"},
        {"spawns from an unknown host",
         [&](int i) { return SpawnWire(hostTwo, longName + std::to_string(i), Vec3()); }, -1,
         "from an unknown host refused"},
        {"spawns of another host's id",
         [&](int i) { return SpawnWire(hostTwo, longName + std::to_string(i), Vec3()); }, 3,
         "not to its sender 3"},
        {"names that are no record name",
         [&](int i) { return SpawnWire(hostTwo, "/" + longName + std::to_string(i), Vec3()); }, 0,
         "does not name a record"},
        {"records the database lacks",
         [](int i) { return SpawnWire(hostTwo, "records/q" + std::to_string(i) + ".dbr", Vec3()); }, 0,
         "Error creating entity"},
        {"creation data cut short", [&](int) { return Bytes(ogre.begin(), ogre.end() - 1); }, 0,
         "is cut short"},
    };
    test::TestClock clock;
    const TableDepot& depot = mKit->manager->GetTableDepot();
    // The real record is read once, as any spawn of it would; the flood adds nothing to it.
    ASSERT_NE(mKit->manager->LoadTableFile("records/ogre.dbr"), nullptr);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A full period passes before each row, so the lines spent on one cause do not use up what
        // the next may write.
        clock.Advance(RateLimitedLog::kPeriodMs);
        const uint32_t tables = depot.GetUniqueFiles();
        mLog.Clear();
        for (int i = 0; i < 50; ++i)
        {
            SpawnActorPacket packet;
            EXPECT_FALSE(Receive(row.wire(i), row.sender, packet));
        }
        size_t lines = 0;
        for (const std::string& line : ErrorLines())
        {
            if (line.find(row.logged) != std::string::npos)
            {
                ++lines;
                // A peer's name is quoted short: the line keeps its own words.
                EXPECT_LT(line.size(), 200u) << line;
            }
        }
        // Both bounds matter: a flood must leave some trace in the log, but not 50 lines.
        EXPECT_GE(lines, 1u);
        // The burst, and one line carrying the count of an earlier flood.
        EXPECT_LE(lines, size_t(RateLimitedLog::kBurst) + 1);
        EXPECT_EQ(depot.GetUniqueFiles(), tables);
    }

    // A list that claims more ids than its bytes can hold.
    clock.Advance(RateLimitedLog::kPeriodMs);
    mLog.Clear();
    for (int i = 0; i < 50; ++i)
    {
        ObjectContainerPacket parent(kChatPacket);
        SmartObjectIdList list(&parent);
        Bytes wire(16, 0);
        // The list's count says 1000 ids and not one byte follows it. The read has to fail on the
        // claim itself.
        test::Word(wire, 1000);
        NetPacketInBuffer in(parent.GetHeader(), wire.data(), int32_t(wire.size()));
        in.Remove(list);
        EXPECT_TRUE(in.HasFailed());
    }
    size_t lines = 0;
    for (const std::string& line : ErrorLines())
    {
        lines += line.find("does not fit the packet") != std::string::npos ? 1 : 0;
    }
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, size_t(RateLimitedLog::kBurst) + 1);
    EXPECT_EQ(mKit->manager->GetNumObjects(), 0u);
}

TEST_F(SmartObjectIdTest, ADuplicateIdIsRefusedAndTheExistingObjectKept)
{
    struct Row
    {
        const char* name;
        bool placeExisting;
        const char* where;
    };
    const Row rows[] = {{"existing entity in the world", true, "in world"},
                        {"existing entity outside the world", false, "not in world"}};
    uint32_t id = 0x00000100;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A new id for each row, 0x101 and then 0x102, since the first row's entity is still alive
        // when the second begins.
        ++id;
        SpawnActorPacket packet;
        packet.GetHeader().senderHostId = 0;
        const Bytes wire = SpawnWire(id, "records/ogre.dbr", Vec3(4, 5, 6));
        // Reading succeeds but does not yet claim the id: the creation just below still gets it.
        // Only finishing tries to register the entity, so that is where the clash comes to light.
        ASSERT_TRUE(packet.CopyInbound(wire.data(), int32_t(wire.size())));
        // Another entity takes the id between reading and finishing.
        auto* existing = mKit->manager->CreateObjectFromFile<ProbeEntity>("records/ogre.dbr", id);
        ASSERT_NE(existing, nullptr);
        if (row.placeExisting)
        {
            mLog.GetWorld()->AddEntity(existing,
                                       WorldCoords(mLog.GetWorld()->GetRegion(0), Coords::Identity()), true);
        }
        // Cleared after the existing entity has been placed, so only what finishing does is
        // compared.
        mLog.Clear();
        mController.removed.clear();
        packet.FinishObjectProcessing();
        // The whole list in order. The id is printed in decimal, so 0x101 appears as 257, and the
        // state of the existing entity is named in brackets.
        const std::vector<std::string> expected = {
            "SmartObjectId Spawn failed, actor with ID " + std::to_string(id) + " already exists (" +
                row.where + ")",
            "    Entity attempting to be spawned: records/ogre.dbr", "    Existing actor: records/ogre.dbr",
            "SmartObjectId Spawn failed"};
        EXPECT_EQ(ErrorLines(), expected);
        EXPECT_FALSE(packet.actor.GetReplicationResult());
        // The entity built while reading is no longer held by the packet, and the id still leads
        // to the one that was there first.
        EXPECT_EQ(packet.actor.GetPendingObject(), nullptr);
        EXPECT_EQ(mKit->manager->GetObject(id), existing);
        EXPECT_EQ(existing->IsInWorld(), row.placeExisting);
        // The controller hears of the failed spawn by id, even though an object with that id lives
        // on.
        EXPECT_EQ(mController.removed, std::vector<uint32_t>{id});
    }
}

TEST_F(SmartObjectIdTest, CreationDataCutShortCreatesNothing)
{
    const Bytes whole = SpawnWire(0x00000200, "records/ogre.dbr", Vec3(1, 2, 3));
    // From the presence byte on, every shorter wire is refused.
    for (size_t length = 16 + 5; length < whole.size(); ++length)
    {
        SCOPED_TRACE(length);
        Bytes cut(whole.begin(), whole.begin() + long(length));
        // Keeps the size byte in step with the shortened wire, so the refusal comes from the
        // missing fields and not from a mismatch in length.
        cut[0] = uint8_t(length);
        SpawnActorPacket packet;
        EXPECT_FALSE(Receive(cut, 0, packet));
        EXPECT_FALSE(packet.actor.GetReplicationResult());
        EXPECT_EQ(mKit->manager->GetObject(0x00000200), nullptr);
    }
    EXPECT_EQ(mKit->manager->GetNumObjects(), 0u);
}

TEST_F(SmartObjectIdTest, SpawnsWithoutAPlaceOrAReplicationMarkEndUnresolved)
{
    // No region: the world refuses the entity, which is not left behind.
    SpawnActorPacket unplaced;
    // Region index -1 names no region. The bytes themselves are well formed, so reading succeeds
    // and the failure comes only when the entity is to be placed.
    EXPECT_TRUE(Receive(SpawnWire(0x00000300, "records/ogre.dbr", Vec3(), nullptr, -1), 0, unplaced));
    EXPECT_FALSE(unplaced.actor.GetReplicationResult());
    EXPECT_TRUE(
        mLog.Logged("SmartObjectId: Unable to add spawned object (records/ogre.dbr, id: 768) to the world."));
    EXPECT_TRUE(mLog.Logged("SmartObjectId Spawn failed"));
    // The id is 0x300, the 768 of the message above.
    EXPECT_EQ(mController.removed, std::vector<uint32_t>{0x300});
    // The rejected entity is destroyed through the queue like any other, so the queue is worked
    // before the count is taken.
    mKit->Flush();
    EXPECT_EQ(mKit->manager->GetNumObjects(), 0u);

    // A reference never marked ends false without a word.
    mLog.Clear();
    ObjectInteractionPacket packet(kSpawnActorPacket);
    SmartObjectIdNullable quiet(&packet);
    // Assigning an id makes the result true for the time being. Finishing the packet settles it as
    // false, because nothing marked the reference for replication.
    quiet = 5u;
    EXPECT_TRUE(quiet.GetReplicationResult());
    packet.FinishObjectProcessing();
    EXPECT_FALSE(quiet.GetReplicationResult());
    EXPECT_TRUE(mLog.Records().empty());
}

TEST_F(SmartObjectIdTest, AMovingEntityArrivesMoving)
{
    // These values are exact in a float, so the motion can be compared for equality after its trip
    // through the bytes.
    const Vec3 motion(0.5f, -1, 2);
    SpawnActorPacket packet;
    ASSERT_TRUE(Receive(SpawnWire(0x00000400, "records/ogre.dbr", Vec3(), &motion), 0, packet));
    auto* spawned = mKit->manager->GetObject<ProbeEntity>(0x400);
    ASSERT_NE(spawned, nullptr);
    EXPECT_EQ(spawned->GetMotion(), motion);
    // The motion alone brings this about: the wire has no field for the kind of simulation.
    EXPECT_EQ(spawned->GetPhysicsSimulation(), kPhysicsDynamic);
    // Stops the simulation before TearDown takes the entity out of the world.
    spawned->SetPhysicsSimulation(kPhysicsNone);
}

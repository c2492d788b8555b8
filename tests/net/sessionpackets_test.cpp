// The packets of a running session: chat, entity removal, actor spawns, character actions,
// debug messages and voice. Exact bytes typed out from the layout, each read back by the class
// a receiver makes and written again to the same bytes; every cut refused; descriptions; and
// the chat's linked entity, made only from an entity record and destroyed with a dropped packet.
#include "engine/core/ratelimitedlog.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/tempfolder.h"
#include "fixtures/testclock.h"
#include "fixtures/wirebytes.h"
#include "io/tabledepot.h"
#include "net/characteractionnames.h"
#include "net/enginepacketcreator.h"
#include "net/netpacketbuffer.h"
#include "net/nettesthelpers.h"
#include "net/sessionpackets.h"
#include "net/spawnactorpacket.h"
#include "net/voicechatpacket.h"
#include "objects/smartobjectid.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;
using GAME::test::EntityWorld;
using GAME::test::ProbeEntity;
using test::Bytes;
using test::operator+;
using test::Text;
using test::U32;
using test::Wide;

namespace
{

Bytes F32(float value)
{
    uint32_t bits = 0;
    memcpy(&bits, &value, 4);
    return U32(bits);
}

Bytes SessionHeader(size_t size, uint8_t kind)
{
    return Bytes{uint8_t(size), uint8_t(size >> 8), kind, 0} + Bytes(12, 0);
}

// The header in front of the payload, its size field filled in.
Bytes Packet(uint8_t kind, const Bytes& payload)
{
    return SessionHeader(16 + payload.size(), kind) + payload;
}

// Reads from an exact-size copy of the bytes, so the address checker catches a read past the end.
bool ReadExact(NetPacket& packet, const Bytes& bytes, size_t length)
{
    const auto exact = std::make_unique<uint8_t[]>(std::max<size_t>(length, 1));
    std::copy(bytes.begin(), bytes.begin() + ptrdiff_t(length), exact.get());
    return packet.CopyInbound(exact.get(), int32_t(length));
}

// The description's own lines, after the header block.
std::string Lines(const std::string& description)
{
    const size_t end = description.find("\r\n\r\n");
    return end == std::string::npos ? description : description.substr(end + 4);
}

constexpr PACKET_TYPE kMoveKind = kMoveAttackPacket;

// A game action: its own target reference and a skill name after the common fields.
class MoveActionPacket : public CharacterActionPacket
{
public:
    MoveActionPacket() : CharacterActionPacket(kMoveKind), target(this) {}
    MoveActionPacket(const MoveActionPacket& other)
        : CharacterActionPacket(other), target(this), skill(other.skill)
    {
        target = other.target;
    }

    void Serialize(NetPacketOutBuffer& out) override
    {
        out.Add(&target);
        out.AddRaw(skill);
    }
    void Deserialize(NetPacketInBuffer& in) override
    {
        in.Remove(&target);
        in.RemoveRaw(skill);
    }

    SmartObjectIdNullable target;
    std::string skill;
};

// A new packet of the kind as a receiver makes it: the engine's creator, or the game's action.
std::unique_ptr<NetPacket> MakeReceiver(PACKET_TYPE kind)
{
    if (kind == kMoveKind)
    {
        return std::make_unique<MoveActionPacket>();
    }
    return std::unique_ptr<NetPacket>(CreateEnginePacket(kind));
}

struct LayoutRow
{
    const char* name;
    std::function<std::unique_ptr<NetPacket>()> make;
    Bytes expected;
    // The size the Part's formula gives for the row.
    size_t formulaSize;
    PACKET_CLASS packetClass;
};

std::vector<LayoutRow> LayoutRows()
{
    const Bytes voiceBytes = []
    {
        Bytes bytes(640);
        for (size_t i = 0; i < bytes.size(); ++i)
        {
            bytes[i] = uint8_t(i * 7);
        }
        return bytes;
    }();
    std::vector<LayoutRow> rows;
    // ---- Chat: two wide texts, the flag byte, the id list, the linked id ----
    rows.push_back({"chat, all empty", [] { return std::make_unique<ChatPacket>(); },
                    Packet(19, Wide("") + Wide("") + Bytes{0} + U32(0) + U32(0)), 33, kPacketClassGame});
    rows.push_back(
        {"chat with texts, a flag of 7 and ids",
         []
         {
             auto chat = std::make_unique<ChatPacket>();
             chat->playerName = L"Ada";
             chat->message = L"hi!";
             chat->chatFlag = 7;
             chat->idList = {5, 0xFFFFFFFF};
             return chat;
         },
         Packet(19, Wide("Ada") + Wide("hi!") + Bytes{7} + U32(2) + U32(5) + U32(0xFFFFFFFF) + U32(0)),
         33 + 2 * 3 + 2 * 3 + 4 * 2, kPacketClassGame});
    rows.push_back({"chat whose linked id names no entity sends 0",
                    []
                    {
                        auto chat = std::make_unique<ChatPacket>();
                        chat->linkedEntityId = 0x10000321;
                        return chat;
                    },
                    Packet(19, Wide("") + Wide("") + Bytes{0} + U32(0) + U32(0)), 33, kPacketClassGame});
    // ---- Removal: a number list ----
    rows.push_back({"removal of nothing", [] { return std::make_unique<RemoveEntityPacket>(); },
                    Packet(20, U32(0)), 20, kPacketClassGame});
    rows.push_back({"removal of 7 and 9",
                    []
                    {
                        auto removal = std::make_unique<RemoveEntityPacket>();
                        removal->entityIds = {7, 9};
                        return removal;
                    },
                    Packet(20, U32(2) + U32(7) + U32(9)), 28, kPacketClassGame});
    // ---- Spawn: the short form, as no entity holds the id ----
    rows.push_back({"spawn of an id no entity holds",
                    []
                    {
                        auto spawn = std::make_unique<SpawnActorPacket>();
                        spawn->actor = 0x10000042u;
                        return spawn;
                    },
                    Packet(33, U32(0x10000042) + Bytes{0}), 21, kPacketClassGame});
    // ---- Character actions: the flag, then position and arguments when set, then the action's own ----
    rows.push_back({"action without a position",
                    []
                    {
                        auto action = std::make_unique<MoveActionPacket>();
                        action->argument1 = 99; // not sent without a position
                        return action;
                    },
                    Packet(uint8_t(kMoveKind), Bytes{0} + U32(0) + Bytes{0} + Text("")), 17 + 5 + 4,
                    kPacketClassGame});
    rows.push_back(
        {"action with a position (no region) and its own fields",
         []
         {
             auto action = std::make_unique<MoveActionPacket>();
             action->hasPosition = true;
             action->argument1 = -1;
             action->argument2 = 2;
             action->argument3 = 0x01020304;
             action->target = 0x10000007u;
             action->skill = "leap";
             return action;
         },
         Packet(uint8_t(kMoveKind), Bytes{1} + U32(0xFFFFFFFF) + F32(0) + F32(0) + F32(0) + U32(0xFFFFFFFF) +
                                        U32(2) + U32(0x01020304) + U32(0x10000007) + Bytes{0} + Text("leap")),
         17 + 28 + 5 + 8, kPacketClassGame});
    // ---- Debug message: a text ----
    rows.push_back({"debug message of five characters",
                    []
                    {
                        auto debug = std::make_unique<DebugMessagePacket>();
                        debug->message = "hello";
                        return debug;
                    },
                    Packet(220, Text("hello")), 25, kPacketClassSystem});
    // ---- Voice: the host, the target list, the data ----
    rows.push_back({"voice without targets or data", [] { return std::make_unique<VoiceChatPacket>(); },
                    Packet(217, U32(0) + U32(0) + U32(0)), 28, kPacketClassSystem});
    rows.push_back({"voice to hosts 1 and 3 with 640 bytes",
                    [voiceBytes]
                    {
                        auto voice = std::make_unique<VoiceChatPacket>();
                        voice->hostId = 2;
                        voice->targetIds = {1, 3};
                        voice->voiceData = voiceBytes;
                        return voice;
                    },
                    Packet(217, U32(2) + U32(2) + U32(1) + U32(3) + U32(640) + voiceBytes), 28 + 4 * 2 + 640,
                    kPacketClassSystem});
    return rows;
}

} // namespace

TEST(SessionPackets, EachKindWritesItsLayoutAndReadsBackToTheSameBytes)
{
    for (const LayoutRow& row : LayoutRows())
    {
        SCOPED_TRACE(row.name);
        std::unique_ptr<NetPacket> packet = row.make();
        EXPECT_EQ(packet->GetPacketClass(), row.packetClass);
        EXPECT_FALSE(packet->GetHeader().outOfBand);
        const Bytes written = test::OutBytes(*packet);
        EXPECT_EQ(written, row.expected);
        EXPECT_EQ(written.size(), row.formulaSize);

        std::unique_ptr<NetPacket> received = MakeReceiver(packet->GetType());
        ASSERT_NE(received, nullptr);
        ASSERT_TRUE(ReadExact(*received, written, written.size()));
        EXPECT_EQ(test::OutBytes(*received), written);
        EXPECT_EQ(Lines(received->GetPacketDescription(false)), Lines(packet->GetPacketDescription(false)));
    }
    ObjectManager::Destroy();
}

TEST(SessionPackets, EveryCutOfTheBytesIsRefused)
{
    for (const LayoutRow& row : LayoutRows())
    {
        SCOPED_TRACE(row.name);
        for (size_t length = 0; length < row.expected.size(); ++length)
        {
            std::unique_ptr<NetPacket> received = MakeReceiver(PACKET_TYPE(row.expected[2]));
            EXPECT_FALSE(ReadExact(*received, row.expected, length)) << "cut at " << length;
        }
    }
    ObjectManager::Destroy();
}

TEST(SessionPackets, CountsPastTheEndAreRefusedWithoutAllocating)
{
    struct Row
    {
        const char* name;
        Bytes wire;
    };
    const Row rows[] = {
        {"chat player name", Packet(19, U32(0x7FFFFFFF))},
        {"chat id list", Packet(19, Wide("") + Wide("") + Bytes{0} + U32(0x40000000) + U32(1))},
        {"removal list", Packet(20, U32(3) + U32(1) + U32(2))},
        {"debug text", Packet(220, U32(6) + Bytes{'h', 'e', 'l', 'l', 'o'})},
        {"voice targets", Packet(217, U32(0) + U32(0xFFFFFFFF))},
        {"voice data", Packet(217, U32(0) + U32(0) + U32(641) + Bytes(640, 1))},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::unique_ptr<NetPacket> received = MakeReceiver(PACKET_TYPE(row.wire[2]));
        EXPECT_FALSE(ReadExact(*received, row.wire, row.wire.size()));
    }
}

TEST(SessionPackets, FlagsAndListsArriveAsTheyShould)
{
    // The chat flag is carried as the byte it is.
    {
        ChatPacket chat;
        ASSERT_TRUE(ReadExact(chat, Packet(19, Wide("") + Wide("") + Bytes{0xC7} + U32(0) + U32(0)), 33));
        EXPECT_EQ(chat.chatFlag, 0xC7);
    }
    // A has-position byte of 5 reads as set and is written back as 1.
    {
        const Bytes wire = Packet(uint8_t(kMoveKind), Bytes{5} + U32(0xFFFFFFFF) + Bytes(12, 0) + U32(11) +
                                                          U32(12) + U32(13) + U32(0) + Bytes{0} + Text("x"));
        MoveActionPacket action;
        ASSERT_TRUE(ReadExact(action, wire, wire.size()));
        EXPECT_TRUE(action.hasPosition);
        EXPECT_EQ(action.argument1, 11);
        EXPECT_EQ(action.argument2, 12);
        EXPECT_EQ(action.argument3, 13);
        EXPECT_EQ(action.skill, "x");
        Bytes again = wire;
        again[16] = 1;
        EXPECT_EQ(test::OutBytes(action), again);
    }
    // A base action reads and writes only the common fields.
    {
        CharacterActionPacket action(kMoveKind);
        EXPECT_FALSE(action.hasPosition);
        EXPECT_EQ(action.position.GetRegion(), nullptr);
        EXPECT_EQ(test::OutBytes(action), Packet(uint8_t(kMoveKind), Bytes{0}));
        EXPECT_EQ(action.GetPacketDescription(false), "Description Not Available");
    }
    // Lists read are appended to what the packet holds.
    {
        ChatPacket chat;
        chat.idList = {1};
        ASSERT_TRUE(
            ReadExact(chat, Packet(19, Wide("") + Wide("") + Bytes{0} + U32(1) + U32(2) + U32(0)), 37));
        EXPECT_EQ(chat.idList, (mem::vector<uint32_t>{1, 2}));

        RemoveEntityPacket removal;
        removal.entityIds = {4};
        ASSERT_TRUE(ReadExact(removal, Packet(20, U32(2) + U32(7) + U32(9)), 28));
        EXPECT_EQ(removal.entityIds, (mem::vector<uint32_t>{4, 7, 9}));

        VoiceChatPacket voice;
        voice.targetIds = {8};
        voice.voiceData = {0xAA};
        ASSERT_TRUE(ReadExact(voice, Packet(217, U32(6) + U32(1) + U32(3) + U32(2) + Bytes{1, 2}), 34));
        EXPECT_EQ(voice.hostId, 6);
        EXPECT_EQ(voice.targetIds, (mem::vector<uint32_t>{8, 3}));
        EXPECT_EQ(voice.voiceData, (mem::vector<uint8_t>{0xAA, 1, 2}));
    }
}

TEST(SessionPackets, DescriptionsGiveTheirLines)
{
    ChatPacket chat;
    chat.playerName = L"Ada";
    chat.message = L"hi!";
    chat.linkedEntityId = 3;
    RemoveEntityPacket removal;
    removal.entityIds = {7, 9};
    RemoveEntityPacket noRemoval;
    SpawnActorPacket spawn;
    spawn.actor = 42u;
    DebugMessagePacket debug;
    debug.message = "hello";
    VoiceChatPacket voice;
    voice.hostId = 4;
    voice.targetIds = {1, 3};
    voice.voiceData = mem::vector<uint8_t>(640);
    VoiceChatPacket silence;
    struct Row
    {
        const NetPacket* packet;
        std::string lines;
    };
    const Row rows[] = {
        {&chat, "Player Name: Ada\r\nMessage: hi!\r\n"},
        {&removal, "Entity IDs: \r\nID: 7\r\nID: 9\r\n"},
        {&noRemoval, "Entity IDs: \r\n"},
        {&spawn, "Actor Object Id: 42\r\n"},
        {&debug, "Message: hello\r\n"},
        {&voice, "Host Id: 4\r\nTarget Id: 1\r\nTarget Id: 3\r\nData Size: 640\r\n"},
        {&silence, "Host Id: 0\r\nData Size: 0\r\n"},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(Lines(row.packet->GetPacketDescription(false)), row.lines);
    }
}

TEST(SessionPackets, CopiesAreIndependentAndObjectPacketsRegisterTheirOwnReferences)
{
    for (const LayoutRow& row : LayoutRows())
    {
        SCOPED_TRACE(row.name);
        std::unique_ptr<NetPacket> original = row.make();
        std::unique_ptr<NetPacket> copy;
        if (auto* chat = dynamic_cast<ChatPacket*>(original.get()))
        {
            copy = std::make_unique<ChatPacket>(*chat);
        }
        else if (auto* removal = dynamic_cast<RemoveEntityPacket*>(original.get()))
        {
            copy = std::make_unique<RemoveEntityPacket>(*removal);
        }
        else if (auto* spawn = dynamic_cast<SpawnActorPacket*>(original.get()))
        {
            copy = std::make_unique<SpawnActorPacket>(*spawn);
        }
        else if (auto* action = dynamic_cast<MoveActionPacket*>(original.get()))
        {
            copy = std::make_unique<MoveActionPacket>(*action);
        }
        else if (auto* debug = dynamic_cast<DebugMessagePacket*>(original.get()))
        {
            copy = std::make_unique<DebugMessagePacket>(*debug);
        }
        else if (auto* voice = dynamic_cast<VoiceChatPacket*>(original.get()))
        {
            copy = std::make_unique<VoiceChatPacket>(*voice);
        }
        ASSERT_NE(copy, nullptr);
        // The copy outlives its original: a reference registered with the original would dangle.
        original.reset();
        EXPECT_EQ(test::OutBytes(*copy), row.expected);
        copy->FinishObjectProcessing();
    }

    // Assignment takes the fields and keeps the target's own reference.
    SpawnActorPacket first;
    first.actor = 5u;
    SpawnActorPacket second;
    second = first;
    first.actor = 6u;
    EXPECT_EQ(second.actor.GetId(), 5u);
    EXPECT_EQ(test::OutBytes(second), Packet(33, U32(5) + Bytes{0}));
    ObjectManager::Destroy();
}

TEST(CharacterActionNames, GiveTheNamesAndUnknownOutsideTheirRanges)
{
    const char* const types[] = {
        "Invalid", "Idle",     "RandomIdle",    "LongIdle", "Move",      "Walk",       "PickUp",   "Use",
        "Attack",  "TakeStun", "TakeKnockdown", "TakeHit",  "TakeSleep", "Immobilize", "TakeTrap", "Die",
        "Chat",    "LookAt",   "PlayAnimation", "Spawn",    "Respawn",   "Mount",      "Dismount",
    };
    for (int32_t value = 0; value < 23; ++value)
    {
        EXPECT_STREQ(CharacterActionTypeToString(CharacterActionType(value)), types[value]) << value;
    }
    const char* const permissions[] = {"Execute", "Queue", "Delete", "Query", "Interrupt"};
    for (int32_t value = 0; value < 5; ++value)
    {
        EXPECT_STREQ(CharacterActionPermissionToString(CharacterActionPermission(value)), permissions[value])
            << value;
    }
    for (const int32_t outside : {23, 24, -1, INT32_MIN, INT32_MAX})
    {
        EXPECT_STREQ(CharacterActionTypeToString(CharacterActionType(outside)), "Unknown") << outside;
    }
    for (const int32_t outside : {5, -1, INT32_MIN, INT32_MAX})
    {
        EXPECT_STREQ(CharacterActionPermissionToString(CharacterActionPermission(outside)), "Unknown")
            << outside;
    }
    // One text serves both.
    EXPECT_EQ(CharacterActionTypeToString(CharacterActionType(-1)),
              CharacterActionPermissionToString(CharacterActionPermission(-1)));
}

namespace
{

DatabaseWriter& SessionPacketRecords(DatabaseWriter& writer)
{
    writer.AddTextRecord("records/ogre.dbr", "Class,ProbeEntity,");
    writer.AddTextRecord("records/notanentity.dbr", "Class,Object,");
    return writer;
}

// A started engine with a database of one entity record and a world of one region.
class SessionPacketsWorld : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mFolder = test::FreshFolder("sessionpackets");
        mLog.SetLogPath((mFolder / "game").string());
        mLog.SetBaseUserPath(mFolder.string());
        mLog.Initialize(nullptr, test::HeadlessSettings(), false, nullptr, std::string(), false, true,
                        "nosound", false, false);
        mKit = std::make_unique<EntityWorld>(SessionPacketRecords(mWriter));
        World* world = mLog.GetWorld();
        ASSERT_NE(world, nullptr);
        world->AddRegion("first", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(50, 50, 50)), RegionId());
        world->AddRegion("second", IntVec3(1, 0, 0), ABBox(Vec3(), Vec3(50, 50, 50)), RegionId());
        test::SettleStartUp(mLog);
        mLog.Clear();
    }

    void TearDown() override
    {
        mKit.reset();
        mLog.Shutdown();
        std::filesystem::remove_all(mFolder);
    }

    // A server's entity of the record, not in the world, seen only by its owner.
    ProbeEntity* MakeOgre()
    {
        auto* ogre = mKit->manager->CreateObjectFromFile<ProbeEntity>("records/ogre.dbr");
        EXPECT_NE(ogre, nullptr);
        ogre->SetVisibility(kVisibilityNoAttached);
        return ogre;
    }

    std::filesystem::path mFolder;
    test::CapturingEngine mLog;
    DatabaseWriter mWriter;
    std::unique_ptr<EntityWorld> mKit;
};

// Reads the bytes as a link to the host reads them: the server's (0) by default, -1 for a
// socket that knows no host for its sender, as a control socket.
bool ReadFromHost(NetPacket& packet, const Bytes& bytes, size_t length, int32_t host = 0)
{
    packet.GetHeader().senderHostId = host;
    return ReadExact(packet, bytes, length);
}

// What a chat with the linked entity carries after the id: its record and replication data.
Bytes LinkedChat(uint32_t id, const std::string& record, const Bytes& replication)
{
    return Packet(19, Wide("Ada") + Wide("look") + Bytes{1} + U32(0) + U32(id) + Text(record) + replication);
}

const Bytes kOgreReplication = U32(uint32_t(kVisibilityNoAttached)) + Bytes{0};

} // namespace

TEST_F(SessionPacketsWorld, AChatCarriesItsLinkedEntityFoundByIdOrPointer)
{
    ProbeEntity* ogre = MakeOgre();
    const uint32_t id = ogre->GetObjectId();
    const Bytes expected = LinkedChat(id, "records/ogre.dbr", kOgreReplication);
    for (const bool byPointer : {false, true})
    {
        ChatPacket chat;
        chat.playerName = L"Ada";
        chat.message = L"look";
        chat.chatFlag = 1;
        chat.linkedEntityId = int32_t(id);
        chat.linkedEntity = byPointer ? ogre : nullptr;
        EXPECT_EQ(test::OutBytes(chat), expected) << byPointer;
    }

    // The receiver makes a new entity of the record, unregistered until the packet is handled,
    // then registered under an id of its own with the sender's replicated state.
    auto received = std::make_unique<ChatPacket>();
    ASSERT_TRUE(ReadFromHost(*received, expected, expected.size()));
    EXPECT_EQ(received->linkedEntityId, int32_t(id));
    auto* made = dynamic_cast<ProbeEntity*>(received->linkedEntity);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->GetObjectId(), 0u);
    received->FinishObjectProcessing();
    EXPECT_EQ(received->linkedEntity, made);
    EXPECT_NE(made, ogre);
    EXPECT_NE(made->GetObjectId(), 0u);
    EXPECT_NE(made->GetObjectId(), id);
    EXPECT_EQ(std::string(made->GetObjectName()), "records/ogre.dbr");
    EXPECT_EQ(made->GetVisibility(), kVisibilityNoAttached);
    EXPECT_EQ(mKit->manager->GetObject(made->GetObjectId()), made);

    // Taken by the game, it outlives the packet.
    EXPECT_EQ(received->TakeLinkedEntity(), made);
    EXPECT_EQ(received->TakeLinkedEntity(), nullptr);
    const uint32_t madeId = made->GetObjectId();
    received.reset();
    EXPECT_EQ(mKit->manager->GetObject(madeId), made);
}

TEST_F(SessionPacketsWorld, AChatDroppedBeforeTheGameTookItsEntityDestroysIt)
{
    ProbeEntity* ogre = MakeOgre();
    const Bytes wire = LinkedChat(ogre->GetObjectId(), "records/ogre.dbr", kOgreReplication);
    ObjectManager& objects = *mKit->manager;
    const unsigned before = objects.GetNumObjects();
    const unsigned queued = objects.GetNumDeletedObjects();
    // Dropped before it was handled (a link refused it), the entity nobody has seen goes at once:
    // nothing is registered, nothing waits to be deleted (and the sanitizer sees no leak).
    {
        ChatPacket received;
        ASSERT_TRUE(ReadFromHost(received, wire, wire.size()));
        ASSERT_NE(received.linkedEntity, nullptr);
        // Reading again into the same packet replaces the entity it made.
        ASSERT_TRUE(ReadFromHost(received, wire, wire.size()));
        ASSERT_NE(received.linkedEntity, nullptr);
    }
    EXPECT_EQ(objects.GetNumObjects(), before);
    EXPECT_EQ(objects.GetNumDeletedObjects(), queued);

    // Handled and not taken, the game may have looked at it: it is destroyed as objects are.
    uint32_t madeId = 0;
    {
        ChatPacket received;
        ASSERT_TRUE(ReadFromHost(received, wire, wire.size()));
        received.FinishObjectProcessing();
        ASSERT_NE(received.linkedEntity, nullptr);
        madeId = received.linkedEntity->GetObjectId();
        EXPECT_EQ(objects.GetObject(madeId), received.linkedEntity);
        ChatPacket copy(received);
        EXPECT_EQ(copy.linkedEntity, received.linkedEntity);
    }
    EXPECT_EQ(objects.GetObject(madeId), nullptr) << "the copy does not keep it either";
    EXPECT_EQ(objects.GetNumObjects(), before);
    EXPECT_EQ(objects.GetNumDeletedObjects(), queued + 1);
}

TEST_F(SessionPacketsWorld, AChatWhoseLinkedEntityCannotBeMadeIsDropped)
{
    test::TestClock clock;
    ProbeEntity* ogre = MakeOgre();
    const uint32_t id = ogre->GetObjectId();
    struct Row
    {
        const char* name;
        Bytes wire;
        const char* logged;
        int32_t host = 0;
        bool isRecord = false;
    };
    const Bytes full = LinkedChat(id, "records/ogre.dbr", kOgreReplication);
    const Row rows[] = {
        {"a record the database lacks", LinkedChat(id, "records/missing.dbr", kOgreReplication),
         "not an entity record"},
        {"a record of another class", LinkedChat(id, "records/notanentity.dbr", kOgreReplication),
         "not an entity record", 0, true},
        {"a parent step", LinkedChat(id, "records/../ogre.dbr", kOgreReplication), "not an entity record"},
        {"an absolute path", LinkedChat(id, "/etc/passwd", kOgreReplication), "not an entity record"},
        {"an empty record", LinkedChat(id, "", kOgreReplication), "not an entity record"},
        {"a record name past the end",
         Packet(19, Wide("") + Wide("") + Bytes{0} + U32(0) + U32(id) + U32(500) + Bytes(10, 'a')),
         "unreadable record name"},
        {"replication data cut short", Bytes(full.begin(), full.end() - 1), "cut short"},
        {"a real record from a socket that knows no host", full, "from an unknown host", -1, true},
    };
    const TableDepot& depot = mKit->manager->GetTableDepot();
    const unsigned before = mKit->manager->GetNumObjects();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A minute on, so that each row's line is written whatever came before it.
        clock.Advance(RateLimitedLog::kPeriodMs);
        mLog.Clear();
        const uint32_t tables = depot.GetUniqueFiles();
        ChatPacket received;
        EXPECT_FALSE(ReadFromHost(received, row.wire, row.wire.size(), row.host));
        EXPECT_EQ(received.linkedEntity, nullptr);
        EXPECT_TRUE(mLog.Logged(row.logged));
        EXPECT_EQ(mKit->manager->GetNumObjects(), before);
        // A name the peer chose caches nothing unless the database holds that record.
        if (!row.isRecord)
        {
            EXPECT_EQ(depot.GetUniqueFiles(), tables);
        }
    }
}

TEST_F(SessionPacketsWorld, ChatsNamingMissingRecordsCacheNothingAndLogWithinLimits)
{
    test::TestClock clock;
    clock.Advance(RateLimitedLog::kPeriodMs);
    ProbeEntity* ogre = MakeOgre();
    const TableDepot& depot = mKit->manager->GetTableDepot();
    const uint32_t tables = depot.GetUniqueFiles();
    mLog.Clear();
    const std::string longName = "records/" + std::string(200, 'q') + ".dbr";
    for (int i = 0; i < 50; ++i)
    {
        const Bytes wire = LinkedChat(ogre->GetObjectId(), longName + std::to_string(i), kOgreReplication);
        ChatPacket received;
        EXPECT_FALSE(ReadFromHost(received, wire, wire.size())) << i;
    }
    EXPECT_EQ(depot.GetUniqueFiles(), tables);
    size_t lines = 0;
    for (const test::CapturingEngine::Record& record : mLog.Records())
    {
        if (record.mText.find("not an entity record") != std::string::npos)
        {
            ++lines;
            // The peer's name is quoted short, so the line keeps its own words.
            EXPECT_LT(record.mText.size(), 120u) << record.mText;
        }
    }
    EXPECT_GE(lines, 1u);
    EXPECT_LE(lines, size_t(RateLimitedLog::kBurst));
    // A minute later one line tells how many were held back.
    clock.Advance(RateLimitedLog::kPeriodMs);
    mLog.Clear();
    ChatPacket received;
    const Bytes wire = LinkedChat(ogre->GetObjectId(), "records/missing.dbr", kOgreReplication);
    EXPECT_FALSE(ReadFromHost(received, wire, wire.size()));
    EXPECT_TRUE(mLog.Logged("not an entity record; dropped. ("));
    EXPECT_TRUE(mLog.Logged("more in the last minute not logged)"));
}

TEST_F(SessionPacketsWorld, AnActionPositionTravelsAsItsRegionIndex)
{
    World* world = mLog.GetWorld();
    MoveActionPacket action;
    action.hasPosition = true;
    action.position = WorldVec3(world->GetRegion(1), Vec3(1.5f, -2.0f, 3.0f));
    action.argument2 = 7;
    const Bytes wire = test::OutBytes(action);
    EXPECT_EQ(wire, Packet(uint8_t(kMoveKind), Bytes{1} + U32(1) + F32(1.5f) + F32(-2.0f) + F32(3.0f) +
                                                   U32(0) + U32(7) + U32(0) + U32(0) + Bytes{0} + Text("")));
    MoveActionPacket received;
    ASSERT_TRUE(ReadExact(received, wire, wire.size()));
    EXPECT_EQ(received.position.GetRegion(), world->GetRegion(1));
    EXPECT_EQ(received.position.GetRegionPosition(), Vec3(1.5f, -2.0f, 3.0f));
    EXPECT_EQ(received.argument2, 7);
}

TEST_F(SessionPacketsWorld, ASpawnOfALiveEntityCarriesItsFullCreationData)
{
    ProbeEntity* ogre = MakeOgre();
    const uint32_t id = ogre->GetObjectId();
    std::unique_ptr<NetPacket> spawn(ogre->CreateSpawnNetPacket());
    // The id, a presence byte of 1, the record, coords outside any region with unit axes, no
    // motion, then the entity's replication data.
    const Bytes coords = U32(0xFFFFFFFF) + F32(0) + F32(0) + F32(0) + F32(1) + F32(0) + F32(0) + F32(0) +
                         F32(1) + F32(0) + F32(0) + F32(0) + F32(1);
    const Bytes expected =
        Packet(33, U32(id) + Bytes{1} + Text("records/ogre.dbr") + coords + Bytes{0} + kOgreReplication);
    EXPECT_EQ(test::OutBytes(*spawn), expected);
    EXPECT_EQ(expected.size(),
              21 + 4 + std::string("records/ogre.dbr").size() + 52 + 1 + kOgreReplication.size());
}

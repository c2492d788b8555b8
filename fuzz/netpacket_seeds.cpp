// Seeds for received packet payloads: spawn packets, an object list, the connection and link
// packets and the session packets, written by the engine's own packet writers.
#include "io/databasearchive.h"
#include "lib/databasewriter.h"
#include "net/connectpackets.h"
#include "net/linkpackets.h"
#include "net/netpacketbuffer.h"
#include "net/serverannouncepacket.h"
#include "net/sessionpackets.h"
#include "net/spawnactorpacket.h"
#include "net/voicechatpacket.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"
#include "objects/smartobjectid.h"
#include "seedfile.h"

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

using namespace GAME;

namespace
{

// Fills packet objects field by field, has each write itself into its own out buffer and saves
// that buffer as one seed. The connection and link packets stand alone, but the spawn packets, the
// object list and the linked chat refer to entities, so main first loads a small in-memory
// database and creates two. Those entities stay alive until the last packet naming them is saved,
// and are then torn down together with the object manager.
void Save(const std::filesystem::path& file, const NetPacket& packet, uint32_t size)
{
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(packet.GetOutBuffer()), std::streamsize(size));
}

// One of each connection and link packet, its lists and texts filled.
void SaveConnectionPackets(const std::filesystem::path& dir)
{
    // The address takes its port in network byte order: 42852 is 0xA764, so the bytes in memory
    // are A7 64 on any host.
    const IPVNetworkAddress loopback(kAddressIPv4, "127.0.0.1", htons(42852));
    ClientServerQueryPacket query;
    query.clientAddress = loopback;
    query.timestamp = 1000;
    query.pvp = true;
    ServerConnectRequestPacket request;
    request.clientControlPort = 42804;
    request.clientAddress = loopback;
    request.clientTag = 7;
    request.password = L"secret";
    request.networkVersion = 12;
    request.uniqueIds = {1, 2, 3};
    request.keyParams.assign(264, 0x5A);
    request.key.assign(132, 0xA5);
    request.modName = L"mod";
    request.mapName = L"map";
    request.playerLevel = 30;
    ServerConnectAckPacket ack;
    ack.clientHostId = 2;
    ack.serverAddress = loopback;
    ack.clientTag = 7;
    ack.key.assign(132, 0x11);
    ServerConnectRejectPacket reject;
    reject.reason = "GameFull";
    ConnectionVerifyPacket verify;
    verify.clientTag = 7;
    ClientReadyPacket ready;
    DisconnectClientPacket disconnect;
    disconnect.reason = "Kicked";
    HeartbeatPacket heartbeat;
    heartbeat.timestamp = 5;
    HeartbeatResponsePacket response;
    // Repeats the timestamp of the heartbeat above, so the two seeds read as a question and its
    // answer.
    response.remoteTimestamp = 5;
    response.localTimestamp = 9;
    response.ackSequenceNumber = 3;
    ClientDisconnectPacket leave;
    RemoveClientPacket remove;
    remove.clientHostId = 4;
    RequestResendPacket resend;
    resend.firstSequenceNumber = 2;
    resend.lastSequenceNumber = 6;
    LinkControlAckPacket controlAck;
    controlAck.ackSequenceNumber = 8;
    LinkMTUTestPacket mtu;
    mtu.payload.assign(64, 0);
    FragmentPacket fragment;
    fragment.fragmentCount = 2;
    fragment.fragmentNumber = 1;
    fragment.payload.assign(40, 0x33);
    PingPacket ping;
    ping.timestamp = 77;
    // The pointers refer to locals of this function, so nothing here is deleted.
    NetPacket* packets[] = {&query,      &request,   &ack,      &reject, &verify, &ready,
                            &disconnect, &heartbeat, &response, &leave,  &remove, &resend,
                            &controlAck, &mtu,       &fragment, &ping};
    for (NetPacket* packet : packets)
    {
        // The file name is the packet's type number, so the array may hold one packet of each
        // type; a second would overwrite the first. PrepareOutBuffer runs as an argument, before
        // the body of Save fetches the buffer, so the bytes are complete when they are read.
        Save(dir / ("kind" + std::to_string(int(packet->GetType()))), *packet, packet->PrepareOutBuffer());
    }
}

// Chat with and without its linked entity, a removal, character actions with and without a
// position, a debug message and voice.
void SaveSessionPackets(const std::filesystem::path& dir, Entity* linked)
{
    ChatPacket chat;
    chat.playerName = L"Ada";
    chat.message = L"look at this";
    chat.chatFlag = 7;
    chat.idList = {3, 4};
    // Copied once the common fields are set, so the two chats differ in the linked entity alone.
    ChatPacket linkedChat = chat;
    linkedChat.linkedEntityId = int32_t(linked->GetObjectId());
    RemoveEntityPacket removal;
    removal.entityIds = {7, 9};
    CharacterActionPacket still(kMoveAttackPacket);
    CharacterActionPacket placed(kMoveAttackPacket);
    placed.hasPosition = true;
    placed.argument1 = 1;
    // A negative value among positive ones, so the seed covers a signed argument too.
    placed.argument2 = -2;
    placed.argument3 = 3;
    DebugMessagePacket debug;
    debug.message = "hello";
    VoiceChatPacket voice;
    voice.hostId = 1;
    voice.targetIds = {2, 3};
    voice.voiceData.assign(320, 0x42);
    // Named by hand and not by type number: the two chats share a type, as do the two actions, and
    // each pair would end up in one file.
    const std::pair<const char*, NetPacket*> packets[] = {
        {"chat", &chat},           {"chatlinked", &linkedChat}, {"removal", &removal}, {"action", &still},
        {"actionplaced", &placed}, {"debug", &debug},           {"voice", &voice},
    };
    for (const auto& [name, packet] : packets)
    {
        Save(dir / name, *packet, packet->PrepareOutBuffer());
    }
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }

    DatabaseWriter writer;
    // The fuzz target's own database holds a record of this name and class, so the name written
    // into a spawn seed can be found there as well.
    writer.AddTextRecord("records/ogre.dbr", "Class,Entity,");
    // Declared before the archive, so it is destroyed after it and the bytes passed to Load last
    // as long as the archive does.
    const std::string image = writer.Build();
    DatabaseArchive archive;
    archive.Load(image.data(), image.size(), "seeds.arz");
    ObjectManager* manager = ObjectManager::Get();
    // Has to come before the first CreateObjectFromFile, which looks its record up by name.
    manager->GetTableDepot().SetDatabaseArchive(&archive);

    // A still entity and a moving one.
    Entity* still = manager->CreateObjectFromFile<Entity>("records/ogre.dbr");
    Entity* moving = manager->CreateObjectFromFile<Entity>("records/ogre.dbr");
    if (still == nullptr || moving == nullptr)
    {
        return 1;
    }
    // Only this entity is simulated and given a velocity; both come from the same record, so the
    // two spawn seeds differ in state and not in kind.
    moving->SetPhysicsSimulation(kPhysicsDynamic);
    moving->SetMotion(Vec3(0.5f, -1.0f, 2.0f));
    int index = 0;
    for (Entity* entity : {still, moving})
    {
        // The caller owns the packet returned. The still entity gives spawn0, the moving one
        // spawn1.
        std::unique_ptr<NetPacket> packet(entity->CreateSpawnNetPacket());
        Save(dir / ("spawn" + std::to_string(index++)), *packet, packet->PrepareOutBuffer());
    }

    // A list of two references, the second carrying its entity.
    ObjectInteractionPacket listPacket(kSpawnActorPacket);
    // The list is tied to the packet it is written into, just as the fuzz target ties its own list
    // to a packet of the same type before reading.
    SmartObjectIdList list(&listPacket);
    list.AddId(still->GetObjectId());
    list.AddId(moving->GetObjectId());
    list[1]->MarkForReplication(true);
    NetPacketOutBuffer out(listPacket);
    out.Add(list);
    // The list is written straight through an out buffer, so the length comes from Done and not
    // from PrepareOutBuffer; it is evaluated before Save reads the bytes.
    Save(dir / "list", listPacket, out.Done(false));

    // A LAN announcement with a player carrying numbers and an attached item.
    ServerAnnouncePacket announce;
    announce.gameInfo.AddPlayer(L"Player", "pc", {GameInfoAttachedInventoryItem()}, 12, "pt", "pf", {4, 17},
                                3, true, 1, "tag");
    announce.version = "v1.1.9.3 (x64)";
    announce.expansionId = "0";
    Save(dir / "announce", announce, announce.PrepareOutBuffer());

    SaveConnectionPackets(dir);
    // Needs the still entity registered, since the linked chat takes its object id, so it runs
    // before the teardown below.
    SaveSessionPackets(dir, still);

    moving->SetPhysicsSimulation(kPhysicsNone);
    manager->DestroyObject(still);
    manager->DestroyObject(moving);
    manager->DestroyPendingObjects(ObjectManager::kDestroyAll);
    // The depot holds the address of a local, so it lets go of the archive before main returns and
    // the archive is destroyed. This also has to precede Destroy, after which the manager pointer
    // may no longer be used.
    manager->GetTableDepot().SetDatabaseArchive(nullptr);
    ObjectManager::Destroy();
    return 0;
}

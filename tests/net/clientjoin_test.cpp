// A player joining a LAN game in two processes on the loopback interface: the test hosts with a
// server manager; it starts this same test program again to join with a client manager, which
// runs the whole road: the search, the connect handshake, the ready packet, game packets both
// ways and the goodbye. The host runs in a network namespace of its own (the player inherits
// it), so the fixed control ports never meet another program's. A second pair plays a session
// between two started engines: chat with a linked entity, a spawn, a removal and a debug
// message reach the player, and the host's captured voice plays on the player's voice source.
#include "audio/soundmanager.h"
#include "fixtures/childprocess.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/eventrecorder.h"
#include "fixtures/hostedgame.h"
#include "fixtures/notepacket.h"
#include "fixtures/oneadapter.h"
#include "fixtures/privatenetwork.h"
#include "fixtures/recordingcontroller.h"
#include "fixtures/tempfolder.h"
#include "fixtures/testclock.h"
#include "net/clientaddressresolver.h"
#include "net/connectionmanager.h"
#include "net/linkpackets.h"
#include "net/nettesthelpers.h"
#include "net/networkconnection.h"
#include "net/sessionpackets.h"
#include "net/spawnactorpacket.h"
#include "net/voicechatpacket.h"
#include "objects/objectmanager.h"
#include "render/graphicsengine.h"
#include "ui/winwindow.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace GAME;
using GAME::test::EntityWorld;
using GAME::test::ProbeEntity;
using test::RecordingController;

namespace
{

const char kPlayerIP[] = "127.2.0.1";
const char kFolderVariable[] = "ENGINE_TEST_CLIENT_JOIN";
constexpr int32_t kPlayerNote = 1;
constexpr int32_t kHostNote = 2;

// Runs `frame` until `done` holds; false when the time-out passed first.
bool RunUntil(const std::function<void()>& frame, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + test::kTimeOut;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        frame();
    }
    return true;
}

std::string HexBytes(const mem::vector<uint8_t>& bytes)
{
    std::ostringstream out;
    for (uint8_t byte : bytes)
    {
        out << "0123456789abcdef"[byte >> 4] << "0123456789abcdef"[byte & 15];
    }
    return out.str();
}

// The notes of the recorded packets, in order.
std::vector<int32_t> Notes(const RecordingController& controller)
{
    std::vector<int32_t> notes;
    for (const auto& call : controller.CallsOf(RecordingController::Call::kProcessPacket))
    {
        if (call.packetType == kChatPacket)
        {
            test::NotePacket note;
            note.CopyInbound(call.bytes.data(), int32_t(call.bytes.size()));
            notes.push_back(note.number);
        }
    }
    return notes;
}

// An engine with the game both sides play: a level-3 game of the main mod in the caves.
struct Side
{
    explicit Side(const char* ip) : adapter(ip)
    {
        engine.SetNetPacketCreator(&creator);
        engine.SetNetworkController(&controller);
        GameInfo& game = *engine.GetGameInfo();
        game.SetGameNameFromStr("Caves of the test");
        test::HostTheTestGame(game);
    }
    ~Side()
    {
        engine.SetNetworkController(nullptr);
        engine.SetNetPacketCreator(nullptr);
    }

    test::OneAdapter adapter;
    test::CapturingEngine engine;
    test::GameCreator creator;
    RecordingController controller;
};

// A second of the mixer module's capture: fifty blocks of twenty milliseconds.
constexpr size_t kVoiceSecond = 50 * 320;
constexpr int kVoiceChannels = 1;
constexpr int kVoiceRate = 8000;
const char kOgre[] = "records/ogre.dbr";

DatabaseWriter& SessionRecords(DatabaseWriter& writer)
{
    writer.AddTextRecord(kOgre, "Class,ProbeEntity,");
    return writer;
}

// A started engine in the role the game gives it, with the engine's packet kinds, sound on the
// mixer module, the ogre's record and one region with a level to place entities in.
struct SessionSide
{
    SessionSide(const char* ip, const std::filesystem::path& folder) : adapter(ip)
    {
        std::filesystem::create_directories(folder);
        engine.SetLogPath((folder / "game").string());
        engine.SetBaseUserPath(folder.string());
        // Sound starts only with a window.
        EXPECT_TRUE(window.Initialize("Game", 0, 0, 64, 32, nullptr, EWindow::kStyleWindowed, nullptr));
        engine.Initialize(&window, test::HeadlessSettings(64, 32), false, nullptr, std::string(), false, true,
                          "soundmixer", false, false);
        engine.SetNetPacketCreator(&creator);
        engine.SetNetworkController(&controller);
        kit = std::make_unique<EntityWorld>(SessionRecords(writer));
        World& world = *engine.GetWorld();
        world.AddRegion("session", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(50, 50, 50)), RegionId());
        Level* level = new Level(world.GetRegion(0));
        level->NewSpace(Vec2(50.0f, 50.0f));
        level->PostLoad(false);
        world.GetRegion(0)->SetLevel(level);
        test::SettleStartUp(engine);
    }
    ~SessionSide()
    {
        mem::vector<const Object*> live;
        kit->manager->GetObjectList(live);
        for (const Object* object : live)
        {
            if (auto* entity = DynamicCast<Entity>(const_cast<Object*>(object));
                entity != nullptr && entity->IsInWorld())
            {
                engine.GetWorld()->RemoveEntity(entity, false);
            }
        }
        kit.reset();
        engine.SetNetworkController(nullptr);
        engine.SetNetPacketCreator(nullptr);
        engine.Shutdown();
    }

    test::OneAdapter adapter;
    WinWindow window;
    test::CapturingEngine engine;
    EnginePacketCreator creator;
    RecordingController controller;
    DatabaseWriter writer;
    std::unique_ptr<EntityWorld> kit;
};

} // namespace

TEST(ClientJoin, APlayerFindsJoinsPlaysAndLeavesAHostedGame)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    test::ScratchFolder folder("clientjoin");
    Side host(test::kServerIP);
    host.engine.GetGameInfo()->SetPassword(L"sesame");
    ServerConnectionManager server;
    server.Initialize(kNetworkModeLAN);
    test::ChildProcess child;
    ASSERT_TRUE(child.StartTest("ClientJoinPlayer.DISABLED_Join",
                                std::string(kFolderVariable) + "=" + folder.Path()));
    const auto frame = [&] { server.Update(0); };

    // The player's ready packet opens its link to game packets; its note then reaches the game.
    ASSERT_TRUE(RunUntil(frame, [&] { return Notes(host.controller) == std::vector<int32_t>{kPlayerNote}; }));
    const HostRecord* player = server.GetHostTable().FindById(1);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->linkState, uint32_t(kLinkStateEnabled));
    const std::string hostKey = HexBytes(player->connection->GetKeyList().back());
    test::NotePacket note(kHostNote, 20);
    EXPECT_TRUE(server.SendPacketToHost(note, 1));

    // The player leaves once it has the host's note.
    ASSERT_TRUE(RunUntil(frame, [&] { return server.GetHostTable().FindById(1) == nullptr; }));
    EXPECT_TRUE(host.engine.LoggedAnywhere("Disconnect requested by client"));
    EXPECT_EQ(host.controller.CallsOf(RecordingController::Call::kHostDisconnected).size(), 1u);
    EXPECT_EQ(child.Wait(test::kTimeOut), 0);
    // One key signs the link on both sides.
    EXPECT_EQ(test::ReadFile(folder / "key"), hostKey);
}

// Run only by the test above, in its own process.
TEST(ClientJoinPlayer, DISABLED_Join)
{
    const char* folder = std::getenv(kFolderVariable);
    ASSERT_NE(folder, nullptr);
    Side player(kPlayerIP);
    test::EventRecorder events;
    // The first connect request waits four seconds; the held clock skips them.
    test::TestClock clock;
    ClientConnectionManager client;
    client.Initialize(kNetworkModeLAN);
    const auto frame = [&] { client.Update(0); };

    // The search: the query goes to the host's address instead of the broadcast address.
    NetworkServerBrowser& browser = client.GetServerBrowser();
    browser.SetBrowsingMode(kBrowsingLAN);
    const IPVNetworkAddress hostControl(kAddressIPv4, test::kServerIP,
                                        htons(ServerConnectionManager::kControlPort));
    client.SetLANQueryAddress(hostControl);
    clock.Advance(25);
    client.FindLANServer();
    clock.Advance(7);
    ASSERT_TRUE(RunUntil(frame, [&] { return browser.GetTotalServerCount() == 1; }));
    const ServerInfo& listed = *browser.GetServer(0u);
    EXPECT_EQ(IPVNetworkAddress(listed), hostControl);
    EXPECT_EQ(listed.ping, 7);
    EXPECT_EQ(listed.versionText, ServerConnectionManager::kVersionText);
    EXPECT_EQ(listed.loadedExpansionId, 0u);
    EXPECT_TRUE(listed.isPasswordProtected);
    EXPECT_EQ(listed.listType, ServerInfo::kListLAN);
    EXPECT_EQ(listed.gameInfo.GetGameNameAsStr(), "Caves of the test");

    ASSERT_TRUE(client.ConnectToLANServer(listed, L"sesame"));
    // Joining clears the list the server was picked from.
    EXPECT_EQ(browser.GetTotalServerCount(), 0);
    clock.Advance(ClientAddressResolver::kRequestInterval + 1);
    ASSERT_TRUE(RunUntil(frame, [&]
                         { return client.IsConnectedToServer() && client.GetConnectAttempt() == nullptr; }));
    EXPECT_EQ(client.GetLocalHostID(), 1);
    EXPECT_TRUE(client.IsNetworkEnabled());
    const NetworkConnection& link = *client.GetServerConnection();
    ASSERT_EQ(link.GetKeyList().size(), 1u);
    std::ofstream(std::string(folder) + "/key") << HexBytes(link.GetKeyList()[0]);

    ClientReadyPacket ready;
    EXPECT_TRUE(client.SendPacketToServer(ready));
    test::NotePacket note(kPlayerNote, 20);
    EXPECT_TRUE(client.SendPacketToServer(note));
    ASSERT_TRUE(RunUntil(frame, [&] { return Notes(player.controller) == std::vector<int32_t>{kHostNote}; }));
    client.DisconnectFromServer();
    EXPECT_FALSE(client.IsConnectedToServer());
    EXPECT_TRUE(events.texts.empty());
}

TEST(ClientJoin, SessionTrafficReachesThePlayer)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    test::ScratchFolder folder("sessiontraffic");
    SessionSide host(test::kServerIP, folder / "host");
    host.engine.SetAsNetworkServer(false);
    auto& server = static_cast<ServerConnectionManager&>(*host.engine.GetNetworkConnectionManager());
    server.Initialize(kNetworkModeLAN);
    test::ChildProcess child;
    ASSERT_TRUE(child.StartTest("ClientJoinPlayer.DISABLED_Session",
                                std::string(kFolderVariable) + "=" + folder.Path()));
    const auto frame = [&] { server.Update(0); };

    // The player says hello once its link is ready for game packets.
    const auto chats = [&]
    {
        std::vector<RecordingController::Record> chats;
        for (const auto& call : host.controller.CallsOf(RecordingController::Call::kProcessPacket))
        {
            if (call.packetType == kChatPacket)
            {
                chats.push_back(call);
            }
        }
        return chats;
    };
    ASSERT_TRUE(RunUntil(frame, [&] { return !chats().empty(); }));
    EXPECT_EQ(chats()[0].senderHostId, 1);

    // The host's ogre, placed in its world; the player's own ids start low, so the host's start
    // high to keep the two apart.
    host.kit->manager->SetIdCounter(0x100);
    auto* ogre = host.kit->manager->CreateObjectFromFile<ProbeEntity>(kOgre);
    ASSERT_NE(ogre, nullptr);
    World& world = *host.engine.GetWorld();
    ASSERT_TRUE(world.AddEntity(
        ogre,
        WorldCoords(world.GetRegion(0), Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(4, 5, 6))),
        true));
    ogre->SetVisibility(kVisibilityNoAttached);

    ChatPacket chat;
    chat.playerName = L"Host";
    chat.message = L"Mind the ogre";
    chat.chatFlag = 7;
    chat.linkedEntityId = int32_t(ogre->GetObjectId());
    EXPECT_TRUE(server.SendPacketToHost(chat, 1));
    std::unique_ptr<NetPacket> spawn(ogre->CreateSpawnNetPacket());
    EXPECT_TRUE(server.SendPacketToHost(*spawn, 1));
    RemoveEntityPacket removal;
    removal.entityIds = {7, 9};
    EXPECT_TRUE(server.SendPacketToHost(removal, 1));
    DebugMessagePacket debug;
    debug.message = "frame 12";
    EXPECT_TRUE(server.SendPacketToHost(debug, 1));

    // A second of the host's voice for the player alone.
    SoundManager& sound = *host.engine.GetSoundManager();
    sound.SetCaptureEnabled(true);
    VoiceChatPacket voice;
    voice.hostId = server.GetLocalHostID();
    voice.targetIds = {1};
    uint8_t block[4096];
    while (voice.voiceData.size() < kVoiceSecond)
    {
        const unsigned captured = sound.GetCapturedAudioData(block);
        ASSERT_GT(captured, 0u);
        voice.voiceData.insert(voice.voiceData.end(), block, block + captured);
    }
    sound.SetCaptureEnabled(false);
    EXPECT_TRUE(server.SendPacketToHost(voice, 1));
    std::ofstream(folder / "session") << ogre->GetObjectId() << " " << HexBytes(voice.voiceData);

    // The player leaves once it has checked everything.
    ASSERT_TRUE(RunUntil(frame, [&] { return server.GetHostTable().FindById(1) == nullptr; }));
    EXPECT_EQ(child.Wait(test::kTimeOut), 0);
    world.RemoveEntity(ogre, false);
    host.kit->manager->DestroyObject(ogre);
}

// Run only by the test above, in its own process.
TEST(ClientJoinPlayer, DISABLED_Session)
{
    const char* folder = std::getenv(kFolderVariable);
    ASSERT_NE(folder, nullptr);
    SessionSide player(kPlayerIP, std::filesystem::path(folder) / "player");
    test::TestClock clock;
    player.engine.SetAsNetworkClient();
    auto& client = static_cast<ClientConnectionManager&>(*player.engine.GetNetworkConnectionManager());
    client.Initialize(kNetworkModeLAN);
    const auto frame = [&] { client.Update(0); };

    // What the game does with what arrives: it keeps the chat's entity and plays voice meant for
    // this host on the voice source.
    SoundManager& sound = *player.engine.GetSoundManager();
    Entity* linked = nullptr;
    std::wstring said;
    uint8_t flag = 0;
    uint32_t spawned = 0;
    mem::vector<uint32_t> removed;
    std::string debugged;
    std::vector<uint8_t> heard;
    player.controller.SetPacketHandler(
        [&](NetPacket& packet)
        {
            if (auto* chat = dynamic_cast<ChatPacket*>(&packet))
            {
                linked = chat->TakeLinkedEntity();
                said = chat->message;
                flag = chat->chatFlag;
            }
            else if (auto* spawn = dynamic_cast<SpawnActorPacket*>(&packet))
            {
                spawned = spawn->actor.GetId();
            }
            else if (auto* removal = dynamic_cast<RemoveEntityPacket*>(&packet))
            {
                removed = removal->entityIds;
            }
            else if (auto* debug = dynamic_cast<DebugMessagePacket*>(&packet))
            {
                debugged = debug->message;
            }
            else if (auto* voice = dynamic_cast<VoiceChatPacket*>(&packet))
            {
                const auto& targets = voice->targetIds;
                if (std::find(targets.begin(), targets.end(), uint32_t(client.GetLocalHostID())) !=
                    targets.end())
                {
                    sound.PlayExternalStream(SoundManager::kExtStreamVoice, voice->voiceData.data(),
                                             unsigned(voice->voiceData.size()), kVoiceChannels, kVoiceRate);
                    heard = voice->voiceData;
                }
            }
        });

    const IPVNetworkAddress hostControl(kAddressIPv4, test::kServerIP,
                                        htons(ServerConnectionManager::kControlPort));
    ASSERT_TRUE(client.ConnectToLANServer(hostControl, L""));
    clock.Advance(ClientAddressResolver::kRequestInterval + 1);
    ASSERT_TRUE(RunUntil(frame, [&]
                         { return client.IsConnectedToServer() && client.GetConnectAttempt() == nullptr; }));
    ClientReadyPacket ready;
    EXPECT_TRUE(client.SendPacketToServer(ready));
    ChatPacket hello;
    hello.message = L"Ready";
    EXPECT_TRUE(client.SendPacketToServer(hello));

    ASSERT_TRUE(RunUntil(frame, [&] { return !heard.empty(); }));
    std::ifstream sent(std::string(folder) + "/session");
    uint32_t ogreId = 0;
    std::string voiceHex;
    sent >> ogreId >> voiceHex;

    // The chat brought a copy of the ogre under an id of this host, its state read.
    EXPECT_EQ(said, L"Mind the ogre");
    EXPECT_EQ(flag, 7);
    ASSERT_NE(linked, nullptr);
    EXPECT_STREQ(linked->GetObjectName(), kOgre);
    EXPECT_NE(linked->GetObjectId(), ogreId);
    EXPECT_EQ(linked->GetVisibility(), kVisibilityNoAttached);
    // The spawn made the ogre itself, under the host's id, where the host has it.
    EXPECT_EQ(spawned, ogreId);
    auto* ogre = player.kit->manager->GetObject<ProbeEntity>(ogreId);
    ASSERT_NE(ogre, nullptr);
    EXPECT_TRUE(ogre->IsInWorld());
    EXPECT_EQ(ogre->GetCoords().origin.position, Vec3(4, 5, 6));
    EXPECT_EQ(ogre->GetVisibility(), kVisibilityNoAttached);
    EXPECT_EQ(removed, (mem::vector<uint32_t>{7, 9}));
    EXPECT_EQ(debugged, "frame 12");
    // The voice arrived whole and plays on the voice source: stopping that source ends the
    // only stream.
    EXPECT_EQ(heard.size(), kVoiceSecond);
    EXPECT_EQ(HexBytes(mem::vector<uint8_t>(heard.begin(), heard.end())), voiceHex);
    EXPECT_EQ(sound.GetNumExternalStreams(), 1u);
    sound.StopExternalStream(SoundManager::kExtStreamVoice);
    EXPECT_EQ(sound.GetNumExternalStreams(), 0u);

    player.kit->manager->DestroyObject(linked);
    client.DisconnectFromServer();
}

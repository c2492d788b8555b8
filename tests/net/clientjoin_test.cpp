// A player joining a LAN game in two processes on the loopback interface: the test hosts with a
// server manager; it starts this same test program again to join with a client manager, which
// runs the whole road: the search, the connect handshake, the ready packet, game packets both
// ways and the goodbye. The host runs in a network namespace of its own (the player inherits
// it), so the fixed control ports never meet another program's.
#include "fixtures/childprocess.h"
#include "fixtures/enginefixture.h"
#include "fixtures/eventrecorder.h"
#include "fixtures/notepacket.h"
#include "fixtures/privatenetwork.h"
#include "fixtures/recordingcontroller.h"
#include "fixtures/tempfolder.h"
#include "fixtures/testclock.h"
#include "net/clientaddressresolver.h"
#include "net/connectionmanager.h"
#include "net/linkpackets.h"
#include "net/networkconnection.h"
#include "platform/networkadapters.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace GAME;
using test::RecordingController;

namespace
{

const char kServerIP[] = "127.1.0.1";
const char kPlayerIP[] = "127.2.0.1";
const char kFolderVariable[] = "ENGINE_TEST_CLIENT_JOIN";
constexpr auto kTimeOut = std::chrono::seconds(20);
constexpr int32_t kPlayerNote = 1;
constexpr int32_t kHostNote = 2;

// Replaces the machine's adapters with one on the loopback interface.
void UseAdapter(const char* ip)
{
    static std::string address;
    address = ip;
    SetSystemAdapterSource(
        [](std::vector<SystemAdapter>& adapters)
        {
            SystemAdapter adapter{"test0", {{AF_INET, {}}}};
            inet_pton(AF_INET, address.c_str(), adapter.unicast[0].bytes);
            adapters = {adapter};
            return true;
        });
}

// Runs `frame` until `done` holds; false when the time-out passed first.
bool RunUntil(const std::function<void()>& frame, const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + kTimeOut;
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

std::string Hex(const mem::vector<uint8_t>& bytes)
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
    explicit Side(const char* ip)
    {
        UseAdapter(ip);
        engine.SetNetPacketCreator(&creator);
        engine.SetNetworkController(&controller);
        GameInfo& game = *engine.GetGameInfo();
        game.SetGameNameFromStr("Caves of the test");
        game.SetMaxPlayers(4);
        game.SetNumOfPlayers(1);
        game.SetPlayerLevel(3);
        game.SetLevelRange(2);
        game.SetLevelName(std::string("caves"));
        game.SetModName(std::string("main"));
    }
    ~Side()
    {
        engine.SetNetworkController(nullptr);
        engine.SetNetPacketCreator(nullptr);
        SetSystemAdapterSource(nullptr);
    }

    test::CapturingEngine engine;
    test::GameCreator creator;
    RecordingController controller;
};

} // namespace

TEST(ClientJoin, APlayerFindsJoinsPlaysAndLeavesAHostedGame)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    test::ScratchFolder folder("clientjoin");
    Side host(kServerIP);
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
    const std::string hostKey = Hex(player->connection->GetKeyList().back());
    test::NotePacket note(kHostNote, 20);
    EXPECT_TRUE(server.SendPacketToHost(note, 1));

    // The player leaves once it has the host's note.
    ASSERT_TRUE(RunUntil(frame, [&] { return server.GetHostTable().FindById(1) == nullptr; }));
    EXPECT_TRUE(host.engine.LoggedAnywhere("Disconnect requested by client"));
    EXPECT_EQ(host.controller.CallsOf(RecordingController::Call::kHostDisconnected).size(), 1u);
    EXPECT_EQ(child.Wait(kTimeOut), 0);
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
    const IPVNetworkAddress hostControl(kAddressIPv4, kServerIP,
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
    std::ofstream(std::string(folder) + "/key") << Hex(link.GetKeyList()[0]);

    ClientReadyPacket ready;
    EXPECT_TRUE(client.SendPacketToServer(ready));
    test::NotePacket note(kPlayerNote, 20);
    EXPECT_TRUE(client.SendPacketToServer(note));
    ASSERT_TRUE(RunUntil(frame, [&] { return Notes(player.controller) == std::vector<int32_t>{kHostNote}; }));
    client.DisconnectFromServer();
    EXPECT_FALSE(client.IsConnectedToServer());
    EXPECT_TRUE(events.texts.empty());
}

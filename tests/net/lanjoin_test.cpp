// Players joining LAN games hosted on their own machine, in one process and a network namespace
// of the test's own: on a machine whose only network is the loopback, two games joining one
// server, and a server whose control socket cannot be bound. The clock is held and moved a frame
// at a time, so the handshake's resends and time-out are counted in frames.
#include "fixtures/enginefixture.h"
#include "fixtures/eventrecorder.h"
#include "fixtures/hostedgame.h"
#include "fixtures/oneadapter.h"
#include "fixtures/privatenetwork.h"
#include "fixtures/testclock.h"
#include "net/clientaddressresolver.h"
#include "net/connectionmanager.h"
#include "net/enginepacketcreator.h"
#include "net/nettesthelpers.h"
#include "platform/datagramsocket.h"
#include "platform/networkadapters.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

constexpr uint32_t kFrameMs = 20;
// Frames past the handshake's time-out: an attempt that has not joined by then never will.
constexpr int kJoinFrames = int(ClientAddressResolver::kAttemptTimeout / kFrameMs) + 100;

// One engine whose hosted game its joining games play too.
struct Machine
{
    Machine()
    {
        engine.SetNetPacketCreator(&creator);
        GameInfo& game = *engine.GetGameInfo();
        game.SetGameNameFromStr("Game on this machine");
        test::HostTheTestGame(game);
    }
    ~Machine()
    {
        clients.clear();
        server.reset();
        engine.SetNetPacketCreator(nullptr);
    }
    ClientConnectionManager& AddClient()
    {
        clients.push_back(std::make_unique<ClientConnectionManager>());
        ClientConnectionManager& client = *clients.back();
        client.SetPlayerIdentity({uint32_t(clients.size()), 7});
        client.Initialize(kNetworkModeLAN);
        client.GetServerBrowser().SetBrowsingMode(kBrowsingLAN);
        return client;
    }
    // One frame of every game; false once `done` held, true while frames are left.
    bool Frames(int count, const std::function<bool()>& done)
    {
        for (int frame = 0; frame < count; ++frame)
        {
            if (done())
            {
                return true;
            }
            server->Update(int(kFrameMs));
            for (const auto& client : clients)
            {
                client->Update(int(kFrameMs));
            }
            clock.Advance(kFrameMs);
        }
        return done();
    }
    size_t Joined() const
    {
        size_t joined = 0;
        for (const auto& client : clients)
        {
            joined += client->IsConnectedToServer() ? 1 : 0;
        }
        return joined;
    }

    test::TestClock clock;
    test::CapturingEngine engine;
    EnginePacketCreator creator;
    test::EventRecorder events;
    std::unique_ptr<ServerConnectionManager> server = std::make_unique<ServerConnectionManager>();
    std::vector<std::unique_ptr<ClientConnectionManager>> clients;
};

} // namespace

// An offline laptop: its only IPv4 address is the loopback's, which no adapter choice takes. The
// server listens there, with a warning, and a player on the machine finds it by the usual search
// and joins.
TEST(LANJoin, AServerOnAMachineWithOnlyTheLoopbackIsFoundAndJoined)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    int recommended = 0;
    ASSERT_TRUE(ConnectionManager::GetNetworkAdapters(recommended).empty());
    Machine machine;
    machine.server->Initialize(kNetworkModeLAN);
    EXPECT_EQ(machine.server->GetLocalIP().ToString(), "127.0.0.1");
    EXPECT_EQ(ntohs(machine.server->GetListeningPort()), ServerConnectionManager::kControlPort);
    EXPECT_TRUE(machine.engine.LoggedAnywhere("the LAN server listens on the loopback address 127.0.0.1"));
    EXPECT_TRUE(machine.engine.LoggedAnywhere("Connected loopback to local server 127.0.0.1"));

    ClientConnectionManager& client = machine.AddClient();
    EXPECT_EQ(client.GetLocalIP().ToString(), "127.0.0.1");
    EXPECT_NE(client.GetListeningPort(), 0);
    client.FindLANServer();
    ASSERT_TRUE(
        machine.Frames(kJoinFrames, [&] { return client.GetServerBrowser().GetTotalServerCount() == 1; }));
    const IPVNetworkAddress found = *client.GetServerBrowser().GetServer(0u);
    EXPECT_EQ(found.ToString(), "127.0.0.1:42805");

    ASSERT_TRUE(client.ConnectToLANServer(found, L""));
    EXPECT_TRUE(machine.Frames(kJoinFrames, [&] { return client.IsConnectedToServer(); }));
    EXPECT_TRUE(machine.events.texts.empty());

    // Online again, a new start listens on the adapter, and is announced there.
    test::OneAdapter online(test::kServerIP);
    machine.server->Initialize(kNetworkModeLAN);
    EXPECT_EQ(machine.server->GetLocalIP().ToString(), test::kServerIP);
    client.Initialize(kNetworkModeLAN);
    EXPECT_EQ(client.GetLocalIP().ToString(), test::kServerIP);
}

// Two games on one machine join the same server: the second finds the client's control port
// taken, binds another, and is answered there.
TEST(LANJoin, TwoGamesOnOneMachineBothJoin)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    test::OneAdapter adapter(test::kServerIP);
    Machine machine;
    machine.server->Initialize(kNetworkModeLAN);
    ClientConnectionManager& first = machine.AddClient();
    ClientConnectionManager& second = machine.AddClient();
    EXPECT_EQ(ntohs(first.GetListeningPort()), ClientConnectionManager::kControlPort);
    EXPECT_NE(second.GetListeningPort(), 0);
    EXPECT_NE(second.GetListeningPort(), first.GetListeningPort());

    const IPVNetworkAddress server(kAddressIPv4, test::kServerIP, machine.server->GetListeningPort());
    ASSERT_TRUE(first.ConnectToLANServer(server, L""));
    ASSERT_TRUE(second.ConnectToLANServer(server, L""));
    machine.Frames(kJoinFrames, [&] { return machine.Joined() == 2; });
    EXPECT_EQ(machine.Joined(), 2u);
    EXPECT_TRUE(machine.events.texts.empty());
}

// A second game on the machine that hosts with address reuse, as the engine once did, cannot bind
// beside the server's control socket and take the requests meant for it: a player still joins.
TEST(LANJoin, AnotherGameOnTheMachineCannotTakeTheServersControlPort)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    test::OneAdapter adapter(test::kServerIP);
    Machine machine;
    machine.server->Initialize(kNetworkModeLAN);
    ASSERT_EQ(ntohs(machine.server->GetListeningPort()), ServerConnectionManager::kControlPort);
    SocketHandle other = OpenDatagramSocket(false);
    ASSERT_NE(other, kInvalidSocket);
    ASSERT_TRUE(SetDatagramReuseAddress(other, true));
    in_addr ip{};
    ASSERT_EQ(inet_pton(AF_INET, test::kServerIP, &ip), 1);
    EXPECT_FALSE(BindSocket(other, ip.s_addr, machine.server->GetListeningPort()));

    ClientConnectionManager& client = machine.AddClient();
    const IPVNetworkAddress server(kAddressIPv4, test::kServerIP, machine.server->GetListeningPort());
    ASSERT_TRUE(client.ConnectToLANServer(server, L""));
    machine.Frames(kJoinFrames, [&] { return machine.Joined() == 1; });
    EXPECT_EQ(machine.Joined(), 1u);
    CloseSocket(other);
}

// A control socket that cannot be bound leaves a game no one can find or join: an error, and
// the game is told.
TEST(LANJoin, AServerWhoseControlSocketCannotBeBoundTellsTheGame)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    // An adapter whose address this machine does not have.
    test::OneAdapter adapter("10.99.0.1");
    Machine machine;
    machine.server->Initialize(kNetworkModeLAN);
    EXPECT_EQ(machine.server->GetListeningPort(), 0);
    bool error = false;
    for (const test::CapturingEngine::Record& record : machine.engine.Records())
    {
        error = error || (record.mText == "ConnectionManager: Failed to bind control socket" &&
                          record.mPriority == kLogError && record.mCategory == gLogRelease);
    }
    EXPECT_TRUE(error);
    ASSERT_EQ(machine.events.problems.size(), 1u);
    EXPECT_EQ(machine.events.problems[0], (test::EventRecorder::Problem{"NetworkProblem", false, "Play"}));
}

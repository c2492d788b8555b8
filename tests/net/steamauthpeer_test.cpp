// A player's platform login across two processes: the test hosts as the first user with a game
// server and a provider; it starts this same test program again, configured through the
// environment's file, to join as the second user, who sends the ticket its platform issued.
// The host's game server checks the ticket with the player's process over the bus.
#include "fixtures/childprocess.h"
#include "fixtures/enginefixture.h"
#include "fixtures/notepacket.h"
#include "fixtures/steambus.h"
#include "fixtures/tempfolder.h"
#include "net/connectionmanager.h"
#include "net/linkpackets.h"
#include "net/netpacket.h"
#include "net/nettesthelpers.h"
#include "net/socket.h"
#include "net/steamauthpackets.h"
#include "net/steamauthprovider.h"
#include "net/steamauthrequester.h"
#include "net/steamnetworkconnection.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamconfig.h"
#include "platform/steam/steamgameserver.h"
#include "platform/steam/steamnetworking.h"
#include "platform/steam/steamuser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// Both processes run this same program, so binding and connecting with one constant keeps the two
// ends on the same channel.
constexpr int kAuthChannel = 5;

using PacketPtr = std::unique_ptr<NetPacket>;

// Runs the platform's callbacks, the game server's and the connection until `done` says so or
// the time-out passes, giving `take` each packet and waiting on the bus between rounds.
bool PumpAuth(NetworkConnection& connection, const std::function<void(PacketPtr)>& take,
              const std::function<bool()>& done)
{
    // One deadline covers the whole call, so a steady flow of packets cannot extend the wait.
    const auto deadline = std::chrono::steady_clock::now() + test::kTimeOut;
    for (;;)
    {
        SteamAPI_RunCallbacks();
        SteamGameServer_RunCallbacks();
        connection.Update();
        // GetNextPacket gives a bare pointer that this loop owns. Wrapping it at once frees the
        // packet after `take`, unless `take` moves it elsewhere.
        while (NetPacket* packet = connection.GetNextPacket())
        {
            take(PacketPtr(packet));
        }
        // Flushed before `done` is asked: an answer queued by a callback or by `take` in this
        // round must leave before the function returns, because nobody may pump the connection
        // afterwards.
        connection.GetSocket()->FlushSendQueue();
        if (done())
        {
            return true;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero())
        {
            return false;
        }
        // The cast drops fractions of a millisecond. With 0.4 ms left it gives 0, and the added 1
        // keeps the loop from spinning without a wait.
        SteamNetworking::Get()->WaitForBus(
            unsigned(std::chrono::duration_cast<std::chrono::milliseconds>(left).count()) + 1);
    }
}

// The host's manager: its one client plays over the platform; an authorized player is answered
// as the server answers it, and a refused one is disconnected.
class HostManager : public ConnectionManager
{
public:
    // The entry without a connection takes the hosting player's place in the table, ahead of the
    // joining player.
    HostManager()
    {
        mSteamAuthProvider = std::make_unique<SteamAuthProvider>(*this);
        mHostTable.Insert(nullptr, false, 0);
    }
    // Puts the connection straight into the connected state, since the test runs no handshake that
    // would do it.
    int AddPlayer(NetworkConnection* connection)
    {
        const int hostId = mHostTable.Insert(connection, true, 1);
        mHostTable.SetLinkState(hostId, kLinkStateConnected);
        return hostId;
    }
    // The provider calls this once the platform confirms a ticket. The id is recorded before the
    // answer is sent, so the pump in Host stops even if sending fails.
    void CompleteSteamAuth(CSteamID steamId) override
    {
        completed.push_back(steamId.ConvertToUint64());
        SteamAuthResponsePacket response;
        response.result = true;
        response.steamId = steamId.ConvertToUint64();
        const HostRecord* host = mHostTable.FindBySteamId(steamId.ConvertToUint64());
        ASSERT_NE(host, nullptr);
        EXPECT_TRUE(SendPacketToHost(response, host->hostId));
    }
    void DisconnectHost(int hostId, const char* reason) override
    {
        // Written as host id, space and reason, for example "1 SteamAuth", with a null reason
        // becoming empty text.
        disconnected.push_back(std::to_string(hostId) + " " + (reason ? reason : ""));
        // The base class must still do the disconnecting, because the refused player's process
        // waits for the notice.
        ConnectionManager::DisconnectHost(hostId, reason);
    }

    std::vector<uint64_t> completed;
    std::vector<std::string> disconnected;
};

class SteamAuthPeer : public ::testing::Test
{
protected:
    void SetUp() override { engine.SetNetPacketCreator(&creator); }
    // The manager goes first, while the platform its provider and connection use is still running.
    // The creator is unset because it is declared after the engine and so is destroyed before it.
    void TearDown() override
    {
        manager.reset();
        SteamGameServer_Shutdown();
        SteamAPI_Shutdown();
        SteamConfigure(nullptr);
        engine.SetNetPacketCreator(nullptr);
    }

    // Hosts as the first user, starts the second with the test to run, and takes its request.
    void Host(const std::string& playerTest)
    {
        // Both ports are picked here, and the probing sockets are gone by the end of the block, so
        // the two processes can bind them.
        uint16_t hostPort, playerPort;
        {
            // Held together, so the two ports differ.
            test::BusPeer first, second;
            hostPort = first.Port();
            playerPort = second.Port();
        }
        SteamConfiguration me;
        me.appId = 480;
        me.steamId = test::kHost;
        me.busPort = hostPort;
        me.peers = {{test::kPlayer, playerPort}};
        // Copying keeps the application id equal on both sides; only the user, port and peer are
        // swapped.
        SteamConfiguration other = me;
        other.steamId = test::kPlayer;
        other.busPort = playerPort;
        other.peers = {{test::kHost, hostPort}};
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the child starts and reads it.
        std::ofstream(folder / "player.cfg") << SteamConfigurationFile::Write(other);

        SteamConfigure(&me);
        ASSERT_TRUE(SteamAPI_Init());
        ASSERT_TRUE(SteamGameServer_Init(0, 8766, 42801, 27016, eServerModeAuthentication, "1.0.0.0"));
        SteamGameServer::Get()->LogOnAnonymous();
        manager = std::make_unique<HostManager>();
        auto* connection = new SteamNetworkConnection();
        ASSERT_TRUE(connection->Bind(SteamNetworkAddress(test::kHost, kAuthChannel)));
        ASSERT_TRUE(connection->Connect(SteamNetworkAddress(test::kPlayer, kAuthChannel)));
        playerConnection = connection;
        playerHost = manager->AddPlayer(connection);
        // As the handshake does once it accepts the player's connect request.
        manager->GetSteamAuthProvider()->ExpectUser(CSteamID(test::kPlayer));

        // Started last, when the host is already bound and expects the player, so the request
        // cannot arrive too early. The DISABLED_ prefix keeps the player's tests out of ordinary
        // runs.
        ASSERT_TRUE(
            child.StartTest("SteamAuthPlayer.DISABLED_" + playerTest,
                            std::string(kSteamConfigurationVariable) + "=" + (folder / "player.cfg")));
        // Ends on either outcome, so the same code serves the accepted and the refused player.
        // Packets other than login requests are dropped.
        ASSERT_TRUE(PumpAuth(
            *connection,
            [&](PacketPtr packet)
            {
                if (auto* request = dynamic_cast<SteamAuthRequestPacket*>(packet.get()))
                {
                    // True for the cancelled ticket as well: taking the request only begins the
                    // check, and the refusal comes later as a verdict.
                    EXPECT_TRUE(manager->GetSteamAuthProvider()->HandleAuthRequest(*request));
                }
            },
            [&] { return !manager->completed.empty() || !manager->disconnected.empty(); }));
    }
    uint32_t PlayerState()
    {
        // A filler value, so a missing entry shows up as a failed comparison instead of an
        // uninitialized read.
        uint32_t state = 99;
        manager->GetSteamAuthProvider()->GetState(CSteamID(test::kPlayer), state);
        return state;
    }

    test::CapturingEngine engine;
    test::GameCreator creator;
    test::ScratchFolder folder{"steamauthpeer"};
    // Declared after the folder and so destroyed before it, while the configuration file still
    // exists.
    test::ChildProcess child;
    std::unique_ptr<HostManager> manager;
    NetworkConnection* playerConnection = nullptr;
    int playerHost = -1;
};

// The joining side, in the child: its platform as the configured user, a connection to the host.
struct AuthPlayer
{
    // A constructor cannot return failure, so `ready` stays false unless the file loads, names
    // exactly one peer, the platform starts, and both Bind and Connect succeed.
    AuthPlayer()
    {
        const char* path = std::getenv(kSteamConfigurationVariable);
        if (path == nullptr || !SteamConfigurationFile::Load(path, configuration) ||
            configuration.peers.size() != 1 || !SteamAPI_Init())
        {
            return;
        }
        connection = std::make_unique<SteamNetworkConnection>();
        ready = connection->Bind(SteamNetworkAddress(configuration.steamId, kAuthChannel)) &&
                connection->Connect(SteamNetworkAddress(configuration.peers[0].steamId, kAuthChannel));
    }
    ~AuthPlayer()
    {
        // The connection uses the platform, so it must go before the shutdown.
        connection.reset();
        SteamAPI_Shutdown();
    }
    // Sends the ticket and waits for the packet `answer` takes.
    bool Login(const mem::vector<unsigned char>& ticket, const std::function<bool(PacketPtr)>& answer)
    {
        SteamAuthRequestPacket request;
        request.ticket = ticket;
        request.steamId = configuration.steamId;
        if (connection->SendPacket(request) <= 0)
        {
            return false;
        }
        bool answered = false;
        // Once `answered` is set, the short circuit keeps `answer` from seeing later packets, even
        // ones drained in the same round.
        return PumpAuth(
                   *connection, [&](PacketPtr packet) { answered = answered || answer(std::move(packet)); },
                   [&] { return answered; }) &&
               answered;
    }

    SteamConfiguration configuration;
    std::unique_ptr<SteamNetworkConnection> connection;
    bool ready = false;
};

} // namespace

TEST_F(SteamAuthPeer, APlayerIsExpectedAuthenticatedAndAnsweredWithResultOne)
{
    Host("Player");
    EXPECT_EQ(manager->completed, std::vector<uint64_t>{test::kPlayer});
    EXPECT_TRUE(manager->disconnected.empty());
    EXPECT_EQ(PlayerState(), SteamAuthProvider::kAuthorized);
    EXPECT_TRUE(engine.LoggedAnywhere("Initiating authorization session."));
    // The exit code carries the child's own expectations, since a test program returns non-zero
    // when one of its tests fails.
    EXPECT_EQ(child.Wait(test::kTimeOut), 0);
}

TEST_F(SteamAuthPeer, APlayerWhoseTicketIsRefusedIsDisconnected)
{
    Host("PlayerWithACancelledTicket");
    EXPECT_TRUE(manager->completed.empty());
    // Exactly one disconnection is expected, for the player's own host.
    EXPECT_EQ(manager->disconnected, std::vector<std::string>{std::to_string(playerHost) + " SteamAuth"});
    EXPECT_TRUE(engine.LoggedAnywhere("Steam refused the ticket of user 1112"));
    EXPECT_EQ(child.Wait(test::kTimeOut), 0);
}

// Run only by the tests above, in their own process with their own user.
TEST(SteamAuthPlayer, DISABLED_Player)
{
    test::CapturingEngine engine;
    test::GameCreator creator;
    engine.SetNetPacketCreator(&creator);
    {
        // The inner block destroys the player and the requester while the creator is still set.
        // Within it the requester, declared later, goes first and can still use the platform that
        // the player's destructor shuts down.
        AuthPlayer player;
        ASSERT_TRUE(player.ready);
        SteamAuthRequester requester;
        ASSERT_TRUE(requester.RequestTicket());
        // Login keeps running callbacks while it waits, so this process stays active while the
        // host's game server checks the ticket with it.
        EXPECT_TRUE(player.Login(requester.GetTicket(),
                                 [&](PacketPtr packet)
                                 {
                                     auto* response = dynamic_cast<SteamAuthResponsePacket*>(packet.get());
                                     if (response == nullptr)
                                     {
                                         // Any other packet leaves the wait going instead of
                                         // failing the login.
                                         return false;
                                     }
                                     EXPECT_TRUE(response->result);
                                     EXPECT_EQ(response->reason, "");
                                     EXPECT_EQ(response->steamId, player.configuration.steamId);
                                     return true;
                                 }));
    }
    engine.SetNetPacketCreator(nullptr);
}

TEST(SteamAuthPlayer, DISABLED_PlayerWithACancelledTicket)
{
    test::CapturingEngine engine;
    test::GameCreator creator;
    engine.SetNetPacketCreator(&creator);
    {
        AuthPlayer player;
        ASSERT_TRUE(player.ready);
        SteamAuthRequester requester;
        ASSERT_TRUE(requester.RequestTicket());
        // Copied before the cancel, which empties the requester's own ticket.
        const mem::vector<unsigned char> ticket = requester.GetTicket();
        // The cancel comes before the login, so the bytes sent are well formed but no longer
        // vouched for.
        requester.CancelTicket();
        EXPECT_TRUE(player.Login(ticket,
                                 [&](PacketPtr packet)
                                 {
                                     // A refusal must not arrive as a login response; the player
                                     // learns of it from the disconnect notice.
                                     EXPECT_EQ(dynamic_cast<SteamAuthResponsePacket*>(packet.get()), nullptr);
                                     auto* notice = dynamic_cast<DisconnectClientPacket*>(packet.get());
                                     if (notice == nullptr)
                                     {
                                         return false;
                                     }
                                     EXPECT_EQ(notice->reason, "SteamAuth");
                                     return true;
                                 }));
    }
    engine.SetNetPacketCreator(nullptr);
}

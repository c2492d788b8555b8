// A player joining an internet server over the platform's peer-to-peer transport, in two
// processes: the test hosts with a server manager in internet mode; it starts this same test
// program again, configured through the environment's file, to join as the second user with
// the engine's own packet classes (the connect request with its platform id and key offer, the
// verify, then the login ticket). The server's handshake expects the player, its game server
// checks the ticket with the player's process over the bus, and the answer reaches the player.
// The host runs in a network namespace of its own (the player inherits it), so the internet
// mode's router search and the fixed control port never leave the test.
#include "fixtures/childprocess.h"
#include "fixtures/enginefixture.h"
#include "fixtures/eventrecorder.h"
#include "fixtures/hostedgame.h"
#include "fixtures/notepacket.h"
#include "fixtures/oneadapter.h"
#include "fixtures/privatenetwork.h"
#include "fixtures/recordingcontroller.h"
#include "fixtures/steambus.h"
#include "fixtures/tempfolder.h"
#include "fixtures/testclock.h"
#include "io/options.h"
#include "net/clientaddressresolver.h"
#include "net/connectionmanager.h"
#include "net/connectpackets.h"
#include "net/diffiehellman.h"
#include "net/linkpackets.h"
#include "net/netpacket.h"
#include "net/nettesthelpers.h"
#include "net/serveraddressresolver.h"
#include "net/socket.h"
#include "net/steamauthpackets.h"
#include "net/steamauthprovider.h"
#include "net/steamauthrequester.h"
#include "net/steamnetworkconnection.h"
#include "net/steamsocket.h"
#include "online/serverinfo.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamconfig.h"
#include "platform/steam/steamgameserver.h"
#include "platform/steam/steamnetworking.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// Named by a forged request the player sends first.
constexpr uint64_t kSomeoneElse = 0x0110000100000459ull;
constexpr int32_t kHandshakeChannel = 6;
constexpr int32_t kTag = 23;

using PacketPtr = std::unique_ptr<NetPacket>;

// Waits on the bus for the next datagram, for at most the time left before `deadline` (and a
// little while more often, so the engine's own timers run); false once the deadline passed.
bool WaitForBus(std::chrono::steady_clock::time_point deadline)
{
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
    {
        return false;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(left).count() + 1;
    SteamNetworking::Get()->WaitForBus(unsigned(std::min<long long>(ms, 50)));
    return true;
}

// The hosting server, recording whom it disconnects and why.
class RecordingServer : public ServerConnectionManager
{
public:
    void DisconnectHost(int hostId, const char* reason) override
    {
        disconnected.push_back(std::to_string(hostId) + " " + (reason ? reason : ""));
        ServerConnectionManager::DisconnectHost(hostId, reason);
    }
    std::vector<std::string> disconnected;
};

// The first user: its platform, its game server and an internet server on the loopback
// interface hosting a game open to level-3 players.
struct SteamHost
{
    explicit SteamHost(const std::string& playerConfiguration)
    {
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
        SteamConfiguration other = me;
        other.steamId = test::kPlayer;
        other.busPort = playerPort;
        other.peers = {{test::kHost, hostPort}};
        std::ofstream(playerConfiguration) << SteamConfigurationFile::Write(other);
        SteamConfigure(&me);
        started = SteamAPI_Init() &&
                  SteamGameServer_Init(0, 8766, 42801, 27016, eServerModeAuthentication, "1.0.0.0");
        if (started)
        {
            SteamGameServer::Get()->LogOnAnonymous();
        }

        engine.SetNetPacketCreator(&creator);
        engine.SetNetworkController(&controller);
        // An internet server maps its ports: no router is looked for beyond this machine.
        engine.GetOptions()->SetBool(Options::kUPnPEnable, false);
        test::HostTheTestGame(*engine.GetGameInfo());
        server = std::make_unique<RecordingServer>();
        server->Initialize(kNetworkModeInternet);
    }
    ~SteamHost()
    {
        server.reset();
        engine.SetNetworkController(nullptr);
        engine.SetNetPacketCreator(nullptr);
        SteamGameServer_Shutdown();
        SteamAPI_Shutdown();
        SteamConfigure(nullptr);
    }
    // Runs the platform's callbacks and the server's frames until `done` holds; false when the
    // time-out passed first.
    bool UpdateUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + test::kTimeOut;
        for (;;)
        {
            SteamAPI_RunCallbacks();
            SteamGameServer_RunCallbacks();
            server->Update(0);
            if (done())
            {
                return true;
            }
            if (!WaitForBus(deadline))
            {
                return false;
            }
        }
    }
    uint32_t PlayerState() const
    {
        uint32_t state = 99;
        server->GetSteamAuthProvider()->GetState(CSteamID(test::kPlayer), state);
        return state;
    }

    test::OneAdapter adapter{test::kServerIP};
    bool started = false;
    test::CapturingEngine engine;
    test::GameCreator creator;
    test::RecordingController controller;
    std::unique_ptr<RecordingServer> server;
};

// Hosts as the first user and starts the second with the player's test.
struct Session
{
    explicit Session(const std::string& playerTest) : host((folder / "player.cfg"))
    {
        ready = host.started && host.server->GetSteamAuthProvider() != nullptr &&
                child.StartTest("SteamHandshakePlayer.DISABLED_" + playerTest,
                                std::string(kSteamConfigurationVariable) + "=" + (folder / "player.cfg"));
    }

    test::ScratchFolder folder{"steamhandshake"};
    SteamHost host;
    test::ChildProcess child;
    bool ready = false;
};

// The joining side, in the child: its platform as the configured user, a control socket for
// the request and its answer, then a link of its own on the channel the request named.
struct SteamPlayer
{
    SteamPlayer()
    {
        engine.SetNetPacketCreator(&creator);
        const char* path = std::getenv(kSteamConfigurationVariable);
        ready = path != nullptr && SteamConfigurationFile::Load(path, configuration) &&
                configuration.peers.size() == 1 && SteamAPI_Init() &&
                control.Bind(SteamNetworkAddress(configuration.steamId, 0)) &&
                control.Connect(SteamNetworkAddress(configuration.peers[0].steamId, 0));
    }
    ~SteamPlayer()
    {
        link.reset();
        control.Disconnect();
        SteamAPI_Shutdown();
        engine.SetNetPacketCreator(nullptr);
    }
    // A request the hosted game accepts, stating `steamId` as the sender.
    ServerConnectRequestPacket Request(uint64_t steamId) const
    {
        ServerConnectRequestPacket request;
        request.clientTag = kTag;
        request.networkVersion = ServerAddressResolver::kNetworkVersion;
        request.uniqueIds = {11, 12};
        request.steamId = steamId;
        request.steamChannel = kHandshakeChannel;
        keys->AppendKeyParams(request.keyParams);
        keys->AppendPublicKey(request.key);
        request.modName = L"main";
        request.mapName = L"caves";
        request.playerLevel = 3;
        return request;
    }
    bool SendControl(NetPacket& packet)
    {
        const uint32_t size = packet.PrepareOutBuffer();
        const bool sent = control.Send(packet.GetOutBuffer(), int32_t(size), 0, false) > 0;
        control.FlushSendQueue();
        return sent;
    }
    // The server's acknowledgement of the request; null when none came in time.
    std::unique_ptr<ServerConnectAckPacket> Ack()
    {
        const auto deadline = std::chrono::steady_clock::now() + test::kTimeOut;
        do
        {
            SteamAPI_RunCallbacks();
            while (NetPacket* received = control.Receive())
            {
                PacketPtr packet(received);
                EXPECT_EQ(packet->GetType(), kServerConnectAckPacket);
                if (dynamic_cast<ServerConnectAckPacket*>(packet.get()) != nullptr)
                {
                    return std::unique_ptr<ServerConnectAckPacket>(
                        static_cast<ServerConnectAckPacket*>(packet.release()));
                }
            }
        } while (WaitForBus(deadline));
        return nullptr;
    }
    // Opens the link the acknowledgement grants, keyed with the secret it agrees.
    bool OpenLink(const ServerConnectAckPacket& ack)
    {
        mem::vector<uint8_t> secret;
        if (!DiffieHellman::ComputeSharedSecretFromBlob(*keys, ack.key.data(), ack.key.size(), secret))
        {
            return false;
        }
        link = std::make_unique<SteamNetworkConnection>();
        hostId = ack.clientHostId;
        link->AddKey(secret);
        return link->Bind(SteamNetworkAddress(configuration.steamId, kHandshakeChannel)) &&
               link->Connect(SteamNetworkAddress(configuration.peers[0].steamId, kHandshakeChannel));
    }
    bool SendOnLink(NetPacket& packet)
    {
        packet.SetHostID(hostId);
        const bool sent = link->SendPacket(packet) > 0;
        link->GetSocket()->FlushSendQueue();
        return sent;
    }
    // Runs the link until `take` accepts a packet; false when the time-out passed first.
    bool Await(const std::function<bool(PacketPtr)>& take)
    {
        const auto deadline = std::chrono::steady_clock::now() + test::kTimeOut;
        do
        {
            SteamAPI_RunCallbacks();
            link->Update();
            while (NetPacket* packet = link->GetNextPacket())
            {
                if (take(PacketPtr(packet)))
                {
                    return true;
                }
            }
            link->GetSocket()->FlushSendQueue();
        } while (WaitForBus(deadline));
        return false;
    }
    // The whole handshake with the ticket given; `take` receives the server's last word.
    void Join(const mem::vector<unsigned char>& ticket, const std::function<bool(PacketPtr)>& take)
    {
        ServerConnectRequestPacket forged = Request(kSomeoneElse);
        ASSERT_TRUE(SendControl(forged));
        ServerConnectRequestPacket request = Request(configuration.steamId);
        ASSERT_TRUE(SendControl(request));
        const std::unique_ptr<ServerConnectAckPacket> ack = Ack();
        ASSERT_NE(ack, nullptr);
        EXPECT_EQ(ack->clientTag, kTag);
        EXPECT_EQ(ack->key.size(), DiffieHellman::kPublicKeyBlobSize);
        ASSERT_TRUE(OpenLink(*ack));
        ConnectionVerifyPacket verify;
        verify.clientTag = kTag;
        verify.steamId = configuration.steamId;
        ASSERT_TRUE(SendOnLink(verify));
        SteamAuthRequestPacket login;
        login.ticket = ticket;
        login.steamId = configuration.steamId;
        ASSERT_TRUE(SendOnLink(login));
        EXPECT_TRUE(Await(take));
    }

    test::CapturingEngine engine;
    test::GameCreator creator;
    SteamConfiguration configuration;
    std::unique_ptr<DiffieHellman> keys = DiffieHellman::CreateBuiltIn();
    SteamSocket control;
    std::unique_ptr<SteamNetworkConnection> link;
    int32_t hostId = -1;
    bool ready = false;
};

} // namespace

TEST(SteamHandshake, APlayerIsExpectedAuthenticatedAndAnsweredWithResultOne)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    Session session("Join");
    ASSERT_TRUE(session.ready);
    SteamHost& host = session.host;
    ASSERT_TRUE(host.UpdateUntil(
        [&]
        {
            return host.engine.LoggedAnywhere("Connection complete for host") &&
                   host.PlayerState() == SteamAuthProvider::kAuthorized;
        }));
    // The answer is on its way once the next frame flushed it.
    host.server->Update(0);
    EXPECT_TRUE(host.server->GetAddressResolvers().empty());
    EXPECT_TRUE(host.server->disconnected.empty());
    EXPECT_TRUE(host.engine.LoggedAnywhere("Initiating authorization session."));
    // The forged request that came first named someone else and was dropped.
    EXPECT_TRUE(host.engine.LoggedAnywhere("Dropped connect request (tag=23) naming platform user"));
    EXPECT_EQ(session.child.Wait(test::kTimeOut), 0);
}

TEST(SteamHandshake, APlayerWhoseTicketIsRefusedIsDisconnected)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    Session session("JoinWithACancelledTicket");
    ASSERT_TRUE(session.ready);
    SteamHost& host = session.host;
    ASSERT_TRUE(host.UpdateUntil([&] { return !host.server->disconnected.empty(); }));
    host.server->Update(0);
    EXPECT_EQ(host.server->disconnected, std::vector<std::string>{"1 SteamAuth"});
    EXPECT_EQ(host.server->GetHostTable().FindBySteamId(test::kPlayer), nullptr);
    // The refusal ended the player's check with its host, so a later join starts afresh.
    uint32_t state = 0;
    EXPECT_FALSE(host.server->GetSteamAuthProvider()->GetState(CSteamID(test::kPlayer), state));
    EXPECT_TRUE(host.engine.LoggedAnywhere("Steam refused the ticket of user 1112"));
    EXPECT_EQ(session.child.Wait(test::kTimeOut), 0);
}

TEST(SteamHandshake, AClientManagerJoinsByPlatformIdAndIsAuthorized)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    Session session("JoinThroughTheClientManager");
    ASSERT_TRUE(session.ready);
    SteamHost& host = session.host;
    // The player leaves as soon as the answer to its login reached it.
    ASSERT_TRUE(host.UpdateUntil(
        [&]
        {
            return host.engine.LoggedAnywhere("Completing steam authorization.") &&
                   host.server->GetHostTable().FindBySteamId(test::kPlayer) == nullptr;
        }));
    EXPECT_TRUE(host.engine.LoggedAnywhere("Connection complete for host"));
    // Leaving also cancels the player's ticket: whichever news comes first drops the host.
    ASSERT_EQ(host.server->disconnected.size(), 1u);
    EXPECT_EQ(host.server->disconnected[0].rfind("1 ", 0), 0u);
    EXPECT_EQ(session.child.Wait(test::kTimeOut), 0);
}

// Run only by the tests above, in their own process with their own user.
TEST(SteamHandshakePlayer, DISABLED_Join)
{
    SteamPlayer player;
    ASSERT_TRUE(player.ready);
    SteamAuthRequester requester;
    ASSERT_TRUE(requester.RequestTicket());
    player.Join(requester.GetTicket(),
                [&](PacketPtr packet)
                {
                    auto* response = dynamic_cast<SteamAuthResponsePacket*>(packet.get());
                    if (response == nullptr)
                    {
                        return false;
                    }
                    EXPECT_TRUE(response->result);
                    EXPECT_EQ(response->steamId, player.configuration.steamId);
                    return true;
                });
}

TEST(SteamHandshakePlayer, DISABLED_JoinWithACancelledTicket)
{
    SteamPlayer player;
    ASSERT_TRUE(player.ready);
    SteamAuthRequester requester;
    ASSERT_TRUE(requester.RequestTicket());
    const mem::vector<unsigned char> ticket = requester.GetTicket();
    requester.CancelTicket();
    player.Join(ticket,
                [&](PacketPtr packet)
                {
                    EXPECT_EQ(dynamic_cast<SteamAuthResponsePacket*>(packet.get()), nullptr);
                    auto* notice = dynamic_cast<DisconnectClientPacket*>(packet.get());
                    if (notice == nullptr)
                    {
                        return false;
                    }
                    EXPECT_EQ(notice->reason, "SteamAuth");
                    return true;
                });
}

// The player's side through the engine's own client manager in internet mode: the server is
// named only by its platform id.
TEST(SteamHandshakePlayer, DISABLED_JoinThroughTheClientManager)
{
    test::CapturingEngine engine;
    test::GameCreator creator;
    test::RecordingController controller;
    test::EventRecorder events;
    engine.SetNetPacketCreator(&creator);
    engine.SetNetworkController(&controller);
    // An internet client maps its link's port: no router is looked for beyond this machine.
    engine.GetOptions()->SetBool(Options::kUPnPEnable, false);
    GameInfo& game = *engine.GetGameInfo();
    game.SetPlayerLevel(3);
    game.SetLevelName(std::string("caves"));
    game.SetModName(std::string("main"));
    SteamConfiguration configuration;
    const char* path = std::getenv(kSteamConfigurationVariable);
    ASSERT_TRUE(path != nullptr && SteamConfigurationFile::Load(path, configuration) &&
                configuration.peers.size() == 1 && SteamAPI_Init());
    {
        // The first request waits four seconds; the held clock skips them.
        test::TestClock clock;
        ClientConnectionManager client;
        client.Initialize(kNetworkModeInternet);
        ASSERT_NE(client.GetSteamAuthRequester(), nullptr);
        EXPECT_FALSE(client.GetSteamAuthRequester()->GetTicket().empty());
        // Whether the internet browser could start is its own matter: the join reports nothing.
        const size_t before = events.texts.size();
        ServerInfo server;
        server.steamId = configuration.peers[0].steamId;
        ASSERT_TRUE(client.ConnectToInternetHost(&server, L""));
        clock.Advance(ClientAddressResolver::kRequestInterval + 1);
        bool authorized = false;
        const auto deadline = std::chrono::steady_clock::now() + test::kTimeOut;
        controller.SetPacketHandler(
            [&](NetPacket& packet)
            {
                const auto* response = dynamic_cast<SteamAuthResponsePacket*>(&packet);
                authorized = authorized || (response != nullptr && response->result &&
                                            response->steamId == configuration.steamId);
            });
        // Until the server answers, each half second of real time is a resend period on the
        // held clock: a request lost on the way is sent again.
        auto resend = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
        do
        {
            SteamAPI_RunCallbacks();
            client.Update(0);
            if (!client.IsConnectedToServer() && std::chrono::steady_clock::now() > resend)
            {
                clock.Advance(ClientAddressResolver::kRequestInterval + 1);
                resend = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
            }
        } while (!authorized && WaitForBus(deadline));
        EXPECT_TRUE(authorized);
        EXPECT_TRUE(client.IsConnectedToServer());
        EXPECT_TRUE(client.IsNetworkEnabled());
        EXPECT_EQ(client.GetLocalHostID(), 1);
        EXPECT_EQ(client.GetServerConnection()->GetKeyList().size(), 1u);
        EXPECT_EQ(events.texts.size(), before);
        client.Shutdown();
    }
    SteamAPI_Shutdown();
    engine.SetNetworkController(nullptr);
    engine.SetNetPacketCreator(nullptr);
}

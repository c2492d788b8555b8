// The hosting manager without a network: its answers on the control socket, what it admits
// from each host by link state, the hosts it drops (forged packets, a failed socket, a silent
// link) with the events the game sees, and its sends to one host, all, all but one and the
// makers of a group of objects.
#include "fixtures/enginefixture.h"
#include "fixtures/eventrecorder.h"
#include "fixtures/notepacket.h"
#include "fixtures/recordingcontroller.h"
#include "fixtures/recordingsocket.h"
#include "fixtures/testclock.h"
#include "net/connectionmanager.h"
#include "net/connectpackets.h"
#include "net/linkpackets.h"
#include "net/networkevents.h"
#include "net/serverannouncepacket.h"
#include "net/steamserveraddressresolver.h"
#include "platform/datagramsocket.h"
#include "platform/networkadapters.h"
#include "platform/socketerrors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;
using test::EventRecorder;
using test::RecordingController;
using test::RecordingSocket;
using test::TestConnection;

namespace
{

// A server whose mode and control path a test drives by hand.
class ManualServer : public ServerConnectionManager
{
public:
    using ServerConnectionManager::HandleControlSocketPacket;
    void SetMode(NetworkMode mode) { mNetworkMode = mode; }
    void SetListeningPort(uint16_t port) { mListeningPort = port; }
    // A control socket whose traffic the test reads and writes; the server owns it.
    RecordingSocket* AddControlSocket()
    {
        auto socket = std::make_unique<RecordingSocket>(Socket::kUdp);
        RecordingSocket* raw = socket.get();
        mControlSockets.push_back(std::move(socket));
        return raw;
    }
};

// A packet that may go to odd hosts only.
class OddHostsPacket : public test::NotePacket
{
public:
    bool CheckObjects(int32_t hostId) override { return hostId % 2 == 1; }
};

class ServerManager : public ::testing::Test
{
public:
    void SetUp() override
    {
        engine.SetNetPacketCreator(&creator);
        engine.SetNetworkController(&controller);
        Reset();
    }
    // A new server with no hosts.
    void Reset()
    {
        server.reset();
        server = std::make_unique<ManualServer>();
        for (int id = 0; id < 16; ++id)
        {
            sockets[id] = nullptr;
            connections[id] = nullptr;
        }
        controller.Clear();
    }
    void TearDown() override
    {
        server.reset();
        engine.SetNetworkController(nullptr);
        engine.SetNetPacketCreator(nullptr);
    }

    // Where host `id`'s link reaches it.
    static IPVNetworkAddress HostAddress(int id)
    {
        return IPVNetworkAddress(kAddressIPv4, "127.0.0." + std::to_string(10 + id), htons(42852));
    }
    // Hosts with the ids, each on a recording socket, link state 2 unless given.
    void AddHosts(const std::vector<int>& ids, uint32_t linkState = kLinkStateEnabled)
    {
        for (int id : ids)
        {
            auto* connection = new TestConnection();
            sockets[id] = connection->AttachSocket(Socket::kUdp);
            connection->SetRemote(HostAddress(id));
            connections[id] = connection;
            ASSERT_EQ(server->GetHostTable().Insert(connection, true, uint32_t(100 + id)), id);
            server->GetHostTable().SetLinkState(id, linkState);
        }
    }
    // The hosts whose sockets carried something since the last call.
    std::vector<int> HostsSentTo()
    {
        std::vector<int> hosts;
        for (int id = 0; id < 16; ++id)
        {
            if (sockets[id] == nullptr)
            {
                continue;
            }
            sockets[id]->FlushSendQueue();
            if (!sockets[id]->datagrams.empty())
            {
                hosts.push_back(id);
                sockets[id]->datagrams.clear();
            }
        }
        return hosts;
    }
    // The packet as host `hostId` sends it: numbered, signed with the built-in key (or not),
    // read back the way a socket reads it.
    void Arrive(int hostId, NetPacket& packet, int32_t sequence, bool sign = true)
    {
        packet.SetHostID(hostId);
        packet.GetHeader().sequence = sequence;
        const uint32_t size = packet.PrepareOutBuffer();
        std::vector<uint8_t> image(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
        if (sign)
        {
            signer.SignPacket(image.data(), size);
        }
        std::unique_ptr<NetPacket> in(creator.CreatePacket(packet.GetType()));
        ASSERT_TRUE(in->CopyInbound(image.data(), int32_t(size)));
        in->GetHeader().address = HostAddress(hostId);
        auto* copy = new uint8_t[size];
        std::memcpy(copy, image.data(), size);
        in->SetReceiveBuffer(copy, size);
        sockets[hostId]->incoming.push_back(std::move(in));
    }
    std::vector<int32_t> AcceptedNotes() const
    {
        std::vector<int32_t> numbers;
        for (const RecordingController::Record& record :
             controller.CallsOf(RecordingController::Call::kProcessPacket))
        {
            if (record.packetType == kChatPacket)
            {
                test::NotePacket note;
                note.CopyInbound(record.bytes.data(), int32_t(record.bytes.size()));
                numbers.push_back(note.number);
            }
        }
        return numbers;
    }
    std::vector<int> Departed() const
    {
        std::vector<int> hosts;
        for (const RecordingController::Record& record :
             controller.CallsOf(RecordingController::Call::kHostDisconnected))
        {
            hosts.push_back(record.hostId);
        }
        return hosts;
    }

    test::CapturingEngine engine;
    test::GameCreator creator;
    RecordingController controller;
    std::unique_ptr<ManualServer> server;
    TestConnection signer;
    RecordingSocket* sockets[16] = {};
    TestConnection* connections[16] = {};
};

TEST_F(ServerManager, SendsReachTheHostsTheirRulesName)
{
    struct Case
    {
        const char* name;
        std::vector<int> hosts;
        std::function<bool(ServerConnectionManager&, NetPacket&)> send;
        bool result;
        std::vector<int> reached;
        bool oddHostsOnly = false;
    };
    const std::vector<Case> cases = {
        {"all, host 0 alone", {0}, [](auto& s, auto& p) { return s.SendPacket(p); }, true, {}},
        {"all", {0, 1, 2}, [](auto& s, auto& p) { return s.SendPacket(p); }, true, {1, 2}},
        {"all but 2",
         {0, 1, 2, 3},
         [](auto& s, auto& p) { return s.SendPacketExcluding(2, p); },
         true,
         {1, 3}},
        {"one", {0, 1, 2}, [](auto& s, auto& p) { return s.SendPacketToHost(p, 2); }, true, {2}},
        {"group of hosts 0, 1, 2",
         {0, 1, 2},
         [](auto& s, auto& p) {
             return s.SendPacketToGroup(p, {0x00000005u, 0x10000005u, 0x20000005u});
         },
         true,
         {1, 2}},
        {"group of host 0 only",
         {0, 1, 2},
         [](auto& s, auto& p) { return s.SendPacketToGroup(p, {0x00000005u}); },
         false,
         {}},
        {"a packet only odd hosts may take",
         {0, 1, 2, 3},
         [](auto& s, auto& p) { return s.SendPacket(p); },
         true,
         {1, 3},
         true},
        {"to a host that may not take it",
         {0, 1, 2},
         [](auto& s, auto& p) { return s.SendPacketToHost(p, 2); },
         true,
         {},
         true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Reset();
        AddHosts(c.hosts);
        OddHostsPacket odd;
        test::NotePacket plain(1, 4);
        NetPacket& packet = c.oddHostsOnly ? static_cast<NetPacket&>(odd) : plain;
        EXPECT_EQ(c.send(*server, packet), c.result);
        EXPECT_EQ(HostsSentTo(), c.reached);
    }
}

TEST_F(ServerManager, ASendToItsOwnHostReportsWhatTheLinkDid)
{
    ASSERT_TRUE(server->ConnectToLoopback());
    test::NotePacket note(1, 4);
    EXPECT_TRUE(server->SendPacketToServer(note));
    // The link refuses to send once it is no longer connected.
    server->GetServerConnection()->Disconnect();
    EXPECT_FALSE(server->SendPacketToServer(note));
}

TEST_F(ServerManager, GamePacketsPassOnlyAfterTheHostReportsReady)
{
    AddHosts({0, 1}, kLinkStateConnected);
    server->GetHostTable().SetLinkState(0, kLinkStateEnabled);
    test::NotePacket early(1, 4);
    ClientReadyPacket ready;
    test::NotePacket late(3, 4);
    Arrive(1, early, 1);
    Arrive(1, ready, 2);
    Arrive(1, late, 3);
    server->Update(0);
    EXPECT_EQ(AcceptedNotes(), std::vector<int32_t>{3});
    EXPECT_EQ(server->GetHostTable().GetLinkState(1), uint32_t(kLinkStateEnabled));
    // A ready host's ping window restarts small, with one answered sample.
    EXPECT_EQ(connections[1]->GetPingWindowSize(), ServerConnectionManager::kReadyPingWindow);
    EXPECT_EQ(connections[1]->GetPing(), 0);
}

TEST_F(ServerManager, AHostSpeaksOnlyAsItself)
{
    // Host 1 signs its own headers: claiming host 2's id must neither enable host 2 nor
    // disconnect it.
    AddHosts({0, 1, 2}, kLinkStateConnected);
    ClientReadyPacket ready;
    ClientDisconnectPacket leave;
    Arrive(1, ready, 1);
    Arrive(1, leave, 2);
    sockets[1]->incoming[0]->SetHostID(2);
    sockets[1]->incoming[1]->SetHostID(2);
    server->Update(0);
    EXPECT_EQ(server->GetHostTable().GetLinkState(2), uint32_t(kLinkStateConnected));
    EXPECT_NE(server->GetHostTable().FindById(2), nullptr);
    EXPECT_TRUE(engine.Logged("its header names host 2"));
    EXPECT_TRUE(controller.CallsOf(RecordingController::Call::kProcessPacket).empty());

    // Speaking as itself, the same packets act.
    ClientReadyPacket ownReady;
    ClientDisconnectPacket ownLeave;
    Arrive(2, ownReady, 1);
    server->Update(0);
    EXPECT_EQ(server->GetHostTable().GetLinkState(2), uint32_t(kLinkStateEnabled));
    Arrive(2, ownLeave, 2);
    server->Update(0);
    EXPECT_EQ(server->GetHostTable().FindById(2), nullptr);
    EXPECT_EQ(Departed(), std::vector<int>{2});
}

TEST_F(ServerManager, FaultyLinksAreDroppedAndHost0sFailureReachesTheGame)
{
    struct Case
    {
        const char* name;
        int host;
        std::function<void(ServerManager&)> fault;
        bool dropped;
        std::vector<std::string> events;
    };
    auto forged = [](int count)
    {
        return [count](ServerManager& t)
        {
            for (int i = 1; i <= count; ++i)
            {
                test::NotePacket note(i, 4);
                t.Arrive(1, note, i, false);
            }
        };
    };
    const std::vector<Case> cases = {
        // Anyone who can forge the host's address can send these: they only count on the link.
        {"50 forged packets", 1, forged(50), false, {}},
        {"500 forged packets", 1, forged(500), false, {}},
        {"a fatal socket error",
         1,
         [](ServerManager& t) { t.sockets[1]->AddError(kSocketErrorConnectionReset); },
         true,
         {}},
        {"a harmless socket error",
         1,
         [](ServerManager& t) { t.sockets[1]->AddError(kSocketErrorWouldBlock); },
         false,
         {}},
        {"host 0's fatal socket error",
         0,
         [](ServerManager& t) { t.sockets[0]->AddError(kSocketErrorConnectionReset); },
         true,
         {"29:tagMenuError14"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Reset();
        EventRecorder events;
        AddHosts({0, 1});
        c.fault(*this);
        server->Update(0);
        EXPECT_EQ(server->GetHostTable().FindById(c.host) == nullptr, c.dropped);
        EXPECT_EQ(events.texts, c.events);
        EXPECT_TRUE(AcceptedNotes().empty());
    }
}

TEST_F(ServerManager, ASilentLinkIsDropped)
{
    test::TestClock clock;
    AddHosts({0, 1});
    connections[1]->SetHeartbeatsEnabled(true);
    // Every heartbeat goes unanswered: the window fills with unanswered samples.
    for (uint32_t i = 0; i < NetworkConnection::kPingWindowSize - 1; ++i)
    {
        clock.Advance(NetworkConnection::kHeartbeatInterval);
        server->Update(0);
    }
    EXPECT_NE(server->GetHostTable().FindById(1), nullptr);
    clock.Advance(NetworkConnection::kHeartbeatInterval);
    server->Update(0);
    EXPECT_EQ(server->GetHostTable().FindById(1), nullptr);
    EXPECT_TRUE(engine.Logged("Lost Connection to Host    1.  Disconnecting Host."));
    EXPECT_EQ(Departed(), std::vector<int>{1});
    // Host 0 sends no heartbeats here and stays.
    EXPECT_NE(server->GetHostTable().FindById(0), nullptr);
}

TEST_F(ServerManager, TheControlSocketAnswersQueriesByModeAndPingsAlways)
{
    engine.GetGameInfo()->SetGameName(L"Caves");
    // The announcement names the server by its adapter's address.
    SetSystemAdapterSource(
        [](std::vector<SystemAdapter>& adapters)
        {
            SystemAdapter adapter{"eth0", {{AF_INET, {192, 168, 1, 5}}}};
            adapters = {adapter};
            return true;
        });
    Reset();
    SetSystemAdapterSource(nullptr);
    server->SetListeningPort(htons(42805));
    uint8_t clientHost = 1;
    struct Case
    {
        NetworkMode mode;
        PACKET_TYPE sent;
        std::vector<int> answered;
    };
    const std::vector<Case> cases = {
        {kNetworkModeLAN, kClientServerQueryPacket, {kServerAnnouncePacket}},
        {kNetworkModeInternet, kClientServerQueryPacket, {kServerAnnouncePacket}},
        {kNetworkModeNotInitialized, kClientServerQueryPacket, {}},
        {kNetworkModeLAN, kPingPacket, {kPingPacket}},
        {kNetworkModeNotInitialized, kPingPacket, {kPingPacket}},
        {kNetworkModeLAN, kServerAnnouncePacket, {}},
        {kNetworkModeLAN, kHeartbeatPacket, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << ", packet " << c.sent);
        server->SetMode(c.mode);
        RecordingSocket socket(Socket::kUdp);
        std::unique_ptr<NetPacket> packet(creator.CreatePacket(c.sent));
        // Each from an address of its own: an address gets one answer of a kind per update.
        packet->GetHeader().address =
            IPVNetworkAddress(kAddressIPv4, "127.0.1." + std::to_string(clientHost++), htons(50000));
        if (auto* query = dynamic_cast<ClientServerQueryPacket*>(packet.get()))
        {
            query->timestamp = 77123;
        }
        if (auto* ping = dynamic_cast<PingPacket*>(packet.get()))
        {
            ping->timestamp = 4242;
        }
        server->HandleControlSocketPacket(&socket, packet.get());
        ASSERT_EQ(socket.TransmittedTypes(), c.answered);
        if (c.answered.empty())
        {
            continue;
        }
        std::unique_ptr<NetPacket> answer(creator.CreatePacket(PACKET_TYPE(c.answered[0])));
        ASSERT_TRUE(answer->CopyInbound(socket.datagrams[0].data(), int32_t(socket.datagrams[0].size())));
        if (auto* announce = dynamic_cast<ServerAnnouncePacket*>(answer.get()))
        {
            EXPECT_EQ(announce->timestamp, 77123);
            EXPECT_EQ(announce->serverAddress.ToString(), "192.168.1.5:42805");
            EXPECT_EQ(announce->expansionId, "0");
            EXPECT_EQ(announce->version, ServerConnectionManager::kVersionText);
            EXPECT_EQ(announce->gameInfo.GetGameName(), L"Caves");
        }
        if (auto* echo = dynamic_cast<PingPacket*>(answer.get()))
        {
            EXPECT_EQ(echo->timestamp, 4242);
        }
    }
    EXPECT_TRUE(engine.LoggedAnywhere("Server received unknown packet of type 7"));
}

TEST_F(ServerManager, AnswersGoOnceAnUpdateToAnAddressOrOnceADatagramToASource)
{
    // The game is full: every connect request is refused.
    engine.GetGameInfo()->SetMaxPlayers(1);
    engine.GetGameInfo()->SetNumOfPlayers(1);
    server->SetMode(kNetworkModeLAN);
    RecordingSocket* control = server->AddControlSocket();
    const IPVNetworkAddress forged(kAddressIPv4, "127.0.0.9", htons(50000));
    const IPVNetworkAddress otherPort(kAddressIPv4, "127.0.0.9", htons(50001));
    const IPVNetworkAddress other(kAddressIPv4, "127.0.0.10", htons(50000));
    // What one datagram packed with questions from one address yields.
    auto questions = [&](const IPVNetworkAddress& from)
    {
        for (int i = 0; i < 100; ++i)
        {
            auto ping = std::make_unique<PingPacket>();
            auto query = std::make_unique<ClientServerQueryPacket>();
            auto request = std::make_unique<ServerConnectRequestPacket>();
            request->clientTag = 100 + i;
            // Each states another client, so no handshake claims another's request.
            request->clientAddress = IPVNetworkAddress(kAddressIPv4, "10.0.0." + std::to_string(i), 1);
            for (NetPacket* packet :
                 {static_cast<NetPacket*>(ping.get()), static_cast<NetPacket*>(query.get()),
                  static_cast<NetPacket*>(request.get())})
            {
                packet->GetHeader().address = from;
            }
            control->incoming.push_back(std::move(ping));
            control->incoming.push_back(std::move(query));
            control->incoming.push_back(std::move(request));
        }
    };
    auto sorted = [](std::vector<int> types)
    {
        std::sort(types.begin(), types.end());
        return types;
    };
    const std::vector<int> oneOfEach =
        sorted({kPingPacket, kServerAnnouncePacket, kServerConnectRejectPacket});
    for (int update = 0; update < 2; ++update)
    {
        SCOPED_TRACE(update);
        control->datagrams.clear();
        questions(forged);
        server->Update(0);
        EXPECT_EQ(sorted(control->TransmittedTypes()), oneOfEach);
    }
    // Another port of the address is the same machine: its questions draw no more of the
    // answers that outweigh them, but a refusal, no larger than its request, answers each
    // datagram of each source (a neighbour behind the same router has its own port).
    control->datagrams.clear();
    questions(forged);
    questions(otherPort);
    server->Update(0);
    std::vector<int> twoSources = oneOfEach;
    twoSources.push_back(kServerConnectRejectPacket);
    EXPECT_EQ(sorted(control->TransmittedTypes()), sorted(twoSources));
    // Another address has answers of its own.
    control->datagrams.clear();
    questions(forged);
    questions(other);
    server->Update(0);
    std::vector<int> both = oneOfEach;
    both.insert(both.end(), oneOfEach.begin(), oneOfEach.end());
    EXPECT_EQ(sorted(control->TransmittedTypes()), sorted(both));
    EXPECT_TRUE(engine.LoggedAnywhere("Dropped ping echo to 127.0.0.9:50000: one went there this frame."));
    // Requests in datagrams of their own from one source: each is refused, one for one.
    control->datagrams.clear();
    for (uint32_t datagram = 1; datagram <= 3; ++datagram)
    {
        auto request = std::make_unique<ServerConnectRequestPacket>();
        request->clientTag = int32_t(200 + datagram);
        request->GetHeader().address = forged;
        request->GetHeader().datagram = datagram;
        control->incoming.push_back(std::move(request));
    }
    server->Update(0);
    EXPECT_EQ(control->TransmittedTypes(), std::vector<int>(3, kServerConnectRejectPacket));
}

// A LAN query's answer outweighs it several times over: a burst of queries forged from many ports
// of one address, or from anywhere off the server's own networks, must not turn the server into
// an amplifier against that address.
TEST_F(ServerManager, LANQueriesAreAnsweredOnceAnAddressAndOnlyOnTheServersOwnNetworks)
{
    std::vector<InterfaceAddress> interfaces;
    ASSERT_TRUE(ListIPv4Interfaces(interfaces, 64));
    // A sender on the subnet of one of this machine's interfaces, when it has one besides the
    // loopback.
    std::string neighbour;
    for (const InterfaceAddress& entry : interfaces)
    {
        const uint32_t own = ntohl(entry.address);
        const uint32_t mask = ntohl(entry.netmask);
        if ((own >> 24) != 127 && ~mask >= 3)
        {
            const uint32_t network = own & mask;
            const in_addr at{htonl((network | 1u) == own ? network | 2u : network | 1u)};
            neighbour = IPVNetworkAddress(at, 0).ToString();
            neighbour = neighbour.substr(0, neighbour.find(':'));
            break;
        }
    }
    struct Case
    {
        NetworkMode mode;
        std::string from;
        uint16_t ports;
        size_t answers;
    };
    std::vector<Case> cases = {
        {kNetworkModeLAN, "127.0.0.9", 200, 1},
        {kNetworkModeInternet, "127.0.0.9", 200, 1},
        {kNetworkModeLAN, "127.44.0.1", 1, 1},
        // Documentation addresses: on no network of any machine.
        {kNetworkModeLAN, "203.0.113.9", 200, 0},
        {kNetworkModeLAN, "198.51.100.7", 1, 0},
        {kNetworkModeInternet, "203.0.113.9", 1, 0},
    };
    if (!neighbour.empty())
    {
        cases.push_back({kNetworkModeLAN, neighbour, 200, 1});
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << ", " << c.ports << " ports of " << c.from);
        Reset();
        server->SetMode(c.mode);
        RecordingSocket* control = server->AddControlSocket();
        size_t queryBytes = 0;
        for (uint16_t port = 0; port < c.ports; ++port)
        {
            auto query = std::make_unique<ClientServerQueryPacket>();
            query->timestamp = 1000 + port;
            query->GetHeader().address =
                IPVNetworkAddress(kAddressIPv4, c.from, htons(uint16_t(40000 + port)));
            queryBytes += query->PrepareOutBuffer();
            control->incoming.push_back(std::move(query));
        }
        server->Update(0);
        size_t answerBytes = 0;
        for (const std::vector<uint8_t>& datagram : control->datagrams)
        {
            answerBytes += datagram.size();
        }
        EXPECT_EQ(control->TransmittedTypes(), std::vector<int>(c.answers, kServerAnnouncePacket));
        // A burst draws back fewer bytes than it brought.
        if (c.ports > 1)
        {
            EXPECT_LT(answerBytes, queryBytes);
        }
    }
}

TEST_F(ServerManager, APlatformRequestIsTakenOnlyFromTheUserItNames)
{
    // The platform user a request names is the sender's own claim; the transport saw who sent it.
    // The channel it names is where its link will listen: 0 is the control socket's, where a
    // link would hear everyone, and a negative one is no channel.
    struct Case
    {
        NetworkMode mode;
        uint64_t stated;
        uint64_t sender;
        int32_t channel;
        const char* resolver;
    };
    const std::vector<Case> cases = {
        {kNetworkModeInternet, 0x0110000100000042ull, 0x0110000100000042ull, 5, "steam"},
        {kNetworkModeInternet, 0x0110000100000042ull, 0x0110000100000043ull, 5, nullptr},
        {kNetworkModeInternet, 0x0110000100000042ull, 0, 5, nullptr},
        {kNetworkModeInternet, 0x0110000100000042ull, 0x0110000100000042ull, 0, nullptr},
        {kNetworkModeInternet, 0x0110000100000042ull, 0x0110000100000042ull, -1879048192, nullptr},
        {kNetworkModeLAN, 0x0110000100000042ull, 0x0110000100000042ull, 5, nullptr},
        {kNetworkModeLAN, 0, 0, 0, "direct"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << ", stated " << c.stated << ", sender "
                                          << c.sender << ", channel " << c.channel);
        Reset();
        server->SetMode(c.mode);
        RecordingSocket socket(Socket::kUdp);
        ServerConnectRequestPacket request;
        request.clientTag = 3;
        request.steamId = c.stated;
        request.steamChannel = c.channel;
        request.GetHeader().senderSteamId = c.sender;
        server->HandleControlSocketPacket(&socket, &request);
        if (c.stated != 0)
        {
            // A platform resolver knows its client from the start and claims the repeat.
            server->HandleControlSocketPacket(&socket, &request);
        }
        const auto& resolvers = server->GetAddressResolvers();
        if (c.resolver == nullptr)
        {
            EXPECT_TRUE(resolvers.empty());
            continue;
        }
        ASSERT_EQ(resolvers.size(), 1u);
        const bool steam = dynamic_cast<const SteamServerAddressResolver*>(resolvers[0].get()) != nullptr;
        EXPECT_EQ(steam, std::string(c.resolver) == "steam");
        EXPECT_EQ(resolvers[0]->IsForSteamUser(c.stated), steam);
        server->SetMode(kNetworkModeNotInitialized);
    }
    EXPECT_TRUE(engine.Logged("Dropped connect request (tag=3) naming platform user"));
    EXPECT_TRUE(engine.Logged("its channel 0 is no link's own"));
    EXPECT_TRUE(engine.Logged("its channel -1879048192 is no link's own"));
}

TEST(ServerQuerySenders, AServerAnswersQueriesFromItsOwnNetworksOnly)
{
    // 192.168.1.20/24, 10.0.0.5/8 and an address of its own with no netmask.
    const std::vector<InterfaceAddress> interfaces = {{inet_addr("192.168.1.20"), inet_addr("255.255.255.0")},
                                                      {inet_addr("10.0.0.5"), inet_addr("255.0.0.0")},
                                                      {inet_addr("172.16.0.9"), 0}};
    struct Case
    {
        IPVNetworkAddress sender;
        bool local;
    };
    const std::vector<Case> cases = {
        {IPVNetworkAddress(kAddressIPv4, "127.0.0.1", 5), true},
        {IPVNetworkAddress(kAddressIPv4, "127.3.2.1", 5), true},
        {IPVNetworkAddress(kAddressIPv4, "192.168.1.200", 5), true},
        {IPVNetworkAddress(kAddressIPv4, "192.168.2.200", 5), false},
        {IPVNetworkAddress(kAddressIPv4, "10.200.1.1", 5), true},
        {IPVNetworkAddress(kAddressIPv4, "8.8.8.8", 5), false},
        {IPVNetworkAddress(kAddressIPv4, "172.16.0.9", 5), true},
        {IPVNetworkAddress(kAddressIPv4, "172.16.0.10", 5), false},
        {IPVNetworkAddress(kAddressIPv6, "::1", 5), true},
        {IPVNetworkAddress(kAddressIPv6, "2001:db8::1", 5), false},
        {IPVNetworkAddress(), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.sender.ToString());
        EXPECT_EQ(ServerConnectionManager::IsLocalQuerySender(c.sender, interfaces), c.local);
    }
}

TEST(ServerClientTags, TheFirstKeyRecordedForATagStays)
{
    test::CapturingEngine engine;
    ServerConnectionManager server;
    mem::vector<unsigned char> key;
    EXPECT_FALSE(server.GetClientTagHasAuthKey(7, key));
    server.SetClientTagHasAuthKey(7, {1, 2, 3});
    server.SetClientTagHasAuthKey(7, {9});
    server.SetClientTagHasAuthKey(-7, {4});
    ASSERT_TRUE(server.GetClientTagHasAuthKey(7, key));
    EXPECT_EQ(key, (mem::vector<unsigned char>{1, 2, 3}));
    ASSERT_TRUE(server.GetClientTagHasAuthKey(-7, key));
    EXPECT_EQ(key, (mem::vector<unsigned char>{4}));
    key = {5};
    EXPECT_FALSE(server.GetClientTagHasAuthKey(8, key));
    EXPECT_TRUE(key.empty());
}

} // namespace

// A client speaking the connect handshake, with the engine's own packet classes, to a LAN
// server on the loopback interface: rejections and their order, acceptance with a key, the
// verify that ends it, a client that starts over under a new tag, and the offers and verifies
// the server must not act on. Each test runs in a network namespace of its own, so the
// server's fixed control port is never shared with another program.
#include "engine/core/ratelimitedlog.h"
#include "fixtures/enginefixture.h"
#include "fixtures/hostedgame.h"
#include "fixtures/notepacket.h"
#include "fixtures/oneadapter.h"
#include "fixtures/privatenetwork.h"
#include "fixtures/recordingcontroller.h"
#include "fixtures/recordingsocket.h"
#include "fixtures/testclock.h"
#include "net/connectionmanager.h"
#include "net/connectpackets.h"
#include "net/diffiehellman.h"
#include "net/linkpackets.h"
#include "net/nettesthelpers.h"
#include "net/networkconnection.h"
#include "net/serveraddressresolver.h"
#include "net/udpnetworkconnection.h"
#include "net/udpsocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <set>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using namespace GAME;

namespace
{

// The adapter walk passes over 127.0.x.x; the rest of 127/8 is the loopback interface too.
const IPVNetworkAddress kClientAddress(kAddressIPv4, "127.0.0.1", 0);

using PacketPtr = std::unique_ptr<NetPacket>;

// A hosting engine on the loopback interface, with a game open to level-3 players.
struct ServerHost
{
    ServerHost()
    {
        engine.SetNetPacketCreator(&creator);
        engine.SetNetworkController(&controller);
        test::HostTheTestGame(*engine.GetGameInfo());
        server = std::make_unique<ServerConnectionManager>();
    }
    ~ServerHost()
    {
        server.reset();
        engine.SetNetworkController(nullptr);
        engine.SetNetPacketCreator(nullptr);
    }
    IPVNetworkAddress ControlAddress() const
    {
        return IPVNetworkAddress(kAddressIPv4, test::kServerIP, server->GetListeningPort());
    }
    // Updates the server until the condition holds; the deadline only keeps a lost datagram
    // from hanging the test.
    bool UpdateUntil(const std::function<bool()>& done) { return test::UpdateServerUntil(*server, done); }
    std::vector<int> Hosts() const
    {
        std::vector<int> ids;
        for (const auto& record : server->GetHostTable().GetRecords())
        {
            if (!record->removed)
            {
                ids.push_back(record->hostId);
            }
        }
        return ids;
    }

    test::OneAdapter adapter{test::kServerIP};
    test::CapturingEngine engine;
    test::GameCreator creator;
    test::RecordingController controller;
    std::unique_ptr<ServerConnectionManager> server;
};

// The client's side, built from the engine's packet classes: a control socket for the
// request and its answer, and a link of its own once the server accepted it.
struct Client
{
    explicit Client(ServerHost& host, const IPVNetworkAddress& at = kClientAddress)
        : host(host), at(at), control(kAddressIPv4, 1400), keys(DiffieHellman::CreateBuiltIn())
    {
        EXPECT_TRUE(control.Bind(at));
        EXPECT_TRUE(control.Connect(host.ControlAddress()));
    }
    // A request the hosted game accepts.
    ServerConnectRequestPacket Request(int32_t tag) const
    {
        ServerConnectRequestPacket request;
        request.clientAddress = IPVNetworkAddress::FromNetworkAddress(control.GetLocalAddress());
        request.clientControlPort = request.clientAddress.GetPort();
        request.clientTag = tag;
        request.networkVersion = ServerAddressResolver::kNetworkVersion;
        request.uniqueIds = {11, 12};
        keys->AppendKeyParams(request.keyParams);
        keys->AppendPublicKey(request.key);
        request.modName = L"main";
        request.mapName = L"caves";
        request.playerLevel = 3;
        return request;
    }
    void Send(NetPacket& packet)
    {
        const uint32_t size = packet.PrepareOutBuffer();
        ASSERT_GT(control.Send(packet.GetOutBuffer(), int32_t(size), 0, false), 0);
    }
    // The server's next answer to a request on the control socket (what the link of a host
    // the server drops sends there is passed over); null when none came.
    PacketPtr Answer()
    {
        PacketPtr answer;
        host.UpdateUntil(
            [&]
            {
                answer.reset(control.Receive());
                return answer != nullptr && (answer->GetType() == kServerConnectAckPacket ||
                                             answer->GetType() == kServerConnectRejectPacket);
            });
        return answer;
    }
    // Opens the link the acknowledgement names, keyed with the secret it agrees.
    void OpenLink(const ServerConnectAckPacket& ack, bool agreedKey = true)
    {
        link = std::make_unique<UdpNetworkConnection>(kNetworkModeLAN);
        ASSERT_TRUE(link->Bind(at));
        ASSERT_TRUE(link->Connect(ack.serverAddress));
        hostId = ack.clientHostId;
        if (agreedKey)
        {
            mem::vector<uint8_t> secret;
            ASSERT_TRUE(
                DiffieHellman::ComputeSharedSecretFromBlob(*keys, ack.key.data(), ack.key.size(), secret));
            link->AddKey(secret);
        }
    }
    void SendOnLink(NetPacket& packet, int32_t asHost = -1)
    {
        packet.SetHostID(asHost == -1 ? hostId : asHost);
        ASSERT_GT(link->SendPacket(packet), 0);
        link->GetSocket()->FlushSendQueue();
    }
    const IPVNetworkAddress& LinkAddress() const
    {
        return IPVNetworkAddress::FromNetworkAddress(link->GetSocket()->GetLocalAddress());
    }

    ServerHost& host;
    IPVNetworkAddress at;
    UdpSocket control;
    std::unique_ptr<DiffieHellman> keys;
    std::unique_ptr<UdpNetworkConnection> link;
    int32_t hostId = -1;
};

HostRecord* HostOf(ServerHost& host, int id)
{
    return host.server->GetHostTable().FindById(id);
}

// Sends the request and runs a few updates; the acknowledgements the client then holds.
// Loopback datagrams are queued for the receiver as they are sent, so nothing is waited for.
int AcksTo(Client& client, ServerConnectRequestPacket& request, PacketPtr* ack = nullptr)
{
    client.Send(request);
    for (int frame = 0; frame < 3; ++frame)
    {
        client.host.server->Update(0);
    }
    int acks = 0;
    while (NetPacket* packet = client.control.Receive())
    {
        PacketPtr answer(packet);
        if (answer->GetType() == kServerConnectAckPacket)
        {
            ++acks;
            if (ack != nullptr)
            {
                *ack = std::move(answer);
            }
        }
    }
    return acks;
}

// The client verifies on the link the acknowledgement names and reports ready; whether it is
// then a player in a few updates.
bool JoinWith(ServerHost& host, Client& client, const ServerConnectAckPacket& ack)
{
    client.OpenLink(ack);
    ConnectionVerifyPacket verify;
    verify.clientTag = ack.clientTag;
    client.SendOnLink(verify);
    // The server weighs the verify in its update's draw, after its links read what came: what
    // the client sends once it has been heard comes behind it.
    host.server->Update(0);
    ClientReadyPacket ready;
    client.SendOnLink(ready);
    for (int frame = 0; frame < 3; ++frame)
    {
        host.server->Update(0);
    }
    return host.server->GetHostTable().GetLinkState(client.hostId) == kLinkStateEnabled;
}

// The hosts still waiting for their client's verify.
int Unverified(const ServerHost& host)
{
    int count = 0;
    for (const auto& record : host.server->GetHostTable().GetRecords())
    {
        count += !record->removed && (record->awaitingVerify || record->linkState == kLinkStateConnected);
    }
    return count;
}

TEST(ServerHandshake, RejectionsComeInTheOrderOfTheRules)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    struct Case
    {
        const char* reason;
        std::function<void(ServerHost&, ServerConnectRequestPacket&)> change;
    };
    const std::vector<Case> cases = {
        {"GameFull",
         [](ServerHost& h, ServerConnectRequestPacket& r)
         {
             h.engine.GetGameInfo()->SetNumOfPlayers(4);
             r.networkVersion = 11; // a later rule fails too: the first decides
         }},
        {"Password",
         [](ServerHost& h, ServerConnectRequestPacket&) { h.engine.GetGameInfo()->SetPassword(L"sesame"); }},
        {"PlayerLevel", [](ServerHost&, ServerConnectRequestPacket& r) { r.playerLevel = 6; }},
        {"PlayerLevel", [](ServerHost&, ServerConnectRequestPacket& r) { r.playerLevel = -1; }},
        {"PlayerHardcore", [](ServerHost&, ServerConnectRequestPacket& r) { r.playerHardcore = true; }},
        {"ModOrMapMismatch", [](ServerHost&, ServerConnectRequestPacket& r) { r.mapName = L"swamp"; }},
        {"ModOrMapMismatch", [](ServerHost&, ServerConnectRequestPacket& r) { r.mapChecksum = 5; }},
        {"Database", [](ServerHost&, ServerConnectRequestPacket& r) { r.databaseChecksum = 99; }},
        {"Version", [](ServerHost&, ServerConnectRequestPacket& r) { r.networkVersion = 11; }},
        {"Banned",
         [](ServerHost& h, ServerConnectRequestPacket&)
         {
             HostRecord banned;
             banned.uniqueId = {11, 12};
             h.server->GetHostTable().Ban(banned);
         }},
        {"Banned",
         [](ServerHost& h, ServerConnectRequestPacket& r)
         {
             // The player changed its identity words but plays from the banned address.
             r.uniqueIds = {99};
             test::TestConnection from;
             from.SetRemote(IPVNetworkAddress(kAddressIPv4, "127.0.0.1", 1));
             HostRecord banned;
             banned.connection = &from;
             h.server->GetHostTable().Ban(banned);
             banned.connection = nullptr;
         }},
        {"EventInProgress", [](ServerHost& h, ServerConnectRequestPacket&)
         { h.engine.GetGameInfo()->SetEventInProgress(true); }},
        {nullptr,
         [](ServerHost& h, ServerConnectRequestPacket& r)
         {
             // A password-less game takes any password.
             r.password = L"anything";
             h.engine.GetGameInfo()->SetPassword(L"");
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.reason != nullptr ? c.reason : "accepted");
        ServerHost host;
        host.server->Initialize(kNetworkModeLAN);
        Client client(host);
        ServerConnectRequestPacket request = client.Request(7);
        c.change(host, request);
        client.Send(request);
        const PacketPtr answer = client.Answer();
        ASSERT_NE(answer, nullptr);
        if (c.reason == nullptr)
        {
            EXPECT_NE(test::As<ServerConnectAckPacket>(answer), nullptr);
            continue;
        }
        const auto* reject = test::As<ServerConnectRejectPacket>(answer);
        ASSERT_NE(reject, nullptr);
        EXPECT_EQ(reject->reason, c.reason);
        // The refusal names the attempt it refuses, though the server made no connection for it.
        EXPECT_EQ(reject->clientTag, 7);
        EXPECT_EQ(host.Hosts(), std::vector<int>{0});
        EXPECT_TRUE(host.engine.LoggedAnywhere(std::string("reason: ") + c.reason));
    }
}

// A refusal without a tag would end whichever attempt its receiver has, so a request without one,
// which no client sends, gets none: a forger sending it from a player's source ends nothing.
TEST(ServerHandshake, ARefusedRequestWithoutATagIsLeftUnanswered)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    ServerHost host;
    host.server->Initialize(kNetworkModeLAN);
    Client client(host);
    ServerConnectRequestPacket untagged = client.Request(0);
    untagged.networkVersion = 11;
    client.Send(untagged);
    ServerConnectRequestPacket tagged = client.Request(5);
    tagged.networkVersion = 11;
    client.Send(tagged);
    const PacketPtr answer = client.Answer();
    const auto* reject = test::As<ServerConnectRejectPacket>(answer);
    ASSERT_NE(reject, nullptr);
    EXPECT_EQ(reject->clientTag, 5);
    EXPECT_EQ(reject->reason, "Version");
    EXPECT_TRUE(host.engine.LoggedAnywhere("reason: Version (tag=0)"));
}

TEST(ServerHandshake, AnAcceptedClientIsKeyedOnceVerifiedAndAdmittedWhenReady)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    ServerHost host;
    host.server->Initialize(kNetworkModeLAN);
    Client client(host);
    ServerConnectRequestPacket request = client.Request(31);
    std::vector<PacketPtr> acks;
    for (int i = 0; i < 3; ++i)
    {
        client.Send(request);
        acks.push_back(client.Answer());
        ASSERT_NE(test::As<ServerConnectAckPacket>(acks.back()), nullptr);
    }
    const auto& ack = *test::As<ServerConnectAckPacket>(acks[0]);
    EXPECT_EQ(ack.clientHostId, 1);
    EXPECT_EQ(ack.clientTag, 31);
    EXPECT_GE(ntohs(ack.serverAddress.GetPort()), ConnectionManager::kFirstEphemeralPort);
    EXPECT_LE(ntohs(ack.serverAddress.GetPort()), ConnectionManager::kLastEphemeralPort);
    EXPECT_EQ(ack.key.size(), DiffieHellman::kPublicKeyBlobSize);
    for (const PacketPtr& repeat : acks)
    {
        EXPECT_EQ(test::As<ServerConnectAckPacket>(repeat)->key, ack.key);
        EXPECT_EQ(test::As<ServerConnectAckPacket>(repeat)->clientHostId, 1);
    }
    ASSERT_EQ(host.Hosts(), (std::vector<int>{0, 1}));
    HostRecord& record = *HostOf(host, 1);
    // Nothing is agreed, nor taken from the request, before the verify: the link holds the
    // built-in key alone and the host no identity.
    EXPECT_EQ(record.connection->GetKeyList().size(), 1u);
    EXPECT_TRUE(record.uniqueId.empty());
    EXPECT_EQ(record.linkState, uint32_t(kLinkStateConnected));

    client.OpenLink(ack);
    ConnectionVerifyPacket verify;
    verify.clientTag = 31;
    client.SendOnLink(verify);
    ASSERT_TRUE(host.UpdateUntil([&] { return host.engine.LoggedAnywhere("Final connection to host"); }));
    EXPECT_EQ(IPVNetworkAddress::FromNetworkAddress(record.connection->GetRemoteAddress()),
              client.LinkAddress());
    EXPECT_EQ(record.uniqueId, (mem::vector<uint32_t>{11, 12}));
    EXPECT_EQ(record.tag, 31u);
    EXPECT_NE(record.connection->GetKeyList().front(),
              UdpNetworkConnection(kNetworkModeLAN).GetKeyList().front());

    test::NotePacket early(1, 8);
    ClientReadyPacket ready;
    test::NotePacket late(2, 8);
    client.SendOnLink(early);
    client.SendOnLink(ready);
    client.SendOnLink(late);
    ASSERT_TRUE(host.UpdateUntil([&] { return record.linkState == kLinkStateEnabled; }));
    host.server->Update(0);
    std::vector<int32_t> notes;
    for (const auto& call : host.controller.CallsOf(test::RecordingController::Call::kProcessPacket))
    {
        if (call.packetType == kChatPacket)
        {
            test::NotePacket note;
            note.CopyInbound(call.bytes.data(), int32_t(call.bytes.size()));
            notes.push_back(note.number);
            EXPECT_EQ(call.senderHostId, 1);
        }
    }
    EXPECT_EQ(notes, std::vector<int32_t>{2});
}

TEST(ServerHandshake, AClientThatLeavesLeavesNoKeyOfItsHandshakeBehind)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    test::TestClock clock;
    ServerHost host;
    host.server->Initialize(kNetworkModeLAN);
    struct Case
    {
        const char* name;
        std::function<void(ServerHost&, Client&)> leave;
    };
    const std::vector<Case> cases = {
        {"says goodbye",
         [](ServerHost&, Client& client)
         {
             ClientDisconnectPacket goodbye;
             client.SendOnLink(goodbye);
         }},
        {"is kicked", [](ServerHost& h, Client& client) { h.server->DisconnectHost(client.hostId, "kick"); }},
        {"goes silent",
         [&clock](ServerHost& h, Client& client)
         {
             for (int beat = 0; beat < 200 && HostOf(h, client.hostId) != nullptr; ++beat)
             {
                 clock.Advance(NetworkConnection::kHeartbeatInterval);
                 h.server->Update(0);
             }
         }},
    };
    int32_t tag = 40;
    mem::vector<unsigned char> key;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The same player joining and leaving again and again, each join under a tag of its own.
        for (int join = 0; join < 3; ++join, ++tag)
        {
            Client client(host);
            ServerConnectRequestPacket request = client.Request(tag);
            PacketPtr ack;
            ASSERT_EQ(AcksTo(client, request, &ack), 1);
            ASSERT_TRUE(JoinWith(host, client, *test::As<ServerConnectAckPacket>(ack)));
            ASSERT_TRUE(host.server->GetClientTagHasAuthKey(tag, key));
            EXPECT_EQ(key, test::As<ServerConnectAckPacket>(ack)->key);
            c.leave(host, client);
            ASSERT_TRUE(host.UpdateUntil([&] { return HostOf(host, client.hostId) == nullptr; }));
            EXPECT_FALSE(host.server->GetClientTagHasAuthKey(tag, key)) << "tag " << tag;
        }
    }
    EXPECT_EQ(host.Hosts(), std::vector<int>{0});
}

// The ping, compressed as a peer's socket sends it, from source port 0 through a raw socket
// (the namespace's root may open one); false when no raw socket can be had here.
bool SendFromPortZero(ServerHost& host, UdpSocket& packer)
{
    PingPacket ping;
    ping.timestamp = 9;
    uint32_t length = ping.PrepareOutBuffer();
    const uint8_t* packed = packer.Compress(ping.GetOutBuffer(), length);
    const int raw = socket(AF_INET, SOCK_RAW, IPPROTO_UDP);
    if (packed == nullptr || raw < 0)
    {
        if (raw >= 0)
        {
            close(raw);
        }
        return false;
    }
    std::vector<uint8_t> datagram(8 + length);
    const uint16_t to = host.server->GetListeningPort();
    const uint16_t size = htons(uint16_t(datagram.size()));
    std::memcpy(&datagram[2], &to, 2);
    std::memcpy(&datagram[4], &size, 2);
    std::memcpy(&datagram[8], packed, length);
    sockaddr_in server{};
    server.sin_family = AF_INET;
    server.sin_addr.s_addr = inet_addr(test::kServerIP);
    const bool sent = sendto(raw, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&server),
                             sizeof server) == ssize_t(datagram.size());
    close(raw);
    return sent;
}

TEST(ServerHandshake, AnswersNoDestinationCanTakeLeaveTheControlSocketsStanding)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    test::TestClock clock;
    ServerHost host;
    host.server->Initialize(kNetworkModeLAN);
    Client client(host);
    const auto count = [&](const std::string& text)
    {
        size_t lines = 0;
        for (const auto& record : host.engine.Records())
        {
            lines += record.mText.find(text) != std::string::npos ? 1 : 0;
        }
        return lines;
    };
    const size_t bound = count("Bound control socket");
    ASSERT_GE(bound, 1u);
    // Forged pings from port 0: nothing can be answered there, so nothing is sent.
    UdpSocket packer(kAddressIPv4, 1400);
    int forged = 0;
    for (int frame = 0; frame < 40 && SendFromPortZero(host, packer); ++frame)
    {
        ++forged;
        host.server->Update(0);
    }
    if (forged == 0)
    {
        std::fprintf(stderr, "no raw socket here: the port-0 pings were not sent\n");
    }
    EXPECT_EQ(count("UDP Send Error"), 0u);
    EXPECT_EQ(count("Resetting control sockets"), 0u);
    // Answers to a destination no send can reach, one an update, as a flood would draw them.
    const IPVNetworkAddress nowhere(kAddressIPv4, "127.0.0.1", 0);
    for (int frame = 0; frame < 40; ++frame)
    {
        PingPacket echo;
        host.server->SendControlPackets(nowhere, echo);
        host.server->Update(0);
    }
    EXPECT_EQ(count("Resetting control sockets"), 0u);
    EXPECT_EQ(count("Bound control socket"), bound);
    EXPECT_LE(count("UDP Send Error"), size_t(RateLimitedLog::kBurst) + 1);
    // The control socket still answers a player at once.
    ServerConnectRequestPacket request = client.Request(12);
    EXPECT_EQ(AcksTo(client, request), 1);
}

TEST(ServerHandshake, AVerifyActsOnlyFromItsHostsLinkUnderTheAgreedKey)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    struct Case
    {
        const char* name;
        bool agreedKey;
        // Sent on the control socket instead of the host's link.
        bool onControlSocket;
        bool acts;
    };
    const std::vector<Case> cases = {
        {"under the built-in key", false, false, false},
        {"through the control socket", true, true, false},
        {"from its link under the agreed key", true, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ServerHost host;
        host.server->Initialize(kNetworkModeLAN);
        Client client(host);
        ServerConnectRequestPacket request = client.Request(45);
        client.Send(request);
        const PacketPtr answer = client.Answer();
        const auto* ack = test::As<ServerConnectAckPacket>(answer);
        ASSERT_NE(ack, nullptr);
        client.OpenLink(*ack, c.agreedKey);
        const IPVNetworkAddress before =
            IPVNetworkAddress::FromNetworkAddress(HostOf(host, 1)->connection->GetRemoteAddress());
        ConnectionVerifyPacket verify;
        verify.clientTag = 45;
        if (c.onControlSocket)
        {
            verify.SetHostID(1);
            client.Send(verify);
            ASSERT_TRUE(
                host.UpdateUntil([&] { return host.engine.LoggedAnywhere("Ignoring connection verify"); }));
        }
        else
        {
            client.SendOnLink(verify);
            ASSERT_TRUE(host.UpdateUntil(
                [&]
                {
                    return host.engine.LoggedAnywhere("Final connection to host") ||
                           host.engine.LoggedAnywhere("no handshake of its sender holds its key");
                }));
        }
        const IPVNetworkAddress after =
            IPVNetworkAddress::FromNetworkAddress(HostOf(host, 1)->connection->GetRemoteAddress());
        // A link promised to several clients has no peer until one verifies: one that does not
        // act leaves it waiting.
        EXPECT_EQ(after == client.LinkAddress(), c.acts);
        EXPECT_FALSE(before.IsValid());
        EXPECT_EQ(HostOf(host, 1)->awaitingVerify, !c.acts);
        if (c.acts)
        {
            continue;
        }
        // A verify that does not act counts for nothing against its handshake: the client's own,
        // under the key the handshake agreed, still joins.
        client.OpenLink(*ack, true);
        ConnectionVerifyPacket genuine;
        genuine.clientTag = 45;
        client.SendOnLink(genuine);
        ASSERT_TRUE(host.UpdateUntil([&] { return host.engine.LoggedAnywhere("Final connection to host"); }));
        EXPECT_EQ(IPVNetworkAddress::FromNetworkAddress(HostOf(host, 1)->connection->GetRemoteAddress()),
                  client.LinkAddress());
    }
}

TEST(ServerHandshake, AVerifiedLinkHearsOnlyItsClientsPortUnderTheAgreedKey)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    // An out-of-band disconnect for host 1, as anyone on the player's address could send it:
    // from another port, or spoofing the link's own, signed with the key every engine holds or
    // (the case that must act) with the key the handshake agreed.
    struct Case
    {
        const char* name;
        bool fromLinkPort;
        bool agreedKey;
        bool acts;
    };
    const std::vector<Case> cases = {
        {"another port, built-in key", false, false, false},
        {"another port, agreed key", false, true, false},
        {"the link's port, built-in key", true, false, false},
        {"the link's port, agreed key", true, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ServerHost host;
        host.server->Initialize(kNetworkModeLAN);
        Client client(host);
        ServerConnectRequestPacket request = client.Request(61);
        client.Send(request);
        const PacketPtr answer = client.Answer();
        const auto* ack = test::As<ServerConnectAckPacket>(answer);
        ASSERT_NE(ack, nullptr);
        client.OpenLink(*ack);
        ConnectionVerifyPacket verify;
        verify.clientTag = 61;
        client.SendOnLink(verify);
        ASSERT_TRUE(host.UpdateUntil([&] { return host.engine.LoggedAnywhere("Final connection to host"); }));
        // The verify ended the handshake: the link keeps the agreed key alone and beats.
        const NetworkConnection& hostLink = *HostOf(host, 1)->connection;
        ASSERT_EQ(hostLink.GetKeyList().size(), 1u);
        EXPECT_NE(hostLink.GetKeyList()[0], NetworkConnection::GetBuiltInKey());
        EXPECT_TRUE(hostLink.GetHeartbeatsEnabled());

        ClientDisconnectPacket disconnect;
        disconnect.SetHostID(1);
        disconnect.GetHeader().outOfBand = true;
        std::vector<uint8_t> image = test::OutBytes(disconnect);
        UdpNetworkConnection builtIn(kNetworkModeLAN);
        const NetworkConnection& signer =
            c.agreedKey ? static_cast<NetworkConnection&>(*client.link) : builtIn;
        signer.SignPacket(image.data(), uint32_t(image.size()));
        UdpSocket neighbour(kAddressIPv4, 1400);
        ASSERT_TRUE(neighbour.Bind(kClientAddress));
        Socket& from = c.fromLinkPort ? *client.link->GetSocket() : static_cast<Socket&>(neighbour);
        ASSERT_TRUE(from.Connect(client.link->GetRemoteAddress()));
        ASSERT_GT(from.Send(image.data(), int32_t(image.size()), 0, false), 0);
        if (!c.fromLinkPort)
        {
            // The system drops another port's datagram unread: behind it, the link's port sends
            // the disconnect under the built-in key, whose refusal the server logs.
            std::vector<uint8_t> builtInImage = test::OutBytes(disconnect);
            builtIn.SignPacket(builtInImage.data(), uint32_t(builtInImage.size()));
            Socket& link = *client.link->GetSocket();
            ASSERT_TRUE(link.Connect(client.link->GetRemoteAddress()));
            ASSERT_GT(link.Send(builtInImage.data(), int32_t(builtInImage.size()), 0, false), 0);
        }
        ASSERT_TRUE(host.UpdateUntil(
            [&]
            {
                return host.engine.LoggedAnywhere("Disconnect requested by client") ||
                       host.engine.LoggedAnywhere("Packet tossed due to bad authentication");
            }));
        EXPECT_EQ(HostOf(host, 1) == nullptr, c.acts);
    }
}

TEST(ServerHandshake, BeforeItsVerifyAHostLinkAnswersNothingAndForgeriesCannotTakeTheJoin)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    ServerHost host;
    host.server->Initialize(kNetworkModeLAN);
    Client client(host);
    ServerConnectRequestPacket request = client.Request(52);
    client.Send(request);
    const PacketPtr answer = client.Answer();
    const auto* ack = test::As<ServerConnectAckPacket>(answer);
    ASSERT_NE(ack, nullptr);
    client.OpenLink(*ack);
    const Socket& hostSocket = *HostOf(host, 1)->connection->GetSocket();
    // Runs the server until its link to host 1 has read every byte sent to it.
    uint64_t sentToLink = 0;
    const auto arrived = [&](uint64_t bytes)
    {
        sentToLink += bytes;
        ASSERT_TRUE(host.UpdateUntil([&] { return hostSocket.GetBytesRecvCompressed() >= sentToLink; }));
    };

    // Another port of the client's address, with the key every engine holds: heartbeats and
    // notes numbered 1 to 3 and a resend request, in one datagram, as a neighbour behind the
    // player's router could send them while the player joins.
    UdpNetworkConnection builtIn(kNetworkModeLAN);
    UdpSocket neighbour(kAddressIPv4, 1400);
    ASSERT_TRUE(neighbour.Bind(kClientAddress));
    ASSERT_TRUE(neighbour.Connect(ack->serverAddress));
    const auto forge = [&](NetPacket& packet, int32_t sequence)
    {
        packet.SetHostID(1);
        packet.GetHeader().sequence = sequence;
        std::vector<uint8_t> image = test::OutBytes(packet);
        builtIn.SignPacket(image.data(), uint32_t(image.size()));
        ASSERT_GT(neighbour.Send(image.data(), int32_t(image.size()), 0, true), 0);
    };
    for (int32_t sequence = 1; sequence <= 3; ++sequence)
    {
        HeartbeatPacket heartbeat;
        test::NotePacket note(sequence, 8);
        forge(heartbeat, sequence);
        forge(note, sequence);
    }
    RequestResendPacket resend;
    resend.firstSequenceNumber = 0;
    resend.lastSequenceNumber = 1000;
    resend.GetHeader().outOfBand = true;
    forge(resend, 0);
    neighbour.Update();
    arrived(neighbour.GetBytesSentCompressed());
    for (int frame = 0; frame < 3; ++frame)
    {
        host.server->Update(0);
    }
    // Nothing was answered: not the heartbeats, not the resend request.
    EXPECT_EQ(hostSocket.GetBytesSentCompressed(), 0u);

    // The client's verify, numbered 1 under the agreed key from its link's port, ends the join.
    ConnectionVerifyPacket verify;
    verify.clientTag = 52;
    client.SendOnLink(verify);
    arrived(client.link->GetSocket()->GetBytesSentCompressed());
    EXPECT_TRUE(host.engine.LoggedAnywhere("Final connection to host"));
    EXPECT_FALSE(host.engine.LoggedAnywhere("Duplicate packet received"));
    EXPECT_EQ(IPVNetworkAddress::FromNetworkAddress(HostOf(host, 1)->connection->GetRemoteAddress()),
              client.LinkAddress());
}

TEST(ServerHandshake, PacketsThatFailTheirSignatureAreCountedAndNeverEndAPlayer)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    ServerHost host;
    host.server->Initialize(kNetworkModeLAN);
    Client client(host);
    ServerConnectRequestPacket request = client.Request(71);
    client.Send(request);
    const PacketPtr answer = client.Answer();
    const auto* ack = test::As<ServerConnectAckPacket>(answer);
    ASSERT_NE(ack, nullptr);
    client.OpenLink(*ack);
    ConnectionVerifyPacket verify;
    verify.clientTag = 71;
    client.SendOnLink(verify);
    ASSERT_TRUE(host.UpdateUntil([&] { return host.engine.LoggedAnywhere("Final connection to host"); }));

    // Unsigned datagrams "from" the player's own link port, as anyone who can forge the player's
    // address can send them: more of them in a row than any count a stranger could be allowed.
    constexpr uint32_t kForged = 60;
    Socket& from = *client.link->GetSocket();
    const uint64_t before = HostOf(host, 1)->connection->GetSocket()->GetBytesRecvCompressed();
    const uint64_t sentBefore = from.GetBytesSentCompressed();
    for (uint32_t i = 0; i < kForged; ++i)
    {
        test::NotePacket note(int32_t(i) + 2, 8);
        note.SetHostID(1);
        note.GetHeader().sequence = int32_t(i) + 2;
        const std::vector<uint8_t> image = test::OutBytes(note);
        ASSERT_GT(from.Send(image.data(), int32_t(image.size()), 0, false), 0);
    }
    const uint64_t target = before + from.GetBytesSentCompressed() - sentBefore;
    ASSERT_TRUE(host.UpdateUntil(
        [&]
        {
            const HostRecord* player = HostOf(host, 1);
            return player == nullptr || player->connection->GetSocket()->GetBytesRecvCompressed() >= target;
        }));
    for (int frame = 0; frame < 3; ++frame)
    {
        host.server->Update(0);
    }
    // Each was dropped and counted; the player stays, to end only when its link goes silent.
    const HostRecord* player = HostOf(host, 1);
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->connection->GetAuthenticationFailures(), kForged);
    EXPECT_FALSE(host.engine.LoggedAnywhere("Unable to verify packets"));
}

TEST(ServerHandshake, ANewTagFromTheSameSourceIsAnAttemptOfItsOwnAndTheVerifiedOneEndsTheOther)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    test::TestClock clock;
    ServerHost host;
    host.server->Initialize(kNetworkModeLAN);
    Client client(host);
    ServerConnectRequestPacket first = client.Request(5);
    PacketPtr firstAck;
    ASSERT_EQ(AcksTo(client, first, &firstAck), 1);
    // Another tag from the same source, at once: neither attempt ends the other before one of
    // them verifies, since anyone who forges the source could send it.
    ServerConnectRequestPacket second = client.Request(6);
    PacketPtr secondAck;
    ASSERT_EQ(AcksTo(client, second, &secondAck), 1);
    EXPECT_EQ(test::As<ServerConnectAckPacket>(secondAck)->clientTag, 6);
    const auto tags = [&]
    {
        std::set<uint32_t> live;
        for (const auto& resolver : host.server->GetAddressResolvers())
        {
            if (const auto* handshake = dynamic_cast<const ServerAddressResolver*>(resolver.get());
                handshake != nullptr && !handshake->IsDone())
            {
                live.insert(handshake->GetTag());
            }
        }
        return live;
    };
    EXPECT_EQ(tags(), (std::set<uint32_t>{5, 6}));
    ASSERT_TRUE(JoinWith(host, client, *test::As<ServerConnectAckPacket>(secondAck)));
    EXPECT_TRUE(tags().empty());
    EXPECT_EQ(HostOf(host, client.hostId)->tag, 6u);
    // The old attempt's verify finds nothing to take: its handshake ended with the new one's join.
    client.OpenLink(*test::As<ServerConnectAckPacket>(firstAck));
    ConnectionVerifyPacket stale;
    stale.clientTag = 5;
    client.SendOnLink(stale);
    for (int frame = 0; frame < 3; ++frame)
    {
        host.server->Update(0);
    }
    EXPECT_EQ(host.server->GetHostTable().CountPlaces(), 2u);
    EXPECT_EQ(Unverified(host), 0);
    // The game heard of one host only.
    EXPECT_TRUE(host.controller.CallsOf(test::RecordingController::Call::kHostDisconnected).empty());
}

TEST(ServerHandshake, EveryHandshakeOfAnAttemptAgreesOneKeySoAnEarlierVerifyStillSigns)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    test::TestClock clock;
    ServerHost host;
    host.server->Initialize(kNetworkModeLAN);
    Client client(host);
    ServerConnectRequestPacket request = client.Request(88);
    PacketPtr first;
    ASSERT_EQ(AcksTo(client, request, &first), 1);
    // The handshake ends unverified (its acknowledgement lost, say); the client, asking again
    // under the same tag, is answered by a new one.
    clock.Advance(ServerAddressResolver::kUnverifiedLifetime);
    host.server->Update(0);
    host.server->Update(0);
    ASSERT_TRUE(host.server->GetAddressResolvers().empty());
    PacketPtr second;
    ASSERT_EQ(AcksTo(client, request, &second), 1);
    const auto& ack = *test::As<ServerConnectAckPacket>(second);
    EXPECT_EQ(ack.key, test::As<ServerConnectAckPacket>(first)->key);
    // The verify the client signed with the first handshake's key joins the second.
    client.OpenLink(*test::As<ServerConnectAckPacket>(first));
    client.link->Connect(ack.serverAddress);
    client.hostId = ack.clientHostId;
    ConnectionVerifyPacket verify;
    verify.clientTag = 88;
    client.SendOnLink(verify);
    ASSERT_TRUE(host.UpdateUntil(
        [&]
        {
            return host.engine.LoggedAnywhere("Final connection to host") ||
                   host.server->GetAddressResolvers().empty();
        }));
    EXPECT_TRUE(host.engine.LoggedAnywhere("Final connection to host"));
    EXPECT_EQ(host.server->GetHostTable().CountPlaces(), 2u);
}

TEST(ServerHandshake, ANeighbourOnAnotherPortOfThePlayersAddressTakesNoneOfItsAcknowledgements)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    ServerHost host;
    host.server->Initialize(kNetworkModeLAN);
    // Behind the player's router: another port of its address, asking first in the update.
    Client neighbour(host);
    Client player(host);
    ServerConnectRequestPacket first = neighbour.Request(300);
    ServerConnectRequestPacket request = player.Request(77);
    neighbour.Send(first);
    player.Send(request);
    // What each heard over a few updates (neither asks again).
    int neighbourAcks = 0;
    int playerAcks = 0;
    const auto listen = [&]
    {
        for (int frame = 0; frame < 10; ++frame)
        {
            host.server->Update(0);
            for (auto [client, acks] :
                 {std::pair<Client*, int*>{&neighbour, &neighbourAcks}, {&player, &playerAcks}})
            {
                while (NetPacket* packet = client->control.Receive())
                {
                    const PacketPtr answer(packet);
                    *acks += answer->GetType() == kServerConnectAckPacket ? 1 : 0;
                }
            }
        }
    };
    listen();
    EXPECT_EQ(neighbourAcks, 1);
    EXPECT_EQ(playerAcks, 1);
    // Two requests packed in one datagram of one source draw one acknowledgement.
    ServerConnectRequestPacket again = neighbour.Request(301);
    const std::vector<uint8_t> packed = test::Concat(test::OutBytes(first), test::OutBytes(again));
    ASSERT_GT(neighbour.control.Send(packed.data(), int32_t(packed.size()), 0, false), 0);
    neighbourAcks = 0;
    listen();
    EXPECT_EQ(neighbourAcks, 1);
}

TEST(ServerHandshake, TheServersOwnMapIsNotReadAgainForEveryRequest)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    ServerHost host;
    const std::string map = ::testing::TempDir() + "serverhandshake_map_" + std::to_string(getpid());
    {
        std::ofstream out(map, std::ios::binary);
        const std::string block(1 << 20, 'm');
        out.write(block.data(), std::streamsize(block.size()));
    }
    host.engine.GetGameInfo()->SetLocalMapPath(map);
    host.server->Initialize(kNetworkModeLAN);
    // What this process read from files, as the system counts it.
    const auto bytesRead = []
    {
        std::ifstream io("/proc/self/io");
        std::string key;
        uint64_t value = 0;
        while (io >> key >> value)
        {
            if (key == "rchar:")
            {
                return value;
            }
        }
        return uint64_t(0);
    };
    const uint64_t before = bytesRead();
    constexpr int kRequests = 40;
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < kRequests; ++i)
    {
        // Each from a source of its own, refused for its map checksum, which every request is
        // checked against.
        clients.push_back(std::make_unique<Client>(host));
        ServerConnectRequestPacket request = clients.back()->Request(500 + i);
        clients.back()->Send(request);
    }
    for (int frame = 0; frame < 3; ++frame)
    {
        host.server->Update(0);
    }
    const uint64_t read = bytesRead() - before;
    std::remove(map.c_str());
    EXPECT_TRUE(host.engine.LoggedAnywhere("reason: ModOrMapMismatch"));
    // The file is a megabyte: read once at most, not once a request.
    EXPECT_LT(read, uint64_t(4) << 20);
}

TEST(ServerHandshake, ARepeatedTagMakesNothingAndLocksNobodyOut)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    test::TestClock clock;
    ServerHost host;
    host.server->Initialize(kNetworkModeLAN);
    Client player(host);
    ServerConnectRequestPacket request = player.Request(77);
    PacketPtr ack;
    ASSERT_EQ(AcksTo(player, request, &ack), 1);
    ASSERT_TRUE(JoinWith(host, player, *test::As<ServerConnectAckPacket>(ack)));
    const HostRecord* joined = HostOf(host, player.hostId);

    // The player's tag travels in clear. Thirteen requests repeat it from ports of another
    // address, in three rounds further apart than an unverified handshake lives.
    int acksToRepeats = 0;
    for (int round = 0; round < 3; ++round)
    {
        for (int i = 0; i < 13; ++i)
        {
            Client repeat(host, IPVNetworkAddress(kAddressIPv4, "127.0.0.2", 0));
            ServerConnectRequestPacket repeated = repeat.Request(77);
            acksToRepeats += AcksTo(repeat, repeated);
        }
        clock.Advance(ServerAddressResolver::kUnverifiedLifetime + 700);
        host.server->Update(0);
        host.server->Update(0);
    }
    EXPECT_EQ(acksToRepeats, 0);
    EXPECT_TRUE(host.engine.LoggedAnywhere("Dropped connect request (tag=77) from 127.0.0.2:"));
    EXPECT_EQ(Unverified(host), 0);

    // Later players under fresh tags get in.
    int acksToLaterPlayers = 0;
    int laterPlayersIn = 0;
    std::vector<std::unique_ptr<Client>> later;
    for (const auto& [ip, tag] : {std::pair<const char*, int32_t>{"127.0.0.3", 101}, {"127.0.0.4", 102}})
    {
        later.push_back(std::make_unique<Client>(host, IPVNetworkAddress(kAddressIPv4, ip, 0)));
        ServerConnectRequestPacket fresh = later.back()->Request(tag);
        PacketPtr answer;
        acksToLaterPlayers += AcksTo(*later.back(), fresh, &answer);
        laterPlayersIn +=
            answer != nullptr && JoinWith(host, *later.back(), *test::As<ServerConnectAckPacket>(answer));
    }
    EXPECT_EQ(acksToLaterPlayers, 2);
    EXPECT_EQ(laterPlayersIn, 2);

    // Requests from the player's own link port, starting over under a new tag a request interval
    // apart, touch no host that their handshake did not make.
    ServerConnectRequestPacket fromLink = player.Request(88);
    fromLink.clientAddress = player.LinkAddress();
    Socket& linkSocket = *player.link->GetSocket();
    const NetworkAddress& hostLink = HostOf(host, player.hostId)->connection->GetSocket()->GetLocalAddress();
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        const uint32_t size = fromLink.PrepareOutBuffer();
        ASSERT_TRUE(linkSocket.Connect(host.ControlAddress()));
        ASSERT_GT(linkSocket.Transmit(fromLink.GetOutBuffer(), int32_t(size), 0, false), 0);
        ASSERT_TRUE(linkSocket.Connect(hostLink));
        for (int frame = 0; frame < 3; ++frame)
        {
            host.server->Update(0);
        }
        clock.Advance(NetworkAddressResolver::kRequestInterval);
    }
    EXPECT_EQ(HostOf(host, player.hostId), joined);

    // A player who joins under the tag of one who left agrees a key of its own.
    ClientDisconnectPacket goodbye;
    player.SendOnLink(goodbye);
    ASSERT_TRUE(host.UpdateUntil([&] { return HostOf(host, player.hostId) == nullptr; }));
    Client heir(host, IPVNetworkAddress(kAddressIPv4, "127.0.0.5", 0));
    ServerConnectRequestPacket inherited = heir.Request(77);
    PacketPtr answer;
    ASSERT_EQ(AcksTo(heir, inherited, &answer), 1);
    EXPECT_TRUE(JoinWith(host, heir, *test::As<ServerConnectAckPacket>(answer)));

    clock.Advance(ServerAddressResolver::kUnverifiedLifetime);
    host.server->Update(0);
    host.server->Update(0);
    EXPECT_EQ(Unverified(host), 0);
}

TEST(ServerHandshake, AnUnverifiedHandshakeLivesFromItsLastAcknowledgementAndItsVerifyIsAnswered)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    test::TestClock clock;
    ServerHost host;
    host.server->Initialize(kNetworkModeLAN);
    // The first acknowledgement is lost: the client asks again a request interval later, and its
    // verify arrives just before the handshake's lifetime after that second acknowledgement.
    Client late(host);
    ServerConnectRequestPacket request = late.Request(12);
    PacketPtr ack;
    ASSERT_EQ(AcksTo(late, request, &ack), 1);
    clock.Advance(NetworkAddressResolver::kRequestInterval);
    ASSERT_EQ(AcksTo(late, request, &ack), 1);
    clock.Advance(ServerAddressResolver::kUnverifiedLifetime - 1);
    EXPECT_TRUE(JoinWith(host, late, *test::As<ServerConnectAckPacket>(ack)));
    EXPECT_FALSE(host.engine.LoggedAnywhere("Dropped the handshake (tag=12)"));

    // The server's link answers a verify at once: the client repeats its verify until it hears it.
    Client prompt(host, IPVNetworkAddress(kAddressIPv4, "127.0.0.2", 0));
    request = prompt.Request(13);
    ASSERT_EQ(AcksTo(prompt, request, &ack), 1);
    EXPECT_TRUE(JoinWith(host, prompt, *test::As<ServerConnectAckPacket>(ack)));
    host.server->Update(0);
    prompt.link->Update();
    EXPECT_EQ(prompt.link->GetLastDeliveredSequence(), 1u);
}

TEST(ServerHandshake, AVerifyRepeatedBecauseItsAnswerWasLostIsAnsweredAtOnce)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    test::TestClock clock;
    ServerHost host;
    host.server->Initialize(kNetworkModeLAN);
    Client client(host);
    ServerConnectRequestPacket request = client.Request(14);
    PacketPtr ack;
    ASSERT_EQ(AcksTo(client, request, &ack), 1);
    client.OpenLink(*test::As<ServerConnectAckPacket>(ack));
    ConnectionVerifyPacket verify;
    verify.clientTag = 14;
    client.SendOnLink(verify);
    // What the link takes and answers in an update (its socket sends in the next one): the
    // answer is lost on the way.
    const auto heartbeatsToClient = [&]
    {
        host.server->Update(0);
        host.server->Update(0);
        int heartbeats = 0;
        while (NetPacket* packet = client.link->GetSocket()->Receive())
        {
            heartbeats += packet->GetType() == kHeartbeatPacket ? 1 : 0;
            delete packet;
        }
        return heartbeats;
    };
    ASSERT_EQ(heartbeatsToClient(), 1);
    ASSERT_FALSE(HostOf(host, client.hostId)->awaitingVerify);
    // The client, unanswered, sends its verify again, the same numbered datagram; the link
    // answers the first repeat of an update, and no repeat once the client has spoken since.
    ConnectionVerifyPacket again;
    again.clientTag = 14;
    again.SetHostID(client.hostId);
    again.GetHeader().sequence = 1;
    const uint32_t size = again.PrepareOutBuffer();
    mem::vector<uint8_t> image(again.GetOutBuffer(), again.GetOutBuffer() + size);
    client.link->SignPacket(image.data(), size);
    const auto repeat = [&](int times)
    {
        for (int i = 0; i < times; ++i)
        {
            ASSERT_GT(client.link->GetSocket()->Send(image.data(), int32_t(size), 0, true), 0);
            client.link->GetSocket()->FlushSendQueue();
        }
    };
    repeat(1);
    EXPECT_EQ(heartbeatsToClient(), 1);
    repeat(5);
    EXPECT_EQ(heartbeatsToClient(), 1);
    ClientReadyPacket ready;
    client.SendOnLink(ready);
    repeat(1);
    EXPECT_EQ(heartbeatsToClient(), 0);
}

TEST(ServerHandshake, AVerifyNotDrawnInItsUpdateHoldsNothingAheadOfALaterOne)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    // The held clock gives each update one secret. Forged verifies, more than an update weighs,
    // all in one update: one is drawn and the others dropped, so that a player verifying later
    // is weighed in its own update, not after every forger that came before it.
    test::TestClock clock;
    ServerHost host;
    host.server->Initialize(kNetworkModeLAN);
    constexpr int kForgers = 16;
    std::vector<std::unique_ptr<Client>> forgers;
    std::vector<PacketPtr> acks;
    for (int i = 0; i < kForgers; ++i)
    {
        forgers.push_back(std::make_unique<Client>(
            host, IPVNetworkAddress(kAddressIPv4, "127.0.1." + std::to_string(1 + i), 0)));
        ServerConnectRequestPacket request = forgers.back()->Request(100 + i);
        acks.emplace_back();
        ASSERT_EQ(AcksTo(*forgers.back(), request, &acks.back()), 1);
        // A forger cannot compute the key: its link signs with the built-in one.
        forgers.back()->OpenLink(*test::As<ServerConnectAckPacket>(acks.back()), false);
    }
    for (int i = 0; i < kForgers; ++i)
    {
        ConnectionVerifyPacket verify;
        verify.clientTag = 100 + i;
        forgers[size_t(i)]->SendOnLink(verify);
    }
    host.server->Update(0);
    Client player(host, IPVNetworkAddress(kAddressIPv4, "127.0.0.2", 0));
    ServerConnectRequestPacket request = player.Request(7);
    PacketPtr answer;
    ASSERT_EQ(AcksTo(player, request, &answer), 1);
    EXPECT_TRUE(JoinWith(host, player, *test::As<ServerConnectAckPacket>(answer)));
}

TEST(ServerHandshake, ADatagramPackedWithVerifiesEntersOneHandshakeInTheDraw)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    // Players on links of their own verify in one update beside a stranger who holds many
    // handshakes on every link and packs their verifies as many to a datagram as a waiting link
    // takes. The update's secrets outnumber the datagrams verifying, though not the handshakes
    // the stranger's datagrams name: each player is weighed, and joins, in that update.
    test::TestClock clock;
    ServerHost host;
    host.server->Initialize(kNetworkModeLAN);
    constexpr int kPlayers = 4;
    host.server->SetMaxHosts(1 + kPlayers);
    std::vector<std::unique_ptr<Client>> players;
    std::vector<PacketPtr> answers;
    for (int i = 0; i < kPlayers; ++i)
    {
        players.push_back(std::make_unique<Client>(
            host, IPVNetworkAddress(kAddressIPv4, "127.0.0." + std::to_string(2 + i), 0)));
        ServerConnectRequestPacket request = players.back()->Request(7 + i);
        answers.emplace_back();
        ASSERT_EQ(AcksTo(*players.back(), request, &answers.back()), 1);
        players.back()->OpenLink(*test::As<ServerConnectAckPacket>(answers.back()));
    }
    // The stranger's attempts, a datagram each from one source, until every link is promised to
    // more of them than a datagram carries.
    const IPVNetworkAddress strangerAt(kAddressIPv4, "127.0.1.1", 0);
    Client stranger(host, strangerAt);
    constexpr int32_t kAttempts = (HostTable::kMaxHostId + 10) * int32_t(Socket::kVerifyPacketsPerDatagram);
    std::map<uint16_t, std::vector<std::pair<int32_t, int32_t>>> byLink;
    for (int32_t tag = 1000; tag < 1000 + kAttempts; tag += 8)
    {
        for (int32_t i = 0; i < 8; ++i)
        {
            ServerConnectRequestPacket request = stranger.Request(tag + i);
            stranger.Send(request);
        }
        for (int frame = 0; frame < 3; ++frame)
        {
            host.server->Update(0);
        }
        while (NetPacket* packet = stranger.control.Receive())
        {
            const PacketPtr answer(packet);
            if (const auto* ack = test::As<ServerConnectAckPacket>(answer))
            {
                byLink[ack->serverAddress.GetPort()].emplace_back(ack->clientTag, ack->clientHostId);
            }
        }
    }
    ASSERT_EQ(byLink.size(), size_t(HostTable::kMaxHostId));
    for (int i = 0; i < kPlayers; ++i)
    {
        ConnectionVerifyPacket verify;
        verify.clientTag = 7 + i;
        players[size_t(i)]->SendOnLink(verify);
    }
    // The stranger cannot sign: its verifies are only its handshakes' tags on their links.
    size_t packed = 0;
    std::vector<std::unique_ptr<UdpSocket>> senders;
    for (const auto& [port, handshakes] : byLink)
    {
        // A datagram larger than the usual MTU, so that its verifies go in one.
        senders.push_back(std::make_unique<UdpSocket>(kAddressIPv4, 8192));
        UdpSocket& sender = *senders.back();
        ASSERT_TRUE(sender.Bind(strangerAt));
        ASSERT_TRUE(sender.Connect(IPVNetworkAddress(kAddressIPv4, test::kServerIP, port)));
        for (size_t i = 0; i < handshakes.size() && i < Socket::kVerifyPacketsPerDatagram; ++i)
        {
            ConnectionVerifyPacket verify;
            verify.clientTag = handshakes[i].first;
            verify.SetHostID(handshakes[i].second);
            verify.GetHeader().sequence = 1;
            const std::vector<uint8_t> image = test::OutBytes(verify);
            ASSERT_GT(sender.Send(image.data(), int32_t(image.size()), 0, true), 0);
            ++packed;
        }
        sender.Update();
    }
    ASSERT_GE(packed, size_t(HostTable::kMaxHostId) * Socket::kVerifyPacketsPerDatagram * 9 / 10);
    // A tenth of a second's secrets: more than the datagrams verifying, a fifth of the handshakes
    // they would name.
    clock.Advance(100);
    host.server->Update(0);
    int weighed = 0;
    for (const auto& player : players)
    {
        const HostRecord* record = HostOf(host, player->hostId);
        weighed += record != nullptr && !record->awaitingVerify ? 1 : 0;
    }
    EXPECT_EQ(weighed, kPlayers);
}

TEST(ServerHandshake, AnOfferOutsideTheBuiltInGroupLeavesNoHostBehind)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    struct Case
    {
        const char* name;
        std::function<void(ServerConnectRequestPacket&)> change;
    };
    const std::vector<Case> cases = {
        {"a generator of 1", [](ServerConnectRequestPacket& r) { r.keyParams[4] = 1; }},
        {"a modulus cut short",
         [](ServerConnectRequestPacket& r) { r.keyParams.resize(r.keyParams.size() - 64); }},
        {"a public value of 1",
         [](ServerConnectRequestPacket& r)
         {
             r.key.assign(DiffieHellman::kPublicKeyBlobSize, 0);
             r.key[0] = 128;
             r.key[4] = 1;
         }},
        {"a public value of 2 in one byte",
         [](ServerConnectRequestPacket& r) {
             r.key = {1, 0, 0, 0, 2};
         }},
        {"a public value that declares more than it holds",
         [](ServerConnectRequestPacket& r) { r.key.resize(40); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ServerHost host;
        host.server->Initialize(kNetworkModeLAN);
        Client client(host);
        ServerConnectRequestPacket request = client.Request(9);
        c.change(request);
        client.Send(request);
        ASSERT_TRUE(host.UpdateUntil([&] { return host.engine.Logged("Dropping connect request (tag=9)"); }));
        EXPECT_EQ(host.Hosts(), std::vector<int>{0});
        // The dropped request ended its handshake: nothing is left to visit every packet.
        EXPECT_TRUE(host.server->GetAddressResolvers().empty());
        mem::vector<unsigned char> key;
        EXPECT_FALSE(host.server->GetClientTagHasAuthKey(9, key));
        // The same client with an honest offer is accepted.
        ServerConnectRequestPacket honest = client.Request(9);
        client.Send(honest);
        EXPECT_NE(test::As<ServerConnectAckPacket>(client.Answer()), nullptr);
    }
}

TEST(ServerHandshake, HandshakesAreHeldOnePerAttemptAndWithinTheirPlaces)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    // One source stating a new client address in each request of one attempt has one handshake.
    {
        ServerHost host;
        host.server->Initialize(kNetworkModeLAN);
        Client client(host);
        for (int i = 1; i <= 5; ++i)
        {
            ServerConnectRequestPacket request = client.Request(9);
            request.clientAddress = IPVNetworkAddress(kAddressIPv4, "10.0.0." + std::to_string(i), 1);
            client.Send(request);
        }
        for (int frame = 0; frame < 3; ++frame)
        {
            host.server->Update(0);
        }
        EXPECT_EQ(host.server->GetAddressResolvers().size(), 1u);
    }
    // Attempts of their own packed ten to a datagram: the control socket takes the first two of
    // it, and drops the rest unread with a line.
    {
        ServerHost host;
        host.server->Initialize(kNetworkModeLAN);
        UdpSocket forger(kAddressIPv4, ServerConnectionManager::kControlSocketMTU);
        ASSERT_TRUE(forger.Bind(kClientAddress));
        ASSERT_TRUE(forger.Connect(host.ControlAddress()));
        Client keys(host);
        for (int32_t tag = 1; tag <= 10; ++tag)
        {
            ServerConnectRequestPacket request = keys.Request(tag);
            request.clientAddress = IPVNetworkAddress::FromNetworkAddress(forger.GetLocalAddress());
            const std::vector<uint8_t> image = test::OutBytes(request);
            ASSERT_GT(forger.Send(image.data(), int32_t(image.size()), 0, true), 0);
        }
        forger.Update();
        ASSERT_TRUE(
            host.UpdateUntil([&] { return host.engine.LoggedAnywhere("packets: the rest dropped"); }));
        host.server->Update(0);
        std::set<uint32_t> tags;
        for (const auto& resolver : host.server->GetAddressResolvers())
        {
            if (const auto* handshake = dynamic_cast<const ServerAddressResolver*>(resolver.get()))
            {
                tags.insert(handshake->GetTag());
            }
        }
        EXPECT_EQ(tags, (std::set<uint32_t>{1, 2}));
    }
    // A game with room for one client. Handshakes that are never verified hold no player place:
    // they have places of their own, every request takes one at once, one chosen at random gives
    // way when all are held, they share the hosts waiting for a verify, and they end two request
    // intervals after their last request.
    test::TestClock clock;
    ServerHost host;
    host.server->Initialize(kNetworkModeLAN);
    host.server->SetMaxHosts(2);
    const uint32_t limit = ServerConnectionManager::kHandshakePlaces;
    EXPECT_EQ(host.server->GetResolverLimit(), limit);
    // Attempts of their own from one source, packed to a datagram as many as the control socket
    // takes from one: every one of them is acknowledged in its update or not at all, and none
    // waits for another's place.
    UdpSocket forger(kAddressIPv4, ServerConnectionManager::kControlSocketMTU);
    ASSERT_TRUE(forger.Bind(kClientAddress));
    ASSERT_TRUE(forger.Connect(host.ControlAddress()));
    Client keys(host);
    const auto forge = [&](int32_t firstTag, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            ServerConnectRequestPacket request = keys.Request(firstTag + int32_t(i));
            request.clientAddress = IPVNetworkAddress::FromNetworkAddress(forger.GetLocalAddress());
            const std::vector<uint8_t> image = test::OutBytes(request);
            ASSERT_GT(forger.Send(image.data(), int32_t(image.size()), 0, true), 0);
            if ((i + 1) % Socket::kControlPacketsPerDatagram == 0)
            {
                forger.Update();
            }
        }
        forger.Update();
    };
    const auto live = [&]
    {
        const auto& resolvers = host.server->GetAddressResolvers();
        return size_t(std::count_if(resolvers.begin(), resolvers.end(),
                                    [](const auto& resolver) { return !resolver->IsDone(); }));
    };
    const auto liveTags = [&]
    {
        std::set<uint32_t> tags;
        for (const auto& resolver : host.server->GetAddressResolvers())
        {
            if (const auto* handshake = dynamic_cast<const ServerAddressResolver*>(resolver.get());
                handshake != nullptr && !handshake->IsDone())
            {
                tags.insert(handshake->GetTag());
            }
        }
        return tags;
    };
    // Every request an update reads takes a place in that update. A burst is as many datagrams
    // as the system surely holds for the socket, well short of what a drain reads (its bound is
    // the socket's own test's).
    constexpr uint32_t kBurst = 300;
    forge(100, kBurst);
    host.server->Update(0);
    EXPECT_EQ(live(), size_t(kBurst));
    for (uint32_t sent = kBurst; sent < limit; sent += kBurst)
    {
        forge(int32_t(100 + sent), std::min(kBurst, limit - sent));
        const size_t target = std::min(size_t(sent) + kBurst, size_t(limit));
        ASSERT_TRUE(host.UpdateUntil([&] { return live() >= target; }));
    }
    EXPECT_EQ(live(), size_t(limit));
    EXPECT_FALSE(host.engine.LoggedAnywhere("for a newer request"));
    EXPECT_EQ(host.Hosts().size(), 1 + size_t(HostTable::kMaxHostId));
    EXPECT_EQ(host.server->GetHostTable().CountPlaces(), 1u);
    // Every place held: each further request takes one that gives way, chosen at random among
    // all the others (the newer ones of the update among them).
    const std::set<uint32_t> before = liveTags();
    forge(int32_t(100 + limit), 10);
    ASSERT_TRUE(host.UpdateUntil([&] { return liveTags().count(109 + limit) == 1; }));
    const std::set<uint32_t> after = liveTags();
    EXPECT_EQ(after.size(), size_t(limit));
    std::vector<uint32_t> gone;
    std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
    size_t newer = 0;
    for (uint32_t tag = 100 + limit; tag < 110 + limit; ++tag)
    {
        newer += after.count(tag);
    }
    EXPECT_EQ(gone.size() + (10 - newer), 10u);
    EXPECT_GE(gone.size(), 9u);
    EXPECT_TRUE(host.engine.LoggedAnywhere("for a newer request: every place was held."));
    // A player on another address takes a place at once, and joins; it leaves again.
    {
        Client player(host, IPVNetworkAddress(kAddressIPv4, "127.0.0.2", 0));
        ServerConnectRequestPacket request = player.Request(7);
        PacketPtr answer;
        ASSERT_EQ(AcksTo(player, request, &answer), 1);
        ASSERT_TRUE(JoinWith(host, player, *test::As<ServerConnectAckPacket>(answer)));
        EXPECT_EQ(host.server->GetHostTable().CountPlaces(), 2u);
        EXPECT_EQ(live(), size_t(limit) - 1);
        ClientDisconnectPacket goodbye;
        player.SendOnLink(goodbye);
        ASSERT_TRUE(host.UpdateUntil([&] { return HostOf(host, player.hostId) == nullptr; }));
    }
    clock.Advance(ServerAddressResolver::kUnverifiedLifetime - 1);
    host.server->Update(0);
    EXPECT_EQ(live(), size_t(limit) - 1);
    clock.Advance(1);
    host.server->Update(0);
    host.server->Update(0);
    EXPECT_TRUE(host.server->GetAddressResolvers().empty());
    EXPECT_EQ(host.Hosts(), std::vector<int>{0});
    mem::vector<unsigned char> key;
    EXPECT_FALSE(host.server->GetClientTagHasAuthKey(125, key));
    EXPECT_TRUE(host.engine.LoggedAnywhere("Dropped the handshake (tag="));

    // Two clients are acknowledged; the first to verify takes the one place and the other's
    // verify is refused, its host dropped and told why.
    Client first(host);
    Client second(host);
    for (auto [client, tag] : {std::pair<Client*, int32_t>{&first, 1}, {&second, 2}})
    {
        ServerConnectRequestPacket request = client->Request(tag);
        client->Send(request);
        const PacketPtr answer = client->Answer();
        const auto* ack = test::As<ServerConnectAckPacket>(answer);
        ASSERT_NE(ack, nullptr);
        client->OpenLink(*ack);
    }
    for (auto [client, tag] : {std::pair<Client*, int32_t>{&first, 1}, {&second, 2}})
    {
        ConnectionVerifyPacket verify;
        verify.clientTag = tag;
        client->SendOnLink(verify);
        // Each in an update of its own: the held clock gives an update one secret, and the
        // verify not drawn would wait for its client's repeat.
        host.server->Update(0);
        const bool refused = tag == 2;
        ASSERT_TRUE(host.UpdateUntil(
            [&]
            {
                return host.engine.LoggedAnywhere("Final connection to host") &&
                       (!refused || host.engine.LoggedAnywhere("every player place is held"));
            }));
    }
    EXPECT_EQ(host.Hosts(), (std::vector<int>{0, first.hostId}));
    EXPECT_EQ(host.server->GetHostTable().CountPlaces(), 2u);
    bool told = false;
    second.link->GetSocket()->FlushSendQueue();
    ASSERT_TRUE(host.UpdateUntil(
        [&]
        {
            second.link->Update();
            while (NetPacket* packet = second.link->GetNextPacket())
            {
                const PacketPtr owned(packet);
                const auto* notice = dynamic_cast<const DisconnectClientPacket*>(packet);
                told = told || (notice != nullptr && notice->reason == "GameFull");
            }
            return told;
        }));
}

TEST(ServerHandshake, TwoClientsBehindOneAddressHaveAHandshakeEach)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    ServerHost host;
    host.server->Initialize(kNetworkModeLAN);
    // Both state and send from 127.0.0.1, each from a port of its own.
    Client a(host);
    Client b(host);
    std::vector<PacketPtr> acks;
    for (auto [client, tag] : {std::pair<Client*, int32_t>{&a, 1}, {&b, 2}})
    {
        ServerConnectRequestPacket request = client->Request(tag);
        client->Send(request);
        acks.push_back(client->Answer());
        const auto* ack = test::As<ServerConnectAckPacket>(acks.back());
        ASSERT_NE(ack, nullptr);
        EXPECT_EQ(ack->clientTag, tag);
        client->OpenLink(*ack);
    }
    EXPECT_EQ(host.server->GetAddressResolvers().size(), 2u);
    EXPECT_EQ(host.Hosts(), (std::vector<int>{0, 1, 2}));
    for (auto [client, tag] : {std::pair<Client*, int32_t>{&a, 1}, {&b, 2}})
    {
        ConnectionVerifyPacket verify;
        verify.clientTag = tag;
        client->SendOnLink(verify);
        // Each in an update of its own, which weighs one at least: a verify not drawn would wait
        // for its client's repeat.
        host.server->Update(0);
    }
    ASSERT_TRUE(host.UpdateUntil(
        [&]
        {
            return IPVNetworkAddress::FromNetworkAddress(HostOf(host, 1)->connection->GetRemoteAddress()) ==
                       a.LinkAddress() &&
                   IPVNetworkAddress::FromNetworkAddress(HostOf(host, 2)->connection->GetRemoteAddress()) ==
                       b.LinkAddress();
        }));
}

} // namespace

TEST(ServerHandshake, AHandshakeWhoseHostWentToAnotherIsAnsweredOnlyForItsOwnRequests)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    ServerHost host;
    host.server->Initialize(kNetworkModeLAN);
    // Requests as from a source that reads nothing: one attempt a datagram, each promised a host
    // of its own until every host id waits for a verify.
    Client forged(host, IPVNetworkAddress(kAddressIPv4, "127.0.0.2", 0));
    int sent = 0;
    int received = 0;
    std::vector<std::pair<int32_t, int32_t>> promised;
    for (int32_t tag = 100; tag < 100 + HostTable::kMaxHostId; ++tag)
    {
        ServerConnectRequestPacket request = forged.Request(tag);
        PacketPtr answer;
        received += AcksTo(forged, request, &answer);
        ++sent;
        const auto* ack = test::As<ServerConnectAckPacket>(answer);
        ASSERT_NE(ack, nullptr);
        promised.emplace_back(ack->clientHostId, tag);
    }
    EXPECT_EQ(received, sent);
    // Players join on hosts the forged attempts were promised: each of those is promised another,
    // and tells its source only when that source asks again.
    std::vector<std::unique_ptr<Client>> players;
    int32_t takenHost = -1;
    for (int i = 0; i < 2; ++i)
    {
        players.push_back(std::make_unique<Client>(
            host, IPVNetworkAddress(kAddressIPv4, "127.0.0." + std::to_string(10 + i), 0)));
        ServerConnectRequestPacket request = players.back()->Request(300 + i);
        PacketPtr answer;
        ASSERT_EQ(AcksTo(*players.back(), request, &answer), 1);
        const auto* ack = test::As<ServerConnectAckPacket>(answer);
        ASSERT_NE(ack, nullptr);
        ASSERT_TRUE(JoinWith(host, *players.back(), *ack));
        takenHost = takenHost < 0 ? ack->clientHostId : takenHost;
        for (int frame = 0; frame < 3; ++frame)
        {
            host.server->Update(0);
        }
        while (NetPacket* packet = forged.control.Receive())
        {
            received += PacketPtr(packet)->GetType() == kServerConnectAckPacket;
        }
    }
    EXPECT_LE(received, sent);
    // The attempt whose host went first is a client's all the same: its repeated request names
    // its new host, and it joins within the attempt.
    const auto victim =
        std::find_if(promised.begin(), promised.end(),
                     [&](const std::pair<int32_t, int32_t>& p) { return p.first == takenHost; });
    ASSERT_NE(victim, promised.end());
    ServerConnectRequestPacket again = forged.Request(victim->second);
    PacketPtr answer;
    EXPECT_EQ(AcksTo(forged, again, &answer), 1);
    const auto* ack = test::As<ServerConnectAckPacket>(answer);
    ASSERT_NE(ack, nullptr);
    EXPECT_EQ(ack->clientTag, victim->second);
    EXPECT_NE(ack->clientHostId, takenHost);
    EXPECT_TRUE(JoinWith(host, forged, *ack));
}

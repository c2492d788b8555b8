// A client speaking the connect handshake, with the engine's own packet classes, to a LAN
// server on the loopback interface: rejections and their order, acceptance with a key, the
// verify that ends it, a client that starts over under a new tag, and the offers and verifies
// the server must not act on. Each test runs in a network namespace of its own, so the
// server's fixed control port is never shared with another program.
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
#include <fstream>
#include <functional>
#include <memory>
#include <string>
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
        // The server had made no connection for the client yet.
        EXPECT_EQ(reject->clientTag, 0);
        EXPECT_EQ(host.Hosts(), std::vector<int>{0});
        EXPECT_TRUE(host.engine.LoggedAnywhere(std::string("reason: ") + c.reason));
    }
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
        // The verify named the handshake and failed its key: whoever sent it forged it, and the
        // handshake it claimed ends with its host.
        bool endsTheHandshake;
    };
    const std::vector<Case> cases = {
        {"under the built-in key", false, false, false, true},
        {"through the control socket", true, true, false, false},
        {"from its link under the agreed key", true, false, true, false},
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
                           host.engine.LoggedAnywhere("Ignoring connection verify") ||
                           host.engine.LoggedAnywhere("no handshake of its sender holds its key") ||
                           host.engine.LoggedAnywhere("Packet tossed due to bad authentication");
                }));
        }
        if (c.endsTheHandshake)
        {
            EXPECT_TRUE(host.engine.LoggedAnywhere("failed its key"));
            host.server->Update(0);
            EXPECT_EQ(HostOf(host, 1), nullptr);
            EXPECT_TRUE(host.server->GetAddressResolvers().empty());
            continue;
        }
        const IPVNetworkAddress after =
            IPVNetworkAddress::FromNetworkAddress(HostOf(host, 1)->connection->GetRemoteAddress());
        // A link promised to several clients has no peer until one verifies: one that does not
        // act leaves it waiting.
        EXPECT_EQ(after == client.LinkAddress(), c.acts);
        EXPECT_FALSE(before.IsValid());
        EXPECT_EQ(HostOf(host, 1)->awaitingVerify, !c.acts);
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
        ASSERT_TRUE(host.UpdateUntil(
            [&]
            {
                return host.engine.LoggedAnywhere("Disconnect requested by client") ||
                       host.engine.LoggedAnywhere("dropped: the link's peer is") ||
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

TEST(ServerHandshake, ANewTagFromTheSameAddressReplacesTheHostAndBuriesTheOldTag)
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
    client.Send(first);
    ASSERT_NE(test::As<ServerConnectAckPacket>(client.Answer()), nullptr);
    const uint16_t firstPort =
        IPVNetworkAddress::FromNetworkAddress(HostOf(host, 1)->connection->GetSocket()->GetLocalAddress())
            .GetPort();
    ASSERT_EQ(host.server->GetAddressResolvers().size(), 1u);
    const auto* resolver =
        dynamic_cast<const ServerAddressResolver*>(host.server->GetAddressResolvers()[0].get());
    ASSERT_NE(resolver, nullptr);

    // A client starts over no sooner than a request interval after its last start: a new tag
    // before that changes nothing.
    ServerConnectRequestPacket second = client.Request(6);
    clock.Advance(NetworkAddressResolver::kRequestInterval - 1);
    client.Send(second);
    ASSERT_TRUE(
        host.UpdateUntil([&] { return host.engine.LoggedAnywhere("Dropped connect request (tag=6)"); }));
    EXPECT_EQ(resolver->GetTag(), 5u);
    clock.Advance(1);
    client.Send(second);
    const PacketPtr answer = client.Answer();
    const auto* ack = test::As<ServerConnectAckPacket>(answer);
    ASSERT_NE(ack, nullptr);
    EXPECT_EQ(ack->clientTag, 6);
    EXPECT_EQ(host.Hosts(), (std::vector<int>{0, ack->clientHostId}));
    EXPECT_EQ(resolver->GetTag(), 6u);
    EXPECT_NE(ack->serverAddress.GetPort(), firstPort);
    // The old host never verified: the game heard nothing of it, and hears nothing of its going.
    EXPECT_TRUE(host.controller.CallsOf(test::RecordingController::Call::kHostDisconnected).empty());
    ASSERT_EQ(host.server->GetAddressResolvers().size(), 1u);
    EXPECT_EQ(resolver->GetDeadTags(), mem::vector<uint32_t>{5});

    ConnectionVerifyPacket stale;
    stale.clientTag = 5;
    client.Send(stale);
    ASSERT_TRUE(host.UpdateUntil(
        [&] {
            return host.engine.Logged("Received connection verify packet from dead connection with tag 5.");
        }));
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

TEST(ServerHandshake, HandshakesAreHeldOnePerSourceAndWithinTheRoomTheGameHas)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    // One source stating a new client address in each request still has one handshake.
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
        EXPECT_TRUE(host.engine.LoggedAnywhere("a handshake from there is in progress."));
    }
    // A game with room for one client. Handshakes that are never verified hold no place: they
    // have places of their own, many more than the host ids, no more than a bound of them start
    // in an update, they share the hosts waiting for a verify, and they end two request
    // intervals after their acknowledgement, their hosts and recorded keys with them.
    test::TestClock clock;
    ServerHost host;
    host.server->Initialize(kNetworkModeLAN);
    host.server->SetMaxHosts(2);
    const uint32_t limit = ServerConnectionManager::kUnverifiedPlaces;
    EXPECT_EQ(host.server->GetResolverLimit(), limit);
    std::vector<std::unique_ptr<Client>> forgers;
    const auto forge = [&](int count)
    {
        for (int i = 0; i < count; ++i)
        {
            forgers.push_back(std::make_unique<Client>(host));
            ServerConnectRequestPacket request = forgers.back()->Request(20 + int32_t(forgers.size()) - 1);
            forgers.back()->Send(request);
        }
        host.server->Update(0);
    };
    forge(ServerConnectionManager::kHandshakesPerUpdate + 5);
    EXPECT_EQ(host.server->GetAddressResolvers().size(),
              size_t(ServerConnectionManager::kHandshakesPerUpdate));
    EXPECT_TRUE(
        host.engine.LoggedAnywhere("more requests came in this update than handshakes start in one."));
    while (forgers.size() < ServerConnectionManager::kHandshakesPerUpdate + 5 + limit)
    {
        forge(1);
    }
    EXPECT_EQ(host.server->GetAddressResolvers().size(), size_t(limit));
    EXPECT_EQ(host.Hosts().size(), 1 + size_t(HostTable::kMaxHostId));
    EXPECT_EQ(host.server->GetHostTable().CountPlaces(), 1u);
    EXPECT_TRUE(host.engine.LoggedAnywhere("handshakes are in progress."));
    clock.Advance(ServerAddressResolver::kUnverifiedLifetime - 1);
    host.server->Update(0);
    EXPECT_EQ(host.server->GetAddressResolvers().size(), size_t(limit));
    clock.Advance(1);
    host.server->Update(0);
    host.server->Update(0);
    EXPECT_TRUE(host.server->GetAddressResolvers().empty());
    EXPECT_EQ(host.Hosts(), std::vector<int>{0});
    mem::vector<unsigned char> key;
    EXPECT_FALSE(host.server->GetClientTagHasAuthKey(25, key));
    EXPECT_TRUE(host.engine.LoggedAnywhere("Dropped the handshake (tag=20)"));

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

TEST(ServerHandshake, ARequestFromAnotherAddressTakesAPlaceOfTheAddressThatHoldsThemAll)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    test::TestClock clock;
    ServerHost host;
    host.server->Initialize(kNetworkModeLAN);
    const uint32_t limit = host.server->GetResolverLimit();
    // Requests that will never be verified fill every place, a hundred a tenth of a second
    // apart, all from one address.
    std::vector<std::unique_ptr<Client>> forgers;
    auto forge = [&](uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i)
        {
            forgers.push_back(std::make_unique<Client>(host));
            ServerConnectRequestPacket request = forgers.back()->Request(100 + int32_t(forgers.size()));
            forgers.back()->Send(request);
        }
        host.server->Update(0);
        host.server->Update(0);
        clock.Advance(100);
    };
    for (uint32_t left = limit; left > 0; left -= std::min(left, 100u))
    {
        forge(std::min(left, 100u));
    }
    ASSERT_EQ(host.server->GetAddressResolvers().size(), size_t(limit));
    EXPECT_EQ(host.Hosts().size(), 1 + size_t(HostTable::kMaxHostId));
    const auto gaveWay = [&]
    {
        int count = 0;
        for (const auto& record : host.engine.Records())
        {
            count += record.mText.find("for a newer request") != std::string::npos ? 1 : 0;
        }
        return count;
    };
    // A player on another address takes a place at once, one that the address holding them all
    // gives up.
    Client player(host, IPVNetworkAddress(kAddressIPv4, "127.0.0.2", 0));
    ServerConnectRequestPacket request = player.Request(7);
    PacketPtr answer;
    ASSERT_EQ(AcksTo(player, request, &answer), 1);
    EXPECT_EQ(gaveWay(), 1);
    EXPECT_TRUE(host.engine.LoggedAnywhere("for a newer request: it was not verified in"));
    EXPECT_EQ(host.Hosts().size(), 1 + size_t(HostTable::kMaxHostId));
    // The address that holds the others pushes out none of them, nor the player's.
    for (int i = 0; i < 3; ++i)
    {
        forge(1);
    }
    EXPECT_EQ(gaveWay(), 1);
    EXPECT_TRUE(host.engine.LoggedAnywhere("handshakes are in progress."));
    EXPECT_TRUE(JoinWith(host, player, *test::As<ServerConnectAckPacket>(answer)));
    const HostRecord* record = HostOf(host, player.hostId);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(record->awaitingVerify);
    EXPECT_EQ(host.server->GetHostTable().CountPlaces(), 2u);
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

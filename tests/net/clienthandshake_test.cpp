// The joining side of the connect handshake against a stand-in server: a bare UDP socket at the
// server's control address that reads the client's requests and answers with the engine's own
// packet classes, and a second socket elsewhere on the loopback interface playing a forger. The
// clock is held, so the resend schedule and the time-out are exact. Each test runs in a network
// namespace of its own, so the client's fixed control port is never shared.
#include "engine/core/ratelimitedlog.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/eventrecorder.h"
#include "fixtures/notepacket.h"
#include "fixtures/oneadapter.h"
#include "fixtures/privatenetwork.h"
#include "fixtures/testclock.h"
#include "lib/databasewriter.h"
#include "net/clientaddressresolver.h"
#include "net/connectionmanager.h"
#include "net/connectpackets.h"
#include "net/diffiehellman.h"
#include "net/enginepacketcreator.h"
#include "net/linkpackets.h"
#include "net/nettesthelpers.h"
#include "net/networkconnection.h"
#include "net/serveraddressresolver.h"
#include "net/serverannouncepacket.h"
#include "net/sessionpackets.h"
#include "net/socket.h"
#include "net/steamauthpackets.h"
#include "net/udpnetworkconnection.h"
#include "net/udpsocket.h"
#include "platform/securerandom.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;
using test::EventRecorder;

namespace
{

const char kJoiningClientIP[] = "127.2.0.1";
const char kForgerIP[] = "127.3.0.1";
constexpr uint16_t kServerPort = 42805;

using PacketPtr = std::unique_ptr<NetPacket>;

// A UDP socket on the loopback interface that speaks packets.
struct Peer
{
    Peer(const char* ip, uint16_t port) : socket(kAddressIPv4, 1400)
    {
        EXPECT_TRUE(socket.Bind(IPVNetworkAddress(kAddressIPv4, ip, htons(port))));
    }
    IPVNetworkAddress Address() const
    {
        return IPVNetworkAddress::FromNetworkAddress(socket.GetLocalAddress());
    }
    void SendTo(const IPVNetworkAddress& to, NetPacket& packet)
    {
        ASSERT_TRUE(socket.Connect(to));
        const uint32_t size = packet.PrepareOutBuffer();
        ASSERT_GT(socket.Send(packet.GetOutBuffer(), int32_t(size), 0, false), 0);
        socket.FlushSendQueue();
    }
    // The next packet; null when none came before the time-out.
    PacketPtr Receive()
    {
        const auto deadline = std::chrono::steady_clock::now() + test::kTimeOut;
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (NetPacket* packet = socket.Receive())
            {
                return PacketPtr(packet);
            }
            WaitSocketReadable(socket.GetSocketHandle(), 50);
        }
        return nullptr;
    }

    UdpSocket socket;
};

// A joining engine on the loopback interface, in LAN mode, with a game the stand-in accepts.
struct Joiner
{
    Joiner()
    {
        engine.SetNetPacketCreator(&creator);
        GameInfo& game = *engine.GetGameInfo();
        game.SetPlayerLevel(3);
        game.SetLevelName(std::string("caves"));
        game.SetModName(std::string("main"));
        client = std::make_unique<ClientConnectionManager>();
        client->SetPlayerIdentity({11, 12});
        client->Initialize(kNetworkModeLAN);
    }
    ~Joiner()
    {
        client.reset();
        engine.SetNetPacketCreator(nullptr);
    }
    // Runs frames, without moving the held clock, until the condition holds; false after the
    // time-out (a lost datagram must not hang the test).
    bool UpdateUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + test::kTimeOut;
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
            {
                return false;
            }
            client->Update(0);
        }
        return true;
    }
    int RequestsLogged() const
    {
        int count = 0;
        for (const auto& record : engine.Records())
        {
            count += record.mText.find("Sending Server connect request") != std::string::npos ? 1 : 0;
        }
        return count;
    }

    test::TestClock clock;
    test::OneAdapter adapter{kJoiningClientIP};
    test::CapturingEngine engine;
    test::GameCreator creator;
    EventRecorder events;
    std::unique_ptr<ClientConnectionManager> client;
};

IPVNetworkAddress ServerAddress()
{
    return IPVNetworkAddress(kAddressIPv4, test::kServerIP, htons(kServerPort));
}

// Starts an attempt on the stand-in and returns its first request.
std::unique_ptr<ServerConnectRequestPacket> FirstRequest(Joiner& joiner, Peer& server)
{
    EXPECT_TRUE(joiner.client->ConnectToLANServer(ServerAddress(), L"sesame"));
    joiner.clock.Advance(ClientAddressResolver::kRequestInterval + 1);
    joiner.client->Update(0);
    PacketPtr packet = server.Receive();
    auto* request = dynamic_cast<ServerConnectRequestPacket*>(packet.get());
    if (request == nullptr)
    {
        ADD_FAILURE() << "no connect request reached the server";
        return nullptr;
    }
    packet.release();
    return std::unique_ptr<ServerConnectRequestPacket>(request);
}

// The stand-in's acknowledgement of the request: host id 2, the link at `link`, a key agreed
// with the stand-in's half `keys`. The joiner runs until it counts itself connected.
void Acknowledge(Joiner& joiner, Peer& server, const ServerConnectRequestPacket& request,
                 const DiffieHellman& keys, const IPVNetworkAddress& link)
{
    ServerConnectAckPacket ack;
    ack.clientHostId = 2;
    ack.clientTag = request.clientTag;
    ack.serverAddress = link;
    keys.AppendPublicKey(ack.key);
    server.SendTo(IPVNetworkAddress(request.clientAddress, joiner.client->GetListeningPort()), ack);
    ASSERT_TRUE(joiner.UpdateUntil([&] { return joiner.client->IsConnectedToServer(); }));
}

// The stand-in's link speaks to the joiner's, as the server's does: the packets numbered from
// `sequence` on, signed with the key the acknowledgement agreed (the stand-in's half `keys`, the
// joiner's public value in its request), in one datagram.
void SpeakOnLink(Peer& link, const ServerConnectRequestPacket& request, const DiffieHellman& keys,
                 const std::vector<NetPacket*>& packets, int32_t sequence)
{
    mem::vector<uint8_t> secret;
    ASSERT_TRUE(
        DiffieHellman::ComputeSharedSecretFromBlob(keys, request.key.data(), request.key.size(), secret));
    UdpNetworkConnection signer(kNetworkModeLAN);
    signer.AddKey(secret);
    ASSERT_TRUE(link.socket.Connect(request.clientAddress));
    for (NetPacket* packet : packets)
    {
        packet->SetHostID(0);
        packet->GetHeader().sequence = sequence++;
        std::vector<uint8_t> image = test::OutBytes(*packet);
        signer.SignPacket(image.data(), uint32_t(image.size()));
        ASSERT_GT(link.socket.Send(image.data(), int32_t(image.size()), 0, true), 0);
    }
    link.socket.FlushSendQueue();
}

// The server's first word on the link, as it answers the verify: a heartbeat numbered 1.
void SpeakOnLink(Peer& link, const ServerConnectRequestPacket& request, const DiffieHellman& keys)
{
    HeartbeatPacket heartbeat;
    SpeakOnLink(link, request, keys, {&heartbeat}, 1);
}

// The next packet of the kind on the peer; what comes before it is passed over.
PacketPtr ReceiveKind(Peer& peer, PACKET_TYPE kind)
{
    while (PacketPtr packet = peer.Receive())
    {
        if (packet->GetType() == kind)
        {
            return packet;
        }
    }
    return nullptr;
}

TEST(ClientHandshake, RequestsLeaveEveryFourSecondsUntilTheAttemptTimesOut)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    Joiner joiner;
    Peer server(test::kServerIP, kServerPort);
    ASSERT_TRUE(joiner.client->ConnectToLANServer(ServerAddress(), L"sesame"));
    // Frames of one second: the first request leaves on the first frame past four seconds, each
    // resend on the first frame past four seconds after the last, and the attempt ends on the
    // first frame forty seconds after the first request, after that frame's resend.
    std::vector<int> sentAt;
    int abortedAt = -1;
    for (int now = 1000; now <= 50000 && abortedAt == -1; now += 1000)
    {
        joiner.clock.Advance(1000);
        const int before = joiner.RequestsLogged();
        joiner.client->Update(0);
        if (joiner.RequestsLogged() > before)
        {
            sentAt.push_back(now);
        }
        if (!joiner.events.texts.empty())
        {
            abortedAt = now;
        }
    }
    EXPECT_EQ(sentAt, (std::vector<int>{5000, 10000, 15000, 20000, 25000, 30000, 35000, 40000, 45000}));
    EXPECT_EQ(abortedAt, 45000);
    EXPECT_EQ(joiner.events.problems, (std::vector<EventRecorder::Problem>{{"", true, ""}}));
    EXPECT_TRUE(joiner.engine.Logged("Timeout while attempting to connect to server, aborting."));
    EXPECT_EQ(joiner.client->GetConnectAttempt(), nullptr);

    // What the requests carried.
    PacketPtr packet = server.Receive();
    const auto* request = dynamic_cast<ServerConnectRequestPacket*>(packet.get());
    ASSERT_NE(request, nullptr);
    EXPECT_NE(request->clientTag, 0);
    EXPECT_EQ(request->password, L"sesame");
    EXPECT_EQ(request->networkVersion, 12);
    EXPECT_EQ(request->uniqueIds, (std::vector<uint32_t>{11, 12}));
    EXPECT_EQ(request->modName, L"main");
    EXPECT_EQ(request->mapName, L"caves");
    EXPECT_EQ(request->playerLevel, 3);
    EXPECT_EQ(request->steamId, 0u);
    EXPECT_TRUE(DiffieHellman::IsBuiltInKeyParams(request->keyParams.data(), request->keyParams.size()));
    EXPECT_EQ(request->key.size(), DiffieHellman::kPublicKeyBlobSize);
    EXPECT_TRUE(
        request->clientAddress.IsIPAddressEqual(IPVNetworkAddress(kAddressIPv4, kJoiningClientIP, 0)));
    const uint16_t linkPort = ntohs(request->clientAddress.GetPort());
    EXPECT_GE(linkPort, NetworkConnection::kFirstGamePort);
    EXPECT_LE(linkPort, NetworkConnection::kLastGamePort);
    EXPECT_EQ(uint16_t(request->clientControlPort), joiner.client->GetListeningPort());
    EXPECT_EQ(ntohs(joiner.client->GetListeningPort()), ClientConnectionManager::kControlPort);
}

TEST(ClientHandshake, EachAttemptDrawsItsOwnTagAndAFailedDrawAbortsIt)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    Joiner joiner;
    Peer server(test::kServerIP, kServerPort);
    const auto first = FirstRequest(joiner, server);
    const auto second = FirstRequest(joiner, server);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first->clientTag, 0);
    EXPECT_NE(second->clientTag, 0);
    EXPECT_NE(first->clientTag, second->clientTag);
    EXPECT_NE(first->key, second->key);
    EXPECT_TRUE(joiner.events.texts.empty());

    // Without the random source the attempt ends before any request leaves.
    const SecureRandomHook previous = SetSecureRandomHook([](void*, size_t) { return false; });
    const bool started = joiner.client->ConnectToLANServer(ServerAddress(), L"");
    SetSecureRandomHook(previous);
    EXPECT_TRUE(started);
    const int requests = joiner.RequestsLogged();
    joiner.clock.Advance(ClientAddressResolver::kRequestInterval + 1);
    joiner.client->Update(0);
    EXPECT_EQ(joiner.RequestsLogged(), requests);
    EXPECT_EQ(joiner.events.problems, (std::vector<EventRecorder::Problem>{{"", true, ""}}));
    EXPECT_TRUE(joiner.engine.Logged("Unable to draw a key pair"));
    EXPECT_EQ(joiner.client->GetConnectAttempt(), nullptr);
}

TEST(ClientHandshake, OnlyTheServerTheRequestWentToCanAnswerIt)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    enum Kind
    {
        kAck,
        kReject,
    };
    enum Tag
    {
        kOurs,
        kOther,
        kZero,
    };
    struct Case
    {
        const char* name;
        Kind kind;
        bool fromForger;
        Tag tag;
        // The acknowledgement names a link on the forger's address.
        bool linkElsewhere;
        bool unusableKey;
        // Acted on: the reason the game is told of, or "connected".
        const char* outcome;
    };
    const std::vector<Case> cases = {
        {"an acknowledgement from elsewhere", kAck, true, kOurs, false, false, nullptr},
        {"an acknowledgement naming a link elsewhere", kAck, false, kOurs, true, false, nullptr},
        {"an acknowledgement with another tag", kAck, false, kOther, false, false, nullptr},
        {"an acknowledgement with tag 0", kAck, false, kZero, false, false, nullptr},
        {"an acknowledgement with a degenerate key", kAck, false, kOurs, false, true, nullptr},
        {"a rejection from elsewhere", kReject, true, kOurs, false, false, nullptr},
        {"a rejection with another tag", kReject, false, kOther, false, false, nullptr},
        // Anyone may send from the server's address: only the attempt's tag is the server's word.
        {"a rejection with tag 0", kReject, false, kZero, false, false, nullptr},
        {"the server's rejection with the attempt's tag", kReject, false, kOurs, false, false, "Version"},
        {"the server's acknowledgement", kAck, false, kOurs, false, false, "connected"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Joiner joiner;
        Peer server(test::kServerIP, kServerPort);
        Peer forger(kForgerIP, kServerPort);
        Peer serverLink(test::kServerIP, 42860);
        const auto request = FirstRequest(joiner, server);
        ASSERT_NE(request, nullptr);
        const int32_t tag = c.tag == kOurs    ? request->clientTag
                            : c.tag == kOther ? request->clientTag + 1
                                              : 0;
        const IPVNetworkAddress joinerControl(request->clientAddress, joiner.client->GetListeningPort());
        Peer& sender = c.fromForger ? forger : server;
        std::unique_ptr<DiffieHellman> keys = DiffieHellman::CreateBuiltIn();
        if (c.kind == kAck)
        {
            ServerConnectAckPacket ack;
            ack.clientHostId = 3;
            ack.clientTag = tag;
            ack.serverAddress =
                IPVNetworkAddress(kAddressIPv4, c.linkElsewhere ? kForgerIP : test::kServerIP, htons(42860));
            keys->AppendPublicKey(ack.key);
            if (c.unusableKey)
            {
                ack.key.assign(DiffieHellman::kPublicKeyBlobSize, 0);
                ack.key[0] = 128;
                ack.key[4] = 1;
            }
            sender.SendTo(joinerControl, ack);
        }
        else
        {
            ServerConnectRejectPacket reject;
            reject.clientTag = tag;
            reject.reason = c.outcome != nullptr ? c.outcome : "Banned";
            sender.SendTo(joinerControl, reject);
        }
        // Loopback datagrams are queued for the receiver as they are sent: the next frames read
        // the answer.
        for (int frame = 0; frame < 3; ++frame)
        {
            joiner.client->Update(0);
        }
        if (c.outcome == nullptr)
        {
            EXPECT_TRUE(joiner.events.texts.empty());
            EXPECT_FALSE(joiner.client->IsConnectedToServer());
            EXPECT_EQ(joiner.client->GetLocalHostID(), -1);
            // The attempt goes on: the next request leaves on time.
            joiner.clock.Advance(ClientAddressResolver::kRequestInterval + 1);
            joiner.client->Update(0);
            const PacketPtr again = server.Receive();
            ASSERT_NE(dynamic_cast<ServerConnectRequestPacket*>(again.get()), nullptr);
            EXPECT_EQ(static_cast<ServerConnectRequestPacket*>(again.get())->clientTag, request->clientTag);
            // Answers from the wrong place are logged; an acknowledgement of another attempt is
            // simply not this one's.
            EXPECT_EQ(c.fromForger || c.linkElsewhere || c.unusableKey || c.kind == kReject,
                      joiner.engine.LoggedAnywhere("Ignoring"));
            continue;
        }
        if (std::string(c.outcome) != "connected")
        {
            EXPECT_EQ(joiner.events.problems, (std::vector<EventRecorder::Problem>{{c.outcome, true, ""}}));
            EXPECT_TRUE(
                joiner.engine.LoggedAnywhere(std::string("Connection Rejected.  Reason: ") + c.outcome));
            EXPECT_EQ(joiner.client->GetConnectAttempt(), nullptr);
            EXPECT_FALSE(joiner.client->IsConnectedToServer());
            continue;
        }
        // The join is done once the link hears the server.
        EXPECT_TRUE(joiner.client->IsConnectedToServer());
        EXPECT_NE(joiner.client->GetConnectAttempt(), nullptr);
        SpeakOnLink(serverLink, *request, *keys);
        ASSERT_TRUE(joiner.UpdateUntil([&] { return joiner.client->GetConnectAttempt() == nullptr; }));
        EXPECT_TRUE(joiner.events.texts.empty());
        EXPECT_TRUE(joiner.client->IsConnectedToServer());
        EXPECT_TRUE(joiner.client->IsNetworkEnabled());
        EXPECT_EQ(joiner.client->GetLocalHostID(), 3);
        NetworkConnection& link = *joiner.client->GetServerConnection();
        EXPECT_EQ(IPVNetworkAddress::FromNetworkAddress(link.GetRemoteAddress()),
                  IPVNetworkAddress(kAddressIPv4, test::kServerIP, htons(42860)));
        // The handshake is over: only the agreed key signs the link.
        mem::vector<uint8_t> secret;
        ASSERT_TRUE(DiffieHellman::ComputeSharedSecretFromBlob(*keys, request->key.data(),
                                                               request->key.size(), secret));
        secret.resize(NetworkConnection::kMaxKeySize);
        EXPECT_EQ(link.GetKeyList(), mem::vector<mem::vector<uint8_t>>{secret});
        EXPECT_TRUE(link.GetHeartbeatsEnabled());
    }
}

TEST(ClientHandshake, EveryRejectReasonReachesTheGame)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    for (const char* reason : {"GameFull", "Password", "PlayerLevel", "PlayerHardcore", "ModOrMapMismatch",
                               "Database", "Version", "Banned", "EventInProgress", "SteamAuth"})
    {
        SCOPED_TRACE(reason);
        Joiner joiner;
        Peer server(test::kServerIP, kServerPort);
        const auto request = FirstRequest(joiner, server);
        ASSERT_NE(request, nullptr);
        ServerConnectRejectPacket reject;
        reject.clientTag = request->clientTag;
        reject.reason = reason;
        server.SendTo(IPVNetworkAddress(request->clientAddress, joiner.client->GetListeningPort()), reject);
        ASSERT_TRUE(joiner.UpdateUntil([&] { return !joiner.events.problems.empty(); }));
        EXPECT_EQ(joiner.events.problems, (std::vector<EventRecorder::Problem>{{reason, true, ""}}));
        // The attempt is over: no request follows.
        joiner.client->Update(0);
        const int requests = joiner.RequestsLogged();
        joiner.clock.Advance(2 * ClientAddressResolver::kRequestInterval);
        joiner.client->Update(0);
        EXPECT_EQ(joiner.RequestsLogged(), requests);
        EXPECT_EQ(joiner.client->GetConnectAttempt(), nullptr);
    }
}

TEST(ClientHandshake, NothingLeavesBeforeTheLinkIsUpAndLeavingTwiceIsHarmless)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    Joiner joiner;
    ClientConnectionManager& client = *joiner.client;
    test::NotePacket note(1, 4);
    EXPECT_FALSE(client.SendPacketToServer(note));
    EXPECT_FALSE(client.SendPacketToGroup(note, {}));
    client.GlobalEnableNetwork();
    client.DisconnectFromServer();
    EXPECT_TRUE(client.IsNetworkEnabled());

    // A connect started but not yet answered: the LAN link has no host id yet.
    Peer server(test::kServerIP, kServerPort);
    ASSERT_NE(FirstRequest(joiner, server), nullptr);
    EXPECT_FALSE(client.SendPacketToServer(note));
    // A failed bind or a mode without a resolver is reported at once.
    ClientConnectionManager idle;
    ServerInfo entry(ServerAddress());
    EXPECT_FALSE(idle.ConnectToInternetHost(&entry, L""));
    EXPECT_EQ(joiner.events.problems, (std::vector<EventRecorder::Problem>{{"NetworkProblem", false, ""}}));
    EXPECT_TRUE(joiner.engine.LoggedAnywhere("Server connect failed."));
}

TEST(ClientHandshake, TheVerifyGoesToTheGrantedLinkAndASilentServerIsLost)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    Joiner joiner;
    Peer server(test::kServerIP, kServerPort);
    Peer hostLink(test::kServerIP, 42860);
    const auto request = FirstRequest(joiner, server);
    ASSERT_NE(request, nullptr);
    std::unique_ptr<DiffieHellman> keys = DiffieHellman::CreateBuiltIn();
    Acknowledge(joiner, server, *request, *keys, hostLink.Address());
    ASSERT_FALSE(HasFatalFailure());
    // The next frame flushes the link.
    joiner.client->Update(0);
    const PacketPtr verify = hostLink.Receive();
    const auto* verified = dynamic_cast<ConnectionVerifyPacket*>(verify.get());
    ASSERT_NE(verified, nullptr);
    EXPECT_EQ(verified->clientTag, request->clientTag);
    EXPECT_EQ(verified->GetHeader().hostId, 2);
    EXPECT_TRUE(joiner.engine.LoggedAnywhere("Sending ConnectionVerifyPacket to server."));
    // The server answers the verify on the link, and the join is done.
    SpeakOnLink(hostLink, *request, *keys);
    ASSERT_TRUE(joiner.UpdateUntil([&] { return joiner.client->GetConnectAttempt() == nullptr; }));

    // The server's MTU test comes back to it under the client's host id; its report that the
    // spawn is complete shortens the ping window.
    LinkMTUTestPacket probe;
    probe.payload.assign(300, 7);
    joiner.client->HandlePacket(&probe);
    joiner.client->Update(0);
    const PacketPtr echo = ReceiveKind(hostLink, kLinkMTUTestPacket);
    const auto* echoed = dynamic_cast<LinkMTUTestPacket*>(echo.get());
    ASSERT_NE(echoed, nullptr);
    EXPECT_EQ(echoed->payload, probe.payload);
    EXPECT_EQ(echoed->GetHeader().hostId, 2);
    // The game makes that kind; only its kind matters here.
    test::NotePacket spawned;
    spawned.GetHeader().type = kServerSpawnCompletePacket;
    joiner.client->HandlePacket(&spawned);
    EXPECT_EQ(joiner.client->GetServerConnection()->GetPingWindowSize(),
              ClientConnectionManager::kSpawnPingWindow);

    // The stand-in never answers a heartbeat: once the whole ping window is unanswered the
    // server is lost, and the client says goodbye on its way out.
    for (uint32_t beat = 0; beat <= NetworkConnection::kPingWindowSize + 1 && joiner.events.texts.empty();
         ++beat)
    {
        joiner.clock.Advance(NetworkConnection::kHeartbeatInterval + 1);
        joiner.client->Update(0);
    }
    EXPECT_EQ(joiner.events.texts, std::vector<std::string>{"29:tagMenuError15"});
    EXPECT_TRUE(joiner.engine.Logged("Lost Connection with Server, Disconnecting."));
    EXPECT_FALSE(joiner.client->IsConnectedToServer());
    EXPECT_FALSE(joiner.client->IsNetworkEnabled());
    bool goodbye = false;
    while (PacketPtr packet = hostLink.Receive())
    {
        goodbye = goodbye || packet->GetType() == kClientDisconnectPacket;
        if (goodbye)
        {
            break;
        }
    }
    EXPECT_TRUE(goodbye);
}

TEST(ClientHandshake, ALostVerifyIsSentAgainUntilTheLinkHearsTheServer)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    struct Case
    {
        const char* name;
        // The stand-in loses this many verifies and then answers on its link; 0: it never does.
        int answerAfter;
    };
    for (const Case& c : {Case{"the server answers the third", 3}, Case{"the server is never heard", 0}})
    {
        SCOPED_TRACE(c.name);
        Joiner joiner;
        Peer server(test::kServerIP, kServerPort);
        Peer hostLink(test::kServerIP, 42860);
        const auto request = FirstRequest(joiner, server);
        ASSERT_NE(request, nullptr);
        std::unique_ptr<DiffieHellman> keys = DiffieHellman::CreateBuiltIn();
        Acknowledge(joiner, server, *request, *keys, hostLink.Address());
        ASSERT_FALSE(HasFatalFailure());
        // Frames of a second, until the attempt is over.
        std::vector<std::vector<uint8_t>> verifies;
        for (int second = 0; second < 60 && joiner.client->GetConnectAttempt() != nullptr; ++second)
        {
            joiner.clock.Advance(1000);
            joiner.client->Update(0);
            while (NetPacket* packet = hostLink.socket.Receive())
            {
                const PacketPtr owned(packet);
                if (packet->GetType() != kConnectionVerifyPacket)
                {
                    continue;
                }
                verifies.emplace_back(packet->GetReceiveBuffer(),
                                      packet->GetReceiveBuffer() + packet->GetReceiveBufferSize());
                if (int(verifies.size()) == c.answerAfter)
                {
                    SpeakOnLink(hostLink, *request, *keys);
                }
            }
        }
        // Every verify is the first one again: its number is the one the server's link takes first.
        ASSERT_FALSE(verifies.empty());
        for (const std::vector<uint8_t>& verify : verifies)
        {
            EXPECT_EQ(verify, verifies.front());
        }
        NetPacketHeader first;
        first.Deserialize(verifies.front().data());
        EXPECT_EQ(first.sequence, 1);
        EXPECT_EQ(joiner.client->GetConnectAttempt(), nullptr);
        if (c.answerAfter > 0)
        {
            // The frame that heard the server flushed the one repeat already queued, and no more.
            EXPECT_EQ(int(verifies.size()), c.answerAfter + 1);
            EXPECT_TRUE(joiner.events.texts.empty());
            EXPECT_TRUE(joiner.client->IsConnectedToServer());
            EXPECT_TRUE(joiner.client->IsNetworkEnabled());
            continue;
        }
        // More often than the server keeps a handshake after its acknowledgement; then the attempt's
        // time runs out and the game hears that the join failed.
        EXPECT_GE(int(verifies.size()), ServerAddressResolver::kUnverifiedLifetime / 1000);
        EXPECT_EQ(joiner.events.problems, (std::vector<EventRecorder::Problem>{{"", true, ""}}));
        EXPECT_FALSE(joiner.client->IsConnectedToServer());
        EXPECT_FALSE(joiner.client->IsNetworkEnabled());
    }
}

TEST(ClientHandshake, AnUnheardVerifyAsksAgainAndAnAcknowledgementNamingAnotherHostRedirectsIt)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    Joiner joiner;
    Peer server(test::kServerIP, kServerPort);
    Peer firstLink(test::kServerIP, 42860);
    Peer secondLink(test::kServerIP, 42861);
    const auto request = FirstRequest(joiner, server);
    ASSERT_NE(request, nullptr);
    std::unique_ptr<DiffieHellman> keys = DiffieHellman::CreateBuiltIn();
    Acknowledge(joiner, server, *request, *keys, firstLink.Address());
    ASSERT_FALSE(HasFatalFailure());
    PacketPtr first;
    ASSERT_TRUE(joiner.UpdateUntil(
        [&]
        {
            first.reset(firstLink.socket.Receive());
            return first != nullptr && first->GetType() == kConnectionVerifyPacket;
        }));
    const IPVNetworkAddress control(request->clientAddress, joiner.client->GetListeningPort());
    const auto requestsReceived = [&]
    {
        int requests = 0;
        while (NetPacket* packet = server.socket.Receive())
        {
            requests += packet->GetType() == kServerConnectRequestPacket ? 1 : 0;
            delete packet;
        }
        return requests;
    };

    // The same acknowledgement again (a late answer to a repeated request) changes nothing.
    ServerConnectAckPacket same;
    same.clientHostId = 2;
    same.clientTag = request->clientTag;
    same.serverAddress = firstLink.Address();
    keys->AppendPublicKey(same.key);
    server.SendTo(control, same);
    ASSERT_TRUE(
        joiner.UpdateUntil([&] { return joiner.engine.LoggedAnywhere("Received Server Connect Ack"); }));
    for (int frame = 0; frame < 3; ++frame)
    {
        joiner.client->Update(0);
    }
    EXPECT_EQ(firstLink.socket.Receive(), nullptr);

    // Unheard for a request interval, the client asks again: its host may have gone to another.
    int requests = 0;
    for (int second = 0; second <= ClientAddressResolver::kRequestInterval / 1000; ++second)
    {
        joiner.clock.Advance(1000);
        joiner.client->Update(0);
        requests += requestsReceived();
    }
    EXPECT_EQ(requests, 1);

    // The server promises another host on another link, under a key of the new handshake: the
    // verify goes there, signed with that key, and the first voice on that link ends the join.
    std::unique_ptr<DiffieHellman> otherKeys = DiffieHellman::CreateBuiltIn();
    ServerConnectAckPacket other;
    other.clientHostId = 3;
    other.clientTag = request->clientTag;
    other.serverAddress = secondLink.Address();
    otherKeys->AppendPublicKey(other.key);
    server.SendTo(control, other);
    PacketPtr verify;
    ASSERT_TRUE(joiner.UpdateUntil(
        [&]
        {
            verify.reset(secondLink.socket.Receive());
            return verify != nullptr && verify->GetType() == kConnectionVerifyPacket;
        }));
    EXPECT_EQ(verify->GetHeader().hostId, 3);
    mem::vector<uint8_t> secret;
    ASSERT_TRUE(DiffieHellman::ComputeSharedSecretFromBlob(*otherKeys, request->key.data(),
                                                           request->key.size(), secret));
    UdpNetworkConnection checker(kNetworkModeLAN);
    checker.AddKey(secret);
    checker.CleanKeyList();
    std::vector<uint8_t> image(verify->GetReceiveBuffer(),
                               verify->GetReceiveBuffer() + verify->GetReceiveBufferSize());
    EXPECT_TRUE(checker.AuthenticatePacket(image.data(), uint32_t(image.size())));
    HeartbeatPacket heartbeat;
    SpeakOnLink(secondLink, *request, *otherKeys, {&heartbeat}, 1);
    ASSERT_TRUE(joiner.UpdateUntil([&] { return joiner.client->GetConnectAttempt() == nullptr; }));
    EXPECT_TRUE(joiner.client->IsConnectedToServer());
    EXPECT_TRUE(joiner.events.texts.empty());
}

TEST(ClientHandshake, AnAcknowledgementGivesAHostIdFrom1To15)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    for (const int32_t hostId : {-1, 0, 16, 1000, 1, 15})
    {
        SCOPED_TRACE(hostId);
        Joiner joiner;
        Peer server(test::kServerIP, kServerPort);
        const auto request = FirstRequest(joiner, server);
        ASSERT_NE(request, nullptr);
        std::unique_ptr<DiffieHellman> keys = DiffieHellman::CreateBuiltIn();
        ServerConnectAckPacket ack;
        ack.clientHostId = hostId;
        ack.clientTag = request->clientTag;
        ack.serverAddress = IPVNetworkAddress(kAddressIPv4, test::kServerIP, htons(42860));
        keys->AppendPublicKey(ack.key);
        server.SendTo(IPVNetworkAddress(request->clientAddress, joiner.client->GetListeningPort()), ack);
        for (int frame = 0; frame < 3; ++frame)
        {
            joiner.client->Update(0);
        }
        const bool taken = hostId >= 1 && hostId <= 15;
        EXPECT_EQ(joiner.client->IsConnectedToServer(), taken);
        EXPECT_EQ(joiner.client->GetLocalHostID(), taken ? hostId : -1);
        EXPECT_EQ(joiner.engine.LoggedAnywhere("is not 1 to 15"), !taken);
    }
}

TEST(ClientHandshake, TheServersTestsAndNoticesAreLoggedWithinLimitsAndOneTestReturnedAnUpdate)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    Joiner joiner;
    Peer server(test::kServerIP, kServerPort);
    Peer hostLink(test::kServerIP, 42860);
    const auto request = FirstRequest(joiner, server);
    ASSERT_NE(request, nullptr);
    std::unique_ptr<DiffieHellman> keys = DiffieHellman::CreateBuiltIn();
    Acknowledge(joiner, server, *request, *keys, hostLink.Address());
    ASSERT_FALSE(HasFatalFailure());
    SpeakOnLink(hostLink, *request, *keys);
    ASSERT_TRUE(joiner.UpdateUntil([&] { return joiner.client->GetConnectAttempt() == nullptr; }));
    while (NetPacket* packet = hostLink.socket.Receive())
    {
        delete packet;
    }

    // A hostile server packs its link with MTU tests and ban notices, all signed as they must be.
    constexpr int kEach = 100;
    std::vector<std::unique_ptr<NetPacket>> packets;
    for (int i = 0; i < kEach; ++i)
    {
        auto probe = std::make_unique<LinkMTUTestPacket>();
        probe->payload.assign(8, uint8_t(i));
        packets.push_back(std::move(probe));
        auto notice = std::make_unique<DisconnectClientPacket>();
        notice->reason = "ban";
        packets.push_back(std::move(notice));
    }
    std::vector<NetPacket*> run;
    for (const auto& packet : packets)
    {
        run.push_back(packet.get());
    }
    SpeakOnLink(hostLink, *request, *keys, run, 2);
    int returned = 0;
    for (int frame = 0; frame < 3; ++frame)
    {
        joiner.client->Update(0);
        int returnedNow = 0;
        while (NetPacket* packet = hostLink.socket.Receive())
        {
            returnedNow += packet->GetType() == kLinkMTUTestPacket ? 1 : 0;
            delete packet;
        }
        EXPECT_LE(returnedNow, 1);
        returned += returnedNow;
    }
    EXPECT_EQ(returned, 1);
    EXPECT_EQ(joiner.events.texts.size(), size_t(kEach)) << "each notice still reaches the game";
    int testLines = 0;
    int noticeLines = 0;
    for (const test::CapturingEngine::Record& record : joiner.engine.Records())
    {
        testLines += record.mText.find("MTU test packet") != std::string::npos ? 1 : 0;
        noticeLines += record.mText.find("Server disconnected this client.") != std::string::npos ? 1 : 0;
    }
    EXPECT_LE(testLines, 2 * int(RateLimitedLog::kBurst));
    EXPECT_LE(noticeLines, int(RateLimitedLog::kBurst));
}

TEST(ClientHandshake, AJoinedLinkHearsOnlyTheServersLinkPortUnderTheAgreedKey)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    // A kick, as anyone on the server's machine could send it: from another port, or spoofing
    // the link's own, signed with the key every engine holds or (the case that must act) with
    // the key the handshake agreed.
    struct Case
    {
        const char* name;
        bool fromLinkPort;
        bool agreedKey;
        bool acts;
    };
    const std::vector<Case> cases = {
        {"another port, agreed key", false, true, false},
        {"the link's port, built-in key", true, false, false},
        {"the link's port, agreed key", true, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Joiner joiner;
        Peer server(test::kServerIP, kServerPort);
        const auto request = FirstRequest(joiner, server);
        ASSERT_NE(request, nullptr);
        const IPVNetworkAddress linkAddress(kAddressIPv4, test::kServerIP, htons(42860));
        std::unique_ptr<DiffieHellman> keys = DiffieHellman::CreateBuiltIn();
        Acknowledge(joiner, server, *request, *keys, linkAddress);
        ASSERT_FALSE(HasFatalFailure());
        // The acknowledgement agreed a key: the link keeps it alone.
        const NetworkConnection& link = *joiner.client->GetServerConnection();
        ASSERT_EQ(link.GetKeyList().size(), 1u);
        EXPECT_NE(link.GetKeyList()[0], NetworkConnection::GetBuiltInKey());

        mem::vector<uint8_t> secret;
        ASSERT_TRUE(DiffieHellman::ComputeSharedSecretFromBlob(*keys, request->key.data(),
                                                               request->key.size(), secret));
        UdpNetworkConnection signer(kNetworkModeLAN);
        if (c.agreedKey)
        {
            signer.AddKey(secret);
        }
        DisconnectClientPacket kick;
        kick.reason = "kicked";
        kick.SetHostID(0);
        kick.GetHeader().outOfBand = true;
        std::vector<uint8_t> image = test::OutBytes(kick);
        signer.SignPacket(image.data(), uint32_t(image.size()));
        Peer from(test::kServerIP, c.fromLinkPort ? 42860 : 42861);
        ASSERT_TRUE(from.socket.Connect(request->clientAddress));
        ASSERT_GT(from.socket.Send(image.data(), int32_t(image.size()), 0, false), 0);
        std::unique_ptr<Peer> linkPort;
        if (!c.fromLinkPort)
        {
            // The system drops another port's datagram unread: behind it, the link's port sends
            // the kick under the built-in key, whose refusal the joiner logs.
            linkPort = std::make_unique<Peer>(test::kServerIP, 42860);
            std::vector<uint8_t> builtIn = test::OutBytes(kick);
            UdpNetworkConnection(kNetworkModeLAN).SignPacket(builtIn.data(), uint32_t(builtIn.size()));
            ASSERT_TRUE(linkPort->socket.Connect(request->clientAddress));
            ASSERT_GT(linkPort->socket.Send(builtIn.data(), int32_t(builtIn.size()), 0, false), 0);
        }
        ASSERT_TRUE(joiner.UpdateUntil(
            [&]
            {
                return !joiner.events.texts.empty() ||
                       joiner.engine.LoggedAnywhere("Packet tossed due to bad authentication");
            }));
        EXPECT_EQ(joiner.events.texts,
                  c.acts ? std::vector<std::string>{"29:tagMenuError15"} : std::vector<std::string>{});
    }
}

TEST(ClientHandshake, AnAnnouncementIsListedOnlyFromTheServerItNamesAnsweringOurQuery)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    struct Case
    {
        const char* name;
        bool fromForger;
        // Added to the query's timestamp in the answer.
        int32_t skew;
        bool listed;
    };
    const std::vector<Case> cases = {
        {"from elsewhere, naming the server", true, 0, false},
        {"from the server, answering no query of ours", false, 60000, false},
        {"from the server, answering our query", false, 0, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Joiner joiner;
        Peer server(test::kServerIP, kServerPort);
        Peer forger(kForgerIP, kServerPort);
        joiner.client->GetServerBrowser().SetBrowsingMode(kBrowsingLAN);
        joiner.client->SetLANQueryAddress(ServerAddress());
        joiner.client->FindLANServer();
        const PacketPtr packet = server.Receive();
        const auto* query = dynamic_cast<ClientServerQueryPacket*>(packet.get());
        ASSERT_NE(query, nullptr);
        EXPECT_EQ(query->clientAddress, IPVNetworkAddress(kAddressIPv4, kJoiningClientIP,
                                                          htons(ClientConnectionManager::kControlPort)));

        ServerAnnouncePacket announcement;
        announcement.serverAddress = ServerAddress();
        announcement.version = "v1";
        announcement.expansionId = "2";
        announcement.timestamp = query->timestamp + c.skew;
        (c.fromForger ? forger : server).SendTo(query->clientAddress, announcement);
        for (int frame = 0; frame < 3; ++frame)
        {
            joiner.client->Update(0);
        }
        EXPECT_TRUE(joiner.engine.LoggedAnywhere("Received response from: 127.1.0.1"));
        const NetworkServerBrowser& browser = joiner.client->GetServerBrowser();
        ASSERT_EQ(browser.GetTotalServerCount(), c.listed ? 1 : 0);
        if (c.listed)
        {
            EXPECT_EQ(browser.GetServer(0u)->loadedExpansionId, 2u);
            EXPECT_EQ(browser.GetServer(0u)->versionText, "v1");
        }
    }
}

TEST(ClientHandshake, TheServersNoticesReachTheGameAsEvents)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    struct Case
    {
        std::function<PacketPtr()> make;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {[]
         {
             auto notice = std::make_unique<DisconnectClientPacket>();
             notice->reason = "ban";
             return PacketPtr(std::move(notice));
         },
         {"29:tagMenuError16"}},
        {[] { return PacketPtr(std::make_unique<DisconnectClientPacket>()); }, {"29:tagMenuError15"}},
        {[]
         {
             auto notice = std::make_unique<DisconnectClientPacket>();
             notice->reason = "kicked";
             return PacketPtr(std::move(notice));
         },
         {"29:tagMenuError15"}},
        // A refusal answers only a login this client sent: this one sent none.
        {[]
         {
             auto refusal = std::make_unique<SteamAuthResponsePacket>();
             refusal->reason = "SteamAuth";
             return PacketPtr(std::move(refusal));
         },
         {}},
        {[]
         {
             auto welcome = std::make_unique<SteamAuthResponsePacket>();
             welcome->result = true;
             welcome->steamId = 77;
             return PacketPtr(std::move(welcome));
         },
         {}},
        {[] { return PacketPtr(std::make_unique<PingPacket>()); }, {}},
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        SCOPED_TRACE(i);
        Joiner joiner;
        const PacketPtr packet = cases[i].make();
        joiner.client->HandlePacket(packet.get());
        EXPECT_EQ(joiner.events.texts, cases[i].events);
    }
}

TEST(ClientHandshake, TheJoiningLinkHearsOnlyTheServerAndARefusalEndsOnlyALoginItSent)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    Joiner joiner;
    Peer server(test::kServerIP, kServerPort);
    const auto request = FirstRequest(joiner, server);
    ASSERT_NE(request, nullptr);
    const IPVNetworkAddress joinerLink = request->clientAddress;
    auto refusal = []
    {
        auto packet = std::make_unique<SteamAuthResponsePacket>();
        packet->reason = "SteamAuth";
        return packet;
    };
    auto ban = []
    {
        auto packet = std::make_unique<DisconnectClientPacket>();
        packet->reason = "ban";
        return packet;
    };
    // Until the acknowledgement the link has no peer: anyone who knows the player's address can
    // reach its port, and signs with the key every engine holds.
    UdpNetworkConnection stranger(kNetworkModeLAN);
    ASSERT_TRUE(stranger.Bind(IPVNetworkAddress(kAddressIPv4, "127.0.0.7", htons(42852))));
    ASSERT_TRUE(stranger.Connect(joinerLink));
    const uint64_t readBefore = joiner.client->GetServerConnection()->GetSocket()->GetBytesRecvCompressed();
    for (const std::function<PacketPtr()>& make : std::vector<std::function<PacketPtr()>>{refusal, ban})
    {
        PacketPtr packet = make();
        packet->SetHostID(0);
        stranger.SendPacket(*packet);
    }
    stranger.Update();
    for (int frame = 0; frame < 3; ++frame)
    {
        joiner.client->Update(0);
    }
    EXPECT_NE(joiner.client->GetConnectAttempt(), nullptr);
    EXPECT_TRUE(joiner.events.texts.empty());
    EXPECT_FALSE(joiner.engine.LoggedAnywhere("The server refused this player's platform login."));
    EXPECT_FALSE(joiner.engine.LoggedAnywhere("Server disconnected this client."));
    // The system dropped them before the link read a byte.
    EXPECT_EQ(joiner.client->GetServerConnection()->GetSocket()->GetBytesRecvCompressed(), readBefore);

    // The server's acknowledgement names its link; the two sides agree a key.
    const IPVNetworkAddress linkAddress(kAddressIPv4, test::kServerIP, htons(42860));
    std::unique_ptr<DiffieHellman> keys = DiffieHellman::CreateBuiltIn();
    Acknowledge(joiner, server, *request, *keys, linkAddress);
    ASSERT_FALSE(HasFatalFailure());
    mem::vector<uint8_t> secret;
    ASSERT_TRUE(
        DiffieHellman::ComputeSharedSecretFromBlob(*keys, request->key.data(), request->key.size(), secret));
    UdpNetworkConnection serverLink(kNetworkModeLAN);
    ASSERT_TRUE(serverLink.Bind(linkAddress));
    ASSERT_TRUE(serverLink.Connect(joinerLink));
    serverLink.AddKey(secret);
    auto fromServer = [&](NetPacket& packet)
    {
        packet.SetHostID(0);
        serverLink.SendPacket(packet);
        serverLink.Update();
        for (int frame = 0; frame < 3; ++frame)
        {
            joiner.client->Update(0);
        }
    };

    // A direct join asked for no platform login: the server's own refusal has nothing to end.
    fromServer(*refusal());
    EXPECT_TRUE(joiner.client->IsConnectedToServer());
    EXPECT_TRUE(joiner.events.texts.empty());
    // Once this player sent its login on the link, the refusal ends the connection.
    SteamAuthRequestPacket login;
    login.ticket.assign(8, 1);
    ASSERT_TRUE(joiner.client->SendPacketToServer(login));
    fromServer(*refusal());
    EXPECT_FALSE(joiner.client->IsConnectedToServer());
    EXPECT_EQ(joiner.events.problems, (std::vector<EventRecorder::Problem>{{"SteamAuth", true, ""}}));
    EXPECT_TRUE(
        joiner.engine.LoggedAnywhere("The server refused this player's platform login.  Reason: SteamAuth"));
}

TEST(ClientHandshake, AStrangersPacketsBuildNothingOnTheJoiningLink)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    EnginePacketCreator creator;
    Joiner joiner;
    joiner.engine.SetNetPacketCreator(&creator);
    DatabaseWriter writer;
    writer.AddTextRecord("records/ogre.dbr", "Class,Entity,");
    test::EntityWorld kit(writer);
    ObjectManager& objects = *kit.manager;
    Entity* ogre = objects.CreateObjectFromFile<Entity>("records/ogre.dbr");
    ASSERT_NE(ogre, nullptr);
    // Chats that each carry an entity of a record the database holds: each one read makes one.
    ChatPacket chat;
    chat.message = L"look";
    chat.linkedEntityId = int32_t(ogre->GetObjectId());
    chat.linkedEntity = ogre;
    chat.SetHostID(0);
    constexpr uint32_t kChats = 16;
    std::vector<uint8_t> chats;
    for (uint32_t i = 0; i < kChats; ++i)
    {
        chat.GetHeader().sequence = int32_t(i) + 1;
        chats = test::Concat(chats, test::OutBytes(chat));
    }
    // The objects made and the records looked up while a datagram reaches the joiner's link.
    const TableDepot& depot = objects.GetTableDepot();
    const auto made = [&] { return objects.GetNumObjects() + objects.GetNumDeletedObjects(); };
    const auto lookedUp = [&] { return depot.GetUniqueFiles() + depot.GetDuplicates() + depot.GetMissing(); };
    struct Cost
    {
        unsigned made;
        uint32_t lookedUp;
    };
    Peer server(test::kServerIP, kServerPort);
    const auto request = FirstRequest(joiner, server);
    ASSERT_NE(request, nullptr);
    const IPVNetworkAddress joinerLink = request->clientAddress;
    // A datagram from a sender the link does not hear is dropped by the system: not a byte of it
    // is read.
    const auto arrive = [&](const std::function<void()>& send, bool heard = true)
    {
        const Socket& link = *joiner.client->GetServerConnection()->GetSocket();
        const uint64_t before = link.GetBytesRecvCompressed();
        const unsigned madeBefore = made();
        const uint32_t lookedUpBefore = lookedUp();
        send();
        if (heard)
        {
            EXPECT_TRUE(joiner.UpdateUntil([&] { return link.GetBytesRecvCompressed() > before; }));
        }
        for (int frame = 0; frame < 3; ++frame)
        {
            joiner.client->Update(0);
        }
        EXPECT_EQ(link.GetBytesRecvCompressed() > before, heard);
        return Cost{made() - madeBefore, lookedUp() - lookedUpBefore};
    };
    const auto sendFrom = [&](Socket& from)
    {
        return [&, socket = &from]
        {
            EXPECT_TRUE(socket->Connect(joinerLink));
            EXPECT_GT(socket->Send(chats.data(), int32_t(chats.size()), 0, false), 0);
        };
    };

    // Before the acknowledgement the link has no peer: a stranger's datagram is dropped unread.
    UdpSocket stranger(kAddressIPv4, 65507);
    ASSERT_TRUE(stranger.Bind(IPVNetworkAddress(kAddressIPv4, kForgerIP, 0)));
    Cost cost = arrive(sendFrom(stranger), false);
    EXPECT_EQ(cost.made, 0u);
    EXPECT_EQ(cost.lookedUp, 0u);

    const IPVNetworkAddress linkAddress(kAddressIPv4, test::kServerIP, htons(42860));
    std::unique_ptr<DiffieHellman> keys = DiffieHellman::CreateBuiltIn();
    Acknowledge(joiner, server, *request, *keys, linkAddress);
    ASSERT_FALSE(HasFatalFailure());
    mem::vector<uint8_t> secret;
    ASSERT_TRUE(
        DiffieHellman::ComputeSharedSecretFromBlob(*keys, request->key.data(), request->key.size(), secret));
    UdpNetworkConnection serverLink(kNetworkModeLAN);
    ASSERT_TRUE(serverLink.Bind(linkAddress));
    ASSERT_TRUE(serverLink.Connect(joinerLink));
    serverLink.AddKey(secret);

    // Joined: a stranger's datagram is dropped unread; unsigned chats from the server link's own
    // port (a forged address) are split but read only once signed, so none is.
    cost = arrive(sendFrom(stranger), false);
    EXPECT_EQ(cost.made, 0u);
    EXPECT_EQ(cost.lookedUp, 0u);
    cost = arrive(sendFrom(*serverLink.GetSocket()));
    EXPECT_EQ(cost.made, 0u);
    EXPECT_EQ(cost.lookedUp, 0u);
    EXPECT_EQ(joiner.client->GetServerConnection()->GetAuthenticationFailures(), kChats);

    // The server's own chat, signed with the agreed key, brings its entity.
    cost = arrive(
        [&]
        {
            EXPECT_GT(serverLink.SendPacket(chat), 0);
            serverLink.GetSocket()->FlushSendQueue();
        });
    EXPECT_EQ(cost.made, 1u);
    EXPECT_GT(cost.lookedUp, 0u);
}

} // namespace

// A hosting server with one joined client, flooded between its updates by a seeded stream of
// junk: random datagrams, forged packets of every kind the engine makes, spawns with long
// names, chats naming missing records, unsigned packets from the client's own address to its
// link, a disconnect signed with the built-in key from another port of the client's address,
// and datagrams packed with pings, LAN queries and connect requests from a forged source.
// Interleaved with them, the client asks the LAN query and sends its game packets. Nothing is
// timed: the test counts the updates until the genuine traffic is through, the answers each
// address got per update, the live handshakes and the log lines of each kind. It runs in a
// network namespace of its own, so the server's fixed control port is never shared.
#include "engine/core/ratelimitedlog.h"
#include "fixtures/enginefixture.h"
#include "fixtures/hostedgame.h"
#include "fixtures/oneadapter.h"
#include "fixtures/privatenetwork.h"
#include "fixtures/recordingcontroller.h"
#include "fixtures/recordingsocket.h"
#include "fixtures/testclock.h"
#include "fixtures/wirebytes.h"
#include "net/clientaddressresolver.h"
#include "net/connectionmanager.h"
#include "net/connectpackets.h"
#include "net/diffiehellman.h"
#include "net/enginepacketcreator.h"
#include "net/linkpackets.h"
#include "net/nettesthelpers.h"
#include "net/serveraddressresolver.h"
#include "net/serverannouncepacket.h"
#include "net/sessionpackets.h"
#include "net/udpnetworkconnection.h"
#include "net/udpsocket.h"
#include "objects/objectmanager.h"
#include "platform/networkadapters.h"
#include "platform/securerandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// The joined client plays from here; unsigned packets to its link come from here too.
const char kFloodClientIP[] = "127.0.0.1";
// Strangers, and the third party whose address the packed datagrams forge.
const char kStrangerIP[] = "127.0.0.66";
const char kVictimIP[] = "127.0.0.77";

// The genuine traffic is through within this many updates, whatever came before it.
constexpr int kMaxUpdates = 4;
// Unsigned packets from the client's address count against its link's signature limit; a round
// sends fewer than that, all ahead of the client's own packet, which resets the count.
constexpr int kMaxForgedOnLink = 30;

using test::Bytes;
using test::operator+;
using PacketPtr = std::unique_ptr<NetPacket>;

// A packet of any kind with the payload given byte for byte.
class RawPacket : public NetPacket
{
public:
    RawPacket(PACKET_TYPE type, Bytes payload) : NetPacket(type), mPayload(std::move(payload)) {}
    uint32_t PrepareOutBuffer() override
    {
        NetPacketOutBuffer out(*this);
        out.AddBytes(mPayload.data(), uint32_t(mPayload.size()));
        return out.Done(false);
    }

private:
    Bytes mPayload;
};

Bytes ImageOf(NetPacket& packet)
{
    const uint32_t size = packet.PrepareOutBuffer();
    return Bytes(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
}

// A UDP socket that speaks raw datagrams and packed runs of packets.
// One datagram from an address never seen before, at the cost of a bare socket: a flood of
// thousands of them would otherwise make an engine socket, buffers and all, for each. `packer`
// compresses the datagram as every engine socket does.
class BareSender
{
public:
    explicit BareSender(const char* ip) : mHandle(OpenDatagramSocket(false))
    {
        const IPVNetworkAddress at(kAddressIPv4, ip, 0);
        uint32_t address = 0;
        uint16_t port = 0;
        EXPECT_TRUE(mHandle != kInvalidSocket &&
                    BindDatagramSocket(mHandle, at.GetAddressAsSockAddr()->bytes) &&
                    GetSocketName(mHandle, address, port))
            << ip;
        mAddress = IPVNetworkAddress(kAddressIPv4, ip, ntohs(port));
    }
    ~BareSender() { CloseSocket(mHandle); }
    BareSender(const BareSender&) = delete;
    BareSender& operator=(const BareSender&) = delete;
    const IPVNetworkAddress& Address() const { return mAddress; }
    SocketHandle Handle() const { return mHandle; }
    void Send(Socket& packer, const IPVNetworkAddress& to, const Bytes& image)
    {
        uint32_t size = uint32_t(image.size());
        const uint8_t* packed = packer.Compress(image.data(), size);
        ASSERT_NE(packed, nullptr);
        ASSERT_EQ(SendDatagram(mHandle, packed, int(size), 0, to.GetAddressAsSockAddr()->bytes), int(size));
    }

private:
    SocketHandle mHandle;
    IPVNetworkAddress mAddress;
};

struct FloodSender
{
    // Any free port: the fixture is made outside the private network too, beside the other
    // tests of this fixture that run at the same time.
    explicit FloodSender(const char* ip) : socket(kAddressIPv4, Socket::kSendQueueSize - 1)
    {
        EXPECT_TRUE(socket.Bind(IPVNetworkAddress(kAddressIPv4, ip, 0)));
    }
    IPVNetworkAddress Address() const
    {
        return IPVNetworkAddress::FromNetworkAddress(socket.GetLocalAddress());
    }
    // The images as one compressed datagram.
    void SendRun(const IPVNetworkAddress& to, const std::vector<Bytes>& images)
    {
        Bytes run;
        for (const Bytes& image : images)
        {
            run.insert(run.end(), image.begin(), image.end());
        }
        ASSERT_TRUE(socket.Connect(to));
        ASSERT_GT(socket.Transmit(run.data(), int32_t(run.size()), 0, false), 0);
    }
    // The bytes as they stand, past compression.
    void SendRaw(const IPVNetworkAddress& to, const Bytes& bytes)
    {
        ASSERT_EQ(SendDatagram(socket.GetSocketHandle(), bytes.data(), int(bytes.size()), 0,
                               to.GetAddressAsSockAddr()->bytes),
                  int(bytes.size()));
    }
    // The kinds of the packets that reached this socket since the last call, one per datagram.
    std::map<int, int> AnswersByKind()
    {
        std::map<int, int> kinds;
        while (NetPacket* packet = socket.Receive())
        {
            ++kinds[packet->GetType()];
            delete packet;
        }
        return kinds;
    }

    UdpSocket socket;
};

// Lines of one kind: the text with its numbers, addresses and quoted names taken out.
std::string KindOf(const std::string& line)
{
    std::string kind;
    for (const char c : line)
    {
        if (std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == ':')
        {
            continue;
        }
        kind += c;
        if (kind.size() == 28)
        {
            break;
        }
    }
    return kind;
}

class HostFlood : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine.SetNetPacketCreator(&creator);
        engine.SetNetworkController(&controller);
        controller.SetPacketHandler(
            [this](NetPacket& packet)
            {
                if (const auto* chat = dynamic_cast<const ChatPacket*>(&packet);
                    chat != nullptr && packet.GetHeader().senderHostId == 1)
                {
                    delivered.push_back(chat->message);
                }
            });
        test::HostTheTestGame(*engine.GetGameInfo());
        server = std::make_unique<ServerConnectionManager>();
        server->Initialize(kNetworkModeLAN);
        controlAddress = IPVNetworkAddress(kAddressIPv4, test::kServerIP, server->GetListeningPort());
    }
    void TearDown() override
    {
        link.reset();
        server.reset();
        engine.SetNetworkController(nullptr);
        engine.SetNetPacketCreator(nullptr);
    }

    // A request the hosted game accepts.
    ServerConnectRequestPacket Request(int32_t tag) const
    {
        ServerConnectRequestPacket request;
        request.clientAddress = client.Address();
        request.clientControlPort = request.clientAddress.GetPort();
        request.clientTag = tag;
        request.networkVersion = ServerAddressResolver::kNetworkVersion;
        keys->AppendKeyParams(request.keyParams);
        keys->AppendPublicKey(request.key);
        request.modName = L"main";
        request.mapName = L"caves";
        request.playerLevel = 3;
        return request;
    }
    bool UpdateUntil(const std::function<bool()>& done) { return test::UpdateServerUntil(*server, done); }
    // The client joins through the whole handshake and reports ready: host 1, link state 2.
    void Join()
    {
        ServerConnectRequestPacket request = Request(77);
        client.SendRun(controlAddress, {ImageOf(request)});
        PacketPtr answer;
        ASSERT_TRUE(UpdateUntil(
            [&]
            {
                answer.reset(client.socket.Receive());
                return answer != nullptr && answer->GetType() == kServerConnectAckPacket;
            }));
        Verify(static_cast<const ServerConnectAckPacket&>(*answer));
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(UpdateUntil([&] { return engine.LoggedAnywhere("Final connection to host"); }));
        ClientReadyPacket ready;
        SendOnLink(ready);
        ASSERT_TRUE(UpdateUntil([&] { return server->GetHostTable().GetLinkState(1) == kLinkStateEnabled; }));
    }
    // Opens the link the acknowledgement names, keyed as it agrees, and verifies on it.
    void Verify(const ServerConnectAckPacket& ack)
    {
        linkAddress = ack.serverAddress;
        link = std::make_unique<UdpNetworkConnection>(kNetworkModeLAN);
        ASSERT_TRUE(link->Bind(IPVNetworkAddress(kAddressIPv4, kFloodClientIP, 0)));
        ASSERT_TRUE(link->Connect(linkAddress));
        mem::vector<uint8_t> secret;
        ASSERT_TRUE(
            DiffieHellman::ComputeSharedSecretFromBlob(*keys, ack.key.data(), ack.key.size(), secret));
        link->AddKey(secret);
        hostId = ack.clientHostId;
        ConnectionVerifyPacket verify;
        verify.clientTag = ack.clientTag;
        SendOnLink(verify);
    }
    void SendOnLink(NetPacket& packet)
    {
        packet.SetHostID(hostId);
        ASSERT_GT(link->SendPacket(packet), 0);
        link->GetSocket()->FlushSendQueue();
    }

    // Every kind of line the flood caused stays within its limit, once per object that keeps
    // one (each socket and link, the manager).
    void ExpectLinesWithinTheirLimits() const
    {
        std::map<std::string, size_t> kinds;
        for (const test::CapturingEngine::Record& record : engine.Records())
        {
            if (record.mCategory != test::CapturingEngine::kUncategorised)
            {
                ++kinds[KindOf(record.mText)];
            }
        }
        for (const auto& [kind, count] : kinds)
        {
            EXPECT_LE(count, 3 * size_t(RateLimitedLog::kBurst + 1)) << "[" << kind << "]";
        }
    }

    // The junk of one round, each a send of its own, in an order the seed decides.
    std::vector<std::function<void()>> Junk(std::mt19937& random)
    {
        std::vector<std::function<void()>> sends;
        auto below = [&random](uint32_t bound) { return uint32_t(random() % bound); };
        auto randomBytes = [&random](uint32_t most)
        {
            Bytes bytes(1 + random() % most);
            for (uint8_t& byte : bytes)
            {
                byte = uint8_t(random());
            }
            return bytes;
        };
        // Random datagrams, raw and compressed, to the control port and to the client's link.
        for (uint32_t i = below(60); i > 0; --i)
        {
            const IPVNetworkAddress& to = below(2) == 0 ? controlAddress : linkAddress;
            const Bytes bytes = randomBytes(300);
            const bool compressed = below(2) == 0;
            sends.push_back([this, to, bytes, compressed]
                            { compressed ? stranger.SendRun(to, {bytes}) : stranger.SendRaw(to, bytes); });
        }
        // Every kind the engine makes, unfilled, packed to the control port; some of them,
        // unsigned, from the client's own address to its link.
        std::vector<Bytes> kinds;
        for (int type = 0; type <= 220; ++type)
        {
            if (PacketPtr packet{CreateEnginePacket(PACKET_TYPE(type))})
            {
                packet->SetHostID(1);
                const Bytes image = ImageOf(*packet);
                if (!image.empty())
                {
                    kinds.push_back(image);
                }
            }
        }
        std::shuffle(kinds.begin(), kinds.end(), random);
        sends.push_back([this, kinds] { stranger.SendRun(controlAddress, kinds); });
        std::vector<Bytes> onLink(kinds.begin(), kinds.begin() + below(kMaxForgedOnLink / 2));
        // Spawns of the client's own ids with long names, to the link and to the control port.
        RawPacket spawn(kSpawnActorPacket,
                        test::U32(0x10000005) + Bytes{1} + test::Text(std::string(1600, 'a')));
        for (uint32_t i = below(kMaxForgedOnLink / 2); i > 0; --i)
        {
            onLink.push_back(ImageOf(spawn));
        }
        sends.push_back([this, spawn = ImageOf(spawn)] { stranger.SendRun(controlAddress, {spawn, spawn}); });
        // Chats linking entities of records that do not exist.
        std::vector<Bytes> chats;
        for (int i = 0; i < 200; ++i)
        {
            const std::string record = "q" + std::to_string(100000 + round * 1000 + i);
            RawPacket chat(kChatPacket, test::Wide("x") + test::Wide("y") + Bytes{0} + test::U32(0) +
                                            test::I32(5) + test::Text(record));
            chats.push_back(ImageOf(chat));
        }
        sends.push_back([this, chats] { stranger.SendRun(controlAddress, chats); });
        // Pings, queries and connect requests packed in one datagram from the victim's address.
        std::vector<Bytes> questions;
        for (int i = 0; i < 120; ++i)
        {
            PingPacket ping;
            ClientServerQueryPacket query;
            questions.push_back(ImageOf(ping));
            questions.push_back(ImageOf(query));
        }
        for (int i = 0; i < 40; ++i)
        {
            ServerConnectRequestPacket request = Request(5000 + i);
            request.clientAddress = IPVNetworkAddress(kAddressIPv4, "10.0.2." + std::to_string(i), 1);
            if (i % 2 == 0)
            {
                request.keyParams[4] = 1;
            }
            questions.push_back(ImageOf(request));
        }
        std::shuffle(questions.begin(), questions.end(), random);
        sends.push_back([this, questions] { victim.SendRun(controlAddress, questions); });
        // A disconnect for the client from another port of its address, out of band and signed
        // with the key every engine holds.
        ClientDisconnectPacket disconnect;
        disconnect.SetHostID(1);
        disconnect.GetHeader().outOfBand = true;
        Bytes injected = ImageOf(disconnect);
        const UdpNetworkConnection builtIn(kNetworkModeLAN);
        builtIn.SignPacket(injected.data(), uint32_t(injected.size()));
        sends.push_back([this, injected] { forger.SendRun(linkAddress, {injected}); });
        std::shuffle(sends.begin(), sends.end(), random);
        // The client's own packets come after what was forged from its address.
        sends.push_back([this, onLink] { forger.SendRun(linkAddress, onLink); });
        return sends;
    }

    test::OneAdapter adapter{test::kServerIP};
    test::CapturingEngine engine;
    EnginePacketCreator creator;
    test::RecordingController controller;
    std::unique_ptr<ServerConnectionManager> server;
    IPVNetworkAddress controlAddress;
    IPVNetworkAddress linkAddress;
    std::unique_ptr<DiffieHellman> keys = DiffieHellman::CreateBuiltIn();
    FloodSender client{kFloodClientIP};
    FloodSender forger{kFloodClientIP};
    FloodSender stranger{kStrangerIP};
    FloodSender victim{kVictimIP};
    std::unique_ptr<UdpNetworkConnection> link;
    int32_t hostId = 1;
    std::vector<std::wstring> delivered;
    int round = 0;
};

TEST_F(HostFlood, TheClientAndAQueryGetThroughAndTheServerStaysWithinItsBounds)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    Join();
    ASSERT_FALSE(HasFatalFailure());
    engine.Clear();
    client.AnswersByKind();
    // Record names the peers chose reach the record cache only for records the database holds.
    const TableDepot& depot = ObjectManager::Get()->GetTableDepot();
    const uint32_t tables = depot.GetUniqueFiles();
    for (const uint32_t seed : {1u, 2u, 3u})
    {
        std::mt19937 random(seed);
        for (int r = 0; r < 8; ++r, ++round)
        {
            SCOPED_TRACE(::testing::Message() << "seed " << seed << ", round " << r);
            std::vector<std::function<void()>> sends = Junk(random);
            // The genuine query and game packet, somewhere in the stream.
            ClientServerQueryPacket query;
            query.clientAddress = client.Address();
            query.timestamp = 1000 + round;
            ChatPacket chat;
            chat.message = L"round " + std::to_wstring(round);
            const size_t at = random() % sends.size();
            sends.insert(sends.begin() + std::ptrdiff_t(at),
                         [this, image = ImageOf(query)] { client.SendRun(controlAddress, {image}); });
            sends.push_back([&] { SendOnLink(chat); });
            for (const std::function<void()>& send : sends)
            {
                send();
            }
            ASSERT_FALSE(HasFatalFailure());

            bool answered = false;
            bool arrived = false;
            int updates = 0;
            while (updates < kMaxUpdates && !(answered && arrived))
            {
                server->Update(0);
                ++updates;
                // At most one answer of each kind went to each address in the update.
                for (FloodSender* to : {&victim, &stranger, &forger})
                {
                    for (const auto& [kind, count] : to->AnswersByKind())
                    {
                        EXPECT_LE(count, 1) << "kind " << kind << " to " << to->Address().ToString();
                    }
                }
                answered = answered || client.AnswersByKind()[kServerAnnouncePacket] > 0;
                arrived = std::find(delivered.begin(), delivered.end(), chat.message) != delivered.end();
                const auto& resolvers = server->GetAddressResolvers();
                const auto live = std::count_if(resolvers.begin(), resolvers.end(),
                                                [](const auto& resolver) { return !resolver->IsDone(); });
                EXPECT_LE(uint32_t(live), server->GetResolverLimit());
            }
            EXPECT_TRUE(answered) << "the query was not answered in " << kMaxUpdates << " updates";
            EXPECT_TRUE(arrived) << "the client's packet was not delivered in " << kMaxUpdates << " updates";
            ASSERT_NE(server->GetHostTable().FindById(1), nullptr);
        }
    }
    EXPECT_EQ(depot.GetUniqueFiles(), tables);

    ExpectLinesWithinTheirLimits();
}

TEST_F(HostFlood, ForgedRequestsThatNeverVerifyDoNotKeepAPlayerOut)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    // The server's clock moves a tenth of a second an update. Every update brings a connect
    // request from each of many ports of one address, none of which will ever verify.
    test::TestClock clock;
    constexpr int kPorts = 32;
    constexpr int kTick = 100;
    constexpr int kRequestUpdates = ClientAddressResolver::kRequestInterval / kTick;
    std::vector<std::unique_ptr<FloodSender>> ports;
    for (int i = 0; i < kPorts; ++i)
    {
        ports.push_back(std::make_unique<FloodSender>(kStrangerIP));
    }
    int32_t forgedTag = 9000;
    const auto update = [&]
    {
        for (const std::unique_ptr<FloodSender>& port : ports)
        {
            ServerConnectRequestPacket request = Request(forgedTag++);
            request.clientAddress = port->Address();
            port->SendRun(controlAddress, {ImageOf(request)});
        }
        server->Update(0);
        clock.Advance(kTick);
        const auto& resolvers = server->GetAddressResolvers();
        const auto live = std::count_if(resolvers.begin(), resolvers.end(),
                                        [](const auto& resolver) { return !resolver->IsDone(); });
        EXPECT_LE(uint32_t(live), server->GetResolverLimit());
    };

    // A player asks to join a second into the flood, and again every four seconds until it is
    // answered, as a client does; it verifies as soon as it is.
    const ServerConnectRequestPacket request = Request(77);
    constexpr int kMaxJoinUpdates = 3 * kRequestUpdates;
    int updates = 0;
    for (; updates < kMaxJoinUpdates && !engine.LoggedAnywhere("Final connection to host"); ++updates)
    {
        if (link == nullptr && updates % kRequestUpdates == 10)
        {
            ServerConnectRequestPacket repeat = request;
            client.SendRun(controlAddress, {ImageOf(repeat)});
        }
        update();
        ASSERT_FALSE(HasFatalFailure());
        PacketPtr answer(link == nullptr ? client.socket.Receive() : nullptr);
        if (answer != nullptr && answer->GetType() == kServerConnectAckPacket)
        {
            Verify(static_cast<const ServerConnectAckPacket&>(*answer));
            ASSERT_FALSE(HasFatalFailure());
        }
    }
    ASSERT_LT(updates, kMaxJoinUpdates) << "the player did not get in";
    const HostRecord* player = server->GetHostTable().FindById(hostId);
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(player->awaitingVerify);

    // The flood goes on past the forged handshakes' lifetime: the player keeps its place, the
    // forged hosts hold none, and what they cost stays within the handshakes' bound. They go
    // unannounced: nobody was told of them, and their senders, never proven, get nothing past
    // their acknowledgements.
    std::map<int, int> toForgers;
    int removalsToPlayer = 0;
    for (int i = 0; i < 2 * ServerAddressResolver::kUnverifiedLifetime / kTick; ++i)
    {
        update();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(server->GetHostTable().FindById(hostId), player);
        EXPECT_EQ(server->GetHostTable().CountPlaces(), 2u);
        const HostTable& hosts = server->GetHostTable();
        EXPECT_LE(hosts.CountActive() - hosts.CountPlaces(), server->GetResolverLimit());
        for (const std::unique_ptr<FloodSender>& port : ports)
        {
            for (const auto& [kind, count] : port->AnswersByKind())
            {
                toForgers[kind] += count;
            }
        }
        while (NetPacket* packet = link->GetSocket()->Receive())
        {
            removalsToPlayer += packet->GetType() == kRemoveClientPacket ? 1 : 0;
            delete packet;
        }
    }
    EXPECT_EQ(toForgers[kDisconnectClientPacket], 0);
    EXPECT_EQ(toForgers[kRemoveClientPacket], 0);
    EXPECT_EQ(removalsToPlayer, 0);
    EXPECT_TRUE(controller.CallsOf(test::RecordingController::Call::kHostDisconnected).empty());
    mem::vector<unsigned char> key;
    EXPECT_FALSE(server->GetClientTagHasAuthKey(9000, key));
    EXPECT_TRUE(server->GetClientTagHasAuthKey(77, key));
    ExpectLinesWithinTheirLimits();
}

// The system's random source replaced by a seeded stream while it lives: the server's choices
// among requests and handshakes, and the keys it draws, are the same in every run.
class SeededRandom
{
public:
    explicit SeededRandom(uint64_t seed)
    {
        Stream().seed(seed);
        mPrevious = SetSecureRandomHook(
            [](void* bytes, size_t size)
            {
                auto* out = static_cast<uint8_t*>(bytes);
                for (size_t i = 0; i < size; ++i)
                {
                    out[i] = uint8_t(Stream()());
                }
                return true;
            });
    }
    ~SeededRandom() { SetSecureRandomHook(mPrevious); }
    SeededRandom(const SeededRandom&) = delete;
    SeededRandom& operator=(const SeededRandom&) = delete;

private:
    static std::mt19937_64& Stream()
    {
        static std::mt19937_64 stream;
        return stream;
    }
    SecureRandomHook mPrevious = nullptr;
};

TEST_F(HostFlood, ForgedRequestsFromManyAddressesDoNotKeepAPlayerOut)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    SeededRandom seeded(98);
    // The server's clock moves a tenth of a second an update. Every update brings connect
    // requests from addresses that never verify, each from another address of a pool, and they
    // reach the server ahead of the player's.
    test::TestClock clock;
    constexpr int kTick = 100;
    constexpr int kRequestUpdates = ClientAddressResolver::kRequestInterval / kTick;
    constexpr int kAddresses = 64;
    constexpr int kForgedPerUpdate = 4;
    constexpr int kMaxAttempts = 9;
    std::vector<std::unique_ptr<FloodSender>> pool;
    for (int i = 0; i < kAddresses; ++i)
    {
        pool.push_back(std::make_unique<FloodSender>(("127.0.5." + std::to_string(i + 1)).c_str()));
    }
    int32_t forgedTag = 20000;
    size_t next = 0;

    // A second into the flood the player asks, and again every four seconds until it is
    // answered, as a client does; it verifies as soon as it is.
    const ServerConnectRequestPacket request = Request(77);
    int attempts = 0;
    int acks = 0;
    for (int update = 0; attempts <= kMaxAttempts && !engine.LoggedAnywhere("Final connection to host");
         ++update)
    {
        for (int i = 0; i < kForgedPerUpdate; ++i)
        {
            FloodSender& sender = *pool[next++ % pool.size()];
            ServerConnectRequestPacket forged = Request(forgedTag++);
            forged.clientAddress = sender.Address();
            sender.SendRun(controlAddress, {ImageOf(forged)});
        }
        if (link == nullptr && update % kRequestUpdates == kRequestUpdates / 4)
        {
            ++attempts;
            ServerConnectRequestPacket repeat = request;
            client.SendRun(controlAddress, {ImageOf(repeat)});
        }
        server->Update(0);
        clock.Advance(kTick);
        ASSERT_FALSE(HasFatalFailure());
        const auto& resolvers = server->GetAddressResolvers();
        const auto live = std::count_if(resolvers.begin(), resolvers.end(),
                                        [](const auto& resolver) { return !resolver->IsDone(); });
        EXPECT_LE(uint32_t(live), server->GetResolverLimit());
        while (NetPacket* packet = client.socket.Receive())
        {
            const PacketPtr answer(packet);
            if (answer->GetType() == kServerConnectAckPacket && link == nullptr)
            {
                ++acks;
                Verify(static_cast<const ServerConnectAckPacket&>(*answer));
                ASSERT_FALSE(HasFatalFailure());
            }
        }
    }
    RecordProperty("attempts", attempts);
    EXPECT_LE(attempts, kMaxAttempts) << "the player did not get in";
    EXPECT_EQ(acks, 1);
    const HostRecord* player = server->GetHostTable().FindById(hostId);
    ASSERT_NE(player, nullptr);
    EXPECT_FALSE(player->awaitingVerify);
}

// clang tells of AddressSanitizer through __has_feature, g++ through __SANITIZE_ADDRESS__.
#if defined(__SANITIZE_ADDRESS__)
#define HOSTFLOOD_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define HOSTFLOOD_UNDER_ASAN 1
#endif
#endif
#ifndef HOSTFLOOD_UNDER_ASAN
#define HOSTFLOOD_UNDER_ASAN 0
#endif

TEST_F(HostFlood, APlayerGetsInWithinThreeAttemptsUnderForgedRequestsFromFreshAddresses)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    // The server's clock moves a tenth of a second an update, and every update brings 200
    // connect requests (2,000 a second), each from an address never seen before, that will never
    // verify. A player asks half a second into the flood, when every place for a handshake is
    // long taken, and again every four seconds until it is
    // answered, as a client does, its request somewhere among the forged ones; it verifies as
    // soon as it is answered. Each seed is a new server and its own random choices.
    test::TestClock clock;
    constexpr int kTick = 100;
    constexpr int kRequestUpdates = ClientAddressResolver::kRequestInterval / kTick;
    constexpr int kForgedPerUpdate = 200;
    constexpr int kMaxAttempts = 3;
    // The sanitizers are there to find races and memory faults, which a few seeds meet as well as
    // twelve, at a fraction of their cost there (a forged request's own socket costs most under
    // them); every other build carries the full count.
#if defined(__SANITIZE_THREAD__) || HOSTFLOOD_UNDER_ASAN
    constexpr int kSeeds = 4;
    constexpr int kMisses = 1;
#else
    constexpr int kSeeds = 12;
    constexpr int kMisses = 2;
#endif
    uint32_t fresh = 0;
    int32_t forgedTag = 30000;
    int joined = 0;
    for (uint64_t seed = 1; seed <= kSeeds; ++seed)
    {
        SCOPED_TRACE(::testing::Message() << "seed " << seed);
        SeededRandom seeded(seed);
        link.reset();
        server->Shutdown();
        server = std::make_unique<ServerConnectionManager>();
        server->Initialize(kNetworkModeLAN);
        controlAddress = IPVNetworkAddress(kAddressIPv4, test::kServerIP, server->GetListeningPort());
        keys = DiffieHellman::CreateBuiltIn();
        std::mt19937 random{uint32_t(seed)};
        client.AnswersByKind();
        int attempts = 0;
        bool in = false;
        for (int update = 0; !in; ++update)
        {
            const bool asks = link == nullptr && update % kRequestUpdates == kRequestUpdates / 8;
            if (asks && ++attempts > kMaxAttempts)
            {
                break;
            }
            const int playerAt = asks ? int(random() % kForgedPerUpdate) : -1;
            for (int i = 0; i < kForgedPerUpdate; ++i)
            {
                if (i == playerAt)
                {
                    ServerConnectRequestPacket request = Request(77);
                    client.SendRun(controlAddress, {ImageOf(request)});
                }
                ++fresh;
                const std::string ip = "127." + std::to_string(10 + (fresh >> 16)) + "." +
                                       std::to_string((fresh >> 8) & 0xFF) + "." +
                                       std::to_string(fresh & 0xFF);
                BareSender sender(ip.c_str());
                ServerConnectRequestPacket forged = Request(forgedTag++);
                forged.clientAddress = sender.Address();
                sender.Send(client.socket, controlAddress, ImageOf(forged));
            }
            server->Update(0);
            clock.Advance(kTick);
            ASSERT_FALSE(HasFatalFailure());
            EXPECT_LE(server->GetHostTable().CountActive() - server->GetHostTable().CountPlaces(),
                      uint32_t(HostTable::kMaxHostId));
            while (NetPacket* packet = client.socket.Receive())
            {
                const PacketPtr answer(packet);
                if (answer->GetType() == kServerConnectAckPacket && link == nullptr)
                {
                    Verify(static_cast<const ServerConnectAckPacket&>(*answer));
                    ASSERT_FALSE(HasFatalFailure());
                }
            }
            // Host 0 and the player hold the two places.
            in = server->GetHostTable().CountPlaces() == 2;
        }
        joined += in ? 1 : 0;
    }
    RecordProperty("joined", joined);
    EXPECT_GE(joined, kSeeds - kMisses) << "the player got in within " << kMaxAttempts << " attempts in "
                                        << joined << " of " << kSeeds << " runs";
}

// Players on engines of their own (the engine's client, each on an address of its own) join
// a server while an attacker floods it, each row a strategy: connect requests forged from fresh
// addresses, each perhaps followed by a verify from its address, unsigned, to one of the
// server's links at random, to every game port (a spoofer that receives nothing), or to the link
// its own acknowledgement named (an attacker that owns its addresses and reads their answers);
// a neighbour on another port of each player's address asking every update; the burst sent
// just after the server's update, ahead of the players' requests. Nothing is timed: the updates
// each player took to join, counted from its first request, -1 for a player whose attempt ended
// without a place. Each seed is a new server and its own random choices.
enum class ForgedVerifies
{
    kNone,
    kToALinkAtRandom,
    kToEveryGamePort,
    kToTheLinkAcknowledged,
};

struct FloodPlan
{
    int players;
    // Milliseconds between the server's updates.
    int tick;
    int forgedPerUpdate;
    ForgedVerifies verifies = ForgedVerifies::kNone;
    // The attacker's datagrams leave just after the server's update, ahead of what the players
    // send in theirs; else just before the server's update.
    bool afterUpdate = false;
    // Every update, one request from another port of each player's address, ahead of the
    // player's own.
    bool neighbours = false;
    // Datagrams of sixteen bare packet headers, the most a waiting link takes from one, to each
    // link that waits for a verify: this many the moment it is bound, then linkFloodPerUpdate
    // just after every update of the server, for as long as it waits.
    int linkFloodFirst = 0;
    int linkFloodPerUpdate = 0;
};

class HostFloodJoin : public HostFlood
{
protected:
    static void UseAdapter(const std::string& ip)
    {
        SetSystemAdapterSource(
            [ip](std::vector<SystemAdapter>& adapters)
            {
                SystemAdapter one{"test0", {{AF_INET, {}}}};
                inet_pton(AF_INET, ip.c_str(), one.unicast[0].bytes);
                adapters = {one};
                return true;
            });
    }
    static std::string PlayerIP(int player) { return "127.4.0." + std::to_string(player + 1); }
    std::string FreshIP()
    {
        ++fresh;
        return "127." + std::to_string(10 + (fresh >> 16)) + "." + std::to_string((fresh >> 8) & 0xFF) + "." +
               std::to_string(fresh & 0xFF);
    }
    // An unsigned verify naming the tag, as from a link of that host, to the port.
    void SendVerify(BareSender& sender, int32_t tag, int32_t hostId, uint16_t port)
    {
        ConnectionVerifyPacket verify;
        verify.clientTag = tag;
        verify.SetHostID(hostId);
        verify.GetHeader().sequence = 1;
        sender.Send(client.socket, IPVNetworkAddress(kAddressIPv4, test::kServerIP, port), ImageOf(verify));
    }
    // The acknowledgement that reached the sender, read as its engine would; false when none.
    bool ReadAck(BareSender& sender, ServerConnectAckPacket& ack)
    {
        if (WaitSocketReadable(sender.Handle(), 0) <= 0)
        {
            return false;
        }
        std::vector<uint8_t> bytes(Socket::kReceiveBufferSize);
        uint32_t address = 0;
        uint16_t port = 0;
        const int received =
            ReceiveSocketFrom(sender.Handle(), bytes.data(), int(bytes.size()), address, port);
        if (received <= 0)
        {
            return false;
        }
        uint32_t size = uint32_t(received);
        const uint8_t* data = client.socket.Decompress(bytes.data(), size);
        if (data == nullptr || size < NetPacketHeader::Size() || data[2] != kServerConnectAckPacket)
        {
            return false;
        }
        return ack.CopyInbound(data, int32_t(size));
    }
    // The server's links, with their ports in network order.
    std::vector<std::pair<int32_t, uint16_t>> Links() const
    {
        std::vector<std::pair<int32_t, uint16_t>> links;
        for (const std::unique_ptr<HostRecord>& record : server->GetHostTable().GetRecords())
        {
            if (record->hostId != 0 && !record->removed && record->connection != nullptr &&
                record->connection->GetSocket() != nullptr)
            {
                links.emplace_back(record->hostId, IPVNetworkAddress::FromNetworkAddress(
                                                       record->connection->GetSocket()->GetLocalAddress())
                                                       .GetPort());
            }
        }
        return links;
    }

    std::vector<int> JoinUnderFlood(const FloodPlan& plan, uint64_t seed)
    {
        SeededRandom seeded(seed);
        test::TestClock clock;
        std::mt19937 random{uint32_t(seed)};
        link.reset();
        server->Shutdown();
        engine.GetGameInfo()->SetMaxPlayers(16);
        server = std::make_unique<ServerConnectionManager>();
        server->Initialize(kNetworkModeLAN);
        server->GetHostTable().SetHostLimit(16);
        controlAddress = IPVNetworkAddress(kAddressIPv4, test::kServerIP, server->GetListeningPort());
        std::vector<std::unique_ptr<ClientConnectionManager>> players;
        std::vector<std::unique_ptr<BareSender>> neighbours;
        for (int i = 0; i < plan.players; ++i)
        {
            // Each player's engine sees an adapter of its own while it starts.
            UseAdapter(PlayerIP(i));
            players.push_back(std::make_unique<ClientConnectionManager>());
            players.back()->SetPlayerIdentity({uint32_t(100 + i)});
            players.back()->Initialize(kNetworkModeLAN);
            if (plan.neighbours)
            {
                neighbours.push_back(std::make_unique<BareSender>(PlayerIP(i).c_str()));
            }
        }
        UseAdapter(test::kServerIP);
        for (const auto& player : players)
        {
            EXPECT_TRUE(player->ConnectToLANServer(controlAddress, L""));
        }
        // The players' first requests leave on the first update past the request interval; the
        // flood has filled every place for a handshake a second before.
        const int firstRequest = ClientAddressResolver::kRequestInterval / plan.tick + 1;
        const int floodFrom = std::max(0, firstRequest - 1000 / plan.tick);
        const int lastUpdate = firstRequest + ClientAddressResolver::kAttemptTimeout / plan.tick + 2;
        std::vector<int> joinedAt(size_t(plan.players), -1);
        std::vector<bool> over(size_t(plan.players), false);
        // The senders of the last burst, with their tags: their verifies go out once the server
        // has started their handshakes (and, for an attacker that reads its answers, said where).
        std::vector<std::pair<std::unique_ptr<BareSender>, int32_t>> lastSenders;
        const auto attack = [&](int update)
        {
            const std::vector<std::pair<int32_t, uint16_t>> links = Links();
            for (const auto& [sender, tag] : lastSenders)
            {
                switch (plan.verifies)
                {
                case ForgedVerifies::kNone:
                    break;
                case ForgedVerifies::kToALinkAtRandom:
                    if (!links.empty())
                    {
                        const auto& [hostId, port] = links[random() % links.size()];
                        SendVerify(*sender, tag, hostId, port);
                    }
                    break;
                case ForgedVerifies::kToEveryGamePort:
                    for (uint16_t port = NetworkConnection::kFirstGamePort;
                         port <= NetworkConnection::kLastGamePort; ++port)
                    {
                        SendVerify(*sender, tag, 1, htons(port));
                    }
                    break;
                case ForgedVerifies::kToTheLinkAcknowledged:
                {
                    ServerConnectAckPacket ack;
                    // Every acknowledgement the sender heard: a new one names another link.
                    while (ReadAck(*sender, ack))
                    {
                        SendVerify(*sender, tag, ack.clientHostId, ack.serverAddress.GetPort());
                    }
                    break;
                }
                }
            }
            lastSenders.clear();
            for (int i = 0; update >= floodFrom && i < plan.forgedPerUpdate; ++i)
            {
                auto sender = std::make_unique<BareSender>(FreshIP().c_str());
                ServerConnectRequestPacket forged = Request(forgedTag);
                forged.clientAddress = sender->Address();
                sender->Send(client.socket, controlAddress, ImageOf(forged));
                if (plan.verifies != ForgedVerifies::kNone)
                {
                    lastSenders.emplace_back(std::move(sender), forgedTag);
                }
                ++forgedTag;
            }
            for (const std::unique_ptr<BareSender>& neighbour : neighbours)
            {
                ServerConnectRequestPacket forged = Request(forgedTag++);
                forged.clientAddress = neighbour->Address();
                neighbour->Send(client.socket, controlAddress, ImageOf(forged));
            }
        };
        Bytes bareHeaders;
        for (int i = 0; i < int(Socket::kVerifyPacketsPerDatagram); ++i)
        {
            bareHeaders = bareHeaders + Bytes{16, 0, uint8_t(kConnectionVerifyPacket), 0} + Bytes(12, 0);
        }
        std::unique_ptr<BareSender> linkFlooder;
        std::vector<uint16_t> floodedPorts;
        const auto floodWaitingLinks = [&]
        {
            if (plan.linkFloodFirst == 0 && plan.linkFloodPerUpdate == 0)
            {
                return;
            }
            if (linkFlooder == nullptr)
            {
                linkFlooder = std::make_unique<BareSender>(kStrangerIP);
            }
            for (const std::unique_ptr<HostRecord>& record : server->GetHostTable().GetRecords())
            {
                if (record->removed || record->connection == nullptr ||
                    record->connection->GetSocket() == nullptr || !record->connection->IsAwaitingAnyVerify())
                {
                    continue;
                }
                const uint16_t port =
                    IPVNetworkAddress::FromNetworkAddress(record->connection->GetSocket()->GetLocalAddress())
                        .GetPort();
                const bool seen =
                    std::find(floodedPorts.begin(), floodedPorts.end(), port) != floodedPorts.end();
                if (!seen)
                {
                    floodedPorts.push_back(port);
                }
                const IPVNetworkAddress to(kAddressIPv4, test::kServerIP, port);
                for (int i = seen ? plan.linkFloodPerUpdate : plan.linkFloodFirst; i > 0; --i)
                {
                    linkFlooder->Send(client.socket, to, bareHeaders);
                }
            }
        };
        for (int update = 0; update <= lastUpdate; ++update)
        {
            if (!plan.afterUpdate)
            {
                attack(update);
            }
            server->Update(0);
            if (plan.afterUpdate)
            {
                attack(update);
            }
            floodWaitingLinks();
            for (size_t p = 0; p < players.size(); ++p)
            {
                players[p]->Update(0);
                if (over[p] || players[p]->GetConnectAttempt() != nullptr)
                {
                    continue;
                }
                over[p] = true;
                joinedAt[p] = players[p]->IsConnectedToServer() ? update - firstRequest : -1;
            }
            clock.Advance(uint32_t(plan.tick));
            if (HasFatalFailure() || std::all_of(over.begin(), over.end(), [](bool b) { return b; }))
            {
                break;
            }
        }
        // Every player who joined holds a place, beside host 0.
        const auto in = std::count_if(joinedAt.begin(), joinedAt.end(), [](int at) { return at >= 0; });
        EXPECT_EQ(server->GetHostTable().CountPlaces(), uint32_t(1 + in));
        players.clear();
        return joinedAt;
    }

    uint32_t fresh = 0;
    int32_t forgedTag = 40000;
};

std::string Joins(const std::vector<int>& updates)
{
    std::string text;
    for (const int at : updates)
    {
        text += (text.empty() ? "" : " ") + std::to_string(at);
    }
    return text;
}

struct FloodCase
{
    const char* name;
    FloodPlan plan;
};

// ThreadSanitizer (a g++ build here) is there to find races, which one seed of the floods with
// forged verifies meets as well as all of them. The attackers' strategies that hold a player's
// verify in the queue for the forged handshakes' lifetime run two seeds under AddressSanitizer,
// there to find memory faults, which they meet at once.
#if defined(__SANITIZE_THREAD__)
constexpr uint64_t kFloodSeeds = 1;
constexpr uint64_t kLongFloodSeeds = 1;
constexpr bool kRequestsAlone = false;
#elif HOSTFLOOD_UNDER_ASAN
constexpr uint64_t kFloodSeeds = 3;
constexpr uint64_t kLongFloodSeeds = 2;
constexpr bool kRequestsAlone = true;
#else
constexpr uint64_t kFloodSeeds = 3;
constexpr uint64_t kLongFloodSeeds = 3;
constexpr bool kRequestsAlone = true;
#endif

void ExpectEveryPlayerIn(HostFloodJoin& fixture, const std::vector<FloodCase>& cases,
                         const std::function<std::vector<int>(const FloodPlan&, uint64_t)>& join,
                         uint64_t seeds = kFloodSeeds)
{
    for (const FloodCase& c : cases)
    {
        if (c.plan.verifies == ForgedVerifies::kNone && c.plan.forgedPerUpdate > 0 && !kRequestsAlone)
        {
            continue;
        }
        for (uint64_t seed = 1; seed <= seeds; ++seed)
        {
            SCOPED_TRACE(::testing::Message() << c.name << ", seed " << seed);
            const std::vector<int> joins = join(c.plan, seed);
            fixture.RecordProperty((std::string(c.name) + ", seed " + std::to_string(seed)).c_str(),
                                   Joins(joins));
            for (size_t p = 0; p < joins.size(); ++p)
            {
                EXPECT_GE(joins[p], 0)
                    << "player " << p << " did not get in; updates each took: " << Joins(joins);
            }
        }
    }
}

TEST_F(HostFloodJoin, EightPlayersJoiningTogetherUnderForgedRequestsAndVerifiesAllGetInAtTheirFirstAttempt)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    // Every host id waits for a verify and is promised to several handshakes at once.
    ExpectEveryPlayerIn(
        *this,
        {{"8 players, 300 requests a second", {8, 33, 10}},
         {"8 players, 300 request and verify pairs a second", {8, 33, 10, ForgedVerifies::kToALinkAtRandom}}},
        [this](const FloodPlan& plan, uint64_t seed) { return JoinUnderFlood(plan, seed); });
}

TEST_F(HostFloodJoin, APlayerGetsInAtItsFirstAttemptUnderForgedRequestAndVerifyPairsFromFreshAddresses)
{
#if defined(__SANITIZE_THREAD__)
    // Under ThreadSanitizer, there to find races, the eight players' flood meets the same paths at
    // a fifth of the cost of 2,000 requests a second, which take minutes there; the other builds
    // run this one.
    GTEST_SKIP() << "the eight players' flood covers these paths under ThreadSanitizer";
#endif
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    // More verifies come to the handshakes' links than an update computes secrets for.
    ExpectEveryPlayerIn(*this,
                        {{"1 player, 2,000 requests a second", {1, 100, 200}},
                         {"1 player, 2,000 request and verify pairs a second",
                          {1, 100, 200, ForgedVerifies::kToALinkAtRandom}}},
                        [this](const FloodPlan& plan, uint64_t seed) { return JoinUnderFlood(plan, seed); });
}

TEST_F(HostFloodJoin, PlayersGetInWhileForgedVerifiesGoToTheLinkTheirOwnAcknowledgementNamed)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    // The attacker owns its addresses: it reads each acknowledgement and aims the verify at the
    // link it names, as the player does, with more verifies than an update weighs.
    ExpectEveryPlayerIn(
        *this,
        {{"1 player, 2,000 pairs a second, 10 updates a second",
          {1, 100, 200, ForgedVerifies::kToTheLinkAcknowledged}},
         {"8 players, 320 pairs a second, 10 updates a second",
          {8, 100, 32, ForgedVerifies::kToTheLinkAcknowledged}}},
        [this](const FloodPlan& plan, uint64_t seed) { return JoinUnderFlood(plan, seed); }, kLongFloodSeeds);
}

TEST_F(HostFloodJoin, PlayersGetInWhileASpooferSendsEachVerifyToEveryGamePort)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    ExpectEveryPlayerIn(*this,
                        {{"1 player, 320 pairs a second, 10 updates a second",
                          {1, 100, 32, ForgedVerifies::kToEveryGamePort}},
                         {"8 players, 300 pairs a second, 30 updates a second",
                          {8, 33, 10, ForgedVerifies::kToEveryGamePort}}},
                        [this](const FloodPlan& plan, uint64_t seed) { return JoinUnderFlood(plan, seed); });
}

TEST_F(HostFloodJoin, PlayersGetInWhileANeighbourAsksFromAnotherPortOfTheirAddressEveryUpdate)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    // Behind the player's router, a request an update from another port, ahead of the player's.
    ExpectEveryPlayerIn(*this,
                        {{"1 player, a neighbour each", {1, 100, 0, ForgedVerifies::kNone, true, true}},
                         {"8 players, a neighbour each", {8, 33, 0, ForgedVerifies::kNone, true, true}}},
                        [this](const FloodPlan& plan, uint64_t seed) { return JoinUnderFlood(plan, seed); });
}

TEST_F(HostFloodJoin, PlayersGetInWhenTheBurstLeavesJustAfterTheServersUpdate)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    // The whole burst reaches the server ahead of the players' requests in every update.
    ExpectEveryPlayerIn(
        *this,
        {{"1 player, a burst of 200 pairs after each of 10 updates a second",
          {1, 100, 200, ForgedVerifies::kToTheLinkAcknowledged, true}},
         {"8 players, a burst of 10 pairs after each of 30 updates a second",
          {8, 33, 10, ForgedVerifies::kToTheLinkAcknowledged, true}}},
        [this](const FloodPlan& plan, uint64_t seed) { return JoinUnderFlood(plan, seed); }, kLongFloodSeeds);
}

TEST_F(HostFloodJoin, APlayerGetsInWhileItsLinkIsFloodedWithBareHeadersFromTheMomentItIsBound)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    // A stranger sees the link bound (a port that no longer answers unreachable) and fills its
    // system buffer at once, then sends more than a drain reads just after every update: the
    // player's verify reaches a full buffer unless the link is read as datagrams come. With eight
    // players every link waits, flooded, at once.
    ExpectEveryPlayerIn(
        *this,
        {{"1 player, 1,000 datagrams then 80 an update to its waiting link, 10 updates a second",
          {1, 100, 0, ForgedVerifies::kNone, false, false, 1000, 80}},
         {"8 players, 1,000 datagrams then 80 an update to every waiting link, 10 updates a second",
          {8, 100, 0, ForgedVerifies::kNone, false, false, 1000, 80}}},
        [this](const FloodPlan& plan, uint64_t seed) { return JoinUnderFlood(plan, seed); });
}

TEST_F(HostFloodJoin, APlayerGetsInWhileItsWaitingLinkTakesMoreBareHeadersEachUpdateThanADrainHandsOut)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    // A drain of a waiting link hands out 32 datagrams of sixteen headers: 2,000 an update would
    // stretch one sample over eight updates, among which the player's verify is one of 16,000.
    ExpectEveryPlayerIn(
        *this,
        {{"1 player, 2,000 datagrams just after every update to its waiting link, 10 updates a second",
          {1, 100, 0, ForgedVerifies::kNone, false, false, 0, 2000}}},
        [this](const FloodPlan& plan, uint64_t seed) { return JoinUnderFlood(plan, seed); });
}

TEST_F(HostFlood, GamePortsInUseArePassedOverWithoutALineEach)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    // Another program holds half the game's port range on the server's address, and forged
    // requests from fresh addresses have the server promise every host id a link of its own:
    // each link's walk through the range passes the ports in use.
    std::vector<std::unique_ptr<UdpSocket>> holders;
    for (uint16_t port = NetworkConnection::kFirstGamePort; port < NetworkConnection::kFirstGamePort + 10;
         ++port)
    {
        holders.push_back(std::make_unique<UdpSocket>(kAddressIPv4, 1400));
        EXPECT_TRUE(holders.back()->Bind(IPVNetworkAddress(kAddressIPv4, test::kServerIP, htons(port))));
    }
    engine.Clear();
    for (int round = 0; round < 3; ++round)
    {
        for (int i = 0; i < 2 * HostTable::kMaxHostId; ++i)
        {
            const std::string ip = "127.20." + std::to_string(round) + "." + std::to_string(i + 1);
            BareSender sender(ip.c_str());
            ServerConnectRequestPacket forged = Request(60000 + 100 * round + i);
            forged.clientAddress = sender.Address();
            sender.Send(client.socket, controlAddress, ImageOf(forged));
        }
        server->Update(0);
    }
    EXPECT_EQ(server->GetHostTable().CountActive(), uint32_t(1 + HostTable::kMaxHostId));
    size_t lines = 0;
    for (const test::CapturingEngine::Record& record : engine.Records())
    {
        lines += record.mText.find("Bind Error") != std::string::npos ||
                 record.mText.find("bind error") != std::string::npos;
    }
    EXPECT_LE(lines, size_t(RateLimitedLog::kBurst));
}

TEST_F(HostFlood, ALinkFloodedPastAGapKeepsItsStoreAndItsLogWithinTheirBounds)
{
    if (!test::RunInPrivateNetwork())
    {
        return;
    }
    // Held, so that what the link asks for in an update is all new: an unanswered request is
    // sent again only once its time-out has passed.
    test::TestClock clock;
    Join();
    ASSERT_FALSE(HasFatalFailure());
    engine.Clear();
    const NetworkConnection& hostLink = *server->GetHostTable().FindById(1)->connection;
    // The joined client signs chats with its agreed key and numbers them with a gap before each,
    // well past where the link's store ends.
    const uint32_t first = hostLink.GetLastDeliveredSequence() + 3;
    const uint32_t last = first + 3 * NetworkConnection::kReceiveWindow;
    uint32_t number = first;
    while (number <= last)
    {
        std::vector<Bytes> run;
        for (; number <= last && run.size() < 200; number += 2)
        {
            ChatPacket chat;
            chat.message = L"flood";
            chat.SetHostID(1);
            chat.GetHeader().sequence = int32_t(number);
            Bytes image = ImageOf(chat);
            link->SignPacket(image.data(), uint32_t(image.size()));
            run.push_back(std::move(image));
        }
        Bytes datagram;
        for (const Bytes& image : run)
        {
            if (datagram.size() + image.size() > 1400)
            {
                ASSERT_GT(link->GetSocket()->Send(datagram.data(), int32_t(datagram.size()), 0, false), 0);
                datagram.clear();
            }
            datagram.insert(datagram.end(), image.begin(), image.end());
        }
        ASSERT_GT(link->GetSocket()->Send(datagram.data(), int32_t(datagram.size()), 0, false), 0);
        server->Update(0);
        // What the link asked the client for in the update.
        uint32_t requests = 0;
        while (NetPacket* packet = link->GetSocket()->Receive())
        {
            requests += packet->GetType() == kRequestResendPacket ? 1 : 0;
            delete packet;
        }
        EXPECT_LE(requests, NetworkConnection::kMaxResendRequestsPerUpdate);
        EXPECT_LE(hostLink.GetReceiveStoreSize(), size_t(NetworkConnection::kReceiveWindow));
        EXPECT_LE(hostLink.GetReceiveStoreBytes(), NetworkConnection::kMaxReceiveStoreBytes);
    }
    for (int i = 0; i < 3; ++i)
    {
        server->Update(0);
    }
    EXPECT_EQ(server->GetHostTable().FindById(1)->connection, &hostLink);
    EXPECT_TRUE(delivered.empty());
    ExpectLinesWithinTheirLimits();
}

} // namespace

// The peer-to-peer socket against scripted users on the stand-in's bus (see fixtures/steambus.h).
#include "fixtures/enginefixture.h"
#include "fixtures/notepacket.h"
#include "fixtures/serverspawn.h"
#include "fixtures/steambus.h"
#include "net/loopbacksocket.h"
#include "net/netpacket.h"
#include "net/steamnetworkconnection.h"
#include "net/steamsocket.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamnetworking.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// Must stay non-zero: a socket bound to channel 0 accepts session requests from users other than
// its peer, so the refusal cases below would no longer hold. The expected texts spell out the 3
// and change with it.
constexpr int kSocketChannel = 3;

using Bytes = std::vector<uint8_t>;
using namespace test::bususers;
using test::BusMessage;
using test::BusPeer;

// The socket's log lines name a user by the 32-bit account part of the Steam ID, not by the full
// 64-bit value, so expected texts go through this.
int Account(uint64_t id)
{
    return int(CSteamID(id).GetAccountID());
}

// A run of note packets, compressed as a socket compresses a datagram.
Bytes Compressed(std::initializer_list<int32_t> numbers)
{
    Bytes run;
    for (int32_t number : numbers)
    {
        // The notes are laid end to end with nothing between them, so the receiver has to split
        // the run by the packets' own sizes. PrepareOutBuffer comes first, since it yields the
        // number of bytes to take from the out buffer.
        test::NotePacket note(number, 12);
        const uint32_t size = note.PrepareOutBuffer();
        run.insert(run.end(), note.GetOutBuffer(), note.GetOutBuffer() + size);
    }
    LoopbackSocket packer;
    // Goes into Compress as the raw size and comes back as the compressed size. The bytes are
    // copied into the result while packer is still alive.
    uint32_t length = uint32_t(run.size());
    const uint8_t* packed = packer.Compress(run.data(), length);
    return Bytes(packed, packed + length);
}

class SteamSocketTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine.SetNetPacketCreator(&creator);
        Restart();
    }
    void TearDown() override
    {
        // The socket goes while the platform is still up. The creator is cleared from the engine
        // last, but before the fixture's members are destroyed, where creator goes before engine.
        socket.reset();
        SteamAPI_Shutdown();
        SteamConfigure(nullptr);
        engine.SetNetPacketCreator(nullptr);
    }
    // The platform started afresh as kLocal (no session open) and a new socket.
    void Restart()
    {
        socket.reset();
        SteamAPI_Shutdown();
        SteamConfiguration configuration;
        configuration.appId = 480;
        configuration.steamId = kLocal;
        configuration.busPort = localPort;
        // Only these two users have a port on the bus. kStranger is left out, which is what makes
        // a send to it fail.
        configuration.peers = {{kPeer, peer.Port()}, {kOther, other.Port()}};
        SteamConfigure(&configuration);
        ASSERT_TRUE(SteamAPI_Init());
        socket = std::make_unique<SteamSocket>();
        // Drops what starting up logged, so tests that count records or search for a line see only
        // what they caused themselves.
        engine.Clear();
    }
    // The message arrives from the user's socket; then the callbacks run.
    void Arrive(BusPeer& from, uint64_t sender, int channel, const Bytes& message)
    {
        // The sender and channel are written into the message itself; `from` only decides which
        // bus port it leaves from. Callers keep the two matched to the configured peers.
        ASSERT_TRUE(from.SendTo(localPort, BusMessage(sender, kLocal, channel, message)));
        // Without this wait the callbacks could run before the datagram is there. The session
        // request it raises is accepted or refused, and logged, during the callbacks, so that is
        // settled before a test calls Receive.
        ASSERT_TRUE(SteamNetworking::Get()->WaitForBus(2000));
        SteamAPI_RunCallbacks();
    }
    // The numbers of the note packets the socket hands out, and their senders.
    std::vector<int32_t> Received(std::vector<uint64_t>* senders = nullptr)
    {
        std::vector<int32_t> numbers;
        // Receive hands over ownership and gives null at the end of a drain, which may leave
        // messages for the next call. One call to this helper is therefore one drain.
        while (NetPacket* packet = socket->Receive())
        {
            std::unique_ptr<NetPacket> owned(packet);
            auto* note = dynamic_cast<test::NotePacket*>(packet);
            // A packet of another kind shows up as -1 instead of being skipped, so it breaks the
            // comparison with the expected numbers.
            numbers.push_back(note ? note->number : -1);
            if (senders)
            {
                senders->push_back(packet->GetHeader().senderSteamId);
            }
        }
        return numbers;
    }

    test::CapturingEngine engine;
    test::GameCreator creator;
    BusPeer peer;
    BusPeer other;
    // Initialised after peer and other, by declaration order, so both already hold their ports
    // when a free one is looked for. Moving it above them would lose that.
    uint16_t localPort = test::FreeBusPort();
    std::unique_ptr<SteamSocket> socket;
};

} // namespace

TEST_F(SteamSocketTest, ConnectNeedsAUserAndBothAddressesAreThePeer)
{
    EXPECT_FALSE(socket->Connect(SteamNetworkAddress(0, kSocketChannel)));
    // Stored all the same.
    EXPECT_EQ(socket->GetRemoteAddress().ToString(), "STEAM:0:3");
    ASSERT_TRUE(socket->Connect(SteamNetworkAddress(kPeer, kSocketChannel)));
    const std::string peerText = "STEAM:" + std::to_string(kPeer) + ":3";
    EXPECT_EQ(socket->GetRemoteAddress().ToString(), peerText);
    // Connect alone sets the local address too, and to the peer's user and channel, not to kLocal.
    EXPECT_EQ(socket->GetLocalAddress().ToString(), peerText);
    // Only a Steam address names a user.
    EXPECT_FALSE(socket->Bind(IPVNetworkAddress(kAddressIPv4, "127.0.0.1", 0)));
    EXPECT_FALSE(socket->IsBound());

    socket->Disconnect();
    // Disconnect drops the channel along with the user: the text has no second number, unlike the
    // "STEAM:0:3" that the refused Connect left behind.
    EXPECT_EQ(socket->GetRemoteAddress().ToString(), "STEAM:0");
}

TEST_F(SteamSocketTest, SendingBeforeConnectFailsWithBothLines)
{
    const char bytes[20] = {};
    // Failure is 0 here, where the UDP socket's Transmit gives -1.
    EXPECT_EQ(socket->Transmit(bytes, sizeof(bytes), 0, false), 0);
    const auto records = engine.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].mText, "SteamSocket: Attempt to send data on an uninitialized socket.");
    EXPECT_EQ(records[1].mText, "SteamSocket: Packet send failed (20 bytes).");
}

TEST_F(SteamSocketTest, SendsTheCompressedRunToThePeersChannel)
{
    ASSERT_TRUE(socket->Connect(SteamNetworkAddress(kPeer, kSocketChannel)));
    test::NotePacket note(5, 40);
    const uint32_t size = note.PrepareOutBuffer();
    // The result is the size before compression, although the datagram on the bus carries the
    // compressed bytes.
    EXPECT_EQ(socket->Transmit(note.GetOutBuffer(), int32_t(size), 0, false), int32_t(size));
    SteamNetworking::BusDatagram sent;
    ASSERT_TRUE(peer.Receive(sent));
    EXPECT_EQ(sent.receiver, kPeer);
    EXPECT_EQ(sent.channel, kSocketChannel);
    EXPECT_EQ(sent.sendType, k_EP2PSendUnreliable);
    // In and out again: the compressed size goes in, the inflated size comes back and bounds the
    // comparison below.
    uint32_t length = uint32_t(sent.message.size());
    const uint8_t* unpacked = socket->Decompress(sent.message.data(), length);
    ASSERT_NE(unpacked, nullptr);
    EXPECT_EQ(Bytes(unpacked, unpacked + length), Bytes(note.GetOutBuffer(), note.GetOutBuffer() + size));

    // A user the platform cannot reach: refused now, and the failure callback says why.
    ASSERT_TRUE(socket->Connect(SteamNetworkAddress(kStranger, kSocketChannel)));
    engine.Clear();
    EXPECT_EQ(socket->Transmit(note.GetOutBuffer(), int32_t(size), 0, false), 0);
    EXPECT_TRUE(engine.Logged("SteamSocket: Packet send failed"));
    // The refused send logs only that it failed. The reason arrives as a callback, so its lines
    // appear only after this call.
    SteamAPI_RunCallbacks();
    EXPECT_TRUE(engine.LoggedAnywhere("Session connect to steam on port 3 failed with error 3"));
    EXPECT_TRUE(engine.LoggedAnywhere("User: " + std::to_string(Account(kStranger)) + "."));
}

TEST_F(SteamSocketTest, SessionRequestsAreAcceptedFromTheExpectedUserOnly)
{
    const struct
    {
        const char* name;
        bool bound;
        // Used both to bind the socket and as the channel the message arrives on. Connect stays on
        // kSocketChannel, which is why the channel 0 row still expects "port 3" in its line.
        int channel;
        uint64_t requester;
        bool accepted;
        std::string line;
    } cases[] = {
        {"unbound", false, kSocketChannel, kPeer, false,
         "Steam session request received on unbound socket on port 3."},
        {"another user", true, kSocketChannel, kOther, false,
         "Steam session request received from non-matching user " + std::to_string(Account(kOther)) +
             " on port 3 (wanted user " + std::to_string(Account(kPeer)) + ")."},
        {"the expected user", true, kSocketChannel, kPeer, true, "Accepted Steam connect request on port 3."},
        {"anyone on channel 0", true, 0, kOther, true, "Accepted Steam connect request on port 3."},
    };
    for (const auto& c : cases)
    {
        // A session left open by an earlier row would let the next message in without a new
        // request, and the row's line would never be logged.
        Restart();
        if (c.bound)
        {
            ASSERT_TRUE(socket->Bind(SteamNetworkAddress(kLocal, c.channel)));
        }
        socket->Connect(SteamNetworkAddress(kPeer, kSocketChannel));
        Arrive(c.requester == kPeer ? peer : other, c.requester, c.channel, Compressed({1, 2}));
        EXPECT_TRUE(engine.LoggedAnywhere(c.line)) << c.name;
        std::vector<uint64_t> senders;
        if (c.accepted)
        {
            EXPECT_EQ(Received(&senders), (std::vector<int32_t>{1, 2})) << c.name;
            EXPECT_EQ(senders, (std::vector<uint64_t>{c.requester, c.requester})) << c.name;
        }
        else
        {
            EXPECT_TRUE(Received().empty()) << c.name;
        }
    }
}

TEST_F(SteamSocketTest, OnlyTheRemoteUserIsHeardOnANonZeroChannel)
{
    ASSERT_TRUE(socket->Bind(SteamNetworkAddress(kLocal, kSocketChannel)));
    ASSERT_TRUE(socket->Connect(SteamNetworkAddress(kPeer, kSocketChannel)));
    // Our own send opens a session with the other user, so its messages reach the socket.
    const char byte = 0;
    ASSERT_TRUE(SteamNetworking::Get()->SendP2PPacket(CSteamID(kOther), &byte, 1, k_EP2PSendUnreliable, 9));
    // The open session means no request stands in the way of 7, so it is the check on receiving
    // that drops it. The drain then goes on to 8 and 9 behind it.
    Arrive(other, kOther, kSocketChannel, Compressed({7}));
    Arrive(peer, kPeer, kSocketChannel, Compressed({8, 9}));
    std::vector<uint64_t> senders;
    EXPECT_EQ(Received(&senders), (std::vector<int32_t>{8, 9}));
    EXPECT_EQ(senders, (std::vector<uint64_t>{kPeer, kPeer}));
    EXPECT_TRUE(
        engine.LoggedAnywhere("SteamSocket:  Dropped receive packet because of ID or port mismatch."));
}

TEST_F(SteamSocketTest, MessagesThatAreNotRunsOfPacketsAreDropped)
{
    ASSERT_TRUE(socket->Bind(SteamNetworkAddress(kLocal, kSocketChannel)));
    ASSERT_TRUE(socket->Connect(SteamNetworkAddress(kPeer, kSocketChannel)));
    Bytes cut = Compressed({1});
    // Half of a valid compressed run: it starts well but ends before the stream is complete.
    cut.resize(cut.size() / 2);
    Arrive(peer, kPeer, kSocketChannel, Bytes{'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'});
    Arrive(peer, kPeer, kSocketChannel, cut);
    Arrive(peer, kPeer, kSocketChannel, Bytes{});
    // Comes last so that it can only be read if the three bad messages before it, one of them
    // empty, did not end the drain.
    Arrive(peer, kPeer, kSocketChannel, Compressed({4}));
    EXPECT_EQ(Received(), (std::vector<int32_t>{4}));
    EXPECT_TRUE(engine.LoggedAnywhere("Invalid Packet Received"));
}

TEST_F(SteamSocketTest, ADrainReadsPastJunkAndStopsAtItsBound)
{
    ASSERT_TRUE(socket->Bind(SteamNetworkAddress(kLocal, kSocketChannel)));
    ASSERT_TRUE(socket->Connect(SteamNetworkAddress(kPeer, kSocketChannel)));
    // Messages that yield no packet count against the drain's datagrams but never end it.
    const int32_t junk = 50;
    const int32_t notes = int32_t(Socket::kMaxDrainDatagrams);
    for (int32_t i = 0; i < junk; ++i)
    {
        Arrive(peer, kPeer, kSocketChannel, Bytes{'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'});
    }
    for (int32_t i = 0; i < notes; ++i)
    {
        Arrive(peer, kPeer, kSocketChannel, Compressed({i}));
    }
    std::vector<int32_t> first, second;
    for (int32_t i = 0; i < notes; ++i)
    {
        (i < notes - junk ? first : second).push_back(i);
    }
    EXPECT_EQ(Received(), first);
    EXPECT_EQ(Received(), second);
    EXPECT_TRUE(Received().empty());
}

// A plain TEST without the fixture: the connection is built and queried with no platform started
// by this test.
TEST(SteamNetworkConnection, StartsUnboundOnTheSteamTransport)
{
    SteamNetworkConnection connection;
    EXPECT_EQ(connection.GetInfrastructure(), kNetworkSteam);
    EXPECT_EQ(connection.GetNetworkMode(), kNetworkModeInternet);
    EXPECT_FALSE(connection.IsBound());
    EXPECT_FALSE(connection.IsConnected());
    EXPECT_EQ(connection.GetSocket()->GetSocketType(), Socket::kSteam);
    EXPECT_EQ(connection.GetInvalidAddress().ToString(), "STEAM:0");
    EXPECT_EQ(connection.BindToFreePort(SteamNetworkAddress(), false, 0), NetworkConnection::kNoPort);
}

TEST_F(SteamSocketTest, ALinkToTheServerMakesTheEntitiesTheServerSpawns)
{
    test::ServerSpawn spawn;
    ASSERT_NE(spawn.entity, nullptr);
    uint32_t length = spawn.packet.PrepareOutBuffer();
    LoopbackSocket packer;
    const uint8_t* packed = packer.Compress(spawn.packet.GetOutBuffer(), length);
    const Bytes datagram(packed, packed + length);

    // A client's link to its server, as the client manager makes it: the server is host 0.
    SteamNetworkConnection link;
    ASSERT_TRUE(link.Bind(SteamNetworkAddress(kLocal, kSocketChannel)));
    ASSERT_TRUE(link.Connect(SteamNetworkAddress(kPeer, kSocketChannel)));
    // Set before the message is received, because the packet's header takes its sender host from
    // it. Whether a spawned entity is made at all depends on that host matching the one in the
    // entity's id.
    link.SetPeerHostID(0);
    Arrive(peer, kPeer, kSocketChannel, datagram);
    // Taken from the socket directly, not through the link's GetNextPacket, so that the packet can
    // be seen while it is still unread.
    std::unique_ptr<NetPacket> received(link.GetSocket()->Receive());
    // The socket leaves it for the link to read once its signature holds: as from the server.
    auto* unread = dynamic_cast<UnreadPacket*>(received.get());
    ASSERT_NE(unread, nullptr);
    EXPECT_EQ(unread->GetHeader().senderHostId, 0);
    const std::unique_ptr<NetPacket> read = unread->Read();
    const auto* arrived = dynamic_cast<const SpawnActorPacket*>(read.get());
    ASSERT_NE(arrived, nullptr);
    // The entity is made by Read and is still pending, held through the packet's actor, so `read`
    // has to outlive this check.
    EXPECT_NE(arrived->actor.GetPendingObject(), nullptr);
}

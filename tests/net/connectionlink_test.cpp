// A UDP connection against a scripted peer on 127.0.0.1: the peer is a bare socket with a
// signer holding the same keys, so each test chooses every number, signature and piece the
// connection sees, and reads back every packet it sends. Time is held; nothing waits on it.
#include "engine/core/ratelimitedlog.h"
#include "fixtures/enginefixture.h"
#include "fixtures/notepacket.h"
#include "fixtures/sanitizerbuild.h"
#include "fixtures/testclock.h"
#include "net/connectpackets.h"
#include "net/enginepacketcreator.h"
#include "net/fragmentassembler.h"
#include "net/linkpackets.h"
#include "net/netpacket.h"
#include "net/netpacketbuffer.h"
#include "net/nettesthelpers.h"
#include "net/udpnetworkconnection.h"
#include "net/udpsocket.h"
#include "platform/datagramsocket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace GAME;

namespace
{

using PacketPtr = std::unique_ptr<NetPacket>;

using test::GameCreator;
using test::NotePacket;

class ConnectionLink : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine.SetNetPacketCreator(&creator);
        Restart();
    }
    void TearDown() override { engine.SetNetPacketCreator(nullptr); }

    // A new connection and peer, bound and connected to each other; the log emptied.
    void Restart()
    {
        link = std::make_unique<UdpNetworkConnection>(kNetworkModeLAN);
        peerSocket = std::make_unique<UdpSocket>(kAddressIPv4, 1400);
        ASSERT_TRUE(peer().Bind(test::kLocalhost));
        ASSERT_TRUE(connection().Bind(test::kLocalhost));
        ASSERT_TRUE(connection().Connect(peer().GetLocalAddress()));
        ASSERT_TRUE(peer().Connect(connection().GetSocket()->GetLocalAddress()));
        ASSERT_EQ(connection().GetMTU(), 1400u);
        peerControl = 0;
        engine.Clear();
    }
    UdpNetworkConnection& connection() { return *link; }
    UdpSocket& peer() { return *peerSocket; }

    // The peer's image of the packet numbered `sequence`, signed as a peer signs it (or not).
    std::vector<uint8_t> PeerImage(NetPacket& packet, int32_t sequence, bool sign = true)
    {
        packet.GetHeader().sequence = sequence;
        const uint32_t size = packet.PrepareOutBuffer();
        std::vector<uint8_t> image(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
        if (sign)
        {
            signer.SignPacket(image.data(), size);
        }
        return image;
    }
    // Sends the images as one datagram from the peer, then runs one update of the connection
    // once the datagram is there.
    void Arrive(const std::vector<std::vector<uint8_t>>& images, UdpSocket* from = nullptr)
    {
        UdpSocket& socket = from != nullptr ? *from : peer();
        for (const auto& image : images)
        {
            ASSERT_GT(socket.Send(image.data(), int32_t(image.size()), 0, true), 0);
        }
        const uint64_t before = connection().GetSocket()->GetBytesRecvCompressed();
        socket.Update();
        // Loopback datagrams are there at once; the deadline only keeps a lost one from hanging.
        const auto deadline = std::chrono::steady_clock::now() + test::kTimeOut;
        do
        {
            connection().Update();
        } while (connection().GetSocket()->GetBytesRecvCompressed() == before &&
                 std::chrono::steady_clock::now() < deadline);
    }
    void Arrive(NetPacket& packet, int32_t sequence) { Arrive({PeerImage(packet, sequence)}); }
    // Sends the images as one datagram from a socket the connection does not hear, which the
    // system drops unread, and runs one update.
    void SendUnheard(const std::vector<std::vector<uint8_t>>& images, UdpSocket& from)
    {
        for (const auto& image : images)
        {
            EXPECT_GT(from.Send(image.data(), int32_t(image.size()), 0, true), 0);
        }
        from.Update();
        connection().Update();
    }
    // Sends the images as one datagram from a socket the connection does not hear, then the note
    // numbered `sequence` from the peer; true when the system dropped the first unread, so that
    // the connection read only the peer's bytes.
    bool ArriveUnheardThenNote(const std::vector<std::vector<uint8_t>>& images, UdpSocket& from,
                               int32_t sequence)
    {
        for (const auto& image : images)
        {
            EXPECT_GT(from.Send(image.data(), int32_t(image.size()), 0, true), 0);
        }
        from.Update();
        const uint64_t read = connection().GetSocket()->GetBytesRecvCompressed();
        const uint64_t sent = peer().GetBytesSentCompressed();
        ArriveNote(sequence);
        return connection().GetSocket()->GetBytesRecvCompressed() - read ==
               peer().GetBytesSentCompressed() - sent;
    }
    // The image of the packet numbered `sequence`, signed with the newest key of `by`.
    std::vector<uint8_t> SignedBy(const NetworkConnection& by, NetPacket& packet, int32_t sequence)
    {
        std::vector<uint8_t> image = PeerImage(packet, sequence, false);
        by.SignPacket(image.data(), uint32_t(image.size()));
        return image;
    }
    // An out-of-band packet numbered on the peer's control counter, as a peer sends one.
    void ArriveControl(NetPacket& packet) { Arrive(packet, peerControl++); }
    // The peer's image of piece `number` of `count` of the bytes, cut every `chunk` bytes.
    std::vector<uint8_t> Piece(int32_t sequence, int32_t count, int32_t number, uint32_t chunk,
                               const std::vector<uint8_t>& bytes)
    {
        FragmentPacket fragment;
        fragment.fragmentCount = count;
        fragment.fragmentNumber = number;
        const size_t begin = size_t(number) * chunk;
        fragment.payload.assign(bytes.begin() + long(begin),
                                bytes.begin() + long(std::min(bytes.size(), begin + chunk)));
        return PeerImage(fragment, sequence, false);
    }
    void ArriveNote(int32_t sequence)
    {
        NotePacket note(sequence, 20);
        Arrive(note, sequence);
    }
    // Runs an update, flushes what it queued (the next update would) and collects what the
    // peer receives.
    std::vector<PacketPtr> Sent()
    {
        connection().Update();
        return Flushed();
    }
    // Flushes what the connection queued and collects what the peer receives.
    std::vector<PacketPtr> Flushed()
    {
        connection().GetSocket()->FlushSendQueue();
        std::vector<PacketPtr> packets;
        const auto deadline = std::chrono::steady_clock::now() + test::kTimeOut;
        const uint64_t sent = connection().GetSocket()->GetBytesSentCompressed();
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (NetPacket* packet = peer().Receive())
            {
                packets.emplace_back(packet);
            }
            else if (peer().GetBytesRecvCompressed() >= sent)
            {
                break;
            }
        }
        return packets;
    }
    std::vector<int32_t> Delivered()
    {
        std::vector<int32_t> numbers;
        while (NetPacket* packet = connection().GetNextPacket())
        {
            PacketPtr owned(packet);
            NotePacket* note = dynamic_cast<NotePacket*>(packet);
            numbers.push_back(note != nullptr ? note->number : -int32_t(packet->GetType()));
        }
        return numbers;
    }
    // Sends the images from the peer, waits until they are there and runs one update of the
    // connection; the resend requests it sent.
    std::vector<std::pair<int32_t, int32_t>> OneUpdateAfter(const std::vector<std::vector<uint8_t>>& images)
    {
        for (const auto& image : images)
        {
            EXPECT_GT(peer().Send(image.data(), int32_t(image.size()), 0, true), 0);
        }
        peer().Update();
        const SocketHandle handle = static_cast<UdpSocket*>(connection().GetSocket())->GetSocketHandle();
        EXPECT_EQ(
            WaitSocketReadable(
                handle,
                unsigned(std::chrono::duration_cast<std::chrono::milliseconds>(test::kTimeOut).count())),
            1);
        connection().Update();
        return Requests(Flushed());
    }
    // Notes `first` to `last` with `fill` bytes of text, in batches of 50 as a flood of them
    // arrives, an update each; the resend requests they drew.
    std::vector<std::pair<int32_t, int32_t>> ArriveNotes(int32_t first, int32_t last, size_t fill)
    {
        std::vector<std::pair<int32_t, int32_t>> asked;
        std::vector<std::vector<uint8_t>> batch;
        for (int32_t number = first; number <= last; ++number)
        {
            NotePacket note(number, fill);
            batch.push_back(PeerImage(note, number));
            if (batch.size() == 50 || number == last)
            {
                const auto requests = OneUpdateAfter(batch);
                asked.insert(asked.end(), requests.begin(), requests.end());
                batch.clear();
            }
        }
        return asked;
    }
    // Runs an update and acknowledges, as the peer, every resend request it sent; the requests.
    std::vector<std::pair<int32_t, int32_t>> AskedAndAcknowledged()
    {
        std::vector<PacketPtr> sent = Sent();
        for (const PacketPtr& packet : sent)
        {
            if (test::As<RequestResendPacket>(packet) != nullptr)
            {
                LinkControlAckPacket ack;
                ack.ackSequenceNumber = packet->GetHeader().sequence;
                ArriveControl(ack);
            }
        }
        return Requests(sent);
    }
    static std::vector<std::pair<int32_t, int32_t>> Requests(const std::vector<PacketPtr>& packets)
    {
        std::vector<std::pair<int32_t, int32_t>> requests;
        for (const PacketPtr& packet : packets)
        {
            if (RequestResendPacket* request = test::As<RequestResendPacket>(packet))
            {
                requests.emplace_back(request->firstSequenceNumber, request->lastSequenceNumber);
            }
        }
        return requests;
    }
    size_t Logged(const std::string& text) const
    {
        size_t count = 0;
        for (const auto& record : engine.Records())
        {
            count += record.mText.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    }

    test::CapturingEngine engine;
    test::TestClock clock;
    GameCreator creator;
    std::unique_ptr<UdpNetworkConnection> link;
    std::unique_ptr<UdpSocket> peerSocket;
    // Signs as the peer would: the same built-in key.
    UdpNetworkConnection signer{kNetworkModeLAN};
    // The peer's next control number.
    int32_t peerControl = 0;
};

// --- Sending -------------------------------------------------------------------------------

TEST_F(ConnectionLink, SendsNumberedSignedPacketsAndKeepsThemForResends)
{
    NotePacket first(1, 10);
    NotePacket second(2, 10);
    RequestResendPacket outOfBand;
    EXPECT_GT(connection().SendPacket(first), 0);
    EXPECT_GT(connection().SendPacket(outOfBand), 0);
    EXPECT_GT(connection().SendPacket(second), 0);
    LinkControlAckPacket control;
    EXPECT_GT(connection().SendControlPacket(control, false), 0);

    const std::vector<PacketPtr> sent = Sent();
    ASSERT_EQ(sent.size(), 4u);
    // Sequenced packets count from 1; the out-of-band one takes no number; control from 0.
    EXPECT_EQ(sent[0]->GetHeader().sequence, 1);
    EXPECT_TRUE(sent[1]->GetHeader().outOfBand);
    EXPECT_EQ(sent[2]->GetHeader().sequence, 2);
    EXPECT_EQ(sent[3]->GetHeader().sequence, 0);
    for (const PacketPtr& packet : sent)
    {
        std::vector<uint8_t> image(packet->GetReceiveBuffer(),
                                   packet->GetReceiveBuffer() + packet->GetReceiveBufferSize());
        EXPECT_TRUE(signer.AuthenticatePacket(image.data(), uint32_t(image.size()))) << packet->GetType();
    }
    // Only the sequenced ones are kept: a request for everything brings back 1 and 2 alone.
    RequestResendPacket request;
    request.firstSequenceNumber = 0;
    request.lastSequenceNumber = 100;
    Arrive(request, 0);
    std::vector<int32_t> resent;
    for (const PacketPtr& packet : Sent())
    {
        if (!packet->GetHeader().outOfBand)
        {
            resent.push_back(packet->GetHeader().sequence);
        }
    }
    EXPECT_EQ(resent, (std::vector<int32_t>{1, 2}));
}

TEST_F(ConnectionLink, RefusesToSendUntilBoundAndConnected)
{
    UdpNetworkConnection idle(kNetworkModeLAN);
    NotePacket note(1, 4);
    EXPECT_EQ(idle.SendPacket(note), 0);
    EXPECT_EQ(idle.SendControlPacket(note, true), 0);
    EXPECT_EQ(Logged("Attempt to send packet on a connection that is unbound or unconnected"), 2u);
    // A sequenced packet on the control path is refused too.
    EXPECT_EQ(connection().SendControlPacket(note, true), 0);
    EXPECT_EQ(Logged("Attempt to send a non-out of band packet on a control link.  Packet dropped"), 1u);

    UdpNetworkConnection oddMode(NetworkMode(5));
    EXPECT_EQ(oddMode.GetNetworkMode(), kNetworkModeLAN);
    EXPECT_EQ(
        Logged("Attempt to create a connection with invalid network mode.  Defaulting to UDP connection."),
        1u);
}

TEST_F(ConnectionLink, OversizedPacketsLeaveAsFragments)
{
    struct Case
    {
        uint32_t imageSize;
        std::vector<uint32_t> pieces;
    };
    // The note's image is 24 bytes plus its filler.
    const Case cases[] = {
        {1400, {}},
        {1401, {1372, 29}},
        {3000, {1372, 1372, 256}},
    };
    int32_t sequence = 0;
    for (const Case& c : cases)
    {
        NotePacket note(++sequence, c.imageSize - 24);
        connection().SendPacket(note);
        std::vector<uint8_t> whole(note.GetOutBuffer(), note.GetOutBuffer() + note.GetOutBufferSize());
        const std::vector<PacketPtr> sent = Sent();
        if (c.pieces.empty())
        {
            ASSERT_EQ(sent.size(), 1u);
            EXPECT_EQ(sent[0]->GetType(), kChatPacket);
            continue;
        }
        ASSERT_EQ(sent.size(), c.pieces.size()) << c.imageSize;
        std::vector<uint8_t> joined;
        for (size_t i = 0; i < sent.size(); ++i)
        {
            FragmentPacket* fragment = test::As<FragmentPacket>(sent[i]);
            ASSERT_NE(fragment, nullptr);
            EXPECT_EQ(fragment->GetHeader().sequence, sequence);
            EXPECT_EQ(fragment->fragmentCount, int32_t(c.pieces.size()));
            EXPECT_EQ(fragment->fragmentNumber, int32_t(i));
            EXPECT_EQ(fragment->payload.size(), c.pieces[i]);
            EXPECT_LE(fragment->GetReceiveBufferSize(), 1400u);
            joined.insert(joined.end(), fragment->payload.begin(), fragment->payload.end());
        }
        // The pieces carry the whole signed packet.
        ASSERT_EQ(joined.size(), c.imageSize);
        EXPECT_TRUE(signer.AuthenticatePacket(joined.data(), uint32_t(joined.size())));
        EXPECT_EQ(Logged("Packet (ChatPacket) exceeds MTU of 1400.  Fragmenting into " +
                         std::to_string(c.pieces.size()) + " fragments."),
                  1u);
    }
}

// --- Receiving: order, gaps and resend requests -------------------------------------------

TEST_F(ConnectionLink, DeliversInOrderAndAsksForGaps)
{
    struct Case
    {
        const char* what;
        std::vector<int32_t> arrivals;
        std::vector<int32_t> delivered;
        std::vector<std::pair<int32_t, int32_t>> requests;
        const char* logged;
    };
    const Case cases[] = {
        {"in order", {1, 2, 3}, {1, 2, 3}, {}, nullptr},
        {"one swapped", {1, 3, 2}, {1, 2, 3}, {{1, 3}}, "Re-requesting packets 1 to 3"},
        {"two gaps", {1, 4, 6}, {1}, {{1, 4}, {4, 6}}, "Re-requesting packets 4 to 6 (it->first == 4)"},
        {"a repeat", {1, 2, 2}, {1, 2}, {}, "Duplicate packet received (seq num 2)"},
        {"a repeat while waiting", {1, 3, 3, 2}, {1, 2, 3}, {{1, 3}}, nullptr},
    };
    for (const Case& c : cases)
    {
        Restart();
        for (const int32_t sequence : c.arrivals)
        {
            ArriveNote(sequence);
        }
        EXPECT_EQ(Delivered(), c.delivered) << c.what;
        EXPECT_EQ(Requests(Sent()), c.requests) << c.what;
        if (c.logged != nullptr)
        {
            EXPECT_EQ(Logged(c.logged), 1u) << c.what;
        }
    }
}

TEST_F(ConnectionLink, EachGapIsAskedForAgainOnItsOwnTimerWithinTheUpdatesRequests)
{
    using Pairs = std::vector<std::pair<int32_t, int32_t>>;
    // The peer acknowledges every request, so only the gap timer asks again.
    auto asked = [&] { return AskedAndAcknowledged(); };
    constexpr int32_t kFirst = NetworkConnection::kMinGapRetryTime;
    // The connection's millisecond clock reading 1, and 0: it reads 0 at its start and each time
    // it wraps, and a gap first seen then is timed like any other.
    for (const uint32_t start : {1u, 0u})
    {
        SCOPED_TRACE(start);
        clock.Advance(start - uint32_t(GetMachineTime()));
        Restart();
        ArriveNote(1);
        ArriveNote(3);
        // Asked for at once; the gap's age counts from the next update, and each time it is asked
        // for again the wait doubles, up to its cap, within the gap time-out.
        EXPECT_EQ(asked(), (Pairs{{1, 3}}));
        for (const int32_t wait : {kFirst, 2 * kFirst, 4 * kFirst, 4 * kFirst})
        {
            SCOPED_TRACE(wait);
            clock.Advance(uint32_t(wait));
            EXPECT_TRUE(asked().empty());
            clock.Advance(1);
            EXPECT_EQ(asked(), (Pairs{{1, 3}}));
        }
        EXPECT_EQ(Logged("Re-requesting packets 1 to 3 based on timeout"), 4u);
    }
    static_assert(4 * kFirst <= NetworkConnection::kGapTimeout);

    // Every gap is timed, not only the first: a gap whose repair was lost holds back no other.
    Restart();
    ArriveNote(1);
    ArriveNote(3);
    ArriveNote(5);
    EXPECT_EQ(asked(), (Pairs{{1, 3}, {3, 5}}));
    clock.Advance(kFirst + 1);
    EXPECT_EQ(asked(), (Pairs{{1, 3}, {3, 5}}));

    // A packet that lands inside a gap leaves the part before it as old as the gap was.
    Restart();
    ArriveNote(1);
    ArriveNote(5);
    EXPECT_EQ(asked(), (Pairs{{1, 5}}));
    clock.Advance(kFirst / 2);
    ArriveNote(3);
    EXPECT_EQ(asked(), Pairs{});
    clock.Advance(kFirst / 2 + 1);
    EXPECT_EQ(asked(), (Pairs{{1, 3}, {3, 5}}));

    // Part of a gap asked for again arrives: the rest was lost on the way, and is asked for again
    // after the shortest wait, however often the gap was asked for before.
    Restart();
    ArriveNote(1);
    ArriveNote(6);
    EXPECT_EQ(asked(), (Pairs{{1, 6}}));
    for (const int32_t wait : {kFirst, 2 * kFirst, 4 * kFirst})
    {
        clock.Advance(uint32_t(wait) + 1);
        EXPECT_EQ(asked(), (Pairs{{1, 6}}));
    }
    ArriveNote(2);
    EXPECT_TRUE(asked().empty());
    clock.Advance(kFirst);
    EXPECT_TRUE(asked().empty());
    clock.Advance(1);
    EXPECT_EQ(asked(), (Pairs{{2, 6}}));

    // More gaps than an update's requests: the oldest first, the rest in the next update.
    Restart();
    Pairs all;
    for (int32_t number = 1; number <= 25; number += 2)
    {
        ArriveNote(number);
        if (number > 1)
        {
            all.emplace_back(number - 2, number);
        }
    }
    asked();
    clock.Advance(kFirst + 1);
    const Pairs first = asked();
    const Pairs second = asked();
    ASSERT_EQ(first.size(), size_t(NetworkConnection::kMaxResendRequestsPerUpdate));
    EXPECT_EQ(first, Pairs(all.begin(), all.begin() + long(first.size())));
    EXPECT_EQ(second, Pairs(all.begin() + long(first.size()), all.end()));
    EXPECT_TRUE(asked().empty());

    for (int32_t number = 2; number <= 24; number += 2)
    {
        ArriveNote(number);
    }
    std::vector<int32_t> everything;
    for (int32_t number = 1; number <= 25; ++number)
    {
        everything.push_back(number);
    }
    EXPECT_EQ(Delivered(), everything);
    EXPECT_EQ(connection().GetReceiveStoreSize(), 0u);
}

TEST_F(ConnectionLink, UnconfirmedControlPacketsAreResentOnce)
{
    RequestResendPacket request;
    request.firstSequenceNumber = 4;
    request.lastSequenceNumber = 6;
    connection().SendControlPacket(request, true);
    std::vector<PacketPtr> first = Sent();
    ASSERT_EQ(Requests(first).size(), 1u);
    const int32_t control = first[0]->GetHeader().sequence;
    EXPECT_EQ(control, 0);
    clock.Advance(1600);
    EXPECT_TRUE(Sent().empty());
    clock.Advance(1);
    const std::vector<PacketPtr> again = Sent();
    ASSERT_EQ(Requests(again).size(), 1u);
    EXPECT_EQ(again[0]->GetHeader().sequence, control);
    EXPECT_EQ(Logged("Resending control packet 0 because of ack timeout"), 1u);
    // Never a third time.
    for (int i = 0; i < 3; ++i)
    {
        clock.Advance(5000);
        EXPECT_TRUE(Sent().empty());
    }
    EXPECT_EQ(connection().GetControlStoreSize(), 0u);

    // An acknowledged request is not resent; one sent without needing an ack is not kept.
    connection().SendControlPacket(request, true);
    connection().SendControlPacket(request, false);
    const std::vector<PacketPtr> asked = Sent();
    ASSERT_EQ(asked.size(), 2u);
    LinkControlAckPacket ack;
    ack.ackSequenceNumber = asked[0]->GetHeader().sequence;
    Arrive(ack, 0);
    EXPECT_EQ(connection().GetControlStoreSize(), 0u);
    clock.Advance(2000);
    EXPECT_TRUE(Sent().empty());
}

TEST_F(ConnectionLink, ResendRequestsAreAckedAndAnsweredFromTheStore)
{
    for (int32_t number = 1; number <= 9; ++number)
    {
        NotePacket note(number, number == 7 ? 2000 : 10);
        connection().SendPacket(note);
    }
    Sent();
    RequestResendPacket request;
    request.firstSequenceNumber = 5;
    request.lastSequenceNumber = 9;
    Arrive(request, 42);
    std::vector<int32_t> resent;
    int32_t acked = -1;
    for (const PacketPtr& packet : Sent())
    {
        if (LinkControlAckPacket* ack = test::As<LinkControlAckPacket>(packet))
        {
            acked = ack->ackSequenceNumber;
        }
        else
        {
            resent.push_back(packet->GetHeader().sequence);
        }
    }
    // Strictly between the bounds; the fragmented 7 leaves as both its pieces.
    EXPECT_EQ(resent, (std::vector<int32_t>{6, 7, 7, 8}));
    EXPECT_EQ(acked, 42);
    EXPECT_EQ(Logged("Resending transmit packets 5 to 9"), 1u);
}

// --- What the peer's link control costs ----------------------------------------------------

TEST_F(ConnectionLink, LinkControlDrawsAtMostOneHeartbeatAnswerAndAFewRequestsAnUpdate)
{
    enum class Kind
    {
        kHeartbeat,
        kRequest,
    };
    struct Case
    {
        const char* what;
        Kind kind;
        bool outOfBand;
        // Every packet of the datagram carries the first one's number: a replayed packet.
        bool repeated;
    };
    const Case cases[] = {
        {"heartbeats numbered on", Kind::kHeartbeat, false, false},
        {"out-of-band heartbeats, each its own control number", Kind::kHeartbeat, true, false},
        {"one out-of-band heartbeat, repeated", Kind::kHeartbeat, true, true},
        {"requests for every number, each its own control number", Kind::kRequest, true, false},
        {"one request for every number, repeated", Kind::kRequest, true, true},
    };
    constexpr int32_t kStored = 20;
    constexpr size_t kNote = 1000;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Restart();
        for (int32_t number = 1; number <= kStored; ++number)
        {
            NotePacket note(number, kNote);
            connection().SendPacket(note);
        }
        Sent();
        // As many as one datagram holds, packed by the peer.
        std::vector<uint8_t> run;
        for (int32_t i = 0; run.size() < 65000; ++i)
        {
            HeartbeatPacket heartbeat;
            heartbeat.timestamp = c.repeated ? 0 : i;
            RequestResendPacket request;
            request.firstSequenceNumber = 0;
            request.lastSequenceNumber = 0x7FFFFFFF;
            NetPacket& packet = c.kind == Kind::kHeartbeat ? static_cast<NetPacket&>(heartbeat) : request;
            packet.GetHeader().outOfBand = c.outOfBand;
            const std::vector<uint8_t> image = PeerImage(packet, c.repeated ? 1 : i + 1);
            if (run.size() + image.size() > 65000)
            {
                break;
            }
            run.insert(run.end(), image.begin(), image.end());
        }
        Socket& socket = *connection().GetSocket();
        const uint64_t receivedBefore = socket.GetBytesRecvCompressed();
        const uint64_t sentBefore = socket.GetBytesSentCompressed();
        ASSERT_GT(peer().Transmit(run.data(), int32_t(run.size()), 0, false), 0);
        ASSERT_EQ(
            WaitSocketReadable(
                static_cast<UdpSocket&>(socket).GetSocketHandle(),
                unsigned(std::chrono::duration_cast<std::chrono::milliseconds>(test::kTimeOut).count())),
            1);
        // Until the socket has handed out the whole datagram, and a few updates more.
        const size_t updates = run.size() / 16 / Socket::kMaxDrainPackets + 4;
        size_t answers = 0;
        size_t resent = 0;
        for (size_t update = 0; update < updates; ++update)
        {
            const uint64_t sentBeforeUpdate = socket.GetBytesSentCompressed();
            connection().Update();
            socket.FlushSendQueue();
            // What a peer that cannot read all it is sent drops is counted as sent all the same.
            const uint64_t sent = socket.GetBytesSentCompressed() - sentBeforeUpdate;
            ASSERT_LE(sent, NetworkConnection::kMaxResendBytesPerUpdate + kNote + 1400)
                << "update " << update;
            size_t heartbeatAnswers = 0;
            size_t acks = 0;
            for (const PacketPtr& packet : Flushed())
            {
                heartbeatAnswers += test::As<HeartbeatResponsePacket>(packet) != nullptr ? 1 : 0;
                acks += test::As<LinkControlAckPacket>(packet) != nullptr ? 1 : 0;
                resent += test::As<NotePacket>(packet) != nullptr ? 1 : 0;
            }
            EXPECT_LE(heartbeatAnswers, 1u) << "update " << update;
            EXPECT_LE(acks, NetworkConnection::kMaxResendRequestsPerUpdate) << "update " << update;
            answers += heartbeatAnswers + acks;
        }
        const uint64_t received = socket.GetBytesRecvCompressed() - receivedBefore;
        const uint64_t sent = socket.GetBytesSentCompressed() - sentBefore;
        // Answers are never stored for resending.
        EXPECT_EQ(connection().GetTransmitStoreSize(), size_t(kStored));
        if (c.kind == Kind::kHeartbeat)
        {
            EXPECT_GE(answers, 1u);
            EXPECT_LE(sent, received);
        }
        else
        {
            EXPECT_GE(resent, size_t(kStored));
        }
        if (c.repeated)
        {
            // A packet counts at most twice: the peer sends one again when its ack does not come.
            EXPECT_LE(answers, 2u);
            EXPECT_LE(resent, 2u * kStored);
        }
    }
}

TEST_F(ConnectionLink, AJoinedPeerDrawsAndHoldsOnlyWhatItsAcknowledgementsAllow)
{
    // The link sends its game traffic, a 2.5 KB packet an update; every update the peer sends a
    // game packet of its own, so it is heard, and asks for everything again. It answers every
    // heartbeat, or none: a peer that acknowledges nothing keeps everything sent to it stored,
    // and every update used to draw the most an update resends, for the ten minutes it stayed.
    struct Case
    {
        const char* what;
        int updatesPerSecond;
        bool answers;
        int seconds;
        // A minute of updates more, left to the builds without a sanitizer.
        bool unsanitizedOnly;
    };
    const Case cases[] = {
        {"no answer, 30 updates a second", 30, false, 90, false},
        {"no answer, 60 updates a second", 60, false, 90, true},
        {"every heartbeat answered, 30 updates a second", 30, true, 65, false},
    };
    constexpr size_t kGamePacket = 2500;
    for (const Case& c : cases)
    {
        if (c.unsanitizedOnly && ENGINE_TEST_SANITIZED)
        {
            continue;
        }
        SCOPED_TRACE(c.what);
        Restart();
        connection().SetHeartbeatsEnabled(true);
        Socket& socket = *connection().GetSocket();
        const uint32_t frameMs = uint32_t(1000 / c.updatesPerSecond);
        uint64_t gameBytes = 0;
        size_t mostStored = 0;
        int silentAt = 0;
        HeartbeatPacket lastHeartbeat;
        bool answerDue = false;
        const int updates = c.seconds * c.updatesPerSecond;
        for (int update = 1; update <= updates && silentAt == 0; ++update)
        {
            NotePacket game(update, kGamePacket);
            const size_t before = connection().GetTransmitStoreBytes();
            connection().SendPacket(game);
            gameBytes += connection().GetTransmitStoreBytes() - before;
            NotePacket note(update, 10);
            RequestResendPacket request;
            request.firstSequenceNumber = 0;
            request.lastSequenceNumber = 0x7FFFFFFF;
            request.GetHeader().outOfBand = true;
            std::vector<std::vector<uint8_t>> images{PeerImage(note, update),
                                                     PeerImage(request, peerControl++)};
            if (answerDue)
            {
                HeartbeatResponsePacket answer;
                answer.GetHeader().outOfBand = true;
                answer.remoteTimestamp = lastHeartbeat.timestamp;
                answer.ackSequenceNumber = lastHeartbeat.GetHeader().sequence;
                images.push_back(PeerImage(answer, peerControl++));
                answerDue = false;
            }
            Arrive(images);
            clock.Advance(frameMs);
            if (c.answers)
            {
                for (const PacketPtr& packet : Flushed())
                {
                    // The newest: older ones come again among the resends.
                    const HeartbeatPacket* heartbeat = test::As<HeartbeatPacket>(packet);
                    if (heartbeat != nullptr &&
                        heartbeat->GetHeader().sequence > lastHeartbeat.GetHeader().sequence)
                    {
                        lastHeartbeat.timestamp = heartbeat->timestamp;
                        lastHeartbeat.GetHeader().sequence = heartbeat->GetHeader().sequence;
                        answerDue = true;
                    }
                }
            }
            mostStored = std::max(mostStored, connection().GetTransmitStoreBytes());
            silentAt = connection().IsLinkSilent() ? update : 0;
        }
        Delivered();
        const int ran = silentAt != 0 ? silentAt : updates;
        const uint64_t sent = socket.GetBytesSentUncompressed();
        // What left beside the game traffic: resends, acknowledgements, heartbeats.
        const uint64_t drawn = sent - gameBytes;
        const uint64_t seconds = uint64_t(ran) * frameMs / 1000 + 1;
        const uint64_t perUpdate = gameBytes / uint64_t(ran);
        EXPECT_LE(drawn, NetworkConnection::kResendShare * gameBytes +
                             NetworkConnection::kMinResendBytesPerSecond * seconds + 64 * uint64_t(ran));
        if (c.answers)
        {
            EXPECT_EQ(silentAt, 0);
            // About a heartbeat interval of traffic.
            EXPECT_LE(mostStored, ((NetworkConnection::kHeartbeatInterval + 1000) / frameMs) * perUpdate);
        }
        else
        {
            // Within about a minute of its joining, holding about a minute of its traffic.
            EXPECT_GT(silentAt, 0);
            EXPECT_LE(uint64_t(silentAt) * frameMs,
                      uint64_t(NetworkConnection::kMaxUnacknowledgedAge) + 1000);
            EXPECT_LE(mostStored, ((NetworkConnection::kMaxUnacknowledgedAge + 1000) / frameMs) * perUpdate);
        }
    }

    // However young what it holds, a link holds no more than its bound for a peer that has not
    // acknowledged it (32 MB signed and cut into pieces: left to the builds without a sanitizer).
    if (ENGINE_TEST_SANITIZED)
    {
        return;
    }
    Restart();
    connection().SetHeartbeatsEnabled(true);
    bool silentBefore = false;
    while (connection().GetTransmitStoreBytes() <= NetworkConnection::kMaxTransmitStoreBytes)
    {
        silentBefore |= connection().IsLinkSilent();
        NotePacket big(1, 60000);
        connection().SendPacket(big);
        connection().GetSocket()->FlushSendQueue();
    }
    EXPECT_FALSE(silentBefore);
    EXPECT_TRUE(connection().IsLinkSilent());
}

TEST_F(ConnectionLink, AnOutOfBandPacketIsActedOnNoMoreOftenThanItsPeerSendsIt)
{
    // Each arrives alone; a request acted on is acknowledged with its number.
    const auto acked = [&](const std::vector<int32_t>& numbers)
    {
        std::vector<int32_t> acks;
        for (const int32_t number : numbers)
        {
            RequestResendPacket request;
            Arrive(request, number);
            for (const PacketPtr& packet : Sent())
            {
                if (LinkControlAckPacket* ack = test::As<LinkControlAckPacket>(packet))
                {
                    acks.push_back(ack->ackSequenceNumber);
                }
            }
        }
        return acks;
    };
    using Numbers = std::vector<int32_t>;
    constexpr int32_t kWindow = int32_t(NetworkConnection::kControlReplayWindow);
    struct Case
    {
        const char* what;
        Numbers arrivals;
        Numbers acted;
    };
    const Case cases[] = {
        {"each once", {0, 1, 2}, {0, 1, 2}},
        // The peer sends one again when its ack does not come; a third is a replay.
        {"twice, then a copy", {4, 4, 4}, {4, 4}},
        {"late, within the window", {10, 7, 9, 7}, {10, 7, 9, 7}},
        {"too late to tell", {kWindow + 100, 100, 101}, {kWindow + 100, 101}},
    };
    for (const Case& c : cases)
    {
        Restart();
        EXPECT_EQ(acked(c.arrivals), c.acted) << c.what;
    }
    EXPECT_GE(Logged("RequestResendPacket with control number 100 dropped: heard already."), 1u);

    // Connecting forgets what was heard: another sender might have spoken until then.
    Restart();
    EXPECT_EQ(acked({5, 5, 5}), (Numbers{5, 5}));
    ASSERT_TRUE(connection().Connect(peer().GetLocalAddress()));
    EXPECT_EQ(acked({5}), (Numbers{5}));
}

TEST_F(ConnectionLink, PacketsPastAGapAreHeldWithinTheStoresBoundsAndAskedForAgainWhenItDrains)
{
    struct Case
    {
        const char* what;
        // Every `step`th number from 3 on, `size` bytes of text each, until `last`; then the
        // gaps the store has reached are filled, every `step`th number from 2 until `fill`.
        int32_t step;
        size_t size;
        int32_t last;
        int32_t fill;
    };
    constexpr int32_t kWindow = int32_t(NetworkConnection::kReceiveWindow);
    const Case cases[] = {
        // A gap before every packet, far past the window of numbers.
        {"gaps, few bytes", 2, 8, 2 * kWindow + 601, kWindow},
        // One gap, and more bytes behind it than the store takes.
        {"one gap, many bytes", 1, 1300, int32_t(NetworkConnection::kMaxReceiveStoreBytes / 1300) + 200, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Restart();
        ArriveNote(1);
        // In batches as a flood arrives: one update of the link each.
        std::vector<std::vector<uint8_t>> batch;
        size_t requests = 0;
        for (int32_t number = 3; number <= c.last; number += c.step)
        {
            NotePacket note(number, c.size);
            batch.push_back(PeerImage(note, number));
            if (batch.size() == 50 || number + c.step > c.last)
            {
                const size_t asked = OneUpdateAfter(batch).size();
                EXPECT_LE(asked, NetworkConnection::kMaxResendRequestsPerUpdate);
                requests += asked;
                batch.clear();
            }
        }
        EXPECT_GE(requests, 1u);
        EXPECT_LE(connection().GetReceiveStoreSize(), size_t(NetworkConnection::kReceiveWindow));
        EXPECT_LE(connection().GetReceiveStoreBytes(), NetworkConnection::kMaxReceiveStoreBytes);
        EXPECT_GE(Logged("dropped: the link stores packets up to"), 1u);
        // Every unanswered request is resent once, and each kind of line stays within its limit.
        clock.Advance(NetworkConnection::kControlAckTimeout + 1);
        Sent();
        for (const char* line : {"based on timeout", "(it->first ==",
                                 "dropped: the link stores packets up to", "Resending control packet"})
        {
            EXPECT_LE(Logged(line), size_t(RateLimitedLog::kBurst + 1)) << line;
        }
        // The request a new gap draws at once, the third kind with these words.
        EXPECT_LE(Logged("Re-requesting packets") - Logged("based on timeout") - Logged("(it->first =="),
                  size_t(RateLimitedLog::kBurst + 1));

        // The gaps are filled: the store drains, and what it could not take is asked for again.
        std::vector<std::pair<int32_t, int32_t>> asked;
        for (int32_t number = 2; number <= c.fill; number += c.step)
        {
            NotePacket note(number, c.size);
            batch.push_back(PeerImage(note, number));
            if (batch.size() == 50 || number + c.step > c.fill)
            {
                asked = OneUpdateAfter(batch);
                batch.clear();
            }
        }
        const uint32_t delivered = connection().GetLastDeliveredSequence();
        const int32_t highest = 3 + (c.last - 3) / c.step * c.step;
        EXPECT_LT(delivered, uint32_t(highest));
        EXPECT_EQ(connection().GetReceiveStoreSize(), 0u);
        // As much as the store's window takes.
        const int32_t until = std::min(highest, int32_t(delivered) + kWindow) + 1;
        // Once, in the update that drained the store or, when the gap timers of that update took
        // its requests, in the next.
        const std::vector<std::pair<int32_t, int32_t>> next = Requests(Sent());
        asked.insert(asked.end(), next.begin(), next.end());
        std::erase_if(asked,
                      [delivered](const auto& request) { return request.first != int32_t(delivered); });
        EXPECT_EQ(asked, (std::vector<std::pair<int32_t, int32_t>>{{int32_t(delivered), until}}));
        // The peer resends them.
        for (int32_t number = int32_t(delivered) + 1; number <= highest; ++number)
        {
            NotePacket note(number, c.size);
            batch.push_back(PeerImage(note, number));
            if (batch.size() == 50 || number == highest)
            {
                OneUpdateAfter(batch);
                batch.clear();
            }
        }
        EXPECT_EQ(connection().GetLastDeliveredSequence(), uint32_t(highest));
        while (NetPacket* packet = connection().GetNextPacket())
        {
            delete packet;
        }
    }
}

// Notes of 1300 bytes of text, so that a few thousand fill the receive store.
constexpr size_t kStoreNote = 1300;

TEST_F(ConnectionLink, TheReceiveStoreHoldsThePacketsNearestAfterAGap)
{
    const auto arriveNotes = [&](int32_t first, int32_t last) { ArriveNotes(first, last, kStoreNote); };
    NotePacket probe(0, kStoreNote);
    const size_t image = PeerImage(probe, 1).size();
    const int32_t holds = int32_t(NetworkConnection::kMaxReceiveStoreBytes / image);
    // 1, then a store full of the packets from 4 on: 2 and 3 missing.
    ArriveNote(1);
    Delivered();
    const int32_t farthest = 3 + holds;
    arriveNotes(4, farthest);
    ASSERT_EQ(connection().GetReceiveStoreSize(), size_t(holds));
    // One farther is dropped; one nearer takes the place of the farthest.
    arriveNotes(farthest + 1, farthest + 1);
    arriveNotes(3, 3);
    EXPECT_EQ(connection().GetReceiveStoreSize(), size_t(holds));
    EXPECT_LE(connection().GetReceiveStoreBytes(), NetworkConnection::kMaxReceiveStoreBytes);
    EXPECT_GE(Logged("packet " + std::to_string(farthest) + " dropped"), 1u);
    // The gap filled, everything nearer than it goes on, and what it pushed out is asked for.
    std::vector<std::pair<int32_t, int32_t>> asked = OneUpdateAfter({[&]
                                                                     {
                                                                         NotePacket note(2, kStoreNote);
                                                                         return PeerImage(note, 2);
                                                                     }()});
    const std::vector<int32_t> delivered = Delivered();
    ASSERT_FALSE(delivered.empty());
    EXPECT_EQ(delivered.front(), 2);
    EXPECT_EQ(delivered.back(), farthest - 1);
    EXPECT_EQ(delivered.size(), size_t(farthest - 2));
    const std::vector<std::pair<int32_t, int32_t>> next = Requests(Sent());
    asked.insert(asked.end(), next.begin(), next.end());
    EXPECT_EQ(asked, (std::vector<std::pair<int32_t, int32_t>>{{farthest - 1, farthest + 2}}));
}

TEST_F(ConnectionLink, GapsAreAskedForOnlyAsFarAsTheStoreHoldsThemNearestFirst)
{
    using Pairs = std::vector<std::pair<int32_t, int32_t>>;
    const auto note = [&](int32_t number)
    {
        NotePacket packet(number, kStoreNote);
        return PeerImage(packet, number);
    };
    const auto arriveNotes = [&](int32_t first, int32_t last)
    { return ArriveNotes(first, last, kStoreNote); };
    // The ranges asked for once the gap timer has run out, each once (an unacknowledged request
    // leaves twice); the peer acknowledges them.
    const auto askedLater = [&]
    {
        clock.Advance(NetworkConnection::kGapTimeout + 1);
        Pairs asked = AskedAndAcknowledged();
        std::sort(asked.begin(), asked.end());
        asked.erase(std::unique(asked.begin(), asked.end()), asked.end());
        return asked;
    };
    const int32_t holds = int32_t(NetworkConnection::kMaxReceiveStoreBytes / note(1).size());

    // One gap larger than the store holds: as much of it as the store takes.
    ArriveNote(1);
    const Pairs once = {{1, 2 + holds}};
    EXPECT_EQ(arriveNotes(4000, 4000), once);
    EXPECT_EQ(askedLater(), once);

    // Two gaps, and so much stored between them that the second is beyond what the store holds
    // once the first is filled: the second is asked for only once the first is.
    Restart();
    ArriveNote(1);
    EXPECT_EQ(arriveNotes(3, 3), (Pairs{{1, 3}}));
    const int32_t last = holds + 500;
    EXPECT_EQ(arriveNotes(1000, last), (Pairs{{3, 1000}}));
    EXPECT_TRUE(arriveNotes(last + 2, last + 2).empty());
    EXPECT_EQ(askedLater(), (Pairs{{1, 3}, {3, 1000}}));
    arriveNotes(2, 2);
    arriveNotes(4, 999);
    EXPECT_EQ(connection().GetLastDeliveredSequence(), uint32_t(last));
    Delivered();
    EXPECT_EQ(askedLater(), (Pairs{{last, last + 2}}));
}

// --- Heartbeats and the ping window -------------------------------------------------------

TEST_F(ConnectionLink, HeartbeatsMeasurePingAndTrimTheTransmitStore)
{
    EXPECT_EQ(connection().GetPing(), 0);
    // Heartbeats are off until the handshake completes.
    clock.Advance(20000);
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(connection().GetPing(), 0);

    connection().SetHeartbeatsEnabled(true);
    for (int32_t number = 1; number <= 4; ++number)
    {
        NotePacket note(number, 10);
        connection().SendPacket(note);
    }
    // The interval has long passed: the first update beats at once.
    std::vector<PacketPtr> sent = Sent();
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_NE(test::As<HeartbeatPacket>(sent[4]), nullptr);
    clock.Advance(9999);
    EXPECT_TRUE(Sent().empty());
    clock.Advance(1);
    sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    HeartbeatPacket* heartbeat = test::As<HeartbeatPacket>(sent[0]);
    ASSERT_NE(heartbeat, nullptr);
    EXPECT_EQ(heartbeat->timestamp, GetMachineTime());
    EXPECT_EQ(heartbeat->GetHeader().sequence, 6);
    // Unanswered beats leave the older answer as the ping.
    EXPECT_EQ(connection().GetPing(), 0);

    clock.Advance(37);
    // An answer that leaves its own heartbeat (6) unacknowledged answers nothing, though what it
    // acknowledges is forgotten: only 3 and later are resent.
    HeartbeatResponsePacket response;
    response.remoteTimestamp = heartbeat->timestamp;
    response.ackSequenceNumber = 3;
    Arrive(response, 1);
    EXPECT_EQ(connection().GetPing(), 0);
    RequestResendPacket request;
    request.firstSequenceNumber = 0;
    request.lastSequenceNumber = 100;
    ArriveControl(request);
    std::vector<int32_t> resent;
    for (const PacketPtr& packet : Sent())
    {
        if (!packet->GetHeader().outOfBand)
        {
            resent.push_back(packet->GetHeader().sequence);
        }
    }
    EXPECT_EQ(resent, (std::vector<int32_t>{3, 4, 5, 6}));
    // One that acknowledges it measures the round trip.
    response.ackSequenceNumber = 6;
    Arrive(response, 2);
    EXPECT_EQ(connection().GetPing(), 37);
}

TEST_F(ConnectionLink, AnswersHeartbeatsWithWhatItHasDelivered)
{
    ArriveNote(1);
    ArriveNote(2);
    HeartbeatPacket heartbeat;
    heartbeat.timestamp = 123456;
    Arrive(heartbeat, 3);
    const std::vector<PacketPtr> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    HeartbeatResponsePacket* response = test::As<HeartbeatResponsePacket>(sent[0]);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->remoteTimestamp, 123456);
    EXPECT_EQ(response->localTimestamp, GetMachineTime());
    EXPECT_EQ(response->ackSequenceNumber, 3);
    // Link packets never reach the manager.
    EXPECT_EQ(Delivered(), (std::vector<int32_t>{1, 2}));
}

TEST_F(ConnectionLink, AHeartbeatAnswerLeavesOnceMoreAControlTimeOutLater)
{
    // The peer never confirms an answer: whether the first was lost or not, a second copy follows,
    // and no third.
    ArriveNote(1);
    HeartbeatPacket heartbeat;
    heartbeat.timestamp = 4242;
    Arrive(heartbeat, 2);
    const std::vector<PacketPtr> first = Sent();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_NE(test::As<HeartbeatResponsePacket>(first[0]), nullptr);
    clock.Advance(NetworkConnection::kControlAckTimeout);
    EXPECT_TRUE(Sent().empty());
    clock.Advance(1);
    const std::vector<PacketPtr> again = Sent();
    ASSERT_EQ(again.size(), 1u);
    HeartbeatResponsePacket* response = test::As<HeartbeatResponsePacket>(again[0]);
    ASSERT_NE(response, nullptr);
    EXPECT_TRUE(response->GetHeader().outOfBand);
    EXPECT_EQ(response->GetHeader().sequence, first[0]->GetHeader().sequence);
    EXPECT_EQ(response->remoteTimestamp, 4242);
    EXPECT_EQ(response->ackSequenceNumber, 2);
    // Not a loss to report.
    EXPECT_EQ(Logged("because of ack timeout"), 0u);
    for (int i = 0; i < 3; ++i)
    {
        clock.Advance(5000);
        EXPECT_TRUE(Sent().empty());
    }
    EXPECT_EQ(connection().GetControlStoreSize(), 0u);
    EXPECT_EQ(connection().GetTransmitStoreSize(), 0u);
}

TEST_F(ConnectionLink, APeerThatStopsAnsweringMakesTheLinkSilent)
{
    connection().SetHeartbeatsEnabled(true);
    for (int beat = 1; beat <= 12; ++beat)
    {
        EXPECT_FALSE(connection().IsLinkSilent()) << beat;
        clock.Advance(10000);
        connection().Update();
    }
    EXPECT_TRUE(connection().IsLinkSilent());
    EXPECT_EQ(connection().GetPing(), NetworkConnection::kUnansweredPing);
    // The last heartbeat left just now, numbered 12. An answer that acknowledges nothing, or
    // names a heartbeat never sent, keeps nothing alive: the peer would hold everything sent
    // to it in the transmit store for as long as it answered so.
    const int32_t lastBeat = GetMachineTime();
    clock.Advance(15);
    HeartbeatResponsePacket response;
    response.remoteTimestamp = lastBeat;
    Arrive(response, 1);
    EXPECT_TRUE(connection().IsLinkSilent());
    response.remoteTimestamp = lastBeat - 1;
    response.ackSequenceNumber = 12;
    Arrive(response, 2);
    EXPECT_TRUE(connection().IsLinkSilent());
    // One answer brings it back.
    response.remoteTimestamp = lastBeat;
    Arrive(response, 3);
    EXPECT_FALSE(connection().IsLinkSilent());
    EXPECT_EQ(connection().GetPing(), 15);

    // A smaller window goes silent sooner.
    Restart();
    connection().SetHeartbeatsEnabled(true);
    connection().SetPingWindowSize(6);
    for (int beat = 1; beat <= 6; ++beat)
    {
        clock.Advance(10000);
        connection().Update();
    }
    EXPECT_TRUE(connection().IsLinkSilent());
}

TEST_F(ConnectionLink, OnlyTheFirstCopyOfAnAnswerMeasuresTheRoundTrip)
{
    connection().SetHeartbeatsEnabled(true);
    // The peer's clock runs five seconds ahead of the link's.
    const auto answer = [&](const HeartbeatPacket& heartbeat)
    {
        HeartbeatResponsePacket response;
        response.GetHeader().outOfBand = true;
        response.remoteTimestamp = heartbeat.timestamp;
        response.localTimestamp = GetMachineTime() + 5000;
        response.ackSequenceNumber = heartbeat.GetHeader().sequence;
        return PeerImage(response, peerControl++);
    };
    const auto heartbeat = [&]
    {
        clock.Advance(NetworkConnection::kHeartbeatInterval);
        HeartbeatPacket sent;
        for (const PacketPtr& packet : Sent())
        {
            if (const HeartbeatPacket* beat = test::As<HeartbeatPacket>(packet))
            {
                sent.timestamp = beat->timestamp;
                sent.GetHeader().sequence = beat->GetHeader().sequence;
            }
        }
        EXPECT_NE(sent.GetHeader().sequence, 0);
        return sent;
    };
    struct Beat
    {
        // When the answer leaves the peer after the heartbeat, and when its copy that arrives
        // arrives after that.
        uint32_t answeredAfter;
        uint32_t arrivesAfter;
        int32_t ping;
    };
    constexpr uint32_t kSecondCopy = NetworkConnection::kControlAckTimeout + 17;
    const Beat beats[] = {
        {30, 0, 30},
        // The first copy lost: the second, the same bytes, is no round trip of 1.6 s.
        {40, kSecondCopy, 30},
        {45, 0, 45},
        // A slow way back is.
        {20, 900, 920},
        {20, kSecondCopy, 920},
    };
    for (const Beat& beat : beats)
    {
        SCOPED_TRACE(beat.answeredAfter + beat.arrivesAfter);
        const HeartbeatPacket sent = heartbeat();
        clock.Advance(beat.answeredAfter);
        const std::vector<uint8_t> image = answer(sent);
        clock.Advance(beat.arrivesAfter);
        Arrive({image});
        EXPECT_EQ(connection().GetPing(), beat.ping);
        // Answered all the same.
        EXPECT_EQ(connection().GetTransmitStoreSize(), 1u);
    }
}

TEST_F(ConnectionLink, AVerifyRepeatedByAClientThatHearsNothingIsNotItsSilence)
{
    // Everything the link sends is lost; the client repeats its verify every second, or says
    // nothing after it. Each repeat draws a heartbeat, at once.
    const mem::vector<uint8_t> agreed(16, 0x5A);
    UdpNetworkConnection agreedSigner(kNetworkModeLAN);
    agreedSigner.AddKey(agreed);
    agreedSigner.CleanKeyList();
    int silentAt[2] = {0, 0};
    size_t heartbeats[2] = {0, 0};
    for (const bool repeats : {false, true})
    {
        SCOPED_TRACE(repeats);
        Restart();
        connection().AddKey(agreed);
        connection().AwaitVerify();
        ConnectionVerifyPacket verify;
        const std::vector<uint8_t> image = SignedBy(agreedSigner, verify, 1);
        Arrive({image});
        ASSERT_FALSE(connection().IsAwaitingVerify());
        connection().SetHeartbeatsEnabled(true);
        for (int second = 1; second <= 300 && silentAt[repeats] == 0; ++second)
        {
            clock.Advance(1000);
            if (repeats)
            {
                Arrive({image});
            }
            for (const PacketPtr& packet : Sent())
            {
                heartbeats[repeats] += test::As<HeartbeatPacket>(packet) != nullptr ? 1 : 0;
            }
            silentAt[repeats] = connection().IsLinkSilent() ? second : 0;
        }
    }
    EXPECT_EQ(silentAt[false],
              int(NetworkConnection::kPingWindowSize) * NetworkConnection::kHeartbeatInterval / 1000);
    EXPECT_EQ(silentAt[true], silentAt[false]);
    EXPECT_GE(heartbeats[true], heartbeats[false] + size_t(silentAt[true]) - 1);
}

TEST_F(ConnectionLink, APeerWhosePacketsKeepComingIsAliveHoweverManyOfItsAnswersAreLost)
{
    // Each heartbeat interval the link sends a note of its own, what the peer sends arrives
    // half an interval in, and the link's heartbeat leaves at the end. The peer answers none of
    // the heartbeats, or one in thirty: with every answer lost a link went silent at its twelfth
    // heartbeat whatever else kept coming.
    enum class Peer
    {
        kNothing,
        kNotes,
        kHeartbeats,
        kNotesBehindAGapNeverFilled,
        kNotesAnsweringOneHeartbeatInThirty,
        kVerifyThenNotes,
        kNotesBeforeItsVerify,
        kNotesUnderTheBuiltInKey,
        kNotesFromAStranger,
        kCopiesOfATakenNote,
        kNotesBeyondTheStore,
        kAnswersAcknowledgingNothingAndLinkControl,
    };
    struct Case
    {
        const char* what;
        Peer peer;
        // The heartbeat at which the link first goes silent; 0: never within the run.
        int silentAt;
    };
    constexpr int kWindow = int(NetworkConnection::kPingWindowSize);
    constexpr int kBound = int(NetworkConnection::kMaxUnansweredHeartbeats);
    const Case cases[] = {
        {"a peer that sends nothing", Peer::kNothing, kWindow},
        // Alive until the peer has answered nothing for the bound: until then what it was sent
        // stays stored.
        {"its game packets", Peer::kNotes, kBound},
        {"its own heartbeats, as an idle peer's", Peer::kHeartbeats, kBound},
        {"packets stored behind a gap it never fills", Peer::kNotesBehindAGapNeverFilled, kBound},
        {"its verify, then its game packets", Peer::kVerifyThenNotes, kBound},
        {"game packets and one heartbeat in thirty answered", Peer::kNotesAnsweringOneHeartbeatInThirty, 0},
        // What the link does not take keeps nothing alive.
        {"game packets before its verify", Peer::kNotesBeforeItsVerify, kWindow},
        {"game packets under the built-in key", Peer::kNotesUnderTheBuiltInKey, kWindow},
        {"a stranger's game packets under the agreed key", Peer::kNotesFromAStranger, kWindow},
        {"copies of a packet already taken", Peer::kCopiesOfATakenNote, kWindow},
        {"packets past what the store takes", Peer::kNotesBeyondTheStore, kWindow},
        {"answers acknowledging nothing, and link control", Peer::kAnswersAcknowledgingNothingAndLinkControl,
         kWindow},
    };
    const mem::vector<uint8_t> agreed(16, 0x3C);
    UdpNetworkConnection agreedSigner(kNetworkModeLAN);
    agreedSigner.AddKey(agreed);
    agreedSigner.CleanKeyList();
    UdpSocket stranger(kAddressIPv4, 1400);
    ASSERT_TRUE(stranger.Bind(IPVNetworkAddress(kAddressIPv4, "127.0.0.2", 0)));
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Restart();
        ASSERT_TRUE(stranger.Connect(connection().GetSocket()->GetLocalAddress()));
        connection().AddKey(agreed);
        const bool awaitsVerify = c.peer == Peer::kVerifyThenNotes || c.peer == Peer::kNotesBeforeItsVerify;
        if (awaitsVerify)
        {
            connection().AwaitVerify();
        }
        else
        {
            connection().CleanKeyList();
        }
        connection().SetHeartbeatsEnabled(true);
        HeartbeatPacket lastHeartbeat;
        int silentAt = 0;
        for (int beat = 1; beat <= kBound + 2 && silentAt == 0; ++beat)
        {
            clock.Advance(NetworkConnection::kHeartbeatInterval / 2);
            NotePacket mine(beat, 10);
            connection().SendPacket(mine);
            NotePacket note(beat, 10);
            HeartbeatPacket heartbeat;
            switch (c.peer)
            {
            case Peer::kNothing:
                connection().Update();
                break;
            case Peer::kNotes:
            case Peer::kNotesBeforeItsVerify:
                Arrive({SignedBy(agreedSigner, note, beat)});
                break;
            case Peer::kHeartbeats:
                Arrive({SignedBy(agreedSigner, heartbeat, beat)});
                break;
            case Peer::kNotesBehindAGapNeverFilled:
                Arrive({SignedBy(agreedSigner, note, beat + 1)});
                break;
            case Peer::kNotesAnsweringOneHeartbeatInThirty:
            {
                std::vector<std::vector<uint8_t>> images{SignedBy(agreedSigner, note, beat)};
                if (beat % 30 == 0)
                {
                    HeartbeatResponsePacket answer;
                    answer.GetHeader().outOfBand = true;
                    answer.remoteTimestamp = lastHeartbeat.timestamp;
                    answer.ackSequenceNumber = lastHeartbeat.GetHeader().sequence;
                    images.push_back(SignedBy(agreedSigner, answer, peerControl++));
                }
                Arrive(images);
                break;
            }
            case Peer::kVerifyThenNotes:
            {
                ConnectionVerifyPacket verify;
                Arrive(
                    {beat == 1 ? SignedBy(agreedSigner, verify, beat) : SignedBy(agreedSigner, note, beat)});
                break;
            }
            case Peer::kNotesUnderTheBuiltInKey:
                Arrive({PeerImage(note, beat)});
                break;
            case Peer::kNotesFromAStranger:
                SendUnheard({SignedBy(agreedSigner, note, beat)}, stranger);
                break;
            case Peer::kCopiesOfATakenNote:
            {
                NotePacket first(1, 10);
                Arrive({SignedBy(agreedSigner, first, 1)});
                break;
            }
            case Peer::kNotesBeyondTheStore:
                Arrive({SignedBy(agreedSigner, note, beat + int32_t(NetworkConnection::kReceiveWindow) + 1)});
                break;
            case Peer::kAnswersAcknowledgingNothingAndLinkControl:
            {
                HeartbeatResponsePacket answer;
                answer.remoteTimestamp = lastHeartbeat.timestamp;
                RequestResendPacket request;
                LinkControlAckPacket ack;
                Arrive({SignedBy(agreedSigner, answer, beat), SignedBy(agreedSigner, request, peerControl++),
                        SignedBy(agreedSigner, ack, peerControl++)});
                break;
            }
            }
            clock.Advance(NetworkConnection::kHeartbeatInterval / 2);
            for (const PacketPtr& packet : Sent())
            {
                if (const HeartbeatPacket* sent = test::As<HeartbeatPacket>(packet))
                {
                    lastHeartbeat.timestamp = sent->timestamp;
                    lastHeartbeat.GetHeader().sequence = sent->GetHeader().sequence;
                }
            }
            silentAt = connection().IsLinkSilent() ? beat : 0;
        }
        EXPECT_EQ(silentAt, c.silentAt);
        // Only the silence judgement heard the peer: the window's samples are the heartbeats'.
        if (c.peer != Peer::kNotesAnsweringOneHeartbeatInThirty)
        {
            EXPECT_EQ(connection().GetPing(), NetworkConnection::kUnansweredPing);
        }
        EXPECT_EQ(connection().IsAwaitingVerify(), c.peer == Peer::kNotesBeforeItsVerify);
        Delivered();
    }
}

// --- What the connection accepts ----------------------------------------------------------

TEST_F(ConnectionLink, UnsignedAndForeignPacketsAreDropped)
{
    NotePacket first(1, 10);
    Arrive({PeerImage(first, 1, false)});
    EXPECT_EQ(connection().GetAuthenticationFailures(), 1u);
    EXPECT_EQ(Logged("Packet tossed due to bad authentication (sequence number: 1, pktType 19)"), 1u);
    // Out of band too: a forged resend request or ack would steer the link.
    RequestResendPacket forged;
    forged.firstSequenceNumber = 0;
    forged.lastSequenceNumber = 50;
    Arrive({PeerImage(forged, 7, false)});
    EXPECT_EQ(connection().GetAuthenticationFailures(), 2u);
    EXPECT_TRUE(Sent().empty()); // neither acked nor answered
    LinkControlAckPacket forgedAck;
    ArriveNote(3); // a request for (0, 3) waits for its ack
    const std::vector<PacketPtr> request = Sent();
    ASSERT_EQ(Requests(request).size(), 1u);
    forgedAck.ackSequenceNumber = request[0]->GetHeader().sequence;
    Arrive({PeerImage(forgedAck, 8, false)});
    clock.Advance(1601);
    // The forged ack did not confirm it: it leaves again under its own control number (beside
    // the gap timer's new request).
    const std::vector<PacketPtr> again = Sent();
    EXPECT_EQ(std::count_if(again.begin(), again.end(),
                            [&](const PacketPtr& packet)
                            {
                                return test::As<RequestResendPacket>(packet) != nullptr &&
                                       packet->GetHeader().sequence == request[0]->GetHeader().sequence;
                            }),
              1);
    // A good packet resets the count.
    ArriveNote(1);
    EXPECT_EQ(connection().GetAuthenticationFailures(), 0u);

    // Another address on the machine cannot speak on the link, even signed.
    UdpSocket stranger(kAddressIPv4, 1400);
    ASSERT_TRUE(stranger.Bind(IPVNetworkAddress(kAddressIPv4, "127.0.0.2", 0)));
    ASSERT_TRUE(stranger.Connect(connection().GetSocket()->GetLocalAddress()));
    NotePacket second(2, 10);
    EXPECT_TRUE(ArriveUnheardThenNote({PeerImage(second, 2)}, stranger, 3));
    EXPECT_EQ(Delivered(), (std::vector<int32_t>{1}));
    ArriveNote(2);
    EXPECT_EQ(Delivered(), (std::vector<int32_t>{2, 3}));
}

TEST_F(ConnectionLink, OnlyThePeersOwnPortIsHeardOnceItIsKnown)
{
    // Another program on the peer's machine: the peer's address, a port of its own, the keys.
    UdpSocket neighbour(kAddressIPv4, 1400);
    ASSERT_TRUE(neighbour.Bind(test::kLocalhost));
    ASSERT_TRUE(neighbour.Connect(connection().GetSocket()->GetLocalAddress()));
    NotePacket sequenced(1, 10);
    NotePacket outOfBand(-1, 10);
    outOfBand.GetHeader().outOfBand = true;
    // The datagram is dropped whole, before it is read.
    EXPECT_TRUE(ArriveUnheardThenNote({PeerImage(sequenced, 1), PeerImage(outOfBand, 0)}, neighbour, 1));
    EXPECT_EQ(Delivered(), (std::vector<int32_t>{1}));
}

TEST_F(ConnectionLink, AStrangersFloodBetweenDrainsCannotCrowdAJoinedLinksPeerOut)
{
    // How each link comes to hear its peer alone: a server's heard anyone until its client's
    // verify came from the peer's port; a client's heard the server's control socket until the
    // acknowledgement named the server's link.
    struct Case
    {
        const char* name;
        std::function<bool(UdpNetworkConnection&, const NetworkAddress& peer)> join;
    };
    const Case cases[] = {
        {"server link",
         [](UdpNetworkConnection& link, const NetworkAddress& peer)
         {
             link.AwaitAnyVerify([](const NetPacket&) -> const mem::vector<uint8_t>* { return nullptr; });
             return link.Connect(peer);
         }},
        {"client link", [](UdpNetworkConnection& link, const NetworkAddress& peer)
         { return link.Connect(test::Address("127.0.0.1", 9)) && link.Connect(peer); }},
    };
    // Strangers on the peer's address and on another, sending one-byte datagrams to the link's
    // port: between two drains far more than the link's system buffer holds, and than a drain
    // reads.
    constexpr int kStrangerDatagrams = 2000;
    constexpr int32_t kNotes = 10;
    std::vector<int32_t> expected;
    for (int32_t number = 1; number <= kNotes; ++number)
    {
        expected.push_back(number);
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        link = std::make_unique<UdpNetworkConnection>(kNetworkModeLAN);
        ASSERT_TRUE(connection().Bind(test::kLocalhost));
        ASSERT_TRUE(c.join(connection(), peer().GetLocalAddress()));
        ASSERT_TRUE(peer().Connect(connection().GetSocket()->GetLocalAddress()));
        const uint16_t linkPort =
            IPVNetworkAddress::FromNetworkAddress(connection().GetSocket()->GetLocalAddress()).GetPort();
        SocketHandle strangers[2] = {OpenDatagramSocket(false), OpenDatagramSocket(false)};
        ASSERT_TRUE(BindSocket(strangers[0], LoopbackAddress(), 0));
        ASSERT_TRUE(BindSocket(strangers[1], inet_addr("127.0.0.3"), 0));
        const uint8_t byte = 0;
        for (int32_t number = 1; number <= kNotes; ++number)
        {
            for (int i = 0; i < kStrangerDatagrams; ++i)
            {
                ASSERT_EQ(SendSocketTo(strangers[i % 2], &byte, 1, LoopbackAddress(), linkPort), 1);
            }
            NotePacket note(number, 20);
            const std::vector<uint8_t> image = PeerImage(note, number);
            ASSERT_GT(peer().Send(image.data(), int32_t(image.size()), 0, true), 0);
            peer().Update();
            // One drain once anything is there: the note, or what crowded it out.
            const uint64_t before = connection().GetSocket()->GetBytesRecvCompressed();
            const auto deadline = std::chrono::steady_clock::now() + test::kTimeOut;
            do
            {
                connection().Update();
            } while (connection().GetSocket()->GetBytesRecvCompressed() == before &&
                     std::chrono::steady_clock::now() < deadline);
        }
        EXPECT_EQ(Delivered(), expected);
        CloseSocket(strangers[0]);
        CloseSocket(strangers[1]);
    }
}

TEST_F(ConnectionLink, BeforeItsVerifyALinkActsOnTheVerifyAloneFromAnyPortOfItsPeer)
{
    // A server's link to a joining client: the client's address is known from its request and
    // the key agreed in it, but not the port of the client's link.
    const mem::vector<uint8_t> agreed(16, 0x5A);
    connection().AddKey(agreed);
    connection().AwaitVerify();
    UdpNetworkConnection client(kNetworkModeLAN);
    client.AddKey(agreed);

    // Anyone else on the client's address, with the key every engine holds: heartbeats and
    // notes numbered 1 to 3, a resend request, a verify.
    UdpSocket neighbour(kAddressIPv4, 1400);
    ASSERT_TRUE(neighbour.Bind(test::kLocalhost));
    ASSERT_TRUE(neighbour.Connect(connection().GetSocket()->GetLocalAddress()));
    std::vector<std::vector<uint8_t>> forged;
    for (int32_t sequence = 1; sequence <= 3; ++sequence)
    {
        HeartbeatPacket heartbeat;
        NotePacket note(sequence, 10);
        forged.push_back(PeerImage(heartbeat, sequence));
        forged.push_back(PeerImage(note, sequence));
    }
    RequestResendPacket request;
    request.firstSequenceNumber = 0;
    request.lastSequenceNumber = 50;
    request.GetHeader().outOfBand = true;
    forged.push_back(PeerImage(request, 0));
    ConnectionVerifyPacket builtInVerify;
    forged.push_back(PeerImage(builtInVerify, 1));
    Arrive(forged, &neighbour);
    // Nothing was acted on, answered or numbered.
    EXPECT_TRUE(Delivered().empty());
    EXPECT_TRUE(Sent().empty());
    EXPECT_EQ(connection().GetLastDeliveredSequence(), 0u);
    EXPECT_EQ(connection().GetKeyList().size(), 2u);
    EXPECT_TRUE(connection().IsAwaitingVerify());
    EXPECT_EQ(Logged("Packet tossed due to bad authentication (sequence number: 1, pktType 4)"), 1u);

    // The client's link, from a port of its own: its verify, numbered 1 under the agreed key,
    // and what it sends next.
    UdpSocket clientLink(kAddressIPv4, 1400);
    ASSERT_TRUE(clientLink.Bind(test::kLocalhost));
    ASSERT_TRUE(clientLink.Connect(connection().GetSocket()->GetLocalAddress()));
    ConnectionVerifyPacket verify;
    NotePacket second(2, 10);
    Arrive({SignedBy(client, verify, 1), SignedBy(client, second, 2)}, &clientLink);
    EXPECT_EQ(Delivered(), (std::vector<int32_t>{-int32_t(kConnectionVerifyPacket), 2}));
    EXPECT_FALSE(connection().IsAwaitingVerify());
    EXPECT_EQ(IPVNetworkAddress::FromNetworkAddress(connection().GetRemoteAddress()),
              IPVNetworkAddress::FromNetworkAddress(clientLink.GetLocalAddress()));
    EXPECT_EQ(connection().GetKeyList(), (mem::vector<mem::vector<uint8_t>>{agreed}));

    // From here on only that port is heard, and only under the agreed key.
    NotePacket third(3, 10);
    SendUnheard({SignedBy(client, third, 3)}, neighbour);
    Arrive({PeerImage(third, 3)}, &clientLink);
    EXPECT_TRUE(Delivered().empty());
    Arrive({SignedBy(client, third, 3)}, &clientLink);
    EXPECT_EQ(Delivered(), (std::vector<int32_t>{3}));
}

TEST_F(ConnectionLink, BeforeItsVerifyALinkTakesAFewPacketsOfADatagramAndTheVerifyBehindIt)
{
    const mem::vector<uint8_t> agreed(16, 0x5A);
    connection().AddKey(agreed);
    connection().AwaitVerify();
    UdpNetworkConnection client(kNetworkModeLAN);
    client.AddKey(agreed);

    // A stranger on the client's address: one datagram of a thousand heartbeats, more than a
    // drain hands out.
    UdpSocket neighbour(kAddressIPv4, 65000);
    ASSERT_TRUE(neighbour.Bind(test::kLocalhost));
    ASSERT_TRUE(neighbour.Connect(connection().GetSocket()->GetLocalAddress()));
    for (int32_t sequence = 1; sequence <= 1000; ++sequence)
    {
        HeartbeatPacket heartbeat;
        const std::vector<uint8_t> image = PeerImage(heartbeat, sequence);
        ASSERT_GT(neighbour.Send(image.data(), int32_t(image.size()), 0, true), 0);
    }
    neighbour.Update();
    // The client's verify, in the datagram behind it, is taken in the same update.
    UdpSocket clientLink(kAddressIPv4, 1400);
    ASSERT_TRUE(clientLink.Bind(test::kLocalhost));
    ASSERT_TRUE(clientLink.Connect(connection().GetSocket()->GetLocalAddress()));
    ConnectionVerifyPacket verify;
    const std::vector<uint8_t> image = SignedBy(client, verify, 1);
    ASSERT_GT(clientLink.Send(image.data(), int32_t(image.size()), 0, false), 0);
    const SocketHandle handle = static_cast<UdpSocket*>(connection().GetSocket())->GetSocketHandle();
    ASSERT_EQ(
        WaitSocketReadable(
            handle, unsigned(std::chrono::duration_cast<std::chrono::milliseconds>(test::kTimeOut).count())),
        1);
    connection().Update();
    EXPECT_EQ(Delivered(), (std::vector<int32_t>{-int32_t(kConnectionVerifyPacket)}));
    EXPECT_FALSE(connection().IsAwaitingVerify());
    EXPECT_EQ(Logged("cut after " + std::to_string(Socket::kVerifyPacketsPerDatagram) + " packets"), 1u);
}

TEST_F(ConnectionLink, FragmentsAreRebuiltInAnyOrderAndForgeriesDropped)
{
    // The peer cuts a signed 3000-byte note at its own MTU of 1400.
    NotePacket big(1, 3000 - 24);
    const std::vector<uint8_t> whole = PeerImage(big, 1);
    Arrive({Piece(1, 3, 2, 1372, whole)});
    Arrive({Piece(1, 3, 0, 1372, whole)});
    Arrive({Piece(1, 3, 0, 1372, whole)}); // a repeat before completion is dropped
    EXPECT_TRUE(Delivered().empty());
    Arrive({Piece(1, 3, 1, 1372, whole)});
    const std::vector<int32_t> delivered = Delivered();
    ASSERT_EQ(delivered, (std::vector<int32_t>{1}));

    // A peer with the smallest MTU cuts 40-byte pieces; they join as well.
    NotePacket small(2, 100);
    const std::vector<uint8_t> smallImage = PeerImage(small, 2);
    const int32_t count = int32_t((smallImage.size() + 39) / 40);
    for (int32_t number = count - 1; number >= 0; --number)
    {
        Arrive({Piece(2, count, number, 40, smallImage)});
    }
    EXPECT_EQ(Delivered(), (std::vector<int32_t>{2}));

    // Forged: pieces of an unsigned packet rebuild, then fail the signature.
    NotePacket forged(3, 2000);
    const std::vector<uint8_t> unsignedImage = PeerImage(forged, 3, false);
    Arrive({Piece(3, 2, 0, 1372, unsignedImage), Piece(3, 2, 1, 1372, unsignedImage)});
    EXPECT_TRUE(Delivered().empty());
    EXPECT_EQ(connection().GetAuthenticationFailures(), 1u);
    // Inconsistent: a piece with another count drops the packet, so it never completes.
    NotePacket next(3, 2000);
    const std::vector<uint8_t> nextImage = PeerImage(next, 3);
    Arrive(
        {Piece(3, 2, 0, 1372, nextImage), Piece(3, 5, 1, 1372, nextImage), Piece(3, 2, 1, 1372, nextImage)});
    EXPECT_TRUE(Delivered().empty());
    Arrive({Piece(3, 2, 0, 1372, nextImage)});
    EXPECT_EQ(Delivered(), (std::vector<int32_t>{3}));
}

TEST_F(ConnectionLink, RepeatedPiecesOfPacketsAlreadyRebuiltPushOutNoLivePacket)
{
    // More packets than the open records may hold: the first run delivered, the second waiting in
    // the receive store behind a gap.
    constexpr int32_t kRun = int32_t(FragmentAssembler::kMaxOpenPackets) + 1;
    const int32_t gap = kRun + 1;
    const int32_t open = 2 * kRun + 3;
    std::vector<std::vector<uint8_t>> images(size_t(open) + 1);
    const auto image = [&](int32_t sequence) -> const std::vector<uint8_t>&
    {
        if (images[size_t(sequence)].empty())
        {
            NotePacket note(sequence, 2000);
            images[size_t(sequence)] = PeerImage(note, sequence);
        }
        return images[size_t(sequence)];
    };
    std::vector<int32_t> rebuilt;
    for (int32_t sequence = 1; sequence <= 2 * kRun + 1; ++sequence)
    {
        if (sequence == gap)
        {
            continue;
        }
        Arrive({Piece(sequence, 2, 0, 1372, image(sequence))});
        Arrive({Piece(sequence, 2, 1, 1372, image(sequence))});
        rebuilt.push_back(sequence);
    }
    std::vector<int32_t> expected(rebuilt.begin(), rebuilt.begin() + kRun);
    ASSERT_EQ(Delivered(), expected);
    ASSERT_EQ(connection().GetReceiveStoreSize(), size_t(kRun));

    // A packet beyond them is half there when the relay repeats a piece of every rebuilt one.
    Arrive({Piece(open, 2, 0, 1372, image(open))});
    for (const int32_t sequence : rebuilt)
    {
        Arrive({Piece(sequence, 2, 0, 1372, image(sequence))});
    }
    EXPECT_EQ(Logged("Too many fragmented packets open"), 0u);
    EXPECT_TRUE(Delivered().empty());

    // Its other piece still finds its first, and the gaps filled deliver everything in order.
    Arrive({Piece(open, 2, 1, 1372, image(open))});
    ArriveNote(gap);
    ArriveNote(open - 1);
    expected.clear();
    for (int32_t sequence = gap; sequence <= open; ++sequence)
    {
        expected.push_back(sequence);
    }
    EXPECT_EQ(Delivered(), expected);
}

TEST_F(ConnectionLink, TheNextPacketKeepsItsPlaceAmongThePiecesOfLaterOnes)
{
    // Packets of two pieces each: the first piece of every one arrives, then the second of every
    // one, as when each loses a piece and is sent again in full.
    constexpr int32_t kPlaces = int32_t(FragmentAssembler::kMaxOpenPackets);
    std::map<int32_t, std::vector<uint8_t>> images;
    const auto image = [&](int32_t sequence) -> const std::vector<uint8_t>&
    {
        std::vector<uint8_t>& made = images[sequence];
        if (made.empty())
        {
            NotePacket note(sequence, 2000);
            made = PeerImage(note, sequence);
        }
        return made;
    };
    const auto firstPieces = [&](int32_t first, int32_t last)
    {
        for (int32_t sequence = first; sequence <= last; ++sequence)
        {
            Arrive({Piece(sequence, 2, 0, 1372, image(sequence))});
        }
    };
    const auto secondPieces = [&](int32_t first, int32_t last)
    {
        for (int32_t sequence = first; sequence <= last; ++sequence)
        {
            Arrive({Piece(sequence, 2, 1, 1372, image(sequence))});
        }
    };
    const auto oneTo = [](int32_t last)
    {
        std::vector<int32_t> numbers;
        for (int32_t number = 1; number <= last; ++number)
        {
            numbers.push_back(number);
        }
        return numbers;
    };

    // More half-there packets than places: the farthest give way, so the nearest complete.
    firstPieces(1, kPlaces + 8);
    secondPieces(1, kPlaces + 8);
    EXPECT_EQ(Delivered(), oneTo(kPlaces - 1));

    // Every place taken by packets the store can take, the store full behind them: a piece of a
    // packet beyond it takes no place from them.
    Restart();
    const int32_t stored = kPlaces + 2;
    const std::vector<uint8_t> filler = [&]
    {
        NotePacket note(0, kStoreNote);
        return PeerImage(note, 1);
    }();
    const int32_t last = stored - 1 + int32_t(NetworkConnection::kMaxReceiveStoreBytes / filler.size());
    ArriveNotes(stored, last, kStoreNote);
    ASSERT_EQ(connection().GetReceiveStoreSize(), size_t(last - stored + 1));
    firstPieces(1, kPlaces);
    firstPieces(last + 10, last + 10);
    secondPieces(1, kPlaces);
    EXPECT_EQ(Delivered(), oneTo(kPlaces));
}

TEST_F(ConnectionLink, APacketRebuiltFromPiecesIsReadAsFromTheLinksPeer)
{
    static_cast<UdpSocket*>(connection().GetSocket())->SetPeerHostID(3);
    NotePacket whole(1, 100);
    Arrive(whole, 1);
    NotePacket big(2, 3000 - 24);
    const std::vector<uint8_t> image = PeerImage(big, 2);
    for (const int32_t number : {0, 1, 2})
    {
        Arrive({Piece(2, 3, number, 1372, image)});
    }
    for (const int32_t number : {1, 2})
    {
        PacketPtr packet(connection().GetNextPacket());
        const auto* note = dynamic_cast<const NotePacket*>(packet.get());
        ASSERT_NE(note, nullptr) << number;
        EXPECT_EQ(note->number, number);
        EXPECT_EQ(note->readFrom, 3) << number;
    }
}

} // namespace

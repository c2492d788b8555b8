// Two UDP connections through a relay on 127.0.0.1 that drops, repeats, delays, reorders and
// damages their datagrams: every sequenced packet still arrives once, in order and byte for
// byte as it was sent, in both directions, with the gap timer, resend requests and heartbeats
// doing the recovery, and no damaged packet gets through; a transfer far larger than the
// receiver's store gets through a loss on both paths within bounded frames and bytes. Time is
// held and stepped.
#include "fixtures/enginefixture.h"
#include "fixtures/lossyrelay.h"
#include "fixtures/sanitizerbuild.h"
#include "fixtures/testclock.h"
#include "net/enginepacketcreator.h"
#include "net/linkpackets.h"
#include "net/netpacket.h"
#include "net/netpacketbuffer.h"
#include "net/socket.h"
#include "net/udpnetworkconnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// How large the packet of a number is.
using Sizing = uint32_t (*)(int32_t number);

uint32_t Hash(int32_t number)
{
    return uint32_t(number) * 2654435761u;
}

// Every 97th packet is larger than the MTU, so fragments are lost and repeated too.
uint32_t SomeInPieces(int32_t number)
{
    return number % 97 == 0 ? 3000 : 60;
}

constexpr uint32_t kPiece = 1400 - FragmentPacket::GetOverhead();

// From 1 byte to 9 pieces: every 13th packet takes 2 to 9 pieces, the rest fit one datagram.
uint32_t UpToNinePieces(int32_t number)
{
    return number % 13 == 0 ? kPiece + 1 + Hash(number) % (9 * kPiece - 20 - kPiece - 1)
                            : 1 + Hash(number) % 300;
}

// A packet whose bytes follow from its number, so that a packet damaged on the way and let
// through could never pass as the one sent.
class NumberPacket : public NetPacket
{
public:
    // Empty, to be read into.
    NumberPacket() : NetPacket(kChatPacket) {}
    NumberPacket(int32_t value, Sizing sizing)
        : NetPacket(kChatPacket), number(value), payload(Payload(value, sizing))
    {
    }

    static std::vector<uint8_t> Payload(int32_t number, Sizing sizing)
    {
        const uint32_t hash = Hash(number);
        std::vector<uint8_t> bytes(sizing(number));
        for (uint32_t i = 0; i < bytes.size(); ++i)
        {
            bytes[i] = uint8_t(hash >> (i % 4 * 8)) ^ uint8_t(i * 7);
        }
        return bytes;
    }

    uint32_t PrepareOutBuffer() override
    {
        NetPacketOutBuffer out(*this);
        out.Add(number);
        out.AddBytes(payload.data(), uint32_t(payload.size()));
        return out.Done(false);
    }
    // Takes whatever follows the number: judging the bytes is the receiver's part.
    bool CopyInbound(const uint8_t* bytes, int32_t length) override
    {
        NetPacketInBuffer in(GetHeader(), bytes, length);
        in.Remove(&number);
        payload.resize(in.GetRemaining());
        return !in.HasFailed() && in.RemoveBytes(payload.data(), uint32_t(payload.size()));
    }

    int32_t number = 0;
    std::vector<uint8_t> payload;
};

class RelayCreator : public NetworkPacketCreatorBase
{
public:
    NetPacket* CreatePacket(PACKET_TYPE type) override
    {
        return type == kChatPacket ? new NumberPacket() : CreateEnginePacket(type);
    }
};

// One direction of the traffic: what a side has sent and what its peer has received.
struct Stream
{
    int32_t sent = 0;
    std::vector<int32_t> received;
    // A packet of another kind, or whose bytes are not those of its number.
    bool misread = false;
};

void Collect(NetworkConnection& link, Stream& stream, Sizing sizing)
{
    while (NetPacket* packet = link.GetNextPacket())
    {
        std::unique_ptr<NetPacket> owned(packet);
        NumberPacket* number = dynamic_cast<NumberPacket*>(packet);
        stream.misread |=
            number == nullptr || number->payload != NumberPacket::Payload(number->number, sizing);
        if (number != nullptr)
        {
            stream.received.push_back(number->number);
        }
    }
}

std::vector<int32_t> OneTo(int32_t count)
{
    std::vector<int32_t> numbers(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i)
    {
        numbers[size_t(i)] = i + 1;
    }
    return numbers;
}

// Two links joined through the relay, each seeing the relay as its peer.
class RelayedLinks
{
public:
    RelayedLinks(test::LossyRelay& relay, Sizing sizing) : mRelay(relay), mSizing(sizing)
    {
        const IPVNetworkAddress localhost(kAddressIPv4, "127.0.0.1", 0);
        for (int side = 0; side < 2; ++side)
        {
            EXPECT_TRUE(sides[side].Bind(localhost));
            EXPECT_TRUE(sides[side].Connect(relay.GetFrontAddress(side)));
            relay.SetPeer(side,
                          IPVNetworkAddress::FromNetworkAddress(sides[side].GetSocket()->GetLocalAddress()));
            sides[side].SetHeartbeatsEnabled(true);
            sides[side].SetNetworkStats(true);
        }
    }

    // As the managers set a link once its peer is in the game: six heartbeats without an answer
    // make it silent.
    void EnterGame()
    {
        for (UdpNetworkConnection& side : sides)
        {
            side.SetReadyPingWindow(6);
        }
    }

    // Frames of 20 ms, each side sending up to `perFrame` new packets, until both streams hold
    // `count` packets or the frames run out.
    void Run(test::TestClock& clock, int32_t count, int32_t perFrame, int frames)
    {
        for (int frame = 0; frame < frames; ++frame)
        {
            for (int side = 0; side < 2; ++side)
            {
                for (int i = 0; i < perFrame && streams[side].sent < count; ++i)
                {
                    NumberPacket packet(++streams[side].sent, mSizing);
                    sides[side].SendPacket(packet);
                }
                sides[side].Update();
                Collect(sides[side], streams[1 - side], mSizing);
                mRelay.Pump();
            }
            clock.Advance(20);
            if (streams[0].received.size() >= size_t(count) && streams[1].received.size() >= size_t(count))
            {
                break;
            }
        }
    }

    // A frame of a game: each side sends one new packet, updates and takes what arrived.
    void PlayFrame(test::TestClock& clock, int frameMs)
    {
        for (int side = 0; side < 2; ++side)
        {
            NumberPacket packet(++streams[side].sent, mSizing);
            sides[side].SendPacket(packet);
            sides[side].Update();
            Collect(sides[side], streams[1 - side], mSizing);
            mRelay.Pump();
        }
        clock.Advance(frameMs);
    }

    UdpNetworkConnection sides[2] = {UdpNetworkConnection(kNetworkModeLAN),
                                     UdpNetworkConnection(kNetworkModeLAN)};
    Stream streams[2]; // streams[s]: sent by side s, received by the other

private:
    test::LossyRelay& mRelay;
    Sizing mSizing;
};

TEST(ConnectionRelay, LossyLinkDeliversEveryPacketOnceAndInOrder)
{
    test::CapturingEngine engine;
    RelayCreator creator;
    engine.SetNetPacketCreator(&creator);
    test::TestClock clock;
    test::LossyRelay relay(20261214);
    ASSERT_TRUE(relay.IsOpen());
    relay.SetFaults({10, 5, 10});
    RelayedLinks links(relay, SomeInPieces);
    UdpNetworkConnection* sides = links.sides;

    constexpr int32_t kCount = 3000;
    links.Run(clock, kCount, 20, 40000);
    for (int side = 0; side < 2; ++side)
    {
        EXPECT_FALSE(links.streams[side].misread) << side;
        EXPECT_EQ(links.streams[side].received, OneTo(kCount)) << side;
    }
    // The relay really did lose, repeat and reorder, and the links really recovered.
    EXPECT_GT(relay.GetDropped(), 20u);
    EXPECT_GT(relay.GetDuplicated(), 10u);
    EXPECT_GT(relay.GetReordered(), 20u);
    EXPECT_FALSE(relay.IsExhausted());
    for (const UdpNetworkConnection& side : links.sides)
    {
        EXPECT_GE(side.GetLinkStats().GetReceivePacketCount(), uint32_t(kCount));
        EXPECT_GT(side.GetLinkStats().GetTransmitPacketCount(), uint32_t(kCount));
        EXPECT_LT(side.GetPing(), NetworkConnection::kUnansweredPing);
        EXPECT_EQ(side.GetAuthenticationFailures(), 0u);
    }

    // Heartbeat answers tell each side how much of its transmit store it may forget.
    for (int frame = 0; frame < 2600; ++frame)
    {
        for (UdpNetworkConnection& side : links.sides)
        {
            side.Update();
        }
        relay.Pump();
        clock.Advance(20);
    }
    for (const UdpNetworkConnection& side : links.sides)
    {
        EXPECT_LE(side.GetTransmitStoreSize(), 3u);
    }

    // A relay that drops everything makes both links silent.
    relay.SetFaults({100, 0, 0});
    for (int frame = 0; frame < 2 * 12 * 500 && !(sides[0].IsLinkSilent() && sides[1].IsLinkSilent());
         ++frame)
    {
        for (UdpNetworkConnection& side : links.sides)
        {
            side.Update();
        }
        relay.Pump();
        clock.Advance(20);
    }
    EXPECT_TRUE(sides[0].IsLinkSilent());
    EXPECT_TRUE(sides[1].IsLinkSilent());
    engine.SetNetPacketCreator(nullptr);
}

// ThreadSanitizer (a g++ build here) is there to find races, which a short soak meets as well as a
// long one, at a fraction of its cost there; every other build carries the full volume.
#if defined(__SANITIZE_THREAD__)
constexpr int32_t kSoakCount = 600;
#else
constexpr int32_t kSoakCount = 3000;
#endif

TEST(ConnectionRelay, SoakOfTheSequencedLinkThroughLossDelayReorderAndDamage)
{
    test::CapturingEngine engine;
    RelayCreator creator;
    engine.SetNetPacketCreator(&creator);
    using Faults = test::LossyRelay::Faults;
    struct Row
    {
        const char* name;
        uint32_t seed;
        Faults faults;
        // Damage beyond what the gap timer always recovers from: only what arrives is judged.
        bool stress = false;
    };
    // Drop, repeat, reorder within four datagrams and hold each one 20 to 40 ms; then damage.
    const Faults lossy{5, 5, 10, 4, 1, 2, 0, 0};
    Faults damaged = lossy;
    damaged.innerFlipPercent = 1;
    damaged.wireFlipPercent = 1;
    Faults worse = lossy;
    worse.innerFlipPercent = 3;
    worse.wireFlipPercent = 2;
    Faults stress = lossy;
    stress.innerFlipPercent = 10;
    const Row rows[] = {
        {"loss, repeats, reorder and delay", 20261215, lossy},
        {"the same with damage inside and on the wire", 20261216, damaged},
        {"another seed, more damage", 20261217, worse},
        {"a tenth of the datagrams damaged inside", 20261218, stress, true},
    };
    constexpr int32_t kCount = kSoakCount;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        engine.Clear();
        test::TestClock clock;
        test::LossyRelay relay(row.seed);
        ASSERT_TRUE(relay.IsOpen());
        relay.SetFaults(row.faults);
        RelayedLinks links(relay, UpToNinePieces);
        links.Run(clock, kCount, 10, 30000);

        const bool flips = row.faults.innerFlipPercent + row.faults.wireFlipPercent > 0;
        for (int side = 0; side < 2; ++side)
        {
            // Never a damaged, repeated or out-of-order packet.
            const Stream& stream = links.streams[side];
            EXPECT_FALSE(stream.misread) << side;
            const std::vector<int32_t> prefix = OneTo(int32_t(stream.received.size()));
            EXPECT_EQ(stream.received, prefix) << side;
            if (!row.stress)
            {
                // And every one of them, byte for byte.
                EXPECT_EQ(stream.received.size(), size_t(kCount)) << side;
            }
        }
        if (row.stress)
        {
            continue;
        }
        EXPECT_GT(relay.GetDropped(), 0u);
        EXPECT_GT(relay.GetDuplicated(), 0u);
        EXPECT_GT(relay.GetReordered(), 0u);
        EXPECT_GT(relay.GetDelayed(), 0u);
        EXPECT_FALSE(relay.IsExhausted());
        // Repeated pieces of packets already rebuilt never crowd out the pieces still coming.
        EXPECT_FALSE(engine.LoggedAnywhere("Too many fragmented packets open"));
        if (flips)
        {
            // The damage was done, and some of it reached the signature check.
            EXPECT_GT(relay.GetInnerFlipped(), 0u);
            EXPECT_GT(relay.GetWireFlipped(), 0u);
            EXPECT_TRUE(engine.LoggedAnywhere("Packet tossed due to bad authentication"));
        }
    }
    engine.SetNetPacketCreator(nullptr);
}

uint32_t SixtyKilobytes(int32_t)
{
    return 60000;
}

uint32_t OneKilobyte(int32_t)
{
    return 1000;
}

uint32_t SixtyBytes(int32_t)
{
    return 60;
}

// A transfer far larger than the receiver's store, sent at a steady rate through a relay that
// loses its first datagram and, for a while from the start, everything on the way back: the
// receiver holds what its store takes past the gap and drops the rest, and once its requests get
// through, everything missing is sent again. Frames are 20 ms of the held clock.
TEST(ConnectionRelay, ALargeTransferRecoversFromLossOnBothPathsWithinBoundedFramesAndBytes)
{
    test::CapturingEngine engine;
    RelayCreator creator;
    engine.SetNetPacketCreator(&creator);
    struct Row
    {
        const char* name;
        Sizing sizing;
        int32_t count;
        // Payload bytes the sender sends a frame.
        uint32_t rate;
        // From the start, frames for which nothing reaches the sender.
        int lostBackFrames;
    };
    const Row rows[] = {
        {"300 packets of 60 KB at 1 MB/s, the way back lost for 2 s", SixtyKilobytes, 300, 20000, 100},
        {"20,000 packets of 1 KB at 1.6 MB/s, the way back lost for 10 s", OneKilobyte, 20000, 32000, 500},
    };
    constexpr int kGapFrames = NetworkConnection::kGapTimeout / 20;
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        engine.Clear();
        test::TestClock clock;
        test::LossyRelay relay(20261219);
        ASSERT_TRUE(relay.IsOpen());
        RelayedLinks links(relay, row.sizing);
        NetworkConnection& sender = links.sides[0];
        NetworkConnection& receiver = links.sides[1];
        Stream& stream = links.streams[0];
        relay.LoseNext(1, 1);
        relay.LoseNext(0, UINT64_MAX);
        const uint64_t size = row.sizing(0);
        const uint64_t payload = uint64_t(row.count) * size;
        const int sendingFrames = int((payload + row.rate - 1) / row.rate);
        // The gap is asked for again by its time-out once the way back is open, and what was
        // dropped as soon as the gap is filled: all of it is there within two time-outs of the
        // loss's end or of the last packet's sending, whichever is later.
        const int maxFrames = std::max(sendingFrames, row.lostBackFrames) + 2 * kGapFrames;
        uint64_t credit = 0;
        int frame = 0;
        for (; frame < maxFrames && stream.received.size() < size_t(row.count); ++frame)
        {
            if (frame == row.lostBackFrames)
            {
                relay.LoseNext(0, 0);
            }
            for (credit += row.rate; stream.sent < row.count && credit >= size; credit -= size)
            {
                NumberPacket packet(++stream.sent, row.sizing);
                sender.SendPacket(packet);
            }
            sender.Update();
            relay.Pump();
            receiver.Update();
            Collect(receiver, stream, row.sizing);
            relay.Pump();
            clock.Advance(20);
        }
        EXPECT_FALSE(stream.misread);
        EXPECT_EQ(stream.received.size(), size_t(row.count)) << "in " << frame << " frames";
        EXPECT_EQ(stream.received, OneTo(int32_t(stream.received.size())));
        // Each packet leaves about twice at most: once, and once more for what the store could
        // not hold (headers and pieces add under 5 % here).
        const uint64_t sent = sender.GetSocket()->GetBytesSentUncompressed();
        EXPECT_LT(sent, 2 * payload + payload / 10) << sent << " bytes sent for " << payload;
        EXPECT_FALSE(relay.IsExhausted());
    }
    engine.SetNetPacketCreator(nullptr);
}

// The times a side's link went silent, as the managers see it each frame: each silence counted
// once, when it starts.
struct SilenceWatch
{
    bool silent[2] = {false, false};
    int silences = 0;

    void Look(const UdpNetworkConnection (&sides)[2])
    {
        for (int side = 0; side < 2; ++side)
        {
            const bool now = sides[side].IsLinkSilent();
            silences += now && !silent[side] ? 1 : 0;
            silent[side] = now;
        }
    }
};

// A transfer of `count` packets of 60 KB from side 0, `rate` bytes of them a frame of 20 ms,
// until side 1 has handed them all on or `maxFrames` have passed; the frames it took.
int TransferSixtyKilobytes(RelayedLinks& links, test::LossyRelay& relay, test::TestClock& clock,
                           int32_t count, uint32_t rate, int maxFrames, SilenceWatch& watch)
{
    UdpNetworkConnection(&sides)[2] = links.sides;
    Stream& stream = links.streams[0];
    uint64_t credit = 0;
    int frame = 0;
    for (; frame < maxFrames && stream.received.size() < size_t(count); ++frame)
    {
        for (credit += rate; stream.sent < count && credit >= 60000; credit -= 60000)
        {
            NumberPacket packet(++stream.sent, SixtyKilobytes);
            sides[0].SendPacket(packet);
        }
        sides[0].Update();
        relay.Pump();
        sides[1].Update();
        Collect(sides[1], stream, SixtyKilobytes);
        relay.Pump();
        clock.Advance(20);
        watch.Look(sides);
    }
    return frame;
}

// A game over a bad wireless link: 20 packets a second each way in frames of 50 ms, a fifth of the
// datagrams lost, some repeated and reordered, each held up to 300 ms. Heartbeats, their answers
// and resend requests are lost as often as anything else; the peers are in the game, so a link is
// silent after six heartbeats without an answer. A stall in putting the stream back in order (a
// repair that failed and waits) shows as packets handed on long after they were sent.
TEST(ConnectionRelay, AGameLosingAFifthOfItsDatagramsKeepsItsLinkAliveAndCurrent)
{
    test::CapturingEngine engine;
    RelayCreator creator;
    engine.SetNetPacketCreator(&creator);
    using Faults = test::LossyRelay::Faults;
    // Two pumps a frame: up to 12 pumps is up to 300 ms.
    const Faults badLink{20, 2, 10, 4, 0, 12, 0, 0};
    constexpr int kFrameMs = 50;
    // Three minutes: a stall of a minute or more showed within it.
    constexpr int kFrames = 3 * 60 * 1000 / kFrameMs;
    // Twice the gap time-out: a gap whose repair failed once held every packet behind it that long.
    constexpr int kMaxLagFrames = 2 * NetworkConnection::kGapTimeout / kFrameMs;
    for (const uint32_t seed : {20261220u, 20261223u})
    {
        SCOPED_TRACE(seed);
        engine.Clear();
        test::TestClock clock;
        test::LossyRelay relay(seed, 4000000);
        ASSERT_TRUE(relay.IsOpen());
        relay.SetFaults(badLink);
        RelayedLinks links(relay, SomeInPieces);
        UdpNetworkConnection(&sides)[2] = links.sides;
        links.EnterGame();
        SilenceWatch watch;
        int worstLag = 0;
        for (int frame = 0; frame < kFrames; ++frame)
        {
            links.PlayFrame(clock, kFrameMs);
            watch.Look(sides);
            for (const Stream& stream : links.streams)
            {
                worstLag = std::max(worstLag, stream.sent - int(stream.received.size()));
            }
        }
        EXPECT_EQ(watch.silences, 0);
        EXPECT_LE(worstLag, kMaxLagFrames);
        for (const Stream& stream : links.streams)
        {
            EXPECT_FALSE(stream.misread);
            EXPECT_EQ(stream.received, OneTo(int32_t(stream.received.size())));
        }
        EXPECT_GT(relay.GetDropped(), uint64_t(kFrames / 5));
        EXPECT_FALSE(relay.IsExhausted());
    }
    engine.SetNetPacketCreator(nullptr);
}

// The same game over a link that loses seven datagrams in ten: both copies of most heartbeat
// answers are lost, so that six heartbeats in a row go unanswered within minutes, while the peer's
// packets, each number asked for again until it comes, keep arriving. A peer whose packets keep
// coming is there.
TEST(ConnectionRelay, ALinkWhosePeersPacketsKeepArrivingStaysAliveWhateverShareOfAnswersIsLost)
{
    test::CapturingEngine engine;
    RelayCreator creator;
    engine.SetNetPacketCreator(&creator);
    constexpr int kFrameMs = 50;
    constexpr int kFrames = 3 * 60 * 1000 / kFrameMs;
    test::TestClock clock;
    test::LossyRelay relay(20261240, 4000000);
    ASSERT_TRUE(relay.IsOpen());
    relay.SetFaults({70, 2, 10, 4, 0, 12, 0, 0});
    RelayedLinks links(relay, SixtyBytes);
    UdpNetworkConnection(&sides)[2] = links.sides;
    links.EnterGame();
    constexpr int kLastMinute = kFrames - 60 * 1000 / kFrameMs;
    SilenceWatch watch;
    // The sequenced packets a side has taken, delivered or stored past a gap.
    const auto taken = [&](int side)
    { return sides[side].GetLastDeliveredSequence() + sides[side].GetReceiveStoreSize(); };
    size_t takenBeforeLastMinute[2] = {0, 0};
    for (int frame = 0; frame < kFrames; ++frame)
    {
        links.PlayFrame(clock, kFrameMs);
        watch.Look(sides);
        for (int side = 0; side < 2 && frame == kLastMinute; ++side)
        {
            takenBeforeLastMinute[side] = taken(side);
        }
    }
    EXPECT_EQ(watch.silences, 0);
    for (int side = 0; side < 2; ++side)
    {
        const Stream& stream = links.streams[side];
        EXPECT_FALSE(stream.misread);
        EXPECT_EQ(stream.received, OneTo(int32_t(stream.received.size())));
        // The peer's packets were still arriving in the last minute (some of them in order only
        // later: a repair at this loss may take a minute).
        EXPECT_GT(taken(side), takenBeforeLastMinute[side] + 100) << side;
    }
    EXPECT_FALSE(relay.IsExhausted());
    engine.SetNetPacketCreator(nullptr);
}

// A transfer at about 900 KB/s, each 60 KB packet in 43 pieces, through a relay that loses 2 % of
// the datagrams each way: nearly every other packet loses a piece, and resends lose pieces too.
// The peers are in the game (six heartbeats without an answer make a link silent); the transfer
// completes with neither link going silent, soon after its last packet leaves. Frames are 20 ms.
TEST(ConnectionRelay, ATransferAtAFewPercentLossCompletesWithoutTheLinkGoingSilent)
{
    test::CapturingEngine engine;
    RelayCreator creator;
    engine.SetNetPacketCreator(&creator);
    // Ten seconds of sending: more than the receiver's store holds behind a gap.
    constexpr int32_t kCount = 150;
    constexpr uint32_t kRate = 18000;
    constexpr int kSendingFrames = int(kCount * 60000 / kRate);
    // A heartbeat interval past the sending: a lost last packet is seen missing only when the
    // next heartbeat arrives behind it.
    constexpr int kMaxFrames = kSendingFrames + NetworkConnection::kHeartbeatInterval / 20;
    for (const uint32_t seed : {20261230u, 20261232u})
    {
        SCOPED_TRACE(seed);
        engine.Clear();
        test::TestClock clock;
        test::LossyRelay relay(seed, 4000000);
        ASSERT_TRUE(relay.IsOpen());
        relay.SetFaults({2, 0, 0});
        RelayedLinks links(relay, SixtyKilobytes);
        links.EnterGame();
        const Stream& stream = links.streams[0];
        SilenceWatch watch;
        const int frame = TransferSixtyKilobytes(links, relay, clock, kCount, kRate, 4 * kMaxFrames, watch);
        EXPECT_EQ(stream.received, OneTo(kCount));
        EXPECT_FALSE(stream.misread);
        EXPECT_LE(frame, kMaxFrames);
        EXPECT_EQ(watch.silences, 0);
        // Repairs kept up: the store never had to drop a packet past a gap.
        EXPECT_FALSE(engine.LoggedAnywhere("dropped: the link stores packets up to"));
        EXPECT_GT(relay.GetDropped(), 0u);
        EXPECT_FALSE(relay.IsExhausted());
    }
    engine.SetNetPacketCreator(nullptr);
}

// What one transfer of the table came to.
struct Transfer
{
    // Frames until the receiver had handed everything on, or the frames allowed.
    int frames = 0;
    size_t handedOn = 0;
    uint64_t bytesSent = 0;
    int silences = 0;
    bool misread = false;
    bool exhausted = false;
};

// 300 packets of 60 KB, 44 pieces each, sent at about 900 KB/s (20 s without loss) through a
// relay that loses `lossPercent` of the datagrams each way, the peers in the game. Frames are
// 20 ms of the held clock.
constexpr int32_t kTableCount = 300;
constexpr uint32_t kTableRate = 18000;
constexpr int kTableLosslessFrames = int(kTableCount * 60000 / kTableRate);

Transfer RunTableTransfer(test::CapturingEngine& engine, uint32_t seed, uint32_t lossPercent, int maxFrames)
{
    engine.Clear();
    test::TestClock clock;
    test::LossyRelay relay(seed, 40000000);
    Transfer result;
    if (!relay.IsOpen())
    {
        ADD_FAILURE() << "the relay did not open";
        return result;
    }
    relay.SetFaults({lossPercent, 0, 0});
    RelayedLinks links(relay, SixtyKilobytes);
    links.EnterGame();
    const Stream& stream = links.streams[0];
    SilenceWatch watch;
    result.frames = TransferSixtyKilobytes(links, relay, clock, kTableCount, kTableRate, maxFrames, watch);
    result.handedOn = stream.received.size();
    result.misread = stream.misread || stream.received != OneTo(int32_t(stream.received.size()));
    result.bytesSent = links.sides[0].GetSocket()->GetBytesSentUncompressed();
    result.silences = watch.silences;
    result.exhausted = relay.IsExhausted();
    return result;
}

// The table's seeds: a few in every run; ENGINE_RELAY_TABLE_SEEDS=n runs n a row and prints each.
std::vector<uint32_t> TableSeeds(size_t few, bool& printed)
{
    size_t count = few;
    printed = false;
    if (const char* asked = std::getenv("ENGINE_RELAY_TABLE_SEEDS"))
    {
        count = std::max<size_t>(1, size_t(std::strtoul(asked, nullptr, 10)));
        printed = true;
    }
    std::vector<uint32_t> seeds;
    for (size_t i = 0; i < count; ++i)
    {
        seeds.push_back(20261300u + uint32_t(i));
    }
    return seeds;
}

// At 5 % nine packets in ten lose a piece and are sent again whole; at 10 % nearly every one,
// and a third of them again. The link kept the packet it needed next waiting behind the pieces of
// later ones, and stopped for good; now every transfer hands everything on within a few times the
// time and the bytes it takes without loss.
TEST(ConnectionRelay, LargeTransfersAtTwoFiveAndTenPercentLossFinishWithinBoundedTimeAndBytes)
{
    test::CapturingEngine engine;
    RelayCreator creator;
    engine.SetNetPacketCreator(&creator);
    struct Row
    {
        uint32_t lossPercent;
        // The frames to hand everything on and the bytes sent, as multiples of the lossless
        // transfer's.
        int maxFramesTimes;
        uint64_t maxBytesTimes;
    };
    // A packet lost last is seen missing only when the next heartbeat arrives behind it, up to
    // half the lossless time later.
    const Row rows[] = {
        {2, 2, 2},
        {5, 2, 3},
        {10, 3, 5},
    };
    const uint64_t payload = uint64_t(kTableCount) * 60000;
    bool printed = false;
    const std::vector<uint32_t> seeds = TableSeeds(ENGINE_TEST_SANITIZED ? 1 : 2, printed);
    // Ten minutes of the held clock on demand, to see how far a stuck transfer gets.
    const int frameCap = printed ? 30000 : 4 * kTableLosslessFrames;
    for (const Row& row : rows)
    {
        for (const uint32_t seed : seeds)
        {
            SCOPED_TRACE(::testing::Message() << row.lossPercent << " % loss, seed " << seed);
            const Transfer transfer = RunTableTransfer(engine, seed, row.lossPercent, frameCap);
            if (printed)
            {
                std::printf("loss %2u %% seed %u: %zu of %d handed on in %d frames (%.1f s), %.1f MB sent "
                            "(%.2f x payload), %d silences%s\n",
                            row.lossPercent, seed, transfer.handedOn, kTableCount, transfer.frames,
                            transfer.frames * 0.02, double(transfer.bytesSent) / 1e6,
                            double(transfer.bytesSent) / double(payload), transfer.silences,
                            transfer.exhausted ? ", relay exhausted" : "");
            }
            EXPECT_EQ(transfer.handedOn, size_t(kTableCount));
            EXPECT_FALSE(transfer.misread);
            EXPECT_LE(transfer.frames, row.maxFramesTimes * kTableLosslessFrames);
            EXPECT_LE(transfer.bytesSent, row.maxBytesTimes * payload);
            EXPECT_EQ(transfer.silences, 0);
            EXPECT_FALSE(transfer.exhausted);
        }
    }
    engine.SetNetPacketCreator(nullptr);
}

} // namespace

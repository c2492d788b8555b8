// Two UDP connections through a relay on 127.0.0.1 that drops, repeats and reorders their
// datagrams: every sequenced packet still arrives once and in order, in both directions, with
// the gap timer, resend requests and heartbeats doing the recovery. Time is held and stepped.
#include "fixtures/enginefixture.h"
#include "fixtures/lossyrelay.h"
#include "fixtures/testclock.h"
#include "net/enginepacketcreator.h"
#include "net/netpacket.h"
#include "net/netpacketbuffer.h"
#include "net/socket.h"
#include "net/udpnetworkconnection.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace GAME;

namespace
{

class NumberPacket : public NetPacket
{
public:
    explicit NumberPacket(int32_t value = 0) : NetPacket(kChatPacket), number(value) {}
    uint32_t PrepareOutBuffer() override
    {
        NetPacketOutBuffer out(*this);
        out.Add(number);
        // Every 97th packet is larger than the MTU, so fragments are lost and repeated too.
        const uint32_t fill = number % 97 == 0 ? 3000 : 60;
        out.AddBytes(std::vector<uint8_t>(fill, uint8_t(number)).data(), fill);
        return out.Done(false);
    }
    bool CopyInbound(const uint8_t* bytes, int32_t length) override
    {
        NetPacketInBuffer in(GetHeader(), bytes, length);
        in.Remove(&number);
        return !in.HasFailed() && in.GetRemaining() == (number % 97 == 0 ? 3000u : 60u);
    }
    int32_t number = 0;
};

class Creator : public NetworkPacketCreatorBase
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
    bool misread = false;
};

void Collect(NetworkConnection& link, Stream& stream)
{
    while (NetPacket* packet = link.GetNextPacket())
    {
        std::unique_ptr<NetPacket> owned(packet);
        NumberPacket* number = dynamic_cast<NumberPacket*>(packet);
        stream.misread |= number == nullptr;
        if (number != nullptr)
        {
            stream.received.push_back(number->number);
        }
    }
}

TEST(ConnectionRelay, LossyLinkDeliversEveryPacketOnceAndInOrder)
{
    test::CapturingEngine engine;
    Creator creator;
    engine.SetNetPacketCreator(&creator);
    test::TestClock clock;
    test::LossyRelay relay(20261214);
    ASSERT_TRUE(relay.IsOpen());
    relay.SetFaults({10, 5, 10});

    const IPVNetworkAddress localhost(kAddressIPv4, "127.0.0.1", 0);
    UdpNetworkConnection sides[2] = {UdpNetworkConnection(kNetworkModeLAN),
                                     UdpNetworkConnection(kNetworkModeLAN)};
    for (int side = 0; side < 2; ++side)
    {
        ASSERT_TRUE(sides[side].Bind(localhost));
        ASSERT_TRUE(sides[side].Connect(relay.GetFrontAddress(side)));
        relay.SetPeer(side,
                      IPVNetworkAddress::FromNetworkAddress(sides[side].GetSocket()->GetLocalAddress()));
        sides[side].SetHeartbeatsEnabled(true);
        sides[side].SetNetworkStats(true);
    }

    constexpr int32_t kCount = 3000;
    constexpr int32_t kPerFrame = 20;
    Stream streams[2]; // streams[s]: sent by side s, received by the other
    for (int frame = 0; frame < 40000; ++frame)
    {
        for (int side = 0; side < 2; ++side)
        {
            for (int i = 0; i < kPerFrame && streams[side].sent < kCount; ++i)
            {
                NumberPacket packet(++streams[side].sent);
                sides[side].SendPacket(packet);
            }
            sides[side].Update();
            Collect(sides[side], streams[1 - side]);
            relay.Pump();
        }
        clock.Advance(20);
        if (streams[0].received.size() >= size_t(kCount) && streams[1].received.size() >= size_t(kCount))
        {
            break;
        }
    }

    std::vector<int32_t> expected(kCount);
    for (int32_t i = 0; i < kCount; ++i)
    {
        expected[size_t(i)] = i + 1;
    }
    for (int side = 0; side < 2; ++side)
    {
        EXPECT_FALSE(streams[side].misread) << side;
        EXPECT_EQ(streams[side].received, expected) << side;
    }
    // The relay really did lose, repeat and reorder, and the links really recovered.
    EXPECT_GT(relay.GetDropped(), 20u);
    EXPECT_GT(relay.GetDuplicated(), 10u);
    EXPECT_GT(relay.GetReordered(), 20u);
    EXPECT_FALSE(relay.IsExhausted());
    for (const UdpNetworkConnection& side : sides)
    {
        EXPECT_GE(side.GetLinkStats().GetReceivePacketCount(), uint32_t(kCount));
        EXPECT_GT(side.GetLinkStats().GetTransmitPacketCount(), uint32_t(kCount));
        EXPECT_LT(side.GetPing(), NetworkConnection::kUnansweredPing);
        EXPECT_EQ(side.GetAuthenticationFailures(), 0u);
    }

    // Heartbeat answers tell each side how much of its transmit store it may forget.
    for (int frame = 0; frame < 2600; ++frame)
    {
        for (UdpNetworkConnection& side : sides)
        {
            side.Update();
        }
        relay.Pump();
        clock.Advance(20);
    }
    for (const UdpNetworkConnection& side : sides)
    {
        EXPECT_LE(side.GetTransmitStoreSize(), 3u);
    }

    // A relay that drops everything makes both links silent.
    relay.SetFaults({100, 0, 0});
    for (int frame = 0; frame < 2 * 12 * 500 && !(sides[0].IsLinkSilent() && sides[1].IsLinkSilent());
         ++frame)
    {
        for (UdpNetworkConnection& side : sides)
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

} // namespace

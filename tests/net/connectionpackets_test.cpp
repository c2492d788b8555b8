// The link packets: each class's exact bytes typed out from the layout, read
// back by the class the engine's creator makes for its kind, copied deeply; every cut of each
// packet refused; flags normalised, lists appended and bounded; and their descriptions.
#include "net/enginepacketcreator.h"
#include "net/linkpackets.h"
#include "net/netpacketdescriber.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

using Bytes = std::vector<uint8_t>;

Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

Bytes I32(int32_t value)
{
    const uint32_t bits = uint32_t(value);
    return {uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
}

Bytes Text(const std::string& text)
{
    return I32(int32_t(text.size())) + Bytes(text.begin(), text.end());
}

Bytes List(const Bytes& elements)
{
    return I32(int32_t(elements.size())) + elements;
}

struct Row
{
    const char* name;
    PACKET_TYPE kind;
    std::function<std::unique_ptr<NetPacket>()> make;
    std::function<std::unique_ptr<NetPacket>(const NetPacket&)> copy;
    Bytes payload;
    uint32_t size; // by the class's size formula
    bool outOfBand;
};

// A row for class T: `fill` sets its fields.
template <class T>
Row Make(const char* name, std::function<void(T&)> fill, Bytes payload, uint32_t size, bool outOfBand = false)
{
    T prototype;
    return Row{name,
               prototype.GetType(),
               [fill]
               {
                   auto packet = std::make_unique<T>();
                   fill(*packet);
                   return packet;
               },
               [](const NetPacket& packet) { return std::make_unique<T>(static_cast<const T&>(packet)); },
               std::move(payload),
               size,
               outOfBand};
}

std::vector<Row> Rows()
{
    return {
        Make<ClientReadyPacket>(
            "ready", [](ClientReadyPacket&) {}, {}, 16),
        Make<DisconnectClientPacket>(
            "disconnect client", [](DisconnectClientPacket& p) { p.reason = "Kicked"; }, Text("Kicked"),
            20 + 6),
        Make<HeartbeatPacket>(
            "heartbeat", [](HeartbeatPacket& p) { p.timestamp = -5; }, I32(-5), 20),
        Make<HeartbeatResponsePacket>(
            "heartbeat response",
            [](HeartbeatResponsePacket& p)
            {
                p.remoteTimestamp = 1000;
                p.localTimestamp = 1250;
                p.ackSequenceNumber = 42;
            },
            I32(1000) + I32(1250) + I32(42), 28),
        Make<ClientDisconnectPacket>(
            "client disconnect", [](ClientDisconnectPacket&) {}, {}, 16),
        Make<RemoveClientPacket>(
            "remove client", [](RemoveClientPacket& p) { p.clientHostId = 15; }, I32(15), 20),
        Make<RequestResendPacket>(
            "resend request",
            [](RequestResendPacket& p)
            {
                p.firstSequenceNumber = 10;
                p.lastSequenceNumber = 14;
            },
            I32(10) + I32(14), 24, true),
        Make<LinkControlAckPacket>(
            "control ack", [](LinkControlAckPacket& p) { p.ackSequenceNumber = 0x7FFFFFFF; }, I32(0x7FFFFFFF),
            20, true),
        Make<LinkMTUTestPacket>(
            "MTU test",
            [](LinkMTUTestPacket& p) {
                p.payload = {0xAA, 0xBB, 0xCC, 0xDD};
            },
            List({0xAA, 0xBB, 0xCC, 0xDD}), 20 + 4),
        Make<FragmentPacket>(
            "fragment",
            [](FragmentPacket& p)
            {
                p.fragmentCount = 3;
                p.fragmentNumber = 2;
                p.payload = {1, 2, 3, 4, 5};
            },
            I32(3) + I32(2) + List({1, 2, 3, 4, 5}), FragmentPacket::GetOverhead() + 5),
        Make<PingPacket>(
            "ping", [](PingPacket& p) { p.timestamp = 99; }, I32(99), 20),
    };
}

Bytes OutBytes(const NetPacket& packet)
{
    return Bytes(packet.GetOutBuffer(), packet.GetOutBuffer() + packet.GetOutBufferSize());
}

// A packet of the kind as a receiver makes it, filled from the bytes.
std::unique_ptr<NetPacket> Receive(PACKET_TYPE kind, const Bytes& bytes, bool* read = nullptr)
{
    std::unique_ptr<NetPacket> packet(CreateEnginePacket(kind));
    EXPECT_NE(packet, nullptr);
    // An exact-size copy, so a read past the end is caught by the address checker.
    const auto exact = std::make_unique<uint8_t[]>(bytes.size() + 1);
    memcpy(exact.get(), bytes.data(), bytes.size());
    const bool ok = packet->CopyInbound(exact.get(), int32_t(bytes.size()));
    if (read != nullptr)
    {
        *read = ok;
    }
    return packet;
}

Bytes Header(uint32_t size, PACKET_TYPE kind, uint8_t flags)
{
    return Bytes{uint8_t(size), uint8_t(size >> 8), uint8_t(kind), flags} + I32(0) + I32(0) + I32(0);
}

} // namespace

// ---- Layout, read-back and copies ----

TEST(ConnectionPackets, EveryClassWritesItsLayoutAndReadsBackEqual)
{
    for (const Row& row : Rows())
    {
        SCOPED_TRACE(row.name);
        std::unique_ptr<NetPacket> packet = row.make();
        EXPECT_EQ(packet->GetPacketClass(), kPacketClassSystem);
        ASSERT_EQ(packet->PrepareOutBuffer(), row.size);
        const Bytes expected = Header(row.size, row.kind, row.outOfBand ? 0x10 : 0x00) + row.payload;
        ASSERT_EQ(OutBytes(*packet), expected);

        // The engine's creator makes the kind, and its reader gives the same packet back.
        bool read = false;
        const std::unique_ptr<NetPacket> received = Receive(row.kind, expected, &read);
        ASSERT_TRUE(read);
        EXPECT_EQ(received->GetType(), row.kind);
        EXPECT_EQ(received->GetPacketClass(), kPacketClassSystem);
        EXPECT_EQ(received->GetHeader().outOfBand, row.outOfBand);
        received->PrepareOutBuffer();
        EXPECT_EQ(OutBytes(*received), expected);
        EXPECT_EQ(received->GetPacketDescription(true), packet->GetPacketDescription(true));

        // A copy owns its own fields: it outlives the original and writes the same bytes.
        std::unique_ptr<NetPacket> copy = row.copy(*packet);
        const std::string description = packet->GetPacketDescription(false);
        packet.reset();
        EXPECT_EQ(copy->GetOutBufferSize(), row.size);
        EXPECT_EQ(copy->PrepareOutBuffer(), row.size);
        EXPECT_EQ(OutBytes(*copy), expected);
        EXPECT_EQ(copy->GetPacketDescription(false), description);
    }
}

TEST(ConnectionPackets, EveryCutOfEveryPacketIsRefused)
{
    for (const Row& row : Rows())
    {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<NetPacket> packet = row.make();
        packet->PrepareOutBuffer();
        const Bytes whole = OutBytes(*packet);
        for (size_t cut = 0; cut < whole.size(); ++cut)
        {
            bool read = true;
            Receive(row.kind, Bytes(whole.begin(), whole.begin() + long(cut)), &read);
            EXPECT_FALSE(read) << "cut at " << cut;
        }
    }
}

TEST(ConnectionPackets, OnlyTheResendRequestAndControlAckAreOutOfBand)
{
    for (int kind = 0; kind <= 220; ++kind)
    {
        const std::unique_ptr<NetPacket> packet(CreateEnginePacket(PACKET_TYPE(kind)));
        if (packet == nullptr || (kind > 14 && kind != kPingPacket))
        {
            continue;
        }
        SCOPED_TRACE(kind);
        EXPECT_EQ(packet->GetHeader().outOfBand,
                  kind == kRequestResendPacket || kind == kLinkControlAckPacket);
        EXPECT_EQ(packet->GetPacketClass(), kPacketClassSystem);
    }
}

TEST(ConnectionPackets, ListsReadAreAppendedToWhatThePacketHolds)
{
    LinkMTUTestPacket mtu;
    mtu.payload = {9, 8};
    mtu.PrepareOutBuffer();
    LinkMTUTestPacket target;
    target.payload = {1};
    ASSERT_TRUE(target.CopyInbound(mtu.GetOutBuffer(), int32_t(mtu.GetOutBufferSize())));
    EXPECT_EQ(target.payload, (Bytes{1, 9, 8}));
}

TEST(ConnectionPackets, ACountPastTheBytesIsRefusedAndGrowsNothing)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        std::function<size_t(const NetPacket&)> held;
    };
    auto fragmentHeld = [](const NetPacket& p)
    { return static_cast<const FragmentPacket&>(p).payload.size(); };
    const std::vector<Case> cases = {
        {"byte count one past", Header(0, kFragmentPacket, 0) + I32(1) + I32(0) + I32(3) + Bytes{1, 2},
         fragmentHeld},
        {"byte count all ones", Header(0, kFragmentPacket, 0) + I32(1) + I32(0) + I32(-1) + Bytes{1, 2},
         fragmentHeld},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        bool read = true;
        const auto packet = Receive(PACKET_TYPE(c.bytes[2]), c.bytes, &read);
        EXPECT_FALSE(read);
        EXPECT_EQ(c.held(*packet), 0u);
    }
}

// ---- Descriptions ----

TEST(ConnectionPackets, HeartbeatResponseShowsTheRoundTripWithoutCoveringBytes)
{
    struct Case
    {
        int32_t remote;
        int32_t local;
        const char* ping;
    };
    for (const Case& c : {Case{1000, 1250, "250"}, Case{1250, 1000, "-250"}})
    {
        HeartbeatResponsePacket packet;
        packet.remoteTimestamp = c.remote;
        packet.localTimestamp = c.local;
        packet.ackSequenceNumber = 8;
        const std::string text = packet.GetPacketDescription(false);
        const std::string lines = std::string("Remote Timestamp: ") + std::to_string(c.remote) +
                                  "\r\nLocal Timestamp: " + std::to_string(c.local) +
                                  "\r\nPing (calculated, not part of packet): " + c.ping +
                                  "\r\nAck Sequence Number: 8\r\n";
        EXPECT_EQ(text.substr(text.size() - lines.size()), lines);
    }
    // In the index the ping line starts and ends where the ack begins (25 + 8).
    HeartbeatResponsePacket packet;
    const std::string indexed = packet.GetPacketDescription(true);
    EXPECT_EQ(indexed.substr(0, 3), "65,");
    const std::string ackGroup = "24,37,33,24,21,";
    const std::string pingGroup = "42,33,33,42,39,";
    EXPECT_EQ(indexed.substr(3, ackGroup.size() + pingGroup.size()), ackGroup + pingGroup);
}

TEST(ConnectionPackets, ByteListsAreDescribedOneLinePerByte)
{
    FragmentPacket fragment;
    fragment.fragmentCount = 2;
    fragment.fragmentNumber = 1;
    fragment.payload = {65, 200};
    const std::string fragmentText = fragment.GetPacketDescription(false);
    const std::string fragmentLines =
        "Fragment Count: 2\r\nFragment Number: 1\r\nPayload: \r\n: 65\r\n: -56\r\n";
    EXPECT_EQ(fragmentText.substr(fragmentText.size() - fragmentLines.size()), fragmentLines);
}

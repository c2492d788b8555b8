// The platform login packets: exact bytes typed out from the layout, read back by the class the
// engine's creator makes; every cut refused, declared lengths past the end refused with a log
// line; and their descriptions.
#include "fixtures/enginefixture.h"
#include "fixtures/wirebytes.h"
#include "net/enginepacketcreator.h"
#include "net/nettesthelpers.h"
#include "net/steamauthpackets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;
using test::Bytes;
using test::operator+;
using test::U32;
using test::U64;

namespace
{

// Builds the 16-byte header by hand: two size bytes with the low one first, the kind, a zero, then
// twelve more zeros. A size of 29 gives 1D 00. Only the low 16 bits of the size are kept.
Bytes AuthHeader(uint32_t size, PACKET_TYPE kind)
{
    return Bytes{uint8_t(size), uint8_t(size >> 8), uint8_t(kind), 0} + Bytes(12, 0);
}

// A packet of the kind as a receiver makes it, filled from an exact-size copy of the bytes (so
// the address checker catches a read past the end).
template <class T> std::unique_ptr<T> ReceiveAuth(const Bytes& bytes, bool& read)
{
    // The prototype lends its type number, so the engine's creator picks the class and the cast
    // below checks that it picked T.
    T prototype;
    std::unique_ptr<NetPacket> packet(CreateEnginePacket(prototype.GetType()));
    EXPECT_NE(dynamic_cast<T*>(packet.get()), nullptr);
    // An empty input still gets one byte of storage, while the length passed to CopyInbound stays
    // 0.
    const auto exact = std::make_unique<uint8_t[]>(std::max<size_t>(bytes.size(), 1));
    std::copy(bytes.begin(), bytes.end(), exact.get());
    // The result goes out through the reference, so a caller can look at the packet even after a
    // refusal.
    read = packet->CopyInbound(exact.get(), int32_t(bytes.size()));
    return std::unique_ptr<T>(static_cast<T*>(packet.release()));
}

// From the top, the id holds universe 0x01, type 0x1, instance 0x00001 and account 0x00000457,
// which is 1111 in decimal.
constexpr uint64_t kPacketPlayer = 0x0110000100000457ull;

} // namespace

TEST(SteamAuthPackets, RequestWritesItsLayoutAndReadsBackEqual)
{
    struct Case
    {
        const char* name;
        Bytes ticket;
        uint64_t steamId;
    };
    // The empty ticket shows that the length field is still written, as 0, and that the id follows
    // it directly.
    for (const Case& c : {Case{"a ticket", {1, 2, 3, 0xFF}, kPacketPlayer}, Case{"no ticket", {}, 0}})
    {
        SCOPED_TRACE(c.name);
        SteamAuthRequestPacket packet;
        packet.ticket = c.ticket;
        packet.steamId = c.steamId;
        EXPECT_EQ(packet.GetPacketClass(), kPacketClassSystem);
        // Header, length field, ticket and id: 16 + 4 + 4 + 8 = 32 for the first case and 28 for
        // the empty ticket.
        const uint32_t size = 16 + 4 + uint32_t(c.ticket.size()) + 8;
        const Bytes expected = AuthHeader(size, kSteamAuthRequestPacket) + U32(uint32_t(c.ticket.size())) +
                               c.ticket + U64(c.steamId);
        // The read-back below starts from the typed bytes, not the written ones, so writer and
        // reader are each held to the layout and cannot agree on a shared mistake.
        ASSERT_EQ(test::OutBytes(packet), expected);

        bool read = false;
        const auto received = ReceiveAuth<SteamAuthRequestPacket>(expected, read);
        ASSERT_TRUE(read);
        EXPECT_EQ(received->ticket, c.ticket);
        EXPECT_EQ(received->steamId, c.steamId);
        EXPECT_EQ(received->GetPacketClass(), kPacketClassSystem);
        // Writing the received packet again shows that reading kept enough to reproduce the header
        // as well as the fields.
        EXPECT_EQ(test::OutBytes(*received), expected);
    }
}

TEST(SteamAuthPackets, ResponseWritesItsLayoutAndReadsBackEqual)
{
    struct Case
    {
        const char* name;
        bool result;
        std::string reason;
        uint64_t steamId;
    };
    for (const Case& c :
         {Case{"authorized", true, "", kPacketPlayer}, Case{"refused", false, "SteamAuth", 0}})
    {
        SCOPED_TRACE(c.name);
        SteamAuthResponsePacket packet;
        packet.result = c.result;
        packet.reason = c.reason;
        packet.steamId = c.steamId;
        EXPECT_EQ(packet.GetPacketClass(), kPacketClassSystem);
        // The result byte comes before the reason: 16 + 1 + 4 + 0 + 8 = 29 when authorized, and 38
        // with the nine letters of the refusal.
        const uint32_t size = 16 + 1 + 4 + uint32_t(c.reason.size()) + 8;
        const Bytes expected = AuthHeader(size, kSteamAuthResponsePacket) + Bytes{uint8_t(c.result ? 1 : 0)} +
                               U32(uint32_t(c.reason.size())) + Bytes(c.reason.begin(), c.reason.end()) +
                               U64(c.steamId);
        ASSERT_EQ(test::OutBytes(packet), expected);

        bool read = false;
        const auto received = ReceiveAuth<SteamAuthResponsePacket>(expected, read);
        ASSERT_TRUE(read);
        EXPECT_EQ(received->result, c.result);
        EXPECT_EQ(received->reason, c.reason);
        EXPECT_EQ(received->steamId, c.steamId);
        EXPECT_EQ(test::OutBytes(*received), expected);
    }
}

// The value 0x40 has its lowest bit clear and is not 1, so a reader that tested that bit or
// compared with 1 would fail here.
TEST(SteamAuthPackets, AnyNonZeroResultByteReadsAuthorized)
{
    const Bytes bytes = AuthHeader(29, kSteamAuthResponsePacket) + Bytes{0x40} + U32(0) + U64(kPacketPlayer);
    bool read = false;
    EXPECT_TRUE(ReceiveAuth<SteamAuthResponsePacket>(bytes, read)->result);
    // Checked second because ReceiveAuth sets the flag during the call above.
    EXPECT_TRUE(read);
}

TEST(SteamAuthPackets, ReadingReplacesTheTicketHeld)
{
    SteamAuthRequestPacket sent;
    sent.ticket = {9, 8};
    const Bytes bytes = test::OutBytes(sent);
    SteamAuthRequestPacket into;
    // The ticket held is longer than the one read, so appending to it, or overwriting only its
    // start, would leave extra bytes behind.
    into.ticket = {1, 2, 3};
    ASSERT_TRUE(into.CopyInbound(bytes.data(), int32_t(bytes.size())));
    EXPECT_EQ(into.ticket, (Bytes{9, 8}));
}

TEST(SteamAuthPackets, EveryCutAndEveryLengthPastTheEndIsRefusedWithALogLine)
{
    test::CapturingEngine engine;
    SteamAuthRequestPacket request;
    // Twenty ticket bytes make a packet of 16 + 4 + 20 + 8 = 48 bytes; the response below has 38.
    request.ticket = Bytes(20, 0x5A);
    request.steamId = kPacketPlayer;
    SteamAuthResponsePacket response;
    response.reason = "SteamAuth";
    const Bytes requestBytes = test::OutBytes(request);
    const Bytes responseBytes = test::OutBytes(response);

    struct Case
    {
        std::string name;
        PACKET_TYPE kind;
        Bytes bytes;
    };
    // In the first row 28 bytes follow the length, so a ticket of 21 fits but leaves 7 for the
    // 8-byte id. In the reason row 17 bytes follow, so 18 is one too many. All ones would wrap a
    // 32-bit sum of offset and length.
    std::vector<Case> cases = {
        {"ticket length one past the end", kSteamAuthRequestPacket,
         AuthHeader(0, kSteamAuthRequestPacket) + U32(21) + Bytes(20, 0x5A) + U64(kPacketPlayer)},
        {"ticket length all ones", kSteamAuthRequestPacket,
         AuthHeader(0, kSteamAuthRequestPacket) + U32(0xFFFFFFFFu) + Bytes(20, 0x5A) + U64(kPacketPlayer)},
        {"ticket whole but the id cut", kSteamAuthRequestPacket,
         AuthHeader(0, kSteamAuthRequestPacket) + U32(20) + Bytes(20, 0x5A) + U64(kPacketPlayer) + Bytes{}},
        {"reason length past the end", kSteamAuthResponsePacket,
         AuthHeader(0, kSteamAuthResponsePacket) + Bytes{0} + U32(18) + Bytes(9, 'x') + U64(0)},
        {"reason length all ones", kSteamAuthResponsePacket,
         AuthHeader(0, kSteamAuthResponsePacket) + Bytes{0} + U32(0xFFFFFFFFu) + Bytes(9, 'x') + U64(0)},
    };
    // The third row is whole: cut its last id byte.
    cases[2].bytes.pop_back();
    // Starts with an empty packet and stops one byte short of the whole, because the whole packet
    // is valid. That gives 48 request cuts, and the next loop adds 38 for the response.
    for (size_t cut = 0; cut < requestBytes.size(); ++cut)
    {
        cases.push_back({"request cut at " + std::to_string(cut), kSteamAuthRequestPacket,
                         Bytes(requestBytes.begin(), requestBytes.begin() + long(cut))});
    }
    for (size_t cut = 0; cut < responseBytes.size(); ++cut)
    {
        cases.push_back({"response cut at " + std::to_string(cut), kSteamAuthResponsePacket,
                         Bytes(responseBytes.begin(), responseBytes.begin() + long(cut))});
    }
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Starts as true, so the refusal has to come from CopyInbound's result.
        bool read = true;
        if (c.kind == kSteamAuthRequestPacket)
        {
            const auto packet = ReceiveAuth<SteamAuthRequestPacket>(c.bytes, read);
            // Nothing half-read is left behind.
            EXPECT_TRUE(packet->ticket.empty());
        }
        else
        {
            // The temporary packet lives until the end of the statement, so its reason can still
            // be read here.
            EXPECT_TRUE(ReceiveAuth<SteamAuthResponsePacket>(c.bytes, read)->reason.empty());
        }
        EXPECT_FALSE(read);
    }
    // The log is searched after the loop, so each message must come from at least one case of its
    // kind.
    EXPECT_TRUE(engine.Logged("SteamAuthRequestPacket refused: a declared length runs past the end"));
    EXPECT_TRUE(engine.Logged("SteamAuthResponsePacket refused: a declared length runs past the end"));
}

TEST(SteamAuthPackets, DescriptionsShowTheTicketSizeResultReasonAndTheIdsParts)
{
    // Account 0x457, instance 1, type 1, universe 1.
    SteamAuthRequestPacket request;
    request.ticket = Bytes(20, 1);
    request.steamId = kPacketPlayer;
    const std::string requestText = request.GetPacketDescription(false);
    const std::string requestLines =
        "Auth ticket size: 20\r\nSteam id account: 1111\r\nSteam id type: 1\r\nSteam id universe: 1\r\n";
    // Compares only the tail, since other text comes before these lines. If the text were shorter
    // than the tail, the subtraction would wrap and substr would throw, which also fails the test.
    EXPECT_EQ(requestText.substr(requestText.size() - requestLines.size()), requestLines);

    SteamAuthResponsePacket response;
    response.result = false;
    response.reason = "SteamAuth";
    const std::string responseText = response.GetPacketDescription(false);
    // The id was never set, so its three parts print as 0 from the packet's default.
    const std::string responseLines = "Auth result: false\r\nReject reason: SteamAuth\r\nSteam id account: "
                                      "0\r\nSteam id type: 0\r\nSteam id universe: 0\r\n";
    EXPECT_EQ(responseText.substr(responseText.size() - responseLines.size()), responseLines);

    // The index covers the whole payload: the id's three lines end where the packet ends
    // (25 for the header block + 4 + 20 + 8 = 57).
    const std::string indexed = request.GetPacketDescription(true);
    const std::string universeLine = "Steam id universe: 1\r\n";
    // The line is 20 visible characters plus the line break, so the text sought is "22,57,56," and
    // it must begin right after the first three characters.
    EXPECT_EQ(indexed.find(std::to_string(universeLine.size()) + ",57,56,"), size_t(3)) << indexed;
}

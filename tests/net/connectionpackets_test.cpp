// The connection and link packets: each class's exact bytes typed out from the layout, read
// back by the class the engine's creator makes for its kind, copied deeply; every cut of each
// packet refused; flags normalised, lists appended and bounded; and their descriptions.
#include "fixtures/wirebytes.h"
#include "net/connectpackets.h"
#include "net/enginepacketcreator.h"
#include "net/linkpackets.h"
#include "net/netpacketdescriber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;
using test::Address127;
using test::Bytes;
using test::I32;
using test::operator+;
using test::Text;
using test::U64;
using test::Wide;

namespace
{

// A byte list: its count, then the bytes.
Bytes ByteList(const Bytes& elements)
{
    // The count goes out as a four-byte integer, so two elements make six bytes: ByteList({1, 2})
    // is I32(2) followed by 01 02. An empty list is still the four zero bytes of its count.
    return I32(int32_t(elements.size())) + elements;
}

IPVNetworkAddress Loopback(uint16_t port)
{
    // The address takes its port in network byte order, hence htons. Callers pass the plain
    // number, the same one they give Address127 for the expected bytes.
    return IPVNetworkAddress(kAddressIPv4, "127.0.0.1", htons(port));
}

// One packet class under test: how to build it, how to copy it, and what it must look like on the
// wire. The layout, read-back and copy test and the cut test both walk these rows, so a new class
// gets both by adding a row to Rows().
struct PacketRow
{
    const char* name;
    PACKET_TYPE kind;
    // Makes a fresh, filled packet on each call, so no test sees a buffer or a field changed by
    // another.
    std::function<std::unique_ptr<NetPacket>()> make;
    // Copies through the class's own copy constructor. The argument is cast down to T unchecked,
    // so it must be a packet of the row's class, such as one from the row's own make.
    std::function<std::unique_ptr<NetPacket>(const NetPacket&)> copy;
    // What follows the 16-byte header; the layout test puts the header in front by means of
    // ConnectionHeader.
    Bytes payload;
    uint32_t size; // by the class's size formula
    bool outOfBand;
};

// A row for class T: `fill` sets its fields.
template <class T>
PacketRow Make(const char* name, std::function<void(T&)> fill, Bytes payload, uint32_t size,
               bool outOfBand = false)
{
    // A default packet is built just to ask the class for its kind, so a row can't name a kind
    // that differs from its class.
    T prototype;
    // The lambda holds fill by value because the row outlives this call and make runs later.
    return PacketRow{name,
                     prototype.GetType(),
                     [fill]
                     {
                         auto packet = std::make_unique<T>();
                         fill(*packet);
                         return packet;
                     },
                     [](const NetPacket& packet)
                     { return std::make_unique<T>(static_cast<const T&>(packet)); },
                     std::move(payload),
                     size,
                     outOfBand};
}

// The bytes are chosen to have the top bit set at both ends and a zero between. A reader that
// stopped at the zero would lose the 0xFF, so the count has to decide the length.
const Bytes kKey = {0x80, 0x00, 0xFF};

// Payloads are typed out by hand rather than taken from the writer, so a mistake shared by a
// class's writer and reader still shows. The order of the terms is the order on the wire; the
// order in which a lambda sets fields doesn't matter.
std::vector<PacketRow> Rows()
{
    return {
        Make<ClientServerQueryPacket>(
            "query",
            [](ClientServerQueryPacket& p)
            {
                p.clientAddress = Loopback(42804);
                p.timestamp = 123456;
                p.pvp = true;
            },
            Address127(42804) + I32(123456) + Bytes{1}, 149),
        Make<ServerConnectRequestPacket>(
            "connect request",
            [](ServerConnectRequestPacket& p)
            {
                p.clientControlPort = 42804;
                p.clientAddress = Loopback(42852);
                p.clientTag = -9;
                p.password = L"pw";
                p.networkVersion = 12;
                p.databaseChecksum = 0x01020304;
                // The second id is the largest unsigned value. Its expected bytes are written as
                // I32(-1), which has the same four bytes, FF FF FF FF.
                p.uniqueIds = {7, 0xFFFFFFFFu};
                p.steamId = 0x1122334455667788ull;
                p.steamChannel = 3;
                p.keyParams = {1, 2};
                p.key = kKey;
                p.modName = L"mod";
                p.mapName = L"m";
                p.mapChecksum = -1;
                p.playerLevel = 40;
                p.playerHardcore = true;
            },
            I32(42804) + Address127(42852) + I32(-9) + Wide("pw") + I32(12) + I32(0x01020304) + I32(2) +
                I32(7) + I32(-1) + U64(0x1122334455667788ull) + I32(3) + ByteList({1, 2}) + ByteList(kKey) +
                Wide("mod") + Wide("m") + I32(-1) + I32(40) + Bytes{1},
            // The fixed fields, then each variable one.
            16 + 4 + 128 + 4 + 4 + 4 + 4 + 4 + 8 + 4 + 4 + 4 + 4 + 4 + 4 + 4 + 1 + 2 * 2 + 2 * 4 + 2 + 3 +
                2 * 3 + 2 * 1),
        Make<ServerConnectAckPacket>(
            "connect ack",
            [](ServerConnectAckPacket& p)
            {
                p.clientHostId = 3;
                p.serverAddress = Loopback(42853);
                p.clientTag = 77;
                p.key = kKey;
            },
            I32(3) + Address127(42853) + I32(77) + ByteList(kKey), 156 + 3),
        Make<ServerConnectRejectPacket>(
            "connect reject",
            [](ServerConnectRejectPacket& p)
            {
                p.clientTag = 5;
                p.reason = "GameFull";
            },
            I32(5) + Text("GameFull"), 24 + 8),
        Make<ServerConnectRejectPacket>(
            "connect reject without a reason", [](ServerConnectRejectPacket& p) { p.clientTag = 5; },
            I32(5) + I32(0), 24),
        Make<ConnectionVerifyPacket>(
            "verify",
            [](ConnectionVerifyPacket& p)
            {
                // The client address is left unset here, and the payload expects 128 zero bytes in
                // its place, between the tag and the Steam id.
                p.clientTag = 77;
                p.steamId = 0x0100000000000002ull;
            },
            I32(77) + Bytes(128, 0) + U64(0x0100000000000002ull), 156),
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
            ByteList({0xAA, 0xBB, 0xCC, 0xDD}), 20 + 4),
        Make<FragmentPacket>(
            "fragment",
            [](FragmentPacket& p)
            {
                p.fragmentCount = 3;
                p.fragmentNumber = 2;
                p.payload = {1, 2, 3, 4, 5};
            },
            I32(3) + I32(2) + ByteList({1, 2, 3, 4, 5}), FragmentPacket::GetOverhead() + 5),
        Make<PingPacket>(
            "ping", [](PingPacket& p) { p.timestamp = 99; }, I32(99), 20),
    };
}

Bytes WrittenBytes(const NetPacket& packet)
{
    // Copies what the last PrepareOutBuffer produced, so a packet whose fields were just set or
    // read must be prepared first. The result stays usable after the packet is gone.
    return Bytes(packet.GetOutBuffer(), packet.GetOutBuffer() + packet.GetOutBufferSize());
}

// A packet of the kind as a receiver makes it, filled from the bytes.
std::unique_ptr<NetPacket> ReceiveConnection(PACKET_TYPE kind, const Bytes& bytes, bool* read = nullptr)
{
    // Going through the creator, rather than naming the class, also tests that the kind maps to a
    // class able to read these bytes. The returned packet is owned here and handed on to the
    // caller.
    std::unique_ptr<NetPacket> packet(CreateEnginePacket(kind));
    EXPECT_NE(packet, nullptr);
    // An exact-size copy, so a read past the end is caught by the address checker.
    const auto exact = std::make_unique<uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), exact.get());
    // The result goes to the caller instead of being asserted here, because some tests need the
    // read to fail and then look at what the packet holds.
    const bool ok = packet->CopyInbound(exact.get(), int32_t(bytes.size()));
    if (read != nullptr)
    {
        *read = ok;
    }
    return packet;
}

template <class T> std::unique_ptr<T> ReceiveAs(const Bytes& bytes, bool* read = nullptr)
{
    T prototype;
    // Ownership passes from the base pointer to the typed one. The cast relies on the creator
    // making a T for T's kind.
    return std::unique_ptr<T>(static_cast<T*>(ReceiveConnection(prototype.GetType(), bytes, read).release()));
}

Bytes ConnectionHeader(uint32_t size, PACKET_TYPE kind, uint8_t flags)
{
    // The size is two bytes with the low one first, then the kind, the flags and three zero
    // integers: 2 + 1 + 1 + 12 = 16 bytes. A size of 230 begins E6 00.
    return Bytes{uint8_t(size), uint8_t(size >> 8), uint8_t(kind), flags} + I32(0) + I32(0) + I32(0);
}

} // namespace

// ---- Layout, read-back and copies ----

TEST(ConnectionPackets, EveryClassWritesItsLayoutAndReadsBackEqual)
{
    for (const PacketRow& row : Rows())
    {
        SCOPED_TRACE(row.name);
        std::unique_ptr<NetPacket> packet = row.make();
        EXPECT_EQ(packet->GetPacketClass(), kPacketClassSystem);
        // The size is checked before the bytes, so a wrong size formula is reported as two numbers
        // rather than as a long byte mismatch. A failed ASSERT ends the whole test, so later rows
        // are then not run.
        ASSERT_EQ(packet->PrepareOutBuffer(), row.size);
        // 0x10 is the out-of-band bit, the one flag these rows vary; other packets carry a zero
        // flags byte.
        const Bytes expected =
            ConnectionHeader(row.size, row.kind, row.outOfBand ? 0x10 : 0x00) + row.payload;
        ASSERT_EQ(WrittenBytes(*packet), expected);

        // The engine's creator makes the kind, and its reader gives the same packet back.
        bool read = false;
        const std::unique_ptr<NetPacket> received = ReceiveConnection(row.kind, expected, &read);
        ASSERT_TRUE(read);
        EXPECT_EQ(received->GetType(), row.kind);
        EXPECT_EQ(received->GetPacketClass(), kPacketClassSystem);
        EXPECT_EQ(received->GetHeader().outOfBand, row.outOfBand);
        // The received packet is written out again from the fields it read, so a field that was
        // skipped or misread shows up as a difference from the bytes it came from.
        received->PrepareOutBuffer();
        EXPECT_EQ(WrittenBytes(*received), expected);
        EXPECT_EQ(received->GetPacketDescription(true), packet->GetPacketDescription(true));

        // A copy owns its own fields: it outlives the original and writes the same bytes.
        std::unique_ptr<NetPacket> copy = row.copy(*packet);
        // Taken before the original is destroyed, since the copy's description is compared with it
        // afterwards.
        const std::string description = packet->GetPacketDescription(false);
        packet.reset();
        // The size is asked before the copy is prepared: copying a prepared packet must carry its
        // output size along. The next line then rebuilds the buffer from the copy's own fields.
        EXPECT_EQ(copy->GetOutBufferSize(), row.size);
        EXPECT_EQ(copy->PrepareOutBuffer(), row.size);
        EXPECT_EQ(WrittenBytes(*copy), expected);
        EXPECT_EQ(copy->GetPacketDescription(false), description);
    }
}

TEST(ConnectionPackets, EveryCutOfEveryPacketIsRefused)
{
    for (const PacketRow& row : Rows())
    {
        SCOPED_TRACE(row.name);
        const std::unique_ptr<NetPacket> packet = row.make();
        packet->PrepareOutBuffer();
        const Bytes whole = WrittenBytes(*packet);
        // Covers each length from zero to one byte short of the whole, so cuts fall inside the
        // header, inside integers and inside lists. The header still claims the full size in any
        // cut long enough to hold it.
        for (size_t cut = 0; cut < whole.size(); ++cut)
        {
            // Starts as true, so the expectation below passes only if the reader really reported
            // failure.
            bool read = true;
            ReceiveConnection(row.kind, Bytes(whole.begin(), whole.begin() + long(cut)), &read);
            EXPECT_FALSE(read) << "cut at " << cut;
        }
    }
}

TEST(ConnectionPackets, OnlyTheResendRequestAndControlAckAreOutOfBand)
{
    for (int kind = 0; kind <= 220; ++kind)
    {
        const std::unique_ptr<NetPacket> packet(CreateEnginePacket(PACKET_TYPE(kind)));
        // Kinds the creator doesn't make are skipped, and so are those above 14 other than the
        // ping, which this test makes no claim about.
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

TEST(ConnectionPackets, FlagsReadAnyNonZeroByteAsTrueAndWriteOne)
{
    // pvp as 2.
    const Bytes query = ConnectionHeader(149, kClientServerQueryPacket, 0) + Address127(1) + I32(0);
    // The flag is the last byte, at offset 148, after 16 bytes of header, 128 of address and 4 of
    // timestamp. Reading turns the 2 into true, and writing the packet again gives 1, so the round
    // trip is deliberately not byte for byte.
    const auto received = ReceiveAs<ClientServerQueryPacket>(query + Bytes{2});
    EXPECT_TRUE(received->pvp);
    received->PrepareOutBuffer();
    EXPECT_EQ(WrittenBytes(*received), query + Bytes{1});

    // A request of default fields is all zeros up to the hardcore flag, here 0x80.
    const Bytes request = ConnectionHeader(205, kServerConnectRequestPacket, 0) + Bytes(188, 0) + Bytes{0x80};
    EXPECT_TRUE(ReceiveAs<ServerConnectRequestPacket>(request)->playerHardcore);
}

TEST(ConnectionPackets, AnEmptyAddressTravelsAsZerosAndReadsBackInvalid)
{
    ConnectionVerifyPacket verify;
    verify.PrepareOutBuffer();
    const Bytes bytes = WrittenBytes(verify);
    // Bytes 20 to 148 are the address: the 16-byte header and the 4-byte tag come before it, the
    // Steam id after it.
    EXPECT_EQ(Bytes(bytes.begin() + 20, bytes.begin() + 148), Bytes(128, 0));
    EXPECT_FALSE(ReceiveAs<ConnectionVerifyPacket>(bytes)->clientAddress.IsValid());
}

// ---- Lists ----

TEST(ConnectionPackets, ListsReadAreAppendedToWhatThePacketHolds)
{
    LinkMTUTestPacket mtu;
    mtu.payload = {9, 8};
    mtu.PrepareOutBuffer();
    LinkMTUTestPacket target;
    target.payload = {1};
    // Reading does not clear the list first: the 1 already held stays in front of the 9 and 8 that
    // arrive. Code that reuses a packet for a second read must therefore empty its lists itself.
    ASSERT_TRUE(target.CopyInbound(mtu.GetOutBuffer(), int32_t(mtu.GetOutBufferSize())));
    EXPECT_EQ(target.payload, (Bytes{1, 9, 8}));

    ServerConnectRequestPacket request;
    request.uniqueIds = {5};
    request.keyParams = {6};
    request.PrepareOutBuffer();
    ServerConnectRequestPacket into;
    into.uniqueIds = {4};
    into.keyParams = {3};
    ASSERT_TRUE(into.CopyInbound(request.GetOutBuffer(), int32_t(request.GetOutBufferSize())));
    EXPECT_EQ(into.uniqueIds, (std::vector<uint32_t>{4, 5}));
    EXPECT_EQ(into.keyParams, (Bytes{3, 6}));
}

TEST(ConnectionPackets, ACountPastTheBytesIsRefusedAndGrowsNothing)
{
    struct Case
    {
        const char* name;
        Bytes bytes;
        // Gives the length of the list under attack in the packet that failed to read, which must
        // still be zero.
        std::function<size_t(const NetPacket&)> held;
    };
    auto fragmentHeld = [](const NetPacket& p)
    { return static_cast<const FragmentPacket&>(p).payload.size(); };
    auto idsHeld = [](const NetPacket& p)
    { return static_cast<const ServerConnectRequestPacket&>(p).uniqueIds.size(); };
    // The request's fields up to the unique ids: port, address, tag, empty password, version and
    // checksum. The next integer a case adds is thus read as the count of ids.
    const Bytes requestHead = I32(0) + Bytes(128, 0) + I32(0) + Wide("") + I32(0) + I32(0);
    // In the wrapping case 0x40000001 elements of four bytes come to 0x100000004, which is 4 in 32
    // bits, exactly the number of bytes left. A check done in 32 bits would accept it. The
    // one-past cases ask for 3 elements where 2 follow.
    const std::vector<Case> cases = {
        {"byte count one past",
         ConnectionHeader(0, kFragmentPacket, 0) + I32(1) + I32(0) + I32(3) + Bytes{1, 2}, fragmentHeld},
        {"byte count all ones",
         ConnectionHeader(0, kFragmentPacket, 0) + I32(1) + I32(0) + I32(-1) + Bytes{1, 2}, fragmentHeld},
        // Four bytes an element: a count whose byte length wraps 32 bits.
        {"number count wrapping",
         ConnectionHeader(0, kServerConnectRequestPacket, 0) + requestHead + I32(0x40000001) + I32(7),
         idsHeld},
        {"number count one past",
         ConnectionHeader(0, kServerConnectRequestPacket, 0) + requestHead + I32(3) + I32(7) + I32(8),
         idsHeld},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        bool read = true;
        // The third byte of the header is the kind, so each case picks its own class through the
        // bytes it sends.
        const auto packet = ReceiveConnection(PACKET_TYPE(c.bytes[2]), c.bytes, &read);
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
    // The ping shown is local minus remote. The second case swaps the two times to show that the
    // result is signed: 1000 - 1250 gives -250, not a huge unsigned number.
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
        // Only the end of the text is compared, which leaves the header's lines out of this test.
        EXPECT_EQ(text.substr(text.size() - lines.size()), lines);
    }
    // In the index the ping line starts and ends where the ack begins (25 + 8).
    HeartbeatResponsePacket packet;
    const std::string indexed = packet.GetPacketDescription(true);
    EXPECT_EQ(indexed.substr(0, 3), "65,");
    // The last line comes first in the index. Its line is 24 characters with the line break, it
    // covers bytes 33 to 37, and its value starts at character 21.
    const std::string ackGroup = "24,37,33,24,21,";
    // The ping line is 42 characters long with its value at 39. Its end and start are both 33, an
    // empty range, because it is computed from the two timestamps and has no bytes of its own.
    const std::string pingGroup = "42,33,33,42,39,";
    EXPECT_EQ(indexed.substr(3, ackGroup.size() + pingGroup.size()), ackGroup + pingGroup);
}

TEST(ConnectionPackets, ConnectRequestDescriptionHidesThePasswordButCountsItsBytes)
{
    ServerConnectRequestPacket request;
    // Seven characters, two bytes each on the wire, which gives the 14 bytes counted in the range
    // worked out below.
    request.password = L"hunter2";
    request.networkVersion = 12;
    request.uniqueIds = {7};
    request.keyParams = {200};
    request.key = {1, 255};
    request.modName = L"mod";
    const std::string text = request.GetPacketDescription(true);
    EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_NE(text.find("\r\nPassword: <hidden>\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\r\nUnique Id:\r\n    Id: 7\r\nKey Params:\r\n    Param: 200\r\nKey:\r\n"
                        "    k[0]: 1\r\n    k[1]: 255\r\nMod Name: mod\r\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\r\nPlayer hardcore:false\r\n"), std::string::npos) << text;

    // The password covers its count and 2 * 7 bytes from 161 (after the header block, the port,
    // the address and the tag), so the version covers 179 to 183.
    const std::string versionLine = "Network Version: 12\r\n";
    // The group is the line's length, then the end and the start of its bytes: \"21,183,179,\". If
    // the hidden password were counted by its displayed text instead of its real length, these
    // positions would shift.
    const std::string versionGroup = std::to_string(versionLine.size()) + ",183,179,";
    EXPECT_NE(text.find(versionGroup), std::string::npos) << text;

    // An empty password shows nothing.
    ServerConnectRequestPacket open;
    EXPECT_NE(open.GetPacketDescription(false).find("\r\nPassword: \r\n"), std::string::npos);
}

TEST(ConnectionPackets, ByteListsAreDescribedOneLinePerByte)
{
    FragmentPacket fragment;
    fragment.fragmentCount = 2;
    fragment.fragmentNumber = 1;
    // 200 is above 127, so it shows how the payload's bytes are printed: as signed values, 200 -
    // 256 = -56.
    fragment.payload = {65, 200};
    const std::string fragmentText = fragment.GetPacketDescription(false);
    const std::string fragmentLines =
        "Fragment Count: 2\r\nFragment Number: 1\r\nPayload: \r\n: 65\r\n: -56\r\n";
    EXPECT_EQ(fragmentText.substr(fragmentText.size() - fragmentLines.size()), fragmentLines);

    ServerConnectAckPacket ack;
    ack.clientHostId = 2;
    ack.serverAddress = Loopback(42853);
    ack.clientTag = 4;
    // Key bytes, unlike payload bytes, are printed unsigned and with their index, so 128 stays
    // 128.
    ack.key = {0, 128};
    const std::string ackText = ack.GetPacketDescription(false);
    const std::string ackLines = "Client HostID: 2\r\nServer Address: 127.0.0.1:42853\r\nClient Tag: "
                                 "4\r\nKey:\r\n    k[0]: 0\r\n    k[1]: 128\r\n";
    EXPECT_EQ(ackText.substr(ackText.size() - ackLines.size()), ackLines);
}

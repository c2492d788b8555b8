// The in-process transport hands every flushed packet straight back, whole and in order, and
// refuses runs that do not split into packets.
#include "net/loopbacksocket.h"

#include "fixtures/enginefixture.h"
#include "net/enginepacketcreator.h"
#include "net/netpacket.h"
#include "net/netpacketbuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// Carries one number as its whole payload, so with the 16-byte header each packet is 20 bytes on
// the wire. SocketCountCreator makes one for each chat packet that arrives, and DrainNumbers reads
// the numbers back.
class SocketCountPacket : public NetPacket
{
public:
    SocketCountPacket() : NetPacket(kChatPacket) {}
    uint32_t PrepareOutBuffer() override
    {
        NetPacketOutBuffer out(*this);
        out.Add(number);
        return out.Done(false);
    }
    bool CopyInbound(const uint8_t* bytes, int32_t length) override
    {
        NetPacketInBuffer in(GetHeader(), bytes, length);
        in.Remove(&number);
        // HasFailed catches a payload under four bytes; the remaining count catches one with bytes
        // left over.
        return !in.HasFailed() && in.GetRemaining() == 0;
    }
    int32_t number = 0;
};

// A header-only kind (the client's ready notice) is made too, to show it is refused by size.
class SocketCountCreator : public NetworkPacketCreatorBase
{
public:
    NetPacket* CreatePacket(PACKET_TYPE type) override
    {
        if (type == kChatPacket)
        {
            return new SocketCountPacket();
        }
        return type == kClientReadyPacket ? new NetPacket(kClientReadyPacket) : CreateEnginePacket(type);
    }
};

// Builds the bytes with the packet's own serialiser and copies them, since the packet's buffer
// ends with this call. The number is also the sequence, so different packets differ in their
// headers too.
std::vector<uint8_t> CountBytes(int32_t number)
{
    SocketCountPacket packet;
    packet.number = number;
    packet.GetHeader().sequence = number;
    const uint32_t size = packet.PrepareOutBuffer();
    return std::vector<uint8_t>(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
}

// Typed by hand: byte 0 is the low byte of the size, here the bare header, and byte 2 is the type.
std::vector<uint8_t> HeaderOnlyBytes(PACKET_TYPE type)
{
    std::vector<uint8_t> bytes(16, 0);
    bytes[0] = 16;
    bytes[2] = uint8_t(type);
    return bytes;
}

// Owns and frees each packet until Receive returns null. A packet of another class is listed as
// -1, so an unexpected delivery fails the comparison instead of vanishing.
std::vector<int32_t> DrainNumbers(LoopbackSocket& socket)
{
    std::vector<int32_t> numbers;
    while (NetPacket* packet = socket.Receive())
    {
        std::unique_ptr<NetPacket> owned(packet);
        SocketCountPacket* count = dynamic_cast<SocketCountPacket*>(packet);
        numbers.push_back(count != nullptr ? count->number : -1);
    }
    return numbers;
}

TEST(LoopbackSocket, FlushedPacketsComeBackWholeAndInOrder)
{
    test::CapturingEngine engine;
    SocketCountCreator creator;
    engine.SetNetPacketCreator(&creator);
    LoopbackSocket socket;
    EXPECT_EQ(socket.GetSocketType(), Socket::kLoopback);
    EXPECT_EQ(socket.GetLocalAddress().ToString(), "LOOPBACK");
    EXPECT_EQ(socket.Receive(), nullptr);

    const std::vector<uint8_t> first = CountBytes(1);
    const std::vector<uint8_t> second = CountBytes(2);
    socket.Send(first.data(), int32_t(first.size()), 0, true);
    socket.Send(second.data(), int32_t(second.size()), 0, true);
    // Nothing comes back before the flush.
    EXPECT_EQ(socket.Receive(), nullptr);
    // Only this call stands between the empty Receive and the successful one, so connecting is
    // what makes both waiting packets available.
    EXPECT_TRUE(socket.Connect(LoopbackNetworkAddress()));
    NetPacket* packet = socket.Receive();
    ASSERT_NE(packet, nullptr);
    std::unique_ptr<NetPacket> owned(packet);
    // The receive buffer includes the header, so all 20 bytes must match.
    EXPECT_EQ(std::vector<uint8_t>(packet->GetReceiveBuffer(),
                                   packet->GetReceiveBuffer() + packet->GetReceiveBufferSize()),
              first);
    EXPECT_EQ(DrainNumbers(socket), std::vector<int32_t>{2});
    // Loopback traffic is not counted as network bytes.
    EXPECT_EQ(socket.GetBytesSentUncompressed(), 0u);
    EXPECT_EQ(socket.GetBytesRecvUncompressed(), 0u);

    // Disconnect frees what was not handed out.
    socket.Send(first.data(), int32_t(first.size()), 0, true);
    socket.Update();
    socket.Disconnect();
    EXPECT_EQ(socket.Receive(), nullptr);
    // The creator is declared after the engine and so is destroyed first; this keeps the engine
    // from holding a dead pointer.
    engine.SetNetPacketCreator(nullptr);
}

// A run is split packet by packet: those before the bad one are delivered, and everything after it
// is dropped, even a well-formed packet.
TEST(LoopbackSocket, RunsThatDoNotSplitAreRefused)
{
    auto join = [](std::vector<std::vector<uint8_t>> parts)
    {
        std::vector<uint8_t> all;
        for (const auto& part : parts)
        {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };
    std::vector<uint8_t> tooLong = CountBytes(3);
    // Declares 21 bytes where 20 remain.
    tooLong[0] = uint8_t(tooLong.size() + 1);
    std::vector<uint8_t> tooShort = CountBytes(3);
    // Smaller than the 16-byte header that holds it.
    tooShort[0] = 8;
    struct Case
    {
        const char* what;
        std::vector<uint8_t> run;
        std::vector<int32_t> delivered;
    };
    const Case cases[] = {
        {"a header alone", HeaderOnlyBytes(kClientReadyPacket), {}},
        {"a header alone after a packet", join({CountBytes(1), HeaderOnlyBytes(kClientReadyPacket)}), {1}},
        {"a kind nobody makes", join({CountBytes(1), HeaderOnlyBytes(PACKET_TYPE(15)), CountBytes(2)}), {1}},
        {"a size past the end", join({CountBytes(1), tooLong}), {1}},
        {"a size inside the header", join({tooShort, CountBytes(2)}), {}},
        {"a trailing scrap", join({CountBytes(1), std::vector<uint8_t>(5, 0)}), {1}},
    };
    for (const Case& c : cases)
    {
        // A new engine for each case keeps one case's warning from satisfying the next.
        test::CapturingEngine engine;
        SocketCountCreator creator;
        engine.SetNetPacketCreator(&creator);
        LoopbackSocket socket;
        // The whole run counts as sent even when part is refused: with the unknown kind, 20 + 16 +
        // 20 = 56 bytes are reported though only packet 1 comes out.
        EXPECT_EQ(socket.Transmit(c.run.data(), int32_t(c.run.size()), 0, false), int32_t(c.run.size()))
            << c.what;
        EXPECT_EQ(DrainNumbers(socket), c.delivered) << c.what;
        bool warned = false;
        for (const auto& record : engine.Records())
        {
            warned |= record.mText == "Invalid Packet Received" && record.mPriority == kLogWarning;
        }
        EXPECT_TRUE(warned) << c.what;
        engine.SetNetPacketCreator(nullptr);
    }
}

} // namespace

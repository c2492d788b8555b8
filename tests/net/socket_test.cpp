// The transport base: the send queue's coalescing against the MTU, the refusals, compression
// and the error list, observed through a transport that records what it is handed.
#include "fixtures/enginefixture.h"
#include "fixtures/recordingsocket.h"
#include "io/options.h"
#include "net/networkaddress.h"
#include "net/socket.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

using namespace GAME;

namespace
{

using test::RecordingSocket;

// Values wrap at 256, so a count of 300 gives 0 to 255 and then 0 to 43. The start value lets one
// sequence continue another: 80 bytes from 120 follow on from 120 bytes from 0.
std::vector<uint8_t> SocketSequence(size_t count, uint8_t first = 0)
{
    std::vector<uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

} // namespace

TEST(Socket, MTUComesFromTheOptionWithinItsLimits)
{
    test::CapturingEngine engine;
    const struct
    {
        int option;
        uint32_t mtu;
    } cases[] = {{1400, 1400}, {70, 128}, {128, 128}, {65535, 65535}, {100000, 65535}, {-5, 128}};
    for (const auto& c : cases)
    {
        engine.GetOptions()->SetInt(Options::kNetworkMTU, c.option);
        // Each case builds a new socket after the option is set, so no MTU carries over from the
        // previous row.
        EXPECT_EQ(RecordingSocket().GetMTU(), c.mtu) << c.option;
    }
}

TEST(Socket, QueuedSendsCoalesceUpToTheMTU)
{
    test::CapturingEngine engine;
    RecordingSocket socket;
    socket.SetMTU(200);
    // Update with nothing queued sends nothing.
    socket.Update();
    EXPECT_TRUE(socket.datagrams.empty());

    // The three blocks hold 0 to 119, 120 to 199 and 200, so joined in order the first two equal
    // SocketSequence(200). That lets one comparison check both content and order.
    const std::vector<uint8_t> a = SocketSequence(120, 0), b = SocketSequence(80, 120),
                               c = SocketSequence(1, 200);
    EXPECT_EQ(socket.Send(a.data(), 120, 0, true), 120);
    EXPECT_EQ(socket.Send(b.data(), 80, 0, true), 80);
    EXPECT_TRUE(socket.datagrams.empty()) << "exactly the MTU still fits one datagram";
    // 200 queued bytes plus 1 would make 201, over the MTU of 200. The queued 200 leave as one
    // datagram and the new byte waits alone in the queue.
    EXPECT_EQ(socket.Send(c.data(), 1, 0, true), 1);
    ASSERT_EQ(socket.datagrams.size(), 1u) << "one more byte flushes first";
    EXPECT_EQ(socket.datagrams[0], SocketSequence(200));
    socket.FlushSendQueue();
    ASSERT_EQ(socket.datagrams.size(), 2u);
    EXPECT_EQ(socket.datagrams[1], c);
    EXPECT_EQ(socket.flags, (std::vector<uint32_t>{0, 0}));

    // Bit 0 of the flags and an unqueued send go straight out, with their flags.
    EXPECT_EQ(socket.Send(a.data(), 120, 1, true), 120);
    // The flush above left the queue empty, so these two direct sends add exactly two datagrams,
    // at indices 2 and 3.
    EXPECT_EQ(socket.Send(b.data(), 80, 4, false), 80);
    ASSERT_EQ(socket.datagrams.size(), 4u);
    EXPECT_EQ(socket.flags[2], 1u);
    EXPECT_EQ(socket.flags[3], 4u);
}

TEST(Socket, OversizedSendsAreRefused)
{
    test::CapturingEngine engine;
    // Large enough to back the longest positive length in the table, 65537.
    const std::vector<uint8_t> big(70000);
    const struct
    {
        const char* name;
        uint32_t mtu;
        int32_t length;
        bool queue;
        const char* line;
    } cases[] = {
        {"direct above the queue size", 65535, 65537, false, "tried to send more than SEND_QUEUE_SIZE"},
        {"direct above the MTU", 65535, 65536, false,
         "attempt to send a packet larger (65536) than the mtu of this link (65535)"},
        {"a negative direct length", 65535, -1, false, "tried to send more than SEND_QUEUE_SIZE"},
        {"queued above the MTU", 1400, 1401, true,
         "attempt to queue a packet for send that is larger (1401) than the mtu of this link (1400)"},
        {"queued beyond the queue", 65535, 65537, true, "send buffer was full"},
        {"a negative queued length", 65535, -1, true, "send buffer was full"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Some rows expect the same line, so a record left from an earlier row could satisfy the
        // search for a later one.
        engine.Clear();
        RecordingSocket socket;
        socket.SetMTU(c.mtu);
        EXPECT_EQ(socket.Send(big.data(), c.length, 0, c.queue), 0);
        // Update would send anything a refused call had left in the queue.
        socket.Update();
        EXPECT_TRUE(socket.datagrams.empty());
        bool found = false;
        for (const auto& record : engine.Records())
        {
            found = found || record.mText.find(c.line) != std::string::npos;
        }
        EXPECT_TRUE(found);
    }
}

TEST(Socket, CompressionRoundTripsAndRefusesBadInput)
{
    RecordingSocket socket;
    std::vector<uint8_t> data(3000);
    for (size_t i = 0; i < data.size(); ++i)
    {
        data[i] = uint8_t(i % 7);
    }
    // The length is passed in as the input size and comes back as the output size.
    uint32_t length = uint32_t(data.size());
    const uint8_t* packed = socket.Compress(data.data(), length);
    ASSERT_NE(packed, nullptr);
    EXPECT_LT(length, data.size());
    // The copy gives Decompress input that does not depend on the memory Compress returned.
    const std::vector<uint8_t> copy(packed, packed + length);
    const uint8_t* unpacked = socket.Decompress(copy.data(), length);
    ASSERT_NE(unpacked, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(unpacked, unpacked + length), data);

    // Not zlib: refused, the length unchanged.
    const uint8_t junk[] = {1, 2, 3, 4, 5};
    length = 5;
    EXPECT_EQ(socket.Decompress(junk, length), nullptr);
    EXPECT_EQ(length, 5u);
    // More than the 64 KB buffer once inflated.
    std::vector<uint8_t> huge(70000, 0);
    // compress2 reads bound as the capacity and overwrites it with the real size, so only that
    // many bytes of the vector are handed on below. The stream is valid zlib; it is the 70000
    // bytes of output that exceed the buffer.
    uLongf bound = compressBound(uLong(huge.size()));
    std::vector<uint8_t> bomb(bound);
    ASSERT_EQ(compress2(bomb.data(), &bound, huge.data(), uLong(huge.size()), Z_DEFAULT_COMPRESSION), Z_OK);
    length = uint32_t(bound);
    EXPECT_EQ(socket.Decompress(bomb.data(), length), nullptr);
    EXPECT_EQ(length, uint32_t(bound));
}

// One datagram after another, from two sockets, and one too large for the buffer: each is
// compressed to exactly the bytes compress2 makes at the default level.
TEST(Socket, CompressionMakesCompress2sBytesDatagramAfterDatagram)
{
    RecordingSocket first;
    RecordingSocket second;
    // The braces around 7 make a vector of one byte with that value, not seven bytes.
    std::vector<std::vector<uint8_t>> inputs = {{7}, SocketSequence(300), std::vector<uint8_t>(1400, 0x41)};
    std::vector<uint8_t> mixed(2000);
    for (size_t i = 0; i < mixed.size(); ++i)
    {
        // Keeps bits 13 to 20 of the product, so index 0 gives 0 and index 1 gives 187. The result
        // is the same for a 32-bit or 64-bit size_t.
        mixed[i] = uint8_t((i * 2654435761u) >> 13);
    }
    inputs.push_back(mixed);
    inputs.push_back(SocketSequence(40));
    for (int round = 0; round < 2; ++round)
    {
        for (const std::vector<uint8_t>& input : inputs)
        {
            // Each socket takes all five inputs in a row, so state left over from one datagram
            // would show up as different bytes in the next.
            RecordingSocket& socket = round == 0 ? first : second;
            uLongf size = compressBound(uLong(input.size()));
            std::vector<uint8_t> expected(size);
            ASSERT_EQ(
                compress2(expected.data(), &size, input.data(), uLong(input.size()), Z_DEFAULT_COMPRESSION),
                Z_OK);
            expected.resize(size);
            uint32_t length = uint32_t(input.size());
            const uint8_t* packed = socket.Compress(input.data(), length);
            ASSERT_NE(packed, nullptr);
            EXPECT_EQ(std::vector<uint8_t>(packed, packed + length), expected) << input.size() << " bytes";
        }
    }
    // Incompressible bytes past the 64 KB buffer: refused, the length unchanged.
    std::vector<uint8_t> noise(Socket::kCompressionBufferSize);
    // The fixed seed makes the noise identical on every run.
    std::mt19937 random(5);
    for (uint8_t& byte : noise)
    {
        byte = uint8_t(random());
    }
    uint32_t length = uint32_t(noise.size());
    EXPECT_EQ(first.Compress(noise.data(), length), nullptr);
    EXPECT_EQ(length, uint32_t(noise.size()));
    // And the state is whole again for the next datagram.
    length = 300;
    const std::vector<uint8_t> after = SocketSequence(300);
    // This has to be the socket that just refused the noise; the other one never saw a failure.
    const uint8_t* packed = first.Compress(after.data(), length);
    ASSERT_NE(packed, nullptr);
    uint32_t unpackedLength = length;
    const std::vector<uint8_t> copy(packed, packed + length);
    const uint8_t* unpacked = first.Decompress(copy.data(), unpackedLength);
    ASSERT_NE(unpacked, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(unpacked, unpacked + unpackedLength), after);
}

TEST(Socket, ErrorList)
{
    RecordingSocket socket;
    EXPECT_EQ(socket.GetErrorCount(), 0);
    socket.AddError(10054);
    socket.AddError(10035);
    // Filled beforehand to show that GetErrors replaces the contents instead of appending.
    mem::vector<int> errors = {1, 2, 3};
    socket.GetErrors(errors);
    EXPECT_EQ(errors, (mem::vector<int>{10054, 10035}));
    // Reading the errors does not remove them; only ClearErrors below empties the list.
    EXPECT_EQ(socket.GetErrorCount(), 2);
    socket.ClearErrors();
    // The vector still holds the two earlier errors, so an empty result shows that it is cleared
    // even when there is nothing to copy.
    socket.GetErrors(errors);
    EXPECT_TRUE(errors.empty());
    EXPECT_EQ(socket.GetErrorCount(), 0);
    EXPECT_EQ(socket.GetSocketType(), Socket::kLoopback);
    EXPECT_FALSE(socket.IsShutdown());
}

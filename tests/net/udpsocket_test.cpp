// Two UDP sockets on 127.0.0.1: packets queued on one come out of the other whole, in order
// and with their sender; datagrams that do not split into packets are refused.
#include "engine/core/ratelimitedlog.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/notepacket.h"
#include "fixtures/testclock.h"
#include "lib/databasewriter.h"
#include "net/enginepacketcreator.h"
#include "net/netpacket.h"
#include "net/netpacketbuffer.h"
#include "net/nettesthelpers.h"
#include "net/spawnactorpacket.h"
#include "net/udpsocket.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <dlfcn.h>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/select.h>
#include <thread>
#include <vector>
#include <zlib.h>

using namespace GAME;

namespace
{

// While set, a wait on descriptors that times out waits again: a thread in such a wait goes on
// only when a descriptor it waits on is ready. Every poll and select of this program, the
// engine's included, comes here first.
std::atomic<bool> gWaitsNeverTimeOut{false};
std::atomic<int> gEndlessWaitsBegun{0};

} // namespace

extern "C" int poll(pollfd* descriptors, nfds_t count, int timeout)
{
    using Poll = int (*)(pollfd*, nfds_t, int);
    static const auto next = reinterpret_cast<Poll>(dlsym(RTLD_NEXT, "poll"));
    if (timeout == 0 || !gWaitsNeverTimeOut.load())
    {
        return next(descriptors, count, timeout);
    }
    gEndlessWaitsBegun.fetch_add(1);
    for (;;)
    {
        const int ready = next(descriptors, count, timeout);
        if (ready != 0 || !gWaitsNeverTimeOut.load())
        {
            return ready;
        }
    }
}

extern "C" int select(int count, fd_set* readable, fd_set* writable, fd_set* failed, timeval* timeout)
{
    using Select = int (*)(int, fd_set*, fd_set*, fd_set*, timeval*);
    static const auto next = reinterpret_cast<Select>(dlsym(RTLD_NEXT, "select"));
    if (timeout == nullptr || (timeout->tv_sec == 0 && timeout->tv_usec == 0) || !gWaitsNeverTimeOut.load())
    {
        return next(count, readable, writable, failed, timeout);
    }
    gEndlessWaitsBegun.fetch_add(1);
    // The system leaves only the ready descriptors in the sets, and the time left.
    const fd_set none{};
    const fd_set asked[3] = {readable != nullptr ? *readable : none, writable != nullptr ? *writable : none,
                             failed != nullptr ? *failed : none};
    const timeval whole = *timeout;
    for (;;)
    {
        fd_set* sets[3] = {readable, writable, failed};
        for (int i = 0; i < 3; ++i)
        {
            if (sets[i] != nullptr)
            {
                *sets[i] = asked[i];
            }
        }
        *timeout = whole;
        const int ready = next(count, readable, writable, failed, timeout);
        if (ready != 0 || !gWaitsNeverTimeOut.load())
        {
            return ready;
        }
    }
}

namespace
{

using test::GameCreator;
using test::NotePacket;

const IPVNetworkAddress kLoopbackAny(kAddressIPv4, "127.0.0.1", 0);

class UdpSocketTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine.SetNetPacketCreator(&creator);
        ASSERT_TRUE(a.Bind(kLoopbackAny));
        ASSERT_TRUE(b.Bind(kLoopbackAny));
        ASSERT_TRUE(a.Connect(b.GetLocalAddress()));
        ASSERT_TRUE(b.Connect(a.GetLocalAddress()));
    }
    void TearDown() override { engine.SetNetPacketCreator(nullptr); }

    // The next packet from the socket, polled until it comes or the time-out passes.
    static std::unique_ptr<NetPacket> Next(UdpSocket& socket)
    {
        const auto deadline = std::chrono::steady_clock::now() + test::kTimeOut;
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (NetPacket* packet = socket.Receive())
            {
                return std::unique_ptr<NetPacket>(packet);
            }
            std::this_thread::yield();
        }
        return nullptr;
    }

    // Sends the bytes as one compressed datagram, as a peer's flush would.
    void SendRaw(const std::vector<uint8_t>& bytes)
    {
        ASSERT_GT(a.Transmit(bytes.data(), int32_t(bytes.size()), 0, false), 0);
    }

    // A datagram the socket has taken in, every packet it yielded drained.
    std::vector<std::unique_ptr<NetPacket>> Drain(uint64_t datagramsBefore)
    {
        const auto deadline = std::chrono::steady_clock::now() + test::kTimeOut;
        std::vector<std::unique_ptr<NetPacket>> packets;
        while (std::chrono::steady_clock::now() < deadline)
        {
            NetPacket* packet = b.Receive();
            if (packet != nullptr)
            {
                packets.emplace_back(packet);
            }
            else if (b.GetBytesRecvCompressed() > datagramsBefore)
            {
                break;
            }
        }
        return packets;
    }

    size_t Warnings(const std::string& text) const
    {
        size_t count = 0;
        for (const auto& record : engine.Records())
        {
            count += record.mText.find(text) != std::string::npos ? 1 : 0;
        }
        return count;
    }

    test::CapturingEngine engine;
    GameCreator creator;
    UdpSocket a{kAddressIPv4, 1400};
    UdpSocket b{kAddressIPv4, 1400};
};

std::vector<uint8_t> NoteBytes(int32_t number, const std::string& text)
{
    NotePacket packet;
    packet.number = number;
    packet.text = text;
    const uint32_t size = packet.PrepareOutBuffer();
    return std::vector<uint8_t>(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
}

std::vector<uint8_t> Join(std::vector<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> all;
    for (const auto& part : parts)
    {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

} // namespace

TEST_F(UdpSocketTest, BindToPortZeroReportsTheRealPort)
{
    const IPVNetworkAddress& local = IPVNetworkAddress::FromNetworkAddress(a.GetLocalAddress());
    EXPECT_NE(local.GetPort(), 0);
    EXPECT_EQ(local.ToString().rfind("127.0.0.1:", 0), 0u);
    EXPECT_EQ(a.GetSocketType(), Socket::kUdp);
    EXPECT_EQ(a.GetMTU(), 1400u);

    // A port already taken is refused with the system's reason.
    UdpSocket c(kAddressIPv4, 1400);
    EXPECT_FALSE(c.Bind(a.GetLocalAddress()));
    EXPECT_EQ(Warnings("Socket Bind Error (" + local.ToString() + ") : WSAEADDRINUSE"), 1u);
    // Connecting to an empty address fails but is stored.
    EXPECT_FALSE(c.Connect(IPVNetworkAddress()));
}

// Read by the drain alone, and then beside the updates, whose sample keeps what the reader
// inflated for the drain: the same packets, bytes and counts either way.
TEST_F(UdpSocketTest, QueuedPacketsArriveWholeAndInOrder)
{
    for (const bool beside : {false, true})
    {
        SCOPED_TRACE(beside ? "read beside the updates" : "read by the drain");
        if (beside)
        {
            ASSERT_TRUE(b.ReadBesideUpdates());
            b.SetPacketsPerDatagram(Socket::kControlPacketsPerDatagram);
        }
        const uint64_t sentUncompressed = a.GetBytesSentUncompressed();
        const uint64_t sentCompressed = a.GetBytesSentCompressed();
        const uint64_t receivedUncompressed = b.GetBytesRecvUncompressed();
        const uint64_t receivedCompressed = b.GetBytesRecvCompressed();
        std::vector<std::vector<uint8_t>> sent;
        // Two packets a datagram, as far as a control socket takes.
        for (int i = 0; i < 2; ++i)
        {
            sent.push_back(NoteBytes(i, std::string(size_t(40 + i), char('a' + i))));
            ASSERT_EQ(a.Send(sent.back().data(), int32_t(sent.back().size()), 0, true),
                      int32_t(sent.back().size()));
        }
        a.Update();
        for (int i = 0; i < 2; ++i)
        {
            std::unique_ptr<NetPacket> packet = Next(b);
            ASSERT_NE(packet, nullptr) << i;
            NotePacket* note = dynamic_cast<NotePacket*>(packet.get());
            ASSERT_NE(note, nullptr);
            EXPECT_EQ(note->number, i);
            EXPECT_EQ(note->text, std::string(size_t(40 + i), char('a' + i)));
            EXPECT_EQ(std::vector<uint8_t>(note->GetReceiveBuffer(),
                                           note->GetReceiveBuffer() + note->GetReceiveBufferSize()),
                      sent[size_t(i)]);
            EXPECT_TRUE(note->GetHeader().address ==
                        IPVNetworkAddress::FromNetworkAddress(a.GetLocalAddress()));
        }
        EXPECT_EQ(b.Receive(), nullptr);
        // One datagram, compressed once: both ends count the same bytes.
        const uint64_t total = sent[0].size() + sent[1].size();
        EXPECT_EQ(a.GetBytesSentUncompressed() - sentUncompressed, total);
        EXPECT_EQ(b.GetBytesRecvUncompressed() - receivedUncompressed, total);
        EXPECT_EQ(a.GetBytesSentCompressed() - sentCompressed,
                  b.GetBytesRecvCompressed() - receivedCompressed);
        EXPECT_GT(a.GetBytesSentCompressed(), sentCompressed);
        EXPECT_EQ(a.GetErrorCount(), 0);
    }
}

// A link reads beside the updates only until its client has verified: what its thread had read
// by then, whether the drain had taken it yet or not, comes out after the switch in the order it
// came, ahead of what the system still holds.
TEST_F(UdpSocketTest, ASocketThatStopsReadingBesideTheUpdatesLosesNothingItsThreadRead)
{
    ASSERT_TRUE(b.ReadBesideUpdates(DatagramSampler::Weight::kDatagrams));
    b.SetPacketsPerDatagram(Socket::kVerifyPacketsPerDatagram);
    const int32_t kEach = 20;
    for (int32_t i = 0; i < kEach; ++i)
    {
        SendRaw(NoteBytes(i, "before"));
    }
    std::vector<int32_t> numbers;
    std::unique_ptr<NetPacket> first = Next(b);
    ASSERT_NE(first, nullptr);
    numbers.push_back(dynamic_cast<NotePacket&>(*first).number);
    b.StopReadingBesideUpdates();
    for (int32_t i = kEach; i < 2 * kEach; ++i)
    {
        SendRaw(NoteBytes(i, "after"));
    }
    while (numbers.size() < size_t(2 * kEach))
    {
        std::unique_ptr<NetPacket> packet = Next(b);
        ASSERT_NE(packet, nullptr) << "after " << numbers.size() << " packets";
        numbers.push_back(dynamic_cast<NotePacket&>(*packet).number);
    }
    for (int32_t i = 0; i < 2 * kEach; ++i)
    {
        EXPECT_EQ(numbers[size_t(i)], i);
    }
    EXPECT_EQ(b.Receive(), nullptr);
    // Read as plain drains read, with nothing left of the sample.
    SendRaw(NoteBytes(99, "plain"));
    std::unique_ptr<NetPacket> last = Next(b);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(dynamic_cast<NotePacket&>(*last).number, 99);
    EXPECT_EQ(a.GetErrorCount() + b.GetErrorCount(), 0);
}

// A link awaiting its verify is dropped, closed or read again within the server's update: none
// of these waits for the time-out of the reader thread's wait, even one that never times out,
// and the reader leaves no descriptor open behind it.
TEST_F(UdpSocketTest, AReaderBesideTheUpdatesEndsWithoutWaitingForItsWaitToTimeOut)
{
    using Ending = std::function<bool(std::unique_ptr<UdpSocket>&)>;
    struct Row
    {
        const char* name;
        Ending end;
    };
    const Row rows[] = {
        {"the link closes",
         [](std::unique_ptr<UdpSocket>& socket)
         {
             socket->Disconnect();
             return true;
         }},
        {"the link is deleted", [](std::unique_ptr<UdpSocket>&) { return true; }},
        // Waits for the thread told to stop, then starts one of its own.
        {"the link is read beside the updates again",
         [](std::unique_ptr<UdpSocket>& socket)
         {
             socket->StopReadingBesideUpdates();
             return socket->ReadBesideUpdates(DatagramSampler::Weight::kDatagrams);
         }},
    };
    const auto openDescriptors = []
    {
        size_t count = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        {
            ++count;
        }
        return count;
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const size_t descriptorsBefore = openDescriptors();
        auto socket = std::make_unique<UdpSocket>(kAddressIPv4, 1400);
        ASSERT_TRUE(socket->Bind(kLoopbackAny));
        // Gone before the socket, on any way out of the case.
        struct EndlessWaits
        {
            EndlessWaits() { gWaitsNeverTimeOut = true; }
            ~EndlessWaits() { gWaitsNeverTimeOut = false; }
        } endlessWaits;
        const int waitsBefore = gEndlessWaitsBegun.load();
        ASSERT_TRUE(socket->ReadBesideUpdates(DatagramSampler::Weight::kDatagrams));
        const auto deadline = std::chrono::steady_clock::now() + test::kTimeOut;
        while (gEndlessWaitsBegun.load() == waitsBefore && std::chrono::steady_clock::now() < deadline)
        {
            std::this_thread::yield();
        }
        ASSERT_NE(gEndlessWaitsBegun.load(), waitsBefore) << "the reader never waited";
        // The update's side, watched: a hang fails the test instead of holding it.
        std::promise<bool> ended;
        std::future<bool> endedFuture = ended.get_future();
        std::thread update(
            [&]
            {
                const bool ok = row.end(socket);
                socket.reset();
                ended.set_value(ok);
            });
        const bool returned = endedFuture.wait_for(test::kTimeOut) == std::future_status::ready;
        // A reader still waiting goes on at its next time-out.
        gWaitsNeverTimeOut = false;
        update.join();
        ASSERT_TRUE(returned) << "the update waited for the reader's wait to time out";
        EXPECT_TRUE(endedFuture.get());
        EXPECT_EQ(openDescriptors(), descriptorsBefore);
    }
}

// A waiting link's sample keeps datagrams it takes sixteen packets from; once its client has
// verified the link takes any number, but what the sample kept is still split as it was kept, and
// no more of it than a drain hands out waits ahead of what the peer sends next.
TEST_F(UdpSocketTest, WhatTheSampleKeptIsSplitUnderItsOwnBoundsOnceTheSocketStopsSampling)
{
    b.SetPacketsLeftUnread(true);
    b.SetPacketsPerDatagram(Socket::kVerifyPacketsPerDatagram);
    ASSERT_TRUE(b.ReadBesideUpdates(DatagramSampler::Weight::kDatagrams));
    // About 1.4 KB on the wire: noise zlib cannot shrink, then bare headers to 64 KB (4,000 more
    // packets), from the peer's own source.
    std::string noise(1100, 'a');
    uint32_t state = 777;
    for (char& c : noise)
    {
        state = state * 1103515245u + 12345u;
        c = char(state >> 16);
    }
    std::vector<uint8_t> inflating = NoteBytes(0, noise);
    const std::vector<uint8_t> bare = {16, 0, inflating[2], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    while (inflating.size() + bare.size() <= Socket::kCompressionBufferSize)
    {
        inflating.insert(inflating.end(), bare.begin(), bare.end());
    }
    constexpr int kInflating = 300;
    for (int i = 0; i < kInflating; ++i)
    {
        SendRaw(inflating);
    }
    // One drain under the sample, then the switch a verify makes.
    ASSERT_NE(Next(b), nullptr);
    while (NetPacket* packet = b.Receive())
    {
        delete packet;
    }
    b.SetPacketsPerDatagram(0);
    b.StopReadingBesideUpdates();
    SendRaw(NoteBytes(7, "later"));
    // Every datagram kept at sixteen packets, taken 32 a drain, is at most the sample's 256: the
    // peer's next datagram comes out behind what a few drains hand out, not behind a million.
    constexpr size_t kMostAhead =
        size_t(DatagramSampler::kSlots) * Socket::kVerifyPacketsPerDatagram + Socket::kMaxDrainPackets;
    size_t ahead = 0;
    bool later = false;
    const auto deadline = std::chrono::steady_clock::now() + test::kTimeOut;
    while (!later && ahead <= kMostAhead && std::chrono::steady_clock::now() < deadline)
    {
        std::unique_ptr<NetPacket> packet(b.Receive());
        if (packet == nullptr)
        {
            std::this_thread::yield();
            continue;
        }
        std::unique_ptr<NetPacket> read = static_cast<UnreadPacket&>(*packet).Read();
        const auto* note = dynamic_cast<const NotePacket*>(read.get());
        later = note != nullptr && note->number == 7;
        ahead += later ? 0 : 1;
    }
    EXPECT_TRUE(later) << ahead << " packets handed out ahead of the peer's next datagram";
    EXPECT_LE(ahead, kMostAhead);
}

// The sample keeps a datagram inflated only up to a few KB: one that inflates further is kept as
// it came and inflated by the drain, and reads the same.
TEST_F(UdpSocketTest, ASampledDatagramArrivesWholeWhateverItInflatesTo)
{
    ASSERT_TRUE(b.ReadBesideUpdates());
    b.SetPacketsPerDatagram(Socket::kControlPacketsPerDatagram);
    uint32_t state = 12345;
    for (const size_t length : {size_t(10), size_t(3000), size_t(9000)})
    {
        SCOPED_TRACE(length);
        std::string text(length, 'a');
        for (char& c : text)
        {
            state = state * 1103515245u + 12345u;
            c = char('a' + (state >> 16) % 26);
        }
        const std::vector<uint8_t> bytes = NoteBytes(int32_t(length), text);
        const uint64_t before = b.GetBytesRecvUncompressed();
        SendRaw(bytes);
        std::unique_ptr<NetPacket> packet = Next(b);
        ASSERT_NE(packet, nullptr);
        auto* note = dynamic_cast<NotePacket*>(packet.get());
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->number, int32_t(length));
        EXPECT_EQ(note->text, text);
        EXPECT_EQ(b.GetBytesRecvUncompressed() - before, bytes.size());
        EXPECT_EQ(b.Receive(), nullptr);
    }
}

TEST_F(UdpSocketTest, DirectSendsGoOutAtOnceWhateverTheirFlags)
{
    // Bit 0 sends past the queue; it is Winsock's out-of-band bit, which a datagram ignores.
    for (const uint32_t flags : {1u, 5u})
    {
        const std::vector<uint8_t> bytes = NoteBytes(int32_t(flags), "now");
        EXPECT_GT(a.Send(bytes.data(), int32_t(bytes.size()), flags, true), 0);
        std::unique_ptr<NetPacket> packet = Next(b);
        ASSERT_NE(packet, nullptr);
        EXPECT_EQ(static_cast<NotePacket*>(packet.get())->number, int32_t(flags));
    }
    EXPECT_EQ(a.GetErrorCount(), 0);
}

TEST_F(UdpSocketTest, QueueFlushesAtTheMTU)
{
    UdpSocket small(kAddressIPv4, 200);
    ASSERT_TRUE(small.Bind(kLoopbackAny));
    ASSERT_TRUE(small.Connect(b.GetLocalAddress()));
    uint64_t uncompressed = 0;
    for (int i = 0; i < 5; ++i)
    {
        const std::vector<uint8_t> bytes = NoteBytes(i, std::string(60, 'x'));
        ASSERT_EQ(small.Send(bytes.data(), int32_t(bytes.size()), 0, true), int32_t(bytes.size()));
        uncompressed += bytes.size();
    }
    small.Update();
    for (int i = 0; i < 5; ++i)
    {
        std::unique_ptr<NetPacket> packet = Next(b);
        ASSERT_NE(packet, nullptr) << i;
        EXPECT_EQ(static_cast<NotePacket*>(packet.get())->number, i);
    }
    EXPECT_EQ(small.GetBytesSentUncompressed(), uncompressed);
}

TEST_F(UdpSocketTest, BadDatagramsAreRefused)
{
    struct Row
    {
        const char* name;
        std::vector<uint8_t> datagram;
        size_t packets;
        size_t warnings;
    };
    std::vector<uint8_t> longClaim = NoteBytes(7, std::string(40, 'z'));
    longClaim[0] = 200;
    std::vector<uint8_t> unknown = NoteBytes(1, "u");
    unknown[2] = 250;
    std::vector<uint8_t> shortSize = NoteBytes(1, "s");
    shortSize[0] = 15;
    std::vector<uint8_t> cutText = NoteBytes(1, "abc");
    // The text's length (after the header and the number) claims more than the packet holds.
    cutText[20] = 50;
    const Row rows[] = {
        {"a second packet claiming more than remains", Join({NoteBytes(1, std::string(20, 'a')), longClaim}),
         1, 1},
        {"a kind no creator makes", Join({NoteBytes(1, "ok"), unknown, NoteBytes(2, "lost")}), 1, 1},
        {"a size below the header", Join({shortSize, NoteBytes(2, "lost")}), 0, 1},
        {"a packet whose payload reads past its size", Join({cutText, NoteBytes(2, "kept")}), 0, 1},
        {"fifteen bytes", std::vector<uint8_t>(15, 0), 0, 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        engine.Clear();
        const uint64_t before = b.GetBytesRecvCompressed();
        SendRaw(row.datagram);
        const auto packets = Drain(before);
        EXPECT_EQ(Warnings("Invalid Packet Received"), row.warnings);

        if (std::string(row.name) == "a packet whose payload reads past its size")
        {
            ASSERT_EQ(packets.size(), 1u) << "the split goes on after a packet that fails to read";
            EXPECT_EQ(static_cast<NotePacket*>(packets[0].get())->text, "kept");
        }
        else
        {
            EXPECT_EQ(packets.size(), row.packets);
        }
    }
}

TEST_F(UdpSocketTest, UndecompressableDatagramsAreCountedAndDropped)
{
    const uint8_t junk[] = {0xDE, 0xAD, 0xBE, 0xEF, 0, 1, 2};
    const uint64_t before = b.GetBytesRecvCompressed();
    const uint64_t beforeUncompressed = b.GetBytesRecvUncompressed();
    // Straight to the system, past the compression of Transmit.
    ASSERT_EQ(SendDatagram(
                  a.GetSocketHandle(), junk, sizeof junk, 0,
                  IPVNetworkAddress::FromNetworkAddress(b.GetLocalAddress()).GetAddressAsSockAddr()->bytes),
              int(sizeof junk));
    EXPECT_TRUE(Drain(before).empty());
    EXPECT_EQ(b.GetBytesRecvCompressed(), before + sizeof junk);
    EXPECT_EQ(b.GetBytesRecvUncompressed(), beforeUncompressed + sizeof junk);
}

TEST_F(UdpSocketTest, ADrainReadsPastJunkAndStopsAtItsBound)
{
    // Room in the system for more datagrams than one drain reads.
    SetDatagramBufferSize(b.GetSocketHandle(), false, 1 << 20);
    const uint8_t junk[] = {0xDE, 0xAD, 0xBE, 0xEF};
    auto sendJunk = [&]
    {
        ASSERT_EQ(
            SendDatagram(
                a.GetSocketHandle(), junk, sizeof junk, 0,
                IPVNetworkAddress::FromNetworkAddress(b.GetLocalAddress()).GetAddressAsSockAddr()->bytes),
            int(sizeof junk));
    };
    // The numbers of the notes each drain hands out, until one hands out nothing.
    auto drains = [&]
    {
        std::vector<std::vector<int32_t>> numbers;
        for (;;)
        {
            std::vector<int32_t> drained;
            while (NetPacket* packet = b.Receive())
            {
                drained.push_back(static_cast<NotePacket*>(packet)->number);
                delete packet;
            }
            if (drained.empty())
            {
                return numbers;
            }
            numbers.push_back(drained);
        }
    };
    auto run = [](int32_t first, int32_t count)
    {
        std::vector<int32_t> numbers(size_t(count), 0);
        for (int32_t i = 0; i < count; ++i)
        {
            numbers[size_t(i)] = first + i;
        }
        return numbers;
    };

    // Datagrams that yield nothing do not end the drain: the packet behind them comes at once.
    for (int i = 0; i < 100; ++i)
    {
        sendJunk();
    }
    SendRaw(NoteBytes(1, "behind the junk"));
    EXPECT_EQ(drains(), (std::vector<std::vector<int32_t>>{{1}}));

    // More datagrams than a drain reads: the rest come with the next, in order.
    const int32_t datagrams = int32_t(Socket::kMaxDrainDatagrams) + 40;
    for (int32_t i = 0; i < datagrams; ++i)
    {
        SendRaw(NoteBytes(i, "d"));
    }
    EXPECT_EQ(drains(), (std::vector<std::vector<int32_t>>{run(0, int32_t(Socket::kMaxDrainDatagrams)),
                                                           run(int32_t(Socket::kMaxDrainDatagrams), 40)}));

    // One datagram of more packets than a drain hands out.
    const int32_t packets = 2 * int32_t(Socket::kMaxDrainPackets) + 100;
    std::vector<std::vector<uint8_t>> notes;
    for (int32_t i = 0; i < packets; ++i)
    {
        notes.push_back(NoteBytes(i, ""));
    }
    SendRaw(Join(notes));
    const int32_t bound = int32_t(Socket::kMaxDrainPackets);
    EXPECT_EQ(drains(),
              (std::vector<std::vector<int32_t>>{run(0, bound), run(bound, bound), run(2 * bound, 100)}));
}

TEST_F(UdpSocketTest, ASocketStrangersReachTakesItsFewPacketsADatagramAndDropsTheRest)
{
    struct Row
    {
        const char* name;
        uint32_t most;
        // A link's socket hands its packets out unread, for its connection to check.
        bool unread;
    };
    const Row rows[] = {
        {"a control socket", Socket::kControlPacketsPerDatagram, false},
        {"a link awaiting its verify", Socket::kVerifyPacketsPerDatagram, true},
    };
    // The number of a note as it comes out, read first where the socket left it unread.
    auto numberOf = [](NetPacket* packet)
    {
        std::unique_ptr<NetPacket> owned(packet);
        if (auto* unread = dynamic_cast<UnreadPacket*>(packet))
        {
            owned = unread->Read();
        }
        auto* note = dynamic_cast<NotePacket*>(owned.get());
        return note != nullptr ? note->number : -1000;
    };
    // Thousands of the smallest notes in one datagram, and packets that fail to read count as
    // much as those that read.
    std::vector<std::vector<uint8_t>> notes;
    std::vector<uint8_t> unreadable = NoteBytes(0, "abc");
    unreadable[20] = 50;
    for (int32_t i = 0; i < 2000; ++i)
    {
        notes.push_back(i % 2 == 0 ? NoteBytes(i, "") : unreadable);
    }
    const std::vector<uint8_t> flood = Join(notes);
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        engine.Clear();
        // A socket of its own: its lines are limited apart from any other's.
        UdpSocket receiver(kAddressIPv4, 1400);
        ASSERT_TRUE(receiver.Bind(kLoopbackAny));
        ASSERT_TRUE(receiver.Connect(a.GetLocalAddress()));
        ASSERT_TRUE(a.Connect(receiver.GetLocalAddress()));
        SetDatagramBufferSize(receiver.GetSocketHandle(), false, 1 << 20);
        receiver.SetPacketsLeftUnread(row.unread);
        receiver.SetPacketsPerDatagram(row.most);
        const int32_t rounds = 3 * int32_t(RateLimitedLog::kBurst);
        for (int32_t round = 0; round < rounds; ++round)
        {
            // The flood's datagram, then an honest peer's: both come out of the one drain.
            SendRaw(flood);
            SendRaw(NoteBytes(-round - 1, "honest"));
            std::vector<int32_t> drained;
            const auto deadline = std::chrono::steady_clock::now() + test::kTimeOut;
            while (drained.empty() && std::chrono::steady_clock::now() < deadline)
            {
                while (NetPacket* packet = receiver.Receive())
                {
                    drained.push_back(numberOf(packet));
                }
            }
            std::vector<int32_t> expected;
            for (uint32_t i = 0; i < row.most; ++i)
            {
                if (i % 2 == 0 || row.unread)
                {
                    expected.push_back(i % 2 == 0 ? int32_t(i) : -1000);
                }
            }
            expected.push_back(-round - 1);
            ASSERT_EQ(drained, expected) << "round " << round;
            // Nothing of the flood's datagram waits for the next drain.
            EXPECT_EQ(receiver.Receive(), nullptr);
        }
        const size_t cuts = Warnings("cut after " + std::to_string(row.most) + " packets");
        EXPECT_GE(cuts, 1u);
        EXPECT_LE(cuts, size_t(RateLimitedLog::kBurst));
    }
}

TEST_F(UdpSocketTest, ASocketStrangersReachInflatesADatagramOnlyAsFarAsItsLengthPays)
{
    // What the socket counted as inflated, and the notes it handed out, for one datagram.
    struct Read
    {
        uint64_t inflated = 0;
        std::vector<int32_t> notes;
    };
    auto read = [this](uint32_t most, const std::vector<uint8_t>& bytes)
    {
        UdpSocket receiver(kAddressIPv4, 1400);
        EXPECT_TRUE(receiver.Bind(kLoopbackAny));
        EXPECT_TRUE(a.Connect(receiver.GetLocalAddress()));
        receiver.SetPacketsPerDatagram(most);
        SendRaw(bytes);
        Read result;
        const auto deadline = std::chrono::steady_clock::now() + test::kTimeOut;
        while (receiver.GetBytesRecvCompressed() == 0 && std::chrono::steady_clock::now() < deadline)
        {
            while (NetPacket* packet = receiver.Receive())
            {
                std::unique_ptr<NetPacket> owned(packet);
                auto* note = dynamic_cast<NotePacket*>(packet);
                result.notes.push_back(note != nullptr ? note->number : -1);
            }
        }
        result.inflated = receiver.GetBytesRecvUncompressed();
        return result;
    };
    const std::vector<uint8_t> nothing(Socket::kCompressionBufferSize, 0);
    const std::vector<uint8_t> longNote = NoteBytes(7, std::string(60000, 'a'));
    const std::vector<uint8_t> shortNote = NoteBytes(8, std::string(3000, 'a'));
    uint32_t compressedLength = uint32_t(nothing.size());
    ASSERT_NE(a.Compress(nothing.data(), compressedLength), nullptr);
    struct Row
    {
        const char* name;
        uint32_t most;
        const std::vector<uint8_t>* bytes;
        bool inflatedWhole;
        std::vector<int32_t> notes;
    };
    const Row rows[] = {
        // 64 KB of nothing from about 90 bytes: a stranger's is given up once its length's worth is
        // inflated (counted as it arrived), a verified peer's inflates whole and yields nothing.
        {"nothing, control socket", Socket::kControlPacketsPerDatagram, &nothing, false, {}},
        {"nothing, link awaiting its verify", Socket::kVerifyPacketsPerDatagram, &nothing, false, {}},
        {"nothing, verified link", 0, &nothing, true, {}},
        {"a long note, control socket", Socket::kControlPacketsPerDatagram, &longNote, false, {}},
        {"a long note, verified link", 0, &longNote, true, {7}},
        // A small packet that compresses past the ratio is still read: the slack pays for it.
        {"a short note, control socket", Socket::kControlPacketsPerDatagram, &shortNote, true, {8}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const Read got = read(row.most, *row.bytes);
        EXPECT_EQ(got.notes, row.notes);
        if (row.inflatedWhole)
        {
            EXPECT_EQ(got.inflated, row.bytes->size());
        }
        else
        {
            EXPECT_LT(got.inflated, uint64_t(Socket::kBoundedInflationSlack) + 1000);
        }
    }
    EXPECT_LT(compressedLength, 200u);
}

// Datagrams that do not inflate to a packet, more than a drain reads, sent the moment a drain
// ended: a socket read beside the updates drops them before they take a place, so the honest
// datagram behind them comes out of the next drain; read by the drain alone, the junk took every
// place the drain had and the datagram waited for later drains, when the system had not dropped it.
TEST_F(UdpSocketTest, ASocketReadBesideTheUpdatesDropsDatagramsThatAreNoPacketsBeforeTheyTakeAPlace)
{
    UdpSocket receiver(kAddressIPv4, 1400);
    ASSERT_TRUE(receiver.Bind(kLoopbackAny));
    ASSERT_TRUE(a.Connect(receiver.GetLocalAddress()));
    ASSERT_TRUE(receiver.ReadBesideUpdates());
    receiver.SetPacketsPerDatagram(Socket::kControlPacketsPerDatagram);
    const uint8_t junk = 0;
    const std::vector<uint8_t> nothing(Socket::kCompressionBufferSize, 0);
    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE(round);
        const uint64_t before = receiver.GetBytesRecvCompressed();
        for (uint32_t i = 0; i < Socket::kMaxDrainDatagrams + 44; ++i)
        {
            // A byte that is no zlib stream, and 64 KB of nothing.
            if (i % 2 == 0)
            {
                ASSERT_EQ(SendDatagram(a.GetSocketHandle(), &junk, 1, 0,
                                       IPVNetworkAddress::FromNetworkAddress(receiver.GetLocalAddress())
                                           .GetAddressAsSockAddr()
                                           ->bytes),
                          1);
            }
            else
            {
                SendRaw(nothing);
            }
        }
        SendRaw(NoteBytes(round, "behind the junk"));
        // One drain: a loopback send is in the receiver's buffer when it returns.
        std::vector<int32_t> drained;
        while (NetPacket* packet = receiver.Receive())
        {
            std::unique_ptr<NetPacket> owned(packet);
            auto* note = dynamic_cast<NotePacket*>(packet);
            drained.push_back(note != nullptr ? note->number : -1);
        }
        EXPECT_EQ(drained, std::vector<int32_t>{round});
        // Every datagram is counted, those dropped before the sample too.
        EXPECT_GT(receiver.GetBytesRecvCompressed(), before + Socket::kMaxDrainDatagrams);
    }
    EXPECT_GE(Warnings("Invalid Packet Received"), 1u);
    receiver.Disconnect();
    EXPECT_EQ(receiver.Receive(), nullptr);
}

TEST_F(UdpSocketTest, DisconnectDropsWaitingPacketsAndStopsReceiving)
{
    const std::vector<uint8_t> bytes = Join({NoteBytes(1, "one"), NoteBytes(2, "two")});
    SendRaw(bytes);
    std::unique_ptr<NetPacket> first = Next(b);
    ASSERT_NE(first, nullptr);
    b.Disconnect();
    EXPECT_EQ(b.Receive(), nullptr);
    EXPECT_EQ(b.GetSocketHandle(), kInvalidSocket);
    // A send on a closed socket fails, is logged and counted.
    engine.Clear();
    EXPECT_EQ(b.Transmit(bytes.data(), int32_t(bytes.size()), 0, false), -1);
    EXPECT_EQ(b.GetErrorCount(), 1);
    EXPECT_EQ(Warnings("UDP Send Error: WSAENOTSOCK"), 1u);
}

TEST_F(UdpSocketTest, ASendNoDestinationCanTakeIsNoFaultOfTheSocket)
{
    test::TestClock clock;
    // Port 0 (invalid argument) and the broadcast address on a socket not let to broadcast
    // (access denied): each fails in the system call for that destination alone.
    const std::vector<IPVNetworkAddress> unsendable = {
        IPVNetworkAddress(kAddressIPv4, "127.0.0.1", 0),
        IPVNetworkAddress(kAddressIPv4, "255.255.255.255", htons(4000)),
    };
    const std::vector<uint8_t> bytes = NoteBytes(1, "lost");
    engine.Clear();
    for (int round = 0; round < 50; ++round)
    {
        for (const IPVNetworkAddress& to : unsendable)
        {
            ASSERT_TRUE(a.Connect(to));
            EXPECT_EQ(a.Transmit(bytes.data(), int32_t(bytes.size()), 0, false), -1) << to.ToString();
        }
    }
    // Nothing is recorded that would have the socket rebuilt, and the flood's lines stay within
    // one burst and the line that counts the held ones.
    EXPECT_EQ(a.GetErrorCount(), 0);
    EXPECT_LE(Warnings("UDP Send Error"), size_t(RateLimitedLog::kBurst) + 1);
    // The socket still reaches a destination that can be reached.
    ASSERT_TRUE(a.Connect(b.GetLocalAddress()));
    SendRaw(NoteBytes(2, "kept"));
    const std::unique_ptr<NetPacket> kept = Next(b);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(static_cast<NotePacket&>(*kept).number, 2);
}

TEST_F(UdpSocketTest, RemoteRefusalsAreRateLimited)
{
    std::vector<uint8_t> unknown = NoteBytes(1, "u");
    unknown[2] = 250;
    for (int i = 0; i < 50; ++i)
    {
        const uint64_t before = b.GetBytesRecvCompressed();
        SendRaw(unknown);
        Drain(before);
    }
    EXPECT_LE(Warnings("Invalid Packet Received"), size_t(RateLimitedLog::kBurst));
    EXPECT_GE(Warnings("Invalid Packet Received"), 1u);
}

TEST_F(UdpSocketTest, ReplicatedEntitiesAreMadeOnlyForTheirHost)
{
    DatabaseWriter writer;
    writer.AddTextRecord("records/ogre.dbr", "Class,Entity,");
    GAME::test::EntityWorld kit(writer);
    Entity* ogre = kit.manager->CreateObjectFromFile<Entity>("records/ogre.dbr");
    ASSERT_NE(ogre, nullptr);
    SpawnActorPacket spawn;
    spawn.actor = ogre->GetObjectId();
    const uint32_t size = spawn.PrepareOutBuffer();
    const std::vector<uint8_t> wire(spawn.GetOutBuffer(), spawn.GetOutBuffer() + size);
    // The entity's id was made by the server (host 0).
    ASSERT_EQ(ogre->GetObjectId() >> 28, 0u);

    const struct
    {
        const char* name;
        int32_t peer;
        bool made;
    } rows[] = {
        {"from the server", 0, true},
        {"from a peer whose host is unknown", -1, false},
        {"from a client that did not make the id", 3, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        engine.Clear();
        b.SetPeerHostID(row.peer);
        const uint64_t before = b.GetBytesRecvCompressed();
        SendRaw(wire);
        auto packets = Drain(before);
        if (row.made)
        {
            ASSERT_EQ(packets.size(), 1u);
            SpawnActorPacket* received = dynamic_cast<SpawnActorPacket*>(packets[0].get());
            ASSERT_NE(received, nullptr);
            EXPECT_TRUE(received->actor.ShouldReplicate());
            EXPECT_NE(received->actor.GetPendingObject(), nullptr);
            // Dropped unfinished: its pending entity goes with it (the sanitizer build sees a leak).
        }
        else
        {
            EXPECT_TRUE(packets.empty());
            EXPECT_EQ(Warnings("Invalid Packet Received"), 1u);
        }
    }
    kit.manager->DestroyObject(ogre);
    kit.Flush();
}

TEST_F(UdpSocketTest, InterfaceDumpListsTheLoopbackInterface)
{
    engine.Clear();
    a.DumpInterfaceInfo("> ");
    EXPECT_EQ(Warnings("> WSAIoctl returned "), 1u);
    EXPECT_GE(Warnings("> Interface:"), 1u);
    EXPECT_EQ(Warnings("> Interface:"), Warnings(">     Netmask: "));
    EXPECT_EQ(Warnings(">     Address: 127.0.0.1"), 1u);
    EXPECT_EQ(Warnings(">     Netmask: 255.0.0.0"), 1u);
}

TEST_F(UdpSocketTest, IPv6SocketsExchangePacketsOverTheLoopback)
{
    UdpSocket c(kAddressIPv6, 1400);
    UdpSocket d(kAddressIPv6, 1400);
    const IPVNetworkAddress any6(kAddressIPv6, "::1", 0);
    if (!c.Bind(any6) || !d.Bind(any6))
    {
        GTEST_SKIP() << "no IPv6 loopback here";
    }
    const IPVNetworkAddress& local = IPVNetworkAddress::FromNetworkAddress(d.GetLocalAddress());
    EXPECT_EQ(local.GetAddressType(), kAddressIPv6);
    EXPECT_NE(local.GetPort(), 0);
    EXPECT_EQ(local.ToString().rfind("[::1]:", 0), 0u);
    ASSERT_TRUE(c.Connect(d.GetLocalAddress()));
    const std::vector<uint8_t> bytes = NoteBytes(6, "six");
    const int32_t sent = c.Send(bytes.data(), int32_t(bytes.size()), 0, false);
    ASSERT_GT(sent, 0);
    EXPECT_EQ(uint64_t(sent), c.GetBytesSentCompressed());
    std::unique_ptr<NetPacket> packet = Next(d);
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(static_cast<NotePacket*>(packet.get())->text, "six");
    // The sender arrives in the wire form: family 23.
    EXPECT_EQ(packet->GetHeader().address.GetFamily(), 23);
    EXPECT_TRUE(packet->GetHeader().address == IPVNetworkAddress::FromNetworkAddress(c.GetLocalAddress()));
}

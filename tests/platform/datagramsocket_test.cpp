#include "platform/datagramsocket.h"

#include "platform/socketaddress.h"
#include "platform/socketerrors.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <future>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>

namespace GAME
{
namespace
{

struct LoopbackPair
{
    LoopbackPair()
    {
        for (SocketHandle* handle : {&a, &b})
        {
            *handle = OpenDatagramSocket(false);
            EXPECT_NE(*handle, kInvalidSocket);
            EXPECT_TRUE(BindSocket(*handle, LoopbackAddress(), 0));
        }
        EXPECT_TRUE(GetSocketName(a, address, portA));
        EXPECT_TRUE(GetSocketName(b, address, portB));
    }
    ~LoopbackPair()
    {
        CloseSocket(a);
        CloseSocket(b);
    }
    LoopbackPair(const LoopbackPair&) = delete;
    LoopbackPair& operator=(const LoopbackPair&) = delete;

    SocketHandle a = kInvalidSocket;
    SocketHandle b = kInvalidSocket;
    uint32_t address = 0;
    uint16_t portA = 0;
    uint16_t portB = 0;
};

TEST(DatagramSocket, PlainIPv4AndWireAddressesReachTheSameSockets)
{
    LoopbackPair pair;
    EXPECT_EQ(pair.address, LoopbackAddress());
    EXPECT_NE(pair.portA, 0);

    // The wire form of a's address, as the game network holds it.
    uint8_t wireA[128] = {};
    ASSERT_TRUE(GetDatagramLocalAddress(pair.a, wireA));
    EXPECT_EQ(wireA[0] | wireA[1] << 8, kWireFamilyIPv4);

    const char message[] = "hello";
    ASSERT_EQ(SendDatagram(pair.b, message, 5, 0, wireA), 5);
    ASSERT_EQ(WaitSocketReadable(pair.a, 5000), 1);
    char buffer[3] = {};
    uint32_t from = 0;
    uint16_t fromPort = 0;
    // A cut datagram reports its whole length.
    EXPECT_EQ(ReceiveSocketFrom(pair.a, buffer, sizeof buffer, from, fromPort), 5);
    EXPECT_EQ(std::memcmp(buffer, "hel", 3), 0);
    EXPECT_EQ(from, pair.address);
    EXPECT_EQ(fromPort, pair.portB);

    ASSERT_EQ(SendSocketTo(pair.a, message, 4, pair.address, pair.portB), 4);
    ASSERT_EQ(WaitSocketReadable(pair.b, 5000), 1);
    char whole[16] = {};
    uint8_t sender[128] = {};
    EXPECT_EQ(ReceiveDatagram(pair.b, whole, sizeof whole, sender), 4);
    EXPECT_EQ(std::memcmp(sender, wireA, sizeof sender), 0);
}

TEST(DatagramSocket, TheSystemQueuesOnlyTheSendersItIsToldToHear)
{
    SocketHandle receiver = OpenDatagramSocket(false);
    ASSERT_TRUE(BindSocket(receiver, LoopbackAddress(), 0));
    uint32_t address = 0;
    uint16_t port = 0;
    ASSERT_TRUE(GetSocketName(receiver, address, port));
    // The peer, another program on the peer's address, and another address.
    struct Sender
    {
        const char* host;
        char tag;
        SocketHandle handle = kInvalidSocket;
    };
    Sender senders[] = {{"127.0.0.2", 'p'}, {"127.0.0.2", 'o'}, {"127.0.0.3", 'a'}};
    for (Sender& sender : senders)
    {
        sender.handle = OpenDatagramSocket(false);
        ASSERT_TRUE(BindSocket(sender.handle, inet_addr(sender.host), 0));
    }
    uint8_t peer[128] = {};
    ASSERT_TRUE(GetDatagramLocalAddress(senders[0].handle, peer));

    struct Row
    {
        DatagramSenders heard;
        const char* queued;
    };
    const Row rows[] = {
        {DatagramSenders::kAnyone, "poa"},
        {DatagramSenders::kNobody, ""},
        {DatagramSenders::kPeer, "p"},
        {DatagramSenders::kPeerAddress, "po"},
        // Told again, a filter replaces the one before.
        {DatagramSenders::kAnyone, "poa"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.queued);
        ASSERT_TRUE(FilterDatagramSenders(receiver, row.heard, peer));
        for (const Sender& sender : senders)
        {
            ASSERT_EQ(SendSocketTo(sender.handle, &sender.tag, 1, address, port), 1);
        }
        // Heard by every filter once it is taken away: what came before it has been queued or
        // dropped by then.
        ASSERT_TRUE(FilterDatagramSenders(receiver, DatagramSenders::kAnyone));
        const char end = 'e';
        ASSERT_EQ(SendSocketTo(senders[2].handle, &end, 1, address, port), 1);
        std::string queued;
        for (char byte = 0; byte != end;)
        {
            ASSERT_EQ(WaitSocketReadable(receiver, 5000), 1);
            uint32_t from = 0;
            uint16_t fromPort = 0;
            ASSERT_EQ(ReceiveSocketFrom(receiver, &byte, 1, from, fromPort), 1);
            queued += byte != end ? std::string(1, byte) : std::string();
        }
        EXPECT_EQ(queued, row.queued);
    }

    // A peer the filter cannot read: the socket is left as it was.
    uint8_t ipv6[128] = {};
    ipv6[0] = uint8_t(kWireFamilyIPv6);
    EXPECT_FALSE(FilterDatagramSenders(receiver, DatagramSenders::kPeer, ipv6));
    SocketHandle ipv6Socket = OpenDatagramSocket(true);
    ASSERT_NE(ipv6Socket, kInvalidSocket);
    EXPECT_FALSE(FilterDatagramSenders(ipv6Socket, DatagramSenders::kPeer, peer));
    CloseSocket(ipv6Socket);
    for (Sender& sender : senders)
    {
        CloseSocket(sender.handle);
    }
    CloseSocket(receiver);
}

TEST(DatagramSocket, FailuresLeaveTheWinsockCode)
{
    LoopbackPair pair;
    char buffer[8];
    uint8_t wire[128] = {};
    // Nothing waiting: no wait, and the would-block code.
    EXPECT_EQ(WaitSocketReadable(pair.a, 0), 0);
    EXPECT_EQ(ReceiveDatagram(pair.a, buffer, sizeof buffer, wire), -1);
    EXPECT_EQ(GetLastSocketError(), kSocketErrorWouldBlock);
    // A negative length is refused before it reaches the system as a huge one.
    uint32_t address = 0;
    uint16_t port = 0;
    EXPECT_EQ(ReceiveSocketFrom(pair.a, buffer, -1, address, port), -1);
    EXPECT_EQ(GetLastSocketError(), SocketErrorFromErrno(EINVAL));
    EXPECT_EQ(SendSocketTo(pair.a, buffer, -1, pair.address, pair.portB), -1);
    EXPECT_EQ(GetLastSocketError(), SocketErrorFromErrno(EINVAL));

    EXPECT_EQ(WaitSocketReadable(kInvalidSocket, 0), -1);
    EXPECT_FALSE(SetSocketNonBlocking(kInvalidSocket, true));

    SocketHandle taken = OpenDatagramSocket(false);
    EXPECT_FALSE(BindSocket(taken, pair.address, pair.portA));
    EXPECT_EQ(GetLastSocketError(), kSocketErrorAddressInUse);
    CloseSocket(taken);
    EXPECT_EQ(taken, kInvalidSocket);
    CloseSocket(taken);
}

// A wait on a socket and its waker: the wake ends it whether it came before the wait or during
// it, and whether or not a datagram waits too, and stays until the waker is closed.
TEST(DatagramSocket, AWokenWakerEndsTheWaitsOnIt)
{
    LoopbackPair pair;
    SocketHandle waker = OpenSocketWaker();
    ASSERT_NE(waker, kInvalidSocket);
    EXPECT_EQ(WaitSocketReadableOrWoken(pair.a, waker, 0), 0);
    // Without a waker, the socket alone.
    ASSERT_EQ(SendSocketTo(pair.b, "x", 1, pair.address, pair.portA), 1);
    EXPECT_EQ(WaitSocketReadableOrWoken(pair.a, kInvalidSocket, 5000), 1);
    EXPECT_EQ(WaitSocketReadableOrWoken(pair.a, waker, 5000), 1);

    // A wait far longer than the test: only the wake ends it.
    std::future<int> waiting =
        std::async(std::launch::async, [&] { return WaitSocketReadableOrWoken(pair.b, waker, 300000); });
    ASSERT_TRUE(WakeSocketWaits(waker));
    EXPECT_EQ(waiting.get(), 2);
    EXPECT_EQ(WaitSocketReadableOrWoken(pair.a, waker, 0), 2);
    ASSERT_TRUE(WakeSocketWaits(waker));
    EXPECT_EQ(WaitSocketReadableOrWoken(pair.b, waker, 0), 2);

    // The datagram is still there to read.
    char buffer[4] = {};
    uint8_t sender[128] = {};
    EXPECT_EQ(ReceiveDatagram(pair.a, buffer, sizeof buffer, sender), 1);

    const SocketHandle closed = waker;
    CloseSocket(waker);
    EXPECT_EQ(waker, kInvalidSocket);
    // A handle that is not open fails rather than reading ready.
    EXPECT_EQ(WaitSocketReadableOrWoken(pair.a, closed, 0), -1);
    EXPECT_EQ(WaitSocketReadableOrWoken(kInvalidSocket, kInvalidSocket, 0), -1);
}

TEST(DatagramSocket, ErrnoValuesMapToWinsockCodes)
{
    const struct
    {
        int error;
        int code;
    } cases[] = {{EINTR, kSocketErrorInterrupted},
                 {EAGAIN, kSocketErrorWouldBlock},
                 {EWOULDBLOCK, kSocketErrorWouldBlock},
                 {EMSGSIZE, kSocketErrorMessageSize},
                 {EADDRINUSE, kSocketErrorAddressInUse},
                 {ENOMEM, kSocketErrorNoBufferSpace},
                 {ECONNRESET, kSocketErrorConnectionReset},
                 {EHOSTUNREACH, kSocketErrorHostUnreachable},
                 {EINVAL, 10022},
                 {EBADF, kSocketErrorUnknown}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(SocketErrorFromErrno(c.error), c.code) << c.error;
    }
}

TEST(DatagramSocket, OnlyASendsOwnDestinationsFailuresLeaveTheSocketStanding)
{
    const struct
    {
        int error;
        bool destination;
    } cases[] = {{EINVAL, true},      {EPERM, true},        {EACCES, true},      {EADDRNOTAVAIL, true},
                 {ENETUNREACH, true}, {EHOSTUNREACH, true}, {EHOSTDOWN, true},   {ECONNREFUSED, true},
                 {ENOTSOCK, false},   {EBADF, false},       {ECONNRESET, false}, {EAGAIN, false},
                 {EMSGSIZE, false}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(IsDestinationSocketError(SocketErrorFromErrno(c.error)), c.destination) << c.error;
    }
}

} // namespace
} // namespace GAME

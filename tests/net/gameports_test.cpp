// Binding on the game's fixed range (42852-42872). These tests need the range's ports free, which
// other tests' servers bind too, so CTest runs them with no other test beside them.
#include "engine/core/ratelimitedlog.h"
#include "fixtures/enginefixture.h"
#include "fixtures/testclock.h"
#include "io/options.h"
#include "net/nettesthelpers.h"
#include "net/socket.h"
#include "net/udpnetworkconnection.h"
#include "platform/datagramsocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <memory>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// Sockets holding ports of the range on 127.0.0.1 for the test's lifetime.
class PortBlock
{
public:
    explicit PortBlock(std::vector<uint16_t> ports)
    {
        for (const uint16_t port : ports)
        {
            SocketHandle handle = OpenDatagramSocket(false);
            if (handle != kInvalidSocket && BindSocket(handle, LoopbackAddress(), htons(port)))
            {
                mHandles.push_back(handle);
            }
            else
            {
                CloseSocket(handle);
                mAllHeld = false;
            }
        }
    }
    ~PortBlock()
    {
        for (SocketHandle& handle : mHandles)
        {
            CloseSocket(handle);
        }
    }
    bool AllHeld() const { return mAllHeld; }

private:
    std::vector<SocketHandle> mHandles;
    bool mAllHeld = true;
};

std::vector<uint16_t> Range(uint16_t first, uint16_t last)
{
    std::vector<uint16_t> ports;
    for (uint32_t port = first; port <= last; ++port)
    {
        ports.push_back(uint16_t(port));
    }
    return ports;
}

uint16_t BoundPort(const NetworkConnection& connection)
{
    return ntohs(IPVNetworkAddress::FromNetworkAddress(connection.GetSocket()->GetLocalAddress()).GetPort());
}

// The lines of the kind, in the "Release" log.
size_t Lines(const test::CapturingEngine& engine, const char* kind)
{
    size_t lines = 0;
    for (const auto& record : engine.Records())
    {
        lines += record.mText.find(kind) != std::string::npos ? 1 : 0;
    }
    return lines;
}

const char kBindError[] = "Socket Bind Error (127.0.0.1:";
const char kConnectionBindError[] = "NetworkConnection socket bind error.";
const char kOutsideTheRange[] = "outside the range";

TEST(GamePorts, TheSearchWrapsThroughTheRange)
{
    test::CapturingEngine engine;
    // The walk's lines share limits with every link: each case starts a minute after the last.
    test::TestClock clock;
    struct Case
    {
        const char* what;
        std::vector<uint16_t> taken;
        uint16_t first;
        uint16_t expected; // 0: a port the system picks, outside the range
    };
    const Case cases[] = {
        {"the first port is free", {}, 42860, 42860},
        {"two below the top, all three taken: wraps to the bottom", Range(42870, 42872), 42870, 42852},
        {"the whole range taken: the system picks", Range(42852, 42872), 42852, 0},
    };
    for (const Case& c : cases)
    {
        clock.Advance(2 * RateLimitedLog::kPeriodMs);
        engine.Clear();
        PortBlock block(c.taken);
        ASSERT_TRUE(block.AllHeld()) << c.what << ": a port of the range is in use on this machine";
        UdpNetworkConnection connection(kNetworkModeLAN);
        const uint16_t port = connection.BindToFreePort(test::kLocalhost, false, c.first);
        EXPECT_TRUE(connection.IsBound()) << c.what;
        EXPECT_EQ(port, BoundPort(connection)) << c.what;
        if (c.expected != 0)
        {
            EXPECT_EQ(port, c.expected) << c.what;
        }
        else
        {
            EXPECT_TRUE(port < NetworkConnection::kFirstGamePort || port > NetworkConnection::kLastGamePort)
                << c.what;
            EXPECT_NE(port, NetworkConnection::kNoPort) << c.what;
        }
        // Each port in use on the way is a bind error, and a link outside the range says so.
        EXPECT_EQ(Lines(engine, kBindError) + Lines(engine, kConnectionBindError) != 0, !c.taken.empty())
            << c.what;
        EXPECT_EQ(Lines(engine, kOutsideTheRange), c.expected == 0 ? 1u : 0u) << c.what;
    }
}

// With the whole range held, every link walks 20 ports in use and leaves the range: a server
// making links for a flood of requests writes the few bind errors one limit lets through, and
// says the links left the range within a limit of its own, whatever the number of links; a minute
// later one more line of each, with the count held back.
TEST(GamePorts, BindErrorsAreLoggedWithinLimitsEveryLinkShares)
{
    test::CapturingEngine engine;
    test::TestClock clock;
    clock.Advance(2 * RateLimitedLog::kPeriodMs);
    PortBlock block(Range(NetworkConnection::kFirstGamePort, NetworkConnection::kLastGamePort));
    ASSERT_TRUE(block.AllHeld()) << "a port of the range is in use on this machine";
    std::vector<std::unique_ptr<UdpNetworkConnection>> links;
    for (int i = 0; i < 30; ++i)
    {
        links.push_back(std::make_unique<UdpNetworkConnection>(kNetworkModeLAN));
        const uint16_t port = links.back()->BindToFreePort(test::kLocalhost, false, 42852);
        ASSERT_NE(port, NetworkConnection::kNoPort);
        ASSERT_TRUE(port < NetworkConnection::kFirstGamePort || port > NetworkConnection::kLastGamePort);
    }
    // The first port tried: whatever earlier walks left of the limit, a new minute lets one in.
    EXPECT_TRUE(engine.LoggedAnywhere("Socket Bind Error (127.0.0.1:42852) : "));
    EXPECT_LE(Lines(engine, kBindError) + Lines(engine, kConnectionBindError),
              size_t(RateLimitedLog::kBurst));
    EXPECT_GE(Lines(engine, kOutsideTheRange), 1u);
    EXPECT_LE(Lines(engine, kOutsideTheRange), size_t(RateLimitedLog::kBurst));

    clock.Advance(RateLimitedLog::kPeriodMs);
    engine.Clear();
    links.push_back(std::make_unique<UdpNetworkConnection>(kNetworkModeLAN));
    links.back()->BindToFreePort(test::kLocalhost, false, 42852);
    EXPECT_EQ(Lines(engine, kBindError) + Lines(engine, kConnectionBindError), 1u);
    EXPECT_EQ(Lines(engine, kOutsideTheRange), 1u);
    EXPECT_EQ(Lines(engine, "more in the last minute not logged)"), 2u);
}

TEST(GamePorts, MappingRefusedByTheRouterSkipsEveryPort)
{
    test::CapturingEngine engine;
    // Router services off: every mapping is refused without a word to the network.
    engine.GetOptions()->SetBool(Options::kUPnPEnable, false);
    UdpNetworkConnection connection(kNetworkModeLAN);
    EXPECT_EQ(connection.BindToFreePort(test::kLocalhost, true, 42852), NetworkConnection::kNoPort);
    // The fall-back bind to a system port stands, though its mapping failed.
    EXPECT_TRUE(connection.IsBound());
    const uint16_t port = BoundPort(connection);
    EXPECT_TRUE(port < NetworkConnection::kFirstGamePort || port > NetworkConnection::kLastGamePort);
    // An internet bind asks for a mapping, whose refusal leaves the bind standing.
    UdpNetworkConnection internet(kNetworkModeInternet);
    EXPECT_TRUE(internet.Bind(test::kLocalhost));
}

} // namespace

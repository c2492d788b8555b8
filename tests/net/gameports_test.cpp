// Binding on the game's fixed range (42852-42872). These tests need the range's ports free, which
// other tests' servers bind too, so CTest runs them with no other test beside them.
#include "fixtures/enginefixture.h"
#include "io/options.h"
#include "net/nettesthelpers.h"
#include "net/socket.h"
#include "net/udpnetworkconnection.h"
#include "platform/datagramsocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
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

TEST(GamePorts, TheSearchWrapsThroughTheRange)
{
    test::CapturingEngine engine;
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
        // A port in use on the way is passed over without a line: a server makes a link for each
        // handshake a request may start, and a line a port had no limit.
        size_t lines = 0;
        for (const auto& record : engine.Records())
        {
            lines += record.mText.find("bind error") != std::string::npos ||
                     record.mText.find("Bind Error") != std::string::npos;
        }
        EXPECT_EQ(lines, 0u) << c.what;
    }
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

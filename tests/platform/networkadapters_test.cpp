// The adapter list as the system gives it, and the source tests put in its place; the networks
// the machine reaches without a gateway.
#include "platform/networkadapters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace GAME;

TEST(NetworkAdapters, TheSystemListGroupsAddressesByInterface)
{
    std::vector<SystemAdapter> adapters;
    ASSERT_TRUE(ListSystemAdapters(adapters));
    std::set<std::string> names;
    bool loopback = false;
    for (const SystemAdapter& adapter : adapters)
    {
        EXPECT_TRUE(names.insert(adapter.name).second) << adapter.name << " listed twice";
        EXPECT_FALSE(adapter.unicast.empty()) << adapter.name;
        for (const SystemAdapterAddress& address : adapter.unicast)
        {
            EXPECT_TRUE(address.family == AF_INET || address.family == AF_INET6);
            const uint8_t localhost[4] = {127, 0, 0, 1};
            loopback =
                loopback || (address.family == AF_INET && std::memcmp(address.bytes, localhost, 4) == 0);
        }
    }
    EXPECT_TRUE(loopback) << "every machine has a loopback interface";
}

TEST(NetworkAdapters, ASourceReplacesTheSystemUntilCleared)
{
    SetSystemAdapterSource(
        [](std::vector<SystemAdapter>& out)
        {
            out.push_back(SystemAdapter{"fake0", {}});
            return true;
        });
    std::vector<SystemAdapter> adapters{SystemAdapter{"stale", {}}};
    ASSERT_TRUE(ListSystemAdapters(adapters));
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters[0].name, "fake0");

    SetSystemAdapterSource([](std::vector<SystemAdapter>&) { return false; });
    EXPECT_FALSE(ListSystemAdapters(adapters));
    EXPECT_TRUE(adapters.empty());

    SetSystemAdapterSource(nullptr);
    ASSERT_TRUE(ListSystemAdapters(adapters));
    for (const SystemAdapter& adapter : adapters)
    {
        EXPECT_NE(adapter.name, "fake0");
    }
}

// ---- The networks reached without a gateway ----

TEST(OnLinkNetworks, TheRoutingTableGivesTheDestinationsReachedWithoutAGateway)
{
    // The main table as a little-endian machine prints it: each address is the number its four
    // bytes in network order make in memory.
    const std::string table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        // The default route through the home router, and a network behind another gateway.
        "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
        "eth0\t0000320A\t0101A8C0\t0003\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
        // The LAN, a point-to-point peer (a host route), and a VPN's on-link route.
        "eth0\t0001A8C0\t00000000\t0001\t0\t0\t100\t00FFFFFF\t0\t0\t0\n"
        "tun0\t0A00080A\t00000000\t0005\t0\t0\t0\tFFFFFFFF\t0\t0\t0\n"
        "wg0\t0000080A\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        // Refused, down, and a default route without a gateway (a dial-up link's).
        "eth0\t00000B0A\t00000000\t0201\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
        "eth1\t00000C0A\t00000000\t0000\t0\t0\t0\t0000FFFF\t0\t0\t0\n"
        "ppp0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n"
        // Lines that do not read: cut short, a field that is not hexadecimal, one too long.
        "eth0\t0002A8C0\t00000000\t0001\n"
        "eth0\t0003A8CG\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        "eth0\t0004A8C0\t00000000\t0001\t0\t0\t0\t100FFFFFF\t0\t0\t0\n"
        // Host bits under the netmask are the network's.
        "eth2   0510A8C0    00000000    0001    0   0   0   00FFFFFF    0   0   0\n"
        "eth3\t0020A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0";
    const auto network = [](const char* address, const char* netmask)
    { return std::make_pair(inet_addr(address), inet_addr(netmask)); };
    const std::vector<std::pair<uint32_t, uint32_t>> all = {
        network("192.168.1.0", "255.255.255.0"),  network("10.8.0.10", "255.255.255.255"),
        network("10.8.0.0", "255.255.255.0"),     network("192.168.16.0", "255.255.255.0"),
        network("192.168.32.0", "255.255.255.0"),
    };
    for (size_t limit : {size_t(0), size_t(2), size_t(100)})
    {
        std::vector<InterfaceAddress> routes = {{inet_addr("127.0.0.1"), inet_addr("255.0.0.0")}};
        ParseRouteTable(table, routes, limit + 1);
        std::vector<std::pair<uint32_t, uint32_t>> found;
        for (size_t i = 1; i < routes.size(); ++i)
        {
            found.emplace_back(routes[i].address, routes[i].netmask);
        }
        const std::vector<std::pair<uint32_t, uint32_t>> expected(
            all.begin(), all.begin() + long(std::min(limit, all.size())));
        EXPECT_EQ(found, expected) << limit;
    }
    // Nothing but a header, or nothing at all.
    std::vector<InterfaceAddress> routes;
    ParseRouteTable("Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\n", routes, 10);
    ParseRouteTable("", routes, 10);
    EXPECT_TRUE(routes.empty());
}

TEST(OnLinkNetworks, TheMachinesOwnAddressesAndTheLoopbackAreAmongThem)
{
    std::vector<InterfaceAddress> networks = {{1, 1}};
    ASSERT_TRUE(ListOnLinkNetworks(networks, 4096));
    EXPECT_TRUE(std::any_of(networks.begin(), networks.end(),
                            [](const InterfaceAddress& entry)
                            { return entry.address == inet_addr("127.0.0.1"); }));
    EXPECT_TRUE(std::none_of(networks.begin(), networks.end(),
                             [](const InterfaceAddress& entry) { return entry.address == 1; }));
    ASSERT_TRUE(ListOnLinkNetworks(networks, 1));
    EXPECT_EQ(networks.size(), 1u);
}

// The adapter list as the system gives it, and the source tests put in its place.
#include "platform/networkadapters.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <set>
#include <string>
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

// The server browser: which entries each mode lists, the merge of one game seen on two
// services, removal, ageing out, the back-ends it drives and the announcements it believes.
#include "online/networkserverbrowser.h"

#include "fixtures/testclock.h"
#include "net/serverannouncepacket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

using namespace GAME;

namespace
{

static_assert(!std::is_copy_constructible_v<NetworkServerBrowser>);
static_assert(!std::is_copy_assignable_v<NetworkServerBrowser>);

IPVNetworkAddress Address(const char* host, uint16_t port)
{
    return IPVNetworkAddress(kAddressIPv4, host, htons(port));
}

// A new entry (the browser takes ownership when it is added).
ServerInfo* Entry(uint32_t listType, const char* host = "10.0.0.1", uint16_t port = 42852,
                  uint64_t steamId = 0, int32_t ping = -1)
{
    auto* entry = new ServerInfo(Address(host, port));
    entry->listType = listType;
    entry->steamId = steamId;
    entry->ping = ping;
    return entry;
}

std::vector<std::string> Listed(const NetworkServerBrowser& browser)
{
    std::vector<std::string> hosts;
    for (int i = 0; i < browser.GetTotalServerCount(); ++i)
    {
        hosts.push_back(browser.GetServer(unsigned(i))->ToString());
    }
    return hosts;
}

// Writes each call it gets into a log the test keeps; answers as it is told.
class RecordingBackEnd : public NetworkServerBrowserImpl
{
public:
    RecordingBackEnd(NetworkServerBrowser* browser, std::string name, std::vector<std::string>& log,
                     bool starts = true, bool updating = false)
        : NetworkServerBrowserImpl(browser), mName(std::move(name)), mLog(log), mStarts(starts),
          mUpdating(updating)
    {
    }
    ~RecordingBackEnd() override { mLog.push_back(mName + " deleted"); }
    void Update(int elapsedMs) override { mLog.push_back(mName + " update " + std::to_string(elapsedMs)); }
    void AddFilter(const char* key, const char* value) override
    {
        mLog.push_back(mName + " filter " + key + "=" + value);
    }
    bool UpdateServerList(ServerListType type) override
    {
        mLog.push_back(mName + " request " + std::to_string(type));
        return mStarts;
    }
    void ClearServerList() override { mLog.push_back(mName + " clear"); }
    void CancelServerListUpdate() override { mLog.push_back(mName + " cancel"); }
    int GetServerCount() override { return 0; }
    bool IsServerListUpdating() override
    {
        mLog.push_back(mName + " updating?");
        return mUpdating;
    }

private:
    std::string mName;
    std::vector<std::string>& mLog;
    bool mStarts;
    bool mUpdating;
};

// A back-end that only applies listing values.
class KeyHandler : public NetworkServerBrowserImpl
{
public:
    KeyHandler() : NetworkServerBrowserImpl(nullptr) {}
    void Update(int) override {}
    void AddFilter(const char*, const char*) override {}
    bool UpdateServerList(ServerListType) override { return false; }
    void ClearServerList() override {}
    void CancelServerListUpdate() override {}
    int GetServerCount() override { return 0; }
    bool IsServerListUpdating() override { return false; }
};

} // namespace

TEST(NetworkServerBrowser, EachModeListsOnlyItsOwnEntries)
{
    struct Case
    {
        NETWORK_BROWSING_MODE mode;
        uint32_t listType;
        bool listed;
    };
    const Case cases[] = {
        {kBrowsingNone, ServerInfo::kListLAN, false},
        {kBrowsingNone, ServerInfo::kListInternet, false},
        {kBrowsingLAN, ServerInfo::kListLAN, true},
        {kBrowsingLAN, ServerInfo::kListInternet, false},
        {kBrowsingLAN, 0, false},
        {kBrowsingInternet, ServerInfo::kListInternet, true},
        {kBrowsingInternet, ServerInfo::kListLAN, false},
        {kBrowsingInternet, 3, false},
    };
    for (const Case& c : cases)
    {
        NetworkServerBrowser browser;
        browser.SetBrowsingMode(c.mode);
        // A refused entry is the browser's to free: the sanitizer build reports a leak otherwise.
        browser.AddServer(Entry(c.listType), kNetworkIP);
        EXPECT_EQ(browser.GetTotalServerCount(), c.listed ? 1 : 0) << c.mode << " " << c.listType;
        EXPECT_EQ(browser.IsInServerList(Address("10.0.0.1", 42852)), c.listed);
    }
}

TEST(NetworkServerBrowser, OneGameSeenOnTwoServicesIsListedOnce)
{
    struct Case
    {
        const char* name;
        uint64_t firstSteamId;
        uint64_t secondSteamId;
        int count;
        uint32_t firstMask;
        int32_t firstPing;
    };
    // The first entry is seen over IP with ping 80, the second over Steam with ping 30, both at
    // the same address.
    const Case cases[] = {
        {"same id", 7, 7, 1, 3, 30},
        {"no id", 0, 0, 2, 1, 80},
        {"other ids", 7, 8, 2, 1, 80},
        {"only the second has an id", 0, 7, 2, 1, 80},
    };
    for (const Case& c : cases)
    {
        NetworkServerBrowser browser;
        browser.SetBrowsingMode(kBrowsingInternet);
        browser.AddServer(Entry(ServerInfo::kListInternet, "10.0.0.1", 42852, c.firstSteamId, 80),
                          kNetworkIP);
        browser.AddServer(Entry(ServerInfo::kListInternet, "10.0.0.1", 42852, c.secondSteamId, 30),
                          kNetworkSteam);
        ASSERT_EQ(browser.GetTotalServerCount(), c.count) << c.name;
        EXPECT_EQ(browser.GetServer(0u)->infrastructureMask, c.firstMask) << c.name;
        EXPECT_EQ(browser.GetServer(0u)->ping, c.firstPing) << c.name;
        // Lookups by address find the first entry.
        EXPECT_EQ(browser.GetPing(Address("10.0.0.1", 42852)), c.firstPing) << c.name;
    }
}

TEST(NetworkServerBrowser, RemovalMovesTheLastEntryIntoTheGap)
{
    NetworkServerBrowser browser;
    browser.SetBrowsingMode(kBrowsingLAN);
    for (const char* host : {"10.0.0.1", "10.0.0.2", "10.0.0.3"})
    {
        browser.AddServer(Entry(ServerInfo::kListLAN, host), kNetworkIP);
    }
    ServerInfo notListed(Address("10.0.0.2", 42852));
    browser.RemoveServer(&notListed);
    browser.RemoveServer(nullptr);
    EXPECT_EQ(Listed(browser),
              (std::vector<std::string>{"10.0.0.1:42852", "10.0.0.2:42852", "10.0.0.3:42852"}));

    browser.RemoveServer(browser.GetServer(0u));
    EXPECT_EQ(Listed(browser), (std::vector<std::string>{"10.0.0.3:42852", "10.0.0.2:42852"}));
    EXPECT_EQ(browser.GetPing(Address("10.0.0.1", 42852)), -1);
    EXPECT_EQ(browser.GetServer(Address("10.0.0.1", 42852)), nullptr);
    EXPECT_EQ(browser.GetServer(2u), nullptr);
    // Another port is another server.
    EXPECT_FALSE(browser.IsInServerList(Address("10.0.0.3", 42853)));

    // Changing the mode keeps the list; a refresh clears it.
    browser.SetBrowsingMode(kBrowsingInternet);
    EXPECT_EQ(browser.GetTotalServerCount(), 2);
    EXPECT_TRUE(browser.UpdateServerList(kServerListInternet));
    EXPECT_EQ(browser.GetTotalServerCount(), 0);
}

TEST(NetworkServerBrowser, LANEntriesAgeOutAfterTheTimeout)
{
    test::TestClock clock;
    NetworkServerBrowser browser;
    browser.SetBrowsingMode(kBrowsingLAN);
    const auto heardNow = [&](const char* host)
    {
        ServerInfo* entry = Entry(ServerInfo::kListLAN, host);
        entry->lastHeardTime = uint32_t(GetMachineTime());
        browser.AddServer(entry, kNetworkIP);
    };
    heardNow("10.0.0.1");
    heardNow("10.0.0.2");
    clock.Advance(600);
    heardNow("10.0.0.3");

    // Without a timeout nothing ages.
    clock.Advance(100000);
    browser.Update(16);
    EXPECT_EQ(browser.GetTotalServerCount(), 3);

    browser.SetServerListTimeout(100000);
    browser.Update(16);
    EXPECT_EQ(Listed(browser), (std::vector<std::string>{"10.0.0.3:42852"}));
    clock.Advance(1);
    browser.Update(16);
    EXPECT_EQ(browser.GetTotalServerCount(), 0);

    // Internet mode leaves ageing to the back-ends.
    browser.SetBrowsingMode(kBrowsingInternet);
    browser.AddServer(Entry(ServerInfo::kListInternet), kNetworkIP);
    browser.Update(16);
    EXPECT_EQ(browser.GetTotalServerCount(), 1);
}

TEST(NetworkServerBrowser, InternetModeDrivesEveryBackEnd)
{
    std::vector<std::string> log;
    {
        NetworkServerBrowser browser;
        EXPECT_FALSE(browser.IsBrowserEnabled());
        browser.AddImplementation(std::make_unique<RecordingBackEnd>(&browser, "a", log, true, false));
        browser.AddImplementation(std::make_unique<RecordingBackEnd>(&browser, "b", log, false, true));

        // Outside internet mode the back-ends hear nothing.
        browser.SetBrowsingMode(kBrowsingLAN);
        EXPECT_FALSE(browser.IsBrowserEnabled());
        browser.Update(16);
        browser.AddFilter("mod", "x");
        EXPECT_TRUE(browser.UpdateServerList(kServerListInternet));
        EXPECT_FALSE(browser.IsServerListUpdating());
        browser.CancelServerListUpdate();
        EXPECT_TRUE(log.empty());
        browser.InitializeLANBrowser();
        EXPECT_TRUE(browser.IsBrowserEnabled());

        browser.SetBrowsingMode(kBrowsingInternet);
        EXPECT_TRUE(browser.IsBrowserEnabled());
        browser.Update(16);
        browser.AddFilter("mod", "x");
        // One refusal fails the refresh, yet every back-end is asked.
        EXPECT_FALSE(browser.UpdateServerList(kServerListFriends));
        EXPECT_TRUE(browser.IsServerListUpdating());
        browser.CancelServerListUpdate();
        EXPECT_EQ(log,
                  (std::vector<std::string>{"a update 16", "b update 16", "a filter mod=x", "b filter mod=x",
                                            "a clear", "b clear", "a request 1", "b request 1", "a updating?",
                                            "b updating?", "a cancel", "b cancel"}));
        log.clear();

        browser.ShutdownInternetBrowser();
        EXPECT_FALSE(browser.IsBrowserEnabled());
        EXPECT_EQ(log, (std::vector<std::string>{"a clear", "b clear", "a deleted", "b deleted"}));
        log.clear();

        browser.AddImplementation(std::make_unique<RecordingBackEnd>(&browser, "c", log));
        browser.SetBrowsingMode(kBrowsingLAN);
        browser.ShutdownLANBrowser();
        browser.SetBrowsingMode(kBrowsingInternet);
        EXPECT_TRUE(browser.IsBrowserEnabled());
        browser.SetBrowsingMode(kBrowsingLAN);
        EXPECT_FALSE(browser.IsBrowserEnabled());
    }
    EXPECT_EQ(log, (std::vector<std::string>{"c deleted"}));
}

TEST(NetworkServerBrowser, WithoutBackEndsTheInternetBrowserDoesNotStart)
{
    NetworkServerBrowser browser;
    for (NetworkInfrastructureType type : {kNetworkLoopback, kNetworkIP, kNetworkSteam})
    {
        EXPECT_EQ(browser.CreateImplementation(type), nullptr) << type;
    }
    EXPECT_FALSE(browser.InitializeInternetBrowser());
    browser.SetBrowsingMode(kBrowsingInternet);
    EXPECT_FALSE(browser.IsBrowserEnabled());
}

// The server browser: which entries each mode lists, the merge of one game seen on two
// services, removal, ageing out, the back-ends it drives and the announcements it believes.
#include "online/networkserverbrowser.h"

#include "engine/core/random.h"
#include "engine/core/ratelimitedlog.h"
#include "fixtures/enginefixture.h"
#include "fixtures/testclock.h"
#include "net/serverannouncepacket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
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

    // By default no game ages out: the lobby may stay open for days after one search.
    ASSERT_EQ(browser.GetServerListTimeout(), 2147483647);
    for (const int step : {29400, 1, 600000, 86400000, 10 * 86400000})
    {
        clock.Advance(step);
        browser.Update(16);
        EXPECT_EQ(browser.GetTotalServerCount(), 3) << step;
    }
    browser.ClearServerList();
    heardNow("10.0.0.1");
    heardNow("10.0.0.2");
    clock.Advance(600);
    heardNow("10.0.0.3");
    clock.Advance(30000 - 600);
    browser.SetServerListTimeout(30000);
    browser.Update(16);
    EXPECT_EQ(browser.GetTotalServerCount(), 3);
    clock.Advance(1);
    browser.Update(16);
    EXPECT_EQ(Listed(browser), (std::vector<std::string>{"10.0.0.3:42852"}));

    // A game may set its own.
    browser.SetServerListTimeout(100000);
    heardNow("10.0.0.4");
    clock.Advance(100000 - 30001 + 600);
    browser.Update(16);
    EXPECT_EQ(Listed(browser), (std::vector<std::string>{"10.0.0.3:42852", "10.0.0.4:42852"}));
    clock.Advance(1);
    browser.Update(16);
    EXPECT_EQ(Listed(browser), (std::vector<std::string>{"10.0.0.4:42852"}));
    clock.Advance(30001 - 600 - 1);
    browser.Update(16);
    EXPECT_EQ(Listed(browser), (std::vector<std::string>{"10.0.0.4:42852"}));
    clock.Advance(1);
    browser.Update(16);
    EXPECT_EQ(browser.GetTotalServerCount(), 0);

    // Internet mode leaves ageing to the back-ends.
    browser.SetBrowsingMode(kBrowsingInternet);
    browser.AddServer(Entry(ServerInfo::kListInternet), kNetworkIP);
    clock.Advance(200000);
    browser.Update(16);
    EXPECT_EQ(browser.GetTotalServerCount(), 1);
}

// The platform gives its own list: a hosting machine runs many servers on other ports, and a
// server reached through the platform alone names no address.
TEST(NetworkServerBrowser, ThePlatformListKeepsEveryServerItGives)
{
    NetworkServerBrowser browser;
    browser.SetBrowsingMode(kBrowsingInternet);
    constexpr uint64_t kServers = 600;
    for (uint64_t i = 0; i < kServers; ++i)
    {
        // Two hosting machines and servers known by their platform id alone.
        ServerInfo* entry = i % 3 == 2
                                ? new ServerInfo
                                : Entry(ServerInfo::kListInternet, i % 3 == 0 ? "10.0.0.5" : "10.0.0.6",
                                        uint16_t(27016 + i), 0x0110000100000000ull + i);
        entry->listType = ServerInfo::kListInternet;
        entry->steamId = 0x0110000100000000ull + i;
        EXPECT_TRUE(browser.AddServer(entry, kNetworkSteam)) << i;
    }
    EXPECT_EQ(browser.GetTotalServerCount(), int(kServers));
    EXPECT_TRUE(browser.IsInServerList(Address("10.0.0.5", 27016 + 597)));
    EXPECT_TRUE(browser.IsInServerList(Address("10.0.0.6", 27016 + 598)));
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
    for (NetworkInfrastructureType type : {kNetworkLoopback, kNetworkIP})
    {
        EXPECT_EQ(browser.CreateImplementation(type), nullptr) << type;
    }
    // The platform's back-end exists, but is added only when the platform started.
    EXPECT_NE(std::unique_ptr<NetworkServerBrowserImpl>(browser.CreateImplementation(kNetworkSteam)),
              nullptr);
    EXPECT_FALSE(browser.InitializeInternetBrowser());
    browser.SetBrowsingMode(kBrowsingInternet);
    EXPECT_FALSE(browser.IsBrowserEnabled());
}

TEST(ServerKeyValues, ListingKeysSetTheSessionFields)
{
    struct Case
    {
        const char* key;
        const char* value;
        std::string (*read)(const ServerInfo&);
        const char* expected;
    };
    const Case cases[] = {
        // Texts.
        {"mn", "Mod One", [](const ServerInfo& s) { return s.gameInfo.GetModName(); }, "Mod One"},
        {"vr", "1.1.9", [](const ServerInfo& s) { return s.versionText; }, "1.1.9"},
        // Integers read as atoi reads them.
        {"md", "3", [](const ServerInfo& s) { return std::to_string(s.gameInfo.GetMode()); }, "3"},
        {"df", "2x", [](const ServerInfo& s) { return std::to_string(s.gameInfo.GetDifficulty()); }, "2"},
        {"cm", "x2", [](const ServerInfo& s) { return std::to_string(s.gameInfo.GetChallenge()); }, "0"},
        {"el", " 120", [](const ServerInfo& s) { return std::to_string(s.gameInfo.GetGameStartTime()); },
         "120"},
        {"pl", "12", [](const ServerInfo& s) { return std::to_string(s.gameInfo.GetPlayerLevel()); }, "12"},
        {"lv", "-1", [](const ServerInfo& s) { return std::to_string(int32_t(s.gameInfo.GetLevelRange())); },
         "-1"},
        {"ex", "99999999999", [](const ServerInfo& s) { return std::to_string(s.loadedExpansionId); },
         "2147483647"},
        {"si", "76561197960269970", [](const ServerInfo& s) { return std::to_string(s.steamId); },
         "76561197960269970"},
        {"si", "18446744073709551616", [](const ServerInfo& s) { return std::to_string(s.steamId); }, "0"},
        // Booleans: false only for the exact text "0".
        {"ap", "0", [](const ServerInfo& s) { return std::to_string(s.gameInfo.GetAutoParty()); }, "0"},
        {"ap", "00", [](const ServerInfo& s) { return std::to_string(s.gameInfo.GetAutoParty()); }, "1"},
        {"ap", "", [](const ServerInfo& s) { return std::to_string(s.gameInfo.GetAutoParty()); }, "1"},
        {"pv", "1", [](const ServerInfo& s) { return std::to_string(s.gameInfo.GetPvP()); }, "1"},
        {"in", "yes", [](const ServerInfo& s) { return std::to_string(s.gameInfo.GetInstancedLoot()); }, "1"},
        {"hc", "1", [](const ServerInfo& s) { return std::to_string(s.gameInfo.GetHardcore()); }, "1"},
        {"ip", "1", [](const ServerInfo& s) { return std::to_string(s.gameInfo.GetEventInProgress()); }, "1"},
        // Ignored keys touch nothing.
        {"gu", "5", [](const ServerInfo& s) { return std::to_string(s.gameInfo.GetPlayers().size()); }, "0"},
        {"eu", "5", [](const ServerInfo& s) { return std::to_string(s.gameInfo.GetPlayers().size()); }, "0"},
    };
    for (const Case& c : cases)
    {
        ServerInfo server;
        ApplyServerKeyValue(server, c.key, c.value);
        EXPECT_EQ(c.read(server), c.expected) << c.key << "=" << c.value;
    }

    // A back-end's handler is the shared one.
    std::vector<std::string> log;
    RecordingBackEnd backEnd(nullptr, "a", log);
    ServerInfo server;
    backEnd.HandleServerKeyValue(&server, "vr", "1.2");
    backEnd.HandleServerKeyValue(nullptr, "vr", "1.3");
    EXPECT_EQ(server.versionText, "1.2");
}

TEST(ServerKeyValues, PlayerKeysGrowThePlayerListWithinItsBounds)
{
    struct Case
    {
        const char* key;
        const char* value;
        // The list's size after the key, and the named player's field as text.
        size_t players;
        std::string (*read)(const GameInfoPlayer&);
        const char* expected;
    };
    const auto level = [](const GameInfoPlayer& p) { return std::to_string(p.level); };
    const Case cases[] = {
        {"pl3", "12", 4, level, "12"},
        {"pl0", "7", 1, level, "7"},
        {"pl63", "7", 64, level, "7"},
        {"pn1", "N\xc3\xa9o", 2,
         [](const GameInfoPlayer& p) { return std::to_string(p.name == L"N\u00e9o"); }, "1"},
        {"pc0", "class", 1, [](const GameInfoPlayer& p) { return p.pcText; }, "class"},
        {"pt0", "title", 1, [](const GameInfoPlayer& p) { return p.ptText; }, "title"},
        {"pm0", "0", 1, [](const GameInfoPlayer& p) { return std::to_string(p.pmFlag); }, "0"},
        {"pm0", "2", 1, [](const GameInfoPlayer& p) { return std::to_string(p.pmFlag); }, "1"},
        {"pg0", "tag", 1, [](const GameInfoPlayer& p) { return p.cinematicStringTag; }, "tag"},
        {"pf0", "faction", 1, [](const GameInfoPlayer& p) { return p.pfText; }, "faction"},
        {"il2", "9", 3, [](const GameInfoPlayer& p) { return std::to_string(p.ilNumber); }, "9"},
        {"pq0", "4:17:x:5", 1, [](const GameInfoPlayer& p) { return NumberListToText(p.pqNumbers); },
         "4:17:"},
        {"pi0", ":7:1:3:2", 1,
         [](const GameInfoPlayer& p)
         { return std::to_string(p.attachedItems.size()) + " " + std::to_string(p.attachedItems[1].value); },
         "2 3"},
        // "pn" alone is player 0, as atoi reads an empty index.
        {"pn", "Solo", 1, [](const GameInfoPlayer& p) { return std::to_string(p.name == L"Solo"); }, "1"},
    };
    for (const Case& c : cases)
    {
        ServerInfo server;
        ApplyServerKeyValue(server, c.key, c.value);
        const auto& players = server.gameInfo.GetPlayers();
        ASSERT_EQ(players.size(), c.players) << c.key;
        const size_t index = c.players - 1;
        EXPECT_EQ(c.read(players[index]), c.expected) << c.key << "=" << c.value;
        // Every player the key made room for is a default record.
        for (size_t i = 0; i < index; ++i)
        {
            EXPECT_EQ(players[i].level, 1) << c.key;
            EXPECT_TRUE(players[i].name.empty()) << c.key;
        }
        // The session's own player level stays as it was.
        EXPECT_EQ(server.gameInfo.GetPlayerLevel(), 1u) << c.key;
    }

    // Keys that name no player's field, or no place in the list, change nothing.
    const std::pair<const char*, const char*> ignored[] = {
        {"pl64", "12"},
        {"pl-1", "12"},
        {"pn99999999999", "x"},
        {"pn-2147483648", "x"},
        {"pq3", ""},
        {"zz3", "12"},
        {"p", "1"},
        {"", "1"},
        {"pi70", ":1:2"},
        {"px1", "1"},
    };
    for (const auto& [key, value] : ignored)
    {
        ServerInfo server;
        ApplyServerKeyValue(server, key, value);
        EXPECT_TRUE(server.gameInfo.GetPlayers().empty()) << key;
        EXPECT_EQ(server.gameInfo.GetPlayerLevel(), 1u) << key;
    }

    // A later key for a listed player keeps the list's size and the other fields.
    ServerInfo server;
    ApplyServerKeyValue(server, "pl3", "12");
    ApplyServerKeyValue(server, "pc3", "class");
    ApplyServerKeyValue(server, "pq3", "1:");
    ApplyServerKeyValue(server, "pq3", "2:");
    ASSERT_EQ(server.gameInfo.GetPlayers().size(), 4u);
    EXPECT_EQ(server.gameInfo.GetPlayers()[3].level, 12);
    EXPECT_EQ(server.gameInfo.GetPlayers()[3].pcText, "class");
    EXPECT_EQ(server.gameInfo.GetPlayers()[3].pqNumbers, (mem::vector<uint32_t>{1, 2}));
}

namespace
{

ServerAnnouncePacket Announcement(const char* host, int32_t timestamp, const char* modName = "")
{
    ServerAnnouncePacket announcement;
    announcement.serverAddress = Address(host, 42852);
    announcement.timestamp = timestamp;
    announcement.version = "1.2";
    announcement.expansionId = "2";
    announcement.hasPassword = true;
    announcement.gameInfo.SetGameName(L"Evening raid");
    announcement.gameInfo.SetModName(std::string(modName));
    announcement.gameInfo.AddPlayer(L"Host", "", {}, 20, "", "", {}, 0, false, 5, "");
    return announcement;
}

} // namespace

TEST(NetworkServerBrowser, AnAnnouncementIsListedOnlyFromItsServerAndAsAnAnswer)
{
    struct Case
    {
        const char* name;
        const char* source;
        // Milliseconds between our query and its answer.
        uint32_t delay;
        // Queries sent after the answered one.
        int laterQueries;
        // The timestamp is ours (false: one we never sent).
        bool ours;
        bool listed;
    };
    const Case cases[] = {
        {"a prompt answer", "10.0.0.5", 25, 0, true, true},
        {"an answer to an older query", "10.0.0.5", 25, int(NetworkServerBrowser::kRecentQueryCount) - 1,
         true, true},
        {"the last moment", "10.0.0.5", uint32_t(NetworkServerBrowser::kQueryAnswerWindowMs), 0, true, true},
        {"from another machine", "10.0.0.6", 25, 0, true, false},
        {"from an IPv6 sender", "::1", 25, 0, true, false},
        {"a timestamp we never sent", "10.0.0.5", 25, 0, false, false},
        {"too late", "10.0.0.5", uint32_t(NetworkServerBrowser::kQueryAnswerWindowMs) + 1, 0, true, false},
        {"a forgotten query", "10.0.0.5", 25, int(NetworkServerBrowser::kRecentQueryCount), true, false},
    };
    for (const Case& c : cases)
    {
        test::TestClock clock;
        clock.Advance(50000);
        NetworkServerBrowser browser;
        browser.SetBrowsingMode(kBrowsingLAN);
        const int32_t sent = GetMachineTime();
        browser.RecordLANQuery(sent);
        for (int i = 0; i < c.laterQueries; ++i)
        {
            clock.Advance(1);
            browser.RecordLANQuery(GetMachineTime());
        }
        clock.Advance(c.delay - uint32_t(c.laterQueries));
        const IPVNetworkAddress source(strchr(c.source, ':') ? kAddressIPv6 : kAddressIPv4, c.source,
                                       htons(42805));
        EXPECT_EQ(browser.HandleServerAnnouncement(Announcement("10.0.0.5", c.ours ? sent : sent - 1), source,
                                                   ServerInfo::kListLAN),
                  c.listed)
            << c.name;
        ASSERT_EQ(browser.GetTotalServerCount(), c.listed ? 1 : 0) << c.name;
        if (!c.listed)
        {
            continue;
        }
        const ServerInfo& entry = *browser.GetServer(0u);
        EXPECT_EQ(entry.ToString(), "10.0.0.5:42852");
        EXPECT_EQ(entry.ping, int32_t(c.delay)) << c.name;
        EXPECT_EQ(entry.lastHeardTime, uint32_t(GetMachineTime()));
        EXPECT_EQ(entry.listType, ServerInfo::kListLAN);
        EXPECT_EQ(entry.versionText, "1.2");
        EXPECT_EQ(entry.loadedExpansionId, 2u);
        EXPECT_EQ(entry.hostFlagIndex, 5u);
        EXPECT_TRUE(entry.isPasswordProtected);
        EXPECT_EQ(entry.infrastructureMask, 1u);
        EXPECT_EQ(entry.gameInfo.GetGameName(), L"Evening raid");
    }
}

TEST(NetworkServerBrowser, AnAnnouncementRefreshesOrDropsItsListedGame)
{
    struct Case
    {
        const char* listedMod;
        const char* announcedMod;
        bool kept;
    };
    const Case cases[] = {
        {"", "", true},
        {"Mod", "Other mod", true},
        {"", "Mod", false},
        {"Mod", "", false},
    };
    for (const Case& c : cases)
    {
        test::TestClock clock;
        clock.Advance(50000);
        NetworkServerBrowser browser;
        browser.SetBrowsingMode(kBrowsingLAN);
        const IPVNetworkAddress source = Address("10.0.0.5", 42805);
        const int32_t first = GetMachineTime();
        browser.RecordLANQuery(first);
        ASSERT_TRUE(browser.HandleServerAnnouncement(Announcement("10.0.0.5", first, c.listedMod), source,
                                                     ServerInfo::kListLAN));
        ServerInfo* entry = browser.GetServer(0u);
        entry->versionText = "kept";
        entry->loadedExpansionId = 1;

        // A forged refresh from elsewhere changes nothing, not even the listed game's ping.
        clock.Advance(40);
        const int32_t second = GetMachineTime();
        browser.RecordLANQuery(second);
        clock.Advance(10);
        EXPECT_FALSE(browser.HandleServerAnnouncement(Announcement("10.0.0.5", second, c.announcedMod),
                                                      Address("10.0.0.9", 42805), ServerInfo::kListLAN));
        ASSERT_EQ(browser.GetTotalServerCount(), 1);
        EXPECT_EQ(entry->ping, 0);

        ServerAnnouncePacket refresh = Announcement("10.0.0.5", second, c.announcedMod);
        refresh.hasPassword = false;
        refresh.version = "9.9";
        EXPECT_TRUE(browser.HandleServerAnnouncement(refresh, source, ServerInfo::kListLAN)) << c.listedMod;
        ASSERT_EQ(browser.GetTotalServerCount(), c.kept ? 1 : 0) << c.listedMod << "/" << c.announcedMod;
        if (c.kept)
        {
            EXPECT_EQ(entry->ping, 10);
            EXPECT_FALSE(entry->isPasswordProtected);
            EXPECT_EQ(entry->gameInfo.GetModName(), c.announcedMod);
            EXPECT_EQ(entry->versionText, "kept");
            EXPECT_EQ(entry->loadedExpansionId, 1u);
        }
    }
}

namespace
{

// A LAN browser that asked once, five milliseconds ago, with a log to read.
class AskingBrowser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock.Advance(50000);
        browser.SetBrowsingMode(kBrowsingLAN);
        sent = GetMachineTime();
        browser.RecordLANQuery(sent);
        clock.Advance(5);
    }
    // The game at the host and port answers our query, from its own address.
    bool Answer(const std::string& host, uint16_t port)
    {
        ServerAnnouncePacket announcement = Announcement(host.c_str(), sent);
        announcement.serverAddress = Address(host.c_str(), port);
        return browser.HandleServerAnnouncement(announcement, Address(host.c_str(), port),
                                                ServerInfo::kListLAN);
    }

    test::CapturingEngine engine;
    test::TestClock clock;
    NetworkServerBrowser browser;
    int32_t sent = 0;
};

} // namespace

TEST_F(AskingBrowser, OneMachineListsItsNewestGamesAndTheListHasABound)
{
    // One machine answers from many ports: its newest games are listed.
    for (uint16_t port = 20000; port < 20040; ++port)
    {
        clock.Advance(1);
        EXPECT_TRUE(Answer("10.0.0.5", port)) << port;
        EXPECT_TRUE(browser.IsInServerList(Address("10.0.0.5", port)));
    }
    EXPECT_EQ(browser.GetTotalServerCount(), int(NetworkServerBrowser::kMaxServersPerAddress));
    // A listed game refreshes, and so outlives the others of its machine.
    clock.Advance(1);
    EXPECT_TRUE(Answer("10.0.0.5", 20036));
    EXPECT_TRUE(Answer("10.0.0.5", 20040));
    EXPECT_TRUE(Answer("10.0.0.5", 20041));
    EXPECT_EQ(browser.GetTotalServerCount(), int(NetworkServerBrowser::kMaxServersPerAddress));
    for (uint16_t port : {20036, 20039, 20040, 20041})
    {
        EXPECT_TRUE(browser.IsInServerList(Address("10.0.0.5", port))) << port;
    }

    // Many machines fill the list up to its bound.
    for (int machine = 0; machine < 400; ++machine)
    {
        EXPECT_TRUE(
            Answer("10.1." + std::to_string(machine / 200) + "." + std::to_string(machine % 200 + 1), 42852));
    }
    EXPECT_EQ(browser.GetTotalServerCount(), int(NetworkServerBrowser::kMaxAnnouncedServers));
    // An answer the LAN list does not take makes no room.
    const std::vector<std::string> full = Listed(browser);
    const IPVNetworkAddress other = Address("10.3.0.1", 42852);
    browser.HandleServerAnnouncement(Announcement("10.3.0.1", sent), other, ServerInfo::kListInternet);
    EXPECT_EQ(Listed(browser), full);
}

// A neighbour who answers every query from 64 addresses on 4 ports each fills the list; the
// genuine server still gets in, and stays in however often the neighbour answers again.
TEST_F(AskingBrowser, ANeighbourWhoFillsTheListCannotKeepTheServerOut)
{
    const auto neighbourAnswers = [&](uint16_t firstPort)
    {
        for (int machine = 0; machine < 64; ++machine)
        {
            for (uint16_t port = firstPort; port < firstPort + 4; ++port)
            {
                EXPECT_TRUE(Answer("10.2.0." + std::to_string(machine + 1), port));
            }
        }
    };
    neighbourAnswers(30000);
    ASSERT_EQ(browser.GetTotalServerCount(), int(NetworkServerBrowser::kMaxAnnouncedServers));

    clock.Advance(3);
    const IPVNetworkAddress server = Address("10.0.0.5", 42852);
    EXPECT_TRUE(Answer("10.0.0.5", 42852));
    EXPECT_TRUE(browser.IsInServerList(server));
    // The neighbour refreshes its games and answers from new ports after the server.
    clock.Advance(1);
    neighbourAnswers(30000);
    neighbourAnswers(31000);
    EXPECT_TRUE(browser.IsInServerList(server));
    EXPECT_EQ(browser.GetTotalServerCount(), int(NetworkServerBrowser::kMaxAnnouncedServers));

    // Eleven seconds later the game asks again; the neighbour's games are stale by now, and
    // whichever way the answers come the server is listed.
    clock.Advance(11000);
    browser.Update(16);
    sent = GetMachineTime();
    browser.RecordLANQuery(sent);
    clock.Advance(5);
    neighbourAnswers(32000);
    EXPECT_TRUE(Answer("10.0.0.5", 42852));
    neighbourAnswers(33000);
    ASSERT_TRUE(browser.IsInServerList(server));
    EXPECT_EQ(browser.GetServer(server)->ping, 5);

    // Once the neighbour stops, its games age out and the server stays while it answers.
    for (int round = 0; round < 4; ++round)
    {
        clock.Advance(10000);
        sent = GetMachineTime();
        browser.RecordLANQuery(sent);
        EXPECT_TRUE(Answer("10.0.0.5", 42852));
        browser.Update(16);
    }
    EXPECT_EQ(Listed(browser), (std::vector<std::string>{"10.0.0.5:42852"}));
}

// The engine never searches by itself: a game that searched once when its lobby opened keeps
// every game that answered, frame after frame, for as long as the lobby stays open.
TEST_F(AskingBrowser, TheGamesOfOneSearchStayListedWhileTheLobbyIsOpen)
{
    ASSERT_TRUE(Answer("10.0.0.5", 42852));
    ASSERT_TRUE(Answer("10.0.0.6", 42852));
    int framesListed = 0;
    constexpr int kFrames = 60 * 60;
    for (int frame = 0; frame < kFrames; ++frame)
    {
        clock.Advance(16);
        browser.Update(16);
        framesListed += browser.GetTotalServerCount() == 2 ? 1 : 0;
    }
    EXPECT_EQ(framesListed, kFrames);
    // Ten minutes on, in steps of a second.
    for (int second = 0; second < 600; ++second)
    {
        clock.Advance(1000);
        browser.Update(1000);
    }
    EXPECT_EQ(Listed(browser), (std::vector<std::string>{"10.0.0.5:42852", "10.0.0.6:42852"}));
}

// A game leaves once two searches in a row that others answered have had their answer windows
// without it: a search nobody answered may have been lost and counts for nothing, one answer lost
// is forgiven, and a late answer within the window counts.
TEST(NetworkServerBrowser, AGameLeavesWhenTwoSearchesOthersAnsweredPassWithoutIt)
{
    using Answers = std::vector<std::pair<const char*, int32_t>>;
    struct Case
    {
        const char* what;
        // The hosts answering each later search, a minute apart, with their delays in
        // milliseconds; and the list once each search's window has passed.
        std::vector<Answers> searches;
        std::vector<std::vector<std::string>> listed;
    };
    const std::vector<std::string> all = {"10.0.0.5:42852", "10.0.0.6:42852", "10.0.0.7:42852"};
    const std::vector<std::string> without5 = {"10.0.0.7:42852", "10.0.0.6:42852"};
    const Answers every = {{"10.0.0.5", 3}, {"10.0.0.6", 4}, {"10.0.0.7", 9}};
    const Answers others = {{"10.0.0.6", 3}, {"10.0.0.7", 4}};
    const int32_t window = NetworkServerBrowser::kQueryAnswerWindowMs;
    const Case cases[] = {
        {"every game answers", {every, every}, {all, all}},
        {"one game went away", {others, others, others}, {all, without5, without5}},
        {"one answer lost, then answered", {others, every, others}, {all, all, all}},
        {"every other answer lost", {others, every, others, every, others}, {all, all, all, all, all}},
        {"a search nobody answered lies between the two missed", {others, {}, others}, {all, all, without5}},
        {"the second missed answer comes at the window's last moment",
         {others, {{"10.0.0.6", 3}, {"10.0.0.7", 4}, {"10.0.0.5", window}}},
         {all, all}},
        {"the second missed answer comes too late",
         {others, {{"10.0.0.6", 3}, {"10.0.0.7", 4}, {"10.0.0.5", window + 1}}},
         {all, without5}},
        {"only one game answers", {{{"10.0.0.7", 3}}, {{"10.0.0.7", 3}}}, {all, {"10.0.0.7:42852"}}},
        {"nobody answers", {{}, {}, {}}, {all, all, all}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        test::TestClock clock;
        clock.Advance(50000);
        NetworkServerBrowser browser;
        browser.SetBrowsingMode(kBrowsingLAN);
        const auto answer = [&](const char* host, int32_t query)
        {
            return browser.HandleServerAnnouncement(Announcement(host, query), Address(host, 42805),
                                                    ServerInfo::kListLAN);
        };
        const int32_t first = GetMachineTime();
        browser.RecordLANQuery(first);
        clock.Advance(2);
        for (const char* host : {"10.0.0.5", "10.0.0.6", "10.0.0.7"})
        {
            ASSERT_TRUE(answer(host, first));
        }
        for (size_t search = 0; search < c.searches.size(); ++search)
        {
            SCOPED_TRACE(search);
            const Answers& answers = c.searches[search];
            // A minute later the game searches again, and then plays on frame by frame.
            clock.Advance(60000);
            browser.Update(16);
            const std::vector<std::string> before = Listed(browser);
            const int32_t sent = GetMachineTime();
            browser.RecordLANQuery(sent);
            size_t next = 0;
            for (int32_t elapsed = 0; elapsed < window + 16; ++elapsed)
            {
                clock.Advance(1);
                for (; next < answers.size() && answers[next].second == elapsed + 1; ++next)
                {
                    answer(answers[next].first, sent);
                }
                browser.Update(1);
                if (elapsed + 1 == window)
                {
                    // Until the window has passed, every game stays.
                    EXPECT_EQ(Listed(browser), before);
                }
            }
            EXPECT_EQ(Listed(browser), c.listed[search]);
        }
    }
}

// A lobby that searches every 15 s for an hour, beside another game or beside a stranger who
// answers every search at once (anyone can read a query's timestamp), on a network that loses
// answers: the live game leaves only after two answered searches in a row lost its answer, and is
// back with its next answer. Counted: the times the game was gone, and the longest time away.
TEST(NetworkServerBrowser, ALiveGameStaysListedThroughALostAnswerOverAnHour)
{
    struct Case
    {
        const char* what;
        // In percent, per answer.
        int gameLoss;
        int otherLoss;
        // Upper bounds: with two answers lost in a row needed, about 0.6 and 2.4 departures are
        // expected in the hour (240 searches at 0.05 squared and 0.1 squared).
        int maxTimesGone;
        uint32_t maxGoneMs;
    };
    const Case cases[] = {
        {"beside another game, at 5 % loss", 5, 5, 2, 20000},
        {"beside a stranger who always answers, at 10 % loss", 10, 0, 5, 35000},
    };
    constexpr uint32_t kSearchEveryMs = 15000;
    constexpr uint32_t kFrameMs = 100;
    constexpr uint32_t kHourMs = 3600000;
    const IPVNetworkAddress game = Address("10.0.0.5", 42852);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        test::TestClock clock;
        clock.Advance(50000);
        NetworkServerBrowser browser;
        browser.SetBrowsingMode(kBrowsingLAN);
        RandSequence losses(7);
        const auto lost = [&losses](int percent) { return losses.Next() % 100 < percent; };
        int timesGone = 0;
        uint32_t goneSince = 0;
        uint32_t longestGone = 0;
        bool listed = false;
        bool everListed = false;
        for (uint32_t at = 0; at < kHourMs; at += kFrameMs)
        {
            if (at % kSearchEveryMs == 0)
            {
                const int32_t sent = GetMachineTime();
                browser.RecordLANQuery(sent);
                // The answers come a few milliseconds later, within the frame.
                clock.Advance(3);
                if (!lost(c.otherLoss))
                {
                    browser.HandleServerAnnouncement(Announcement("10.0.0.6", sent),
                                                     Address("10.0.0.6", 42805), ServerInfo::kListLAN);
                }
                if (!lost(c.gameLoss))
                {
                    browser.HandleServerAnnouncement(Announcement("10.0.0.5", sent),
                                                     Address("10.0.0.5", 42805), ServerInfo::kListLAN);
                }
                clock.Advance(kFrameMs - 3);
            }
            else
            {
                clock.Advance(kFrameMs);
            }
            browser.Update(int(kFrameMs));
            const bool now = browser.IsInServerList(game);
            if (listed && !now)
            {
                ++timesGone;
                goneSince = at;
            }
            if (!listed && now && everListed)
            {
                longestGone = std::max(longestGone, at - goneSince);
            }
            everListed = everListed || now;
            listed = now;
        }
        ASSERT_TRUE(everListed);
        EXPECT_LE(timesGone, c.maxTimesGone);
        EXPECT_LE(longestGone, c.maxGoneMs);
        ::testing::Test::RecordProperty(std::string(c.what) + ": times gone", timesGone);
        ::testing::Test::RecordProperty(std::string(c.what) + ": longest gone ms", int(longestGone));
    }
}

// A game that searches every second forgets each search before its window has passed: the games
// that stopped answering leave all the same, and the others never do.
TEST_F(AskingBrowser, AGameThatSearchesOftenLosesOnlyTheGamesThatStoppedAnswering)
{
    ASSERT_TRUE(Answer("10.0.0.5", 42852));
    ASSERT_TRUE(Answer("10.0.0.6", 42852));
    int framesWithTheLiveGame = 0;
    int lastFrameWithTheSilentGame = -1;
    constexpr int kFrames = 60 * 60;
    for (int frame = 0; frame < kFrames; ++frame)
    {
        clock.Advance(16);
        browser.Update(16);
        if (frame % 60 == 0)
        {
            sent = GetMachineTime();
            browser.RecordLANQuery(sent);
            clock.Advance(2);
            EXPECT_TRUE(Answer("10.0.0.6", 42852));
        }
        framesWithTheLiveGame += browser.IsInServerList(Address("10.0.0.6", 42852)) ? 1 : 0;
        lastFrameWithTheSilentGame =
            browser.IsInServerList(Address("10.0.0.5", 42852)) ? frame : lastFrameWithTheSilentGame;
    }
    EXPECT_EQ(framesWithTheLiveGame, kFrames);
    // Gone within the searches the browser remembers, a second apart.
    EXPECT_GE(lastFrameWithTheSilentGame, 0);
    EXPECT_LE(lastFrameWithTheSilentGame,
              int(NetworkServerBrowser::kRecentQueryCount + NetworkServerBrowser::kMissedSearchesToLeave) *
                  60);
}

TEST_F(AskingBrowser, RefusedAnnouncementsAreLoggedWithinLimits)
{
    for (uint16_t port = 1; port <= NetworkServerBrowser::kMaxServersPerAddress; ++port)
    {
        ASSERT_TRUE(Answer("10.0.0.5", port));
    }
    struct Row
    {
        const char* name;
        ServerAnnouncePacket announcement;
        const char* logged;
    };
    const Row rows[] = {
        {"another address", Announcement("10.0.0.6", sent), "it names another address"},
        {"no query of ours", Announcement("10.0.0.5", sent - 1), "it answers none of our recent queries"},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        engine.Clear();
        for (int i = 0; i < 50; ++i)
        {
            EXPECT_FALSE(browser.HandleServerAnnouncement(row.announcement, Address("10.0.0.5", 7),
                                                          ServerInfo::kListLAN));
        }
        size_t lines = 0;
        for (const test::CapturingEngine::Record& record : engine.Records())
        {
            lines += record.mText.find(row.logged) != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(lines, size_t(RateLimitedLog::kBurst));
    }
}

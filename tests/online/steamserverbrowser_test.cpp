#include "online/steamserverbrowser.h"

#include "fixtures/enginefixture.h"
#include "fixtures/steambus.h"
#include "net/gameinfo.h"
#include "online/networkserverbrowser.h"
#include "online/onlinetestids.h"
#include "online/steamgameserverlisting.h"
#include "online/steamworks.h"
#include "platform/steam/matchmakingservers.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamgameserver.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <memory>
#include <string>

using namespace GAME;

namespace
{

// A capturing engine, a running platform with a bus, a game hosted as a platform game server
// and published, and a browser in internet mode with the platform's back-end.
class SteamServerBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SteamConfiguration configuration;
        configuration.appId = 480;
        configuration.steamId = test::kHostId;
        configuration.busPort = test::FreeBusPort();
        SteamConfigure(&configuration);
        ASSERT_TRUE(Steamworks::Get()->Initialize());
        GameInfo& game = *engine.GetGameInfo();
        game.SetGameName(L"Crypt run");
        game.SetLevelName("levels/crypt.map");
        game.SetMaxPlayers(4);
        game.SetNumOfPlayers(1);
        game.SetDifficulty(2);
        game.SetPvP(true);
        GameInfoPlayer host;
        host.name = L"Aldric";
        host.level = 30;
        game.GetPlayers().push_back(host);
        listing = std::make_unique<SteamGameServerListing>();
        ASSERT_TRUE(listing->Start(IPVNetworkAddress(htonl(0x7F000001), htons(27100))));
        listing->SetActive(true);
        listing->Publish();
        browser.SetBrowsingMode(kBrowsingInternet);
        ASSERT_TRUE(browser.InitializeInternetBrowser());
    }
    void TearDown() override
    {
        browser.ShutdownInternetBrowser();
        listing.reset();
        Steamworks::Get()->Shutdown();
        Steamworks::Destroy();
        SteamConfigure(nullptr);
    }
    // Runs the platform's callbacks and the browser until the list is complete.
    void Browse()
    {
        for (int frame = 0; frame < 4; ++frame)
        {
            Steamworks::Get()->Update(16);
            browser.Update(16);
        }
        EXPECT_FALSE(browser.IsServerListUpdating());
    }

    test::CapturingEngine engine;
    std::unique_ptr<SteamGameServerListing> listing;
    NetworkServerBrowser browser;
};

} // namespace

TEST_F(SteamServerBrowserTest, APublishedServerIsListedOnceItsRulesArrive)
{
    ASSERT_TRUE(browser.UpdateServerList(kServerListInternet));
    EXPECT_TRUE(browser.IsServerListUpdating());
    Steamworks::Get()->Update(16); // the list, then the rules
    EXPECT_EQ(browser.GetTotalServerCount(), 0) << "listed only by the browser's update";
    EXPECT_TRUE(browser.IsServerListUpdating()) << "a rules query is still pending";
    Browse();
    ASSERT_EQ(browser.GetTotalServerCount(), 1);
    const ServerInfo& server = *browser.GetServer(0u);
    EXPECT_EQ(server.ToString(), "127.0.0.1:27100");
    EXPECT_EQ(server.listType, ServerInfo::kListInternet);
    EXPECT_EQ(server.infrastructureMask, uint32_t(kNetworkSteam));
    EXPECT_EQ(server.gameInfo.GetGameNameAsStr(), "Crypt run");
    EXPECT_EQ(server.gameInfo.GetLevelName(), "levels/crypt.map");
    EXPECT_EQ(server.gameInfo.GetMaxPlayers(), 4u);
    // From the rules: the host's id, the session and its players.
    EXPECT_EQ(server.steamId, test::kHostId);
    EXPECT_EQ(server.gameInfo.GetDifficulty(), 2u);
    EXPECT_TRUE(server.gameInfo.GetPvP());
    ASSERT_FALSE(server.gameInfo.GetPlayers().empty());
    EXPECT_EQ(server.gameInfo.GetPlayers()[0].name, L"Aldric");
    EXPECT_EQ(server.gameInfo.GetPlayers()[0].level, 30);
}

TEST_F(SteamServerBrowserTest, AGameOnBothServicesIsListedOnceWithBoth)
{
    // The matchmaking service's entry of the same host arrived first.
    auto matchmaking = new ServerInfo(IPVNetworkAddress(htonl(0x7F000001), htons(27100)));
    matchmaking->listType = ServerInfo::kListInternet;
    matchmaking->steamId = test::kHostId;
    ASSERT_TRUE(browser.UpdateServerList(kServerListInternet));
    browser.AddServer(matchmaking, kNetworkIP);
    Browse();
    ASSERT_EQ(browser.GetTotalServerCount(), 1);
    EXPECT_EQ(browser.GetServer(0u)->infrastructureMask, uint32_t(kNetworkIP) | uint32_t(kNetworkSteam));
}

TEST_F(SteamServerBrowserTest, FiltersKeepMatchingServersAndApplyToOneRequestOnly)
{
    const std::string tooLong(400, '1');
    const struct
    {
        const char* key;
        const char* value;
        int listed;
    } cases[] = {
        {nullptr, nullptr, 1},
        {"pv", "1", 1},
        {"df", "2", 1},
        {"pv", "0", 0},
        {"hc", "1", 0},
        // Too long for the field: cut to fit, and no server's tags hold it.
        {"pv", tooLong.c_str(), 0},
    };
    for (const auto& c : cases)
    {
        if (c.key != nullptr)
        {
            browser.AddFilter("pw", "0"); // the game has no password
            browser.AddFilter(c.key, c.value);
        }
        ASSERT_TRUE(browser.UpdateServerList(kServerListInternet));
        Browse();
        EXPECT_EQ(browser.GetTotalServerCount(), c.listed) << (c.key ? c.key : "none");
    }
    // The filters went with the last request: the next one lists the server again.
    ASSERT_TRUE(browser.UpdateServerList(kServerListInternet));
    Browse();
    EXPECT_EQ(browser.GetTotalServerCount(), 1);
}

TEST_F(SteamServerBrowserTest, OtherListsAndStaleResponsesListNothing)
{
    for (ServerListType type : {kServerListFriends, kServerListHistory})
    {
        ASSERT_TRUE(browser.UpdateServerList(type));
        Browse();
        EXPECT_EQ(browser.GetTotalServerCount(), 0) << type;
    }

    // A request replaced before it answered: only the second lists, once.
    ASSERT_TRUE(browser.UpdateServerList(kServerListInternet));
    ASSERT_TRUE(browser.UpdateServerList(kServerListInternet));
    Browse();
    EXPECT_EQ(browser.GetTotalServerCount(), 1);

    // Cancelled while its rules query ran: the entry never reaches the browser (and is freed).
    ASSERT_TRUE(browser.UpdateServerList(kServerListInternet));
    Steamworks::Get()->Update(16);
    browser.CancelServerListUpdate();
    EXPECT_FALSE(browser.IsServerListUpdating());
    Browse();
    EXPECT_EQ(browser.GetTotalServerCount(), 0);
}

TEST_F(SteamServerBrowserTest, AServerWithoutANameIsListedByItsAddress)
{
    SteamGameServer::Get()->SetServerName("");
    ASSERT_TRUE(browser.UpdateServerList(kServerListInternet));
    Browse();
    ASSERT_EQ(browser.GetTotalServerCount(), 1);
    EXPECT_EQ(browser.GetServer(0u)->gameInfo.GetGameNameAsStr(), "127.0.0.1:27100");
}

TEST(SteamServerFilter, FieldsHoldAtMost255Characters)
{
    const std::string key(300, 'k');
    const std::string value(256, 'v');
    const MatchMakingKeyValuePair_t pair(key.c_str(), value.c_str());
    EXPECT_EQ(std::string(pair.m_szKey), std::string(255, 'k'));
    EXPECT_EQ(std::string(pair.m_szValue), std::string(255, 'v'));
}

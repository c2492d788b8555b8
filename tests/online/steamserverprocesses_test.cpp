// A game hosted as a platform game server in one process, browsed from another over the
// stand-in's shared server folder.
#include "fixtures/childprocess.h"
#include "fixtures/enginefixture.h"
#include "fixtures/steambus.h"
#include "fixtures/tempfolder.h"
#include "net/gameinfo.h"
#include "online/networkserverbrowser.h"
#include "online/steamgameserverlisting.h"
#include "online/steamworks.h"
#include "platform/steam/serverregistry.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamconfig.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

using namespace GAME;
namespace fs = std::filesystem;

namespace
{

constexpr uint64_t kBrowsingUser = 0x0110000100000457ull;
constexpr uint64_t kHostingUser = 0x0110000100000458ull;
// Only catches a hang: the server processes of a loaded machine under a sanitizer can take
// minutes over what takes them a second alone.
constexpr auto kTimeOut = std::chrono::minutes(5);

bool PollUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + kTimeOut;
    while (!done())
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class SteamServerProcesses : public ::testing::Test
{
protected:
    void TearDown() override
    {
        Steamworks::Get()->Shutdown();
        Steamworks::Destroy();
        SteamConfigure(nullptr);
    }

    test::CapturingEngine engine;
};

} // namespace

TEST_F(SteamServerProcesses, AServerHostedElsewhereIsBrowsedWithItsRulesAndTheirUpdates)
{
    test::ScratchFolder folder("steamservers");
    const fs::path servers = folder / "servers";
    fs::create_directories(servers);
    SteamConfiguration host;
    host.appId = 480;
    host.steamId = kHostingUser;
    host.busPort = test::FreeBusPort();
    host.serversPath = servers;
    std::ofstream(folder / "host.cfg") << SteamConfigurationFile::Write(host);
    SteamConfiguration me = host;
    me.steamId = kBrowsingUser;
    me.busPort = test::FreeBusPort();
    SteamConfigure(&me);
    ASSERT_TRUE(Steamworks::Get()->Initialize());
    NetworkServerBrowser browser;
    browser.SetBrowsingMode(kBrowsingInternet);
    ASSERT_TRUE(browser.InitializeInternetBrowser());

    test::ChildProcess child;
    ASSERT_TRUE(child.StartTest("SteamServerProcesses.DISABLED_HostingProcess",
                                std::string(kSteamConfigurationVariable) + "=" + (folder / "host.cfg")));
    // Browses until a listed server's difficulty reads `difficulty`.
    auto listedWith = [&](uint32_t difficulty)
    {
        return PollUntil(
            [&]
            {
                browser.UpdateServerList(kServerListInternet);
                for (int frame = 0; frame < 4; ++frame)
                {
                    Steamworks::Get()->Update(16);
                    browser.Update(16);
                }
                return browser.GetTotalServerCount() == 1 &&
                       browser.GetServer(0u)->gameInfo.GetDifficulty() == difficulty;
            });
    };
    ASSERT_TRUE(listedWith(1));
    const ServerInfo& server = *browser.GetServer(0u);
    EXPECT_EQ(server.ToString(), "127.0.0.1:27100");
    EXPECT_EQ(server.steamId, kHostingUser);
    EXPECT_EQ(server.gameInfo.GetGameNameAsStr(), "Across the hall");
    EXPECT_EQ(server.infrastructureMask, uint32_t(kNetworkSteam));

    // The host forces an update: the next browse reads the new rules.
    std::ofstream(servers / "go.flag") << "go";
    EXPECT_TRUE(listedWith(2));
    std::ofstream(servers / "done.flag") << "done";
    EXPECT_EQ(child.Wait(kTimeOut), 0);

    // The host withdrew its server as it ended, and a record left by a process that is gone
    // (no process has that number) is not listed.
    ServerRecord stale;
    stale.serverId = 0x0140000000000001ull;
    stale.appId = 480;
    stale.ip = 0x7F000001;
    stale.registration.modDir = "korvanth";
    const std::string bytes = ServerRegistry::Encode(stale);
    std::ofstream(servers / "999999999.server", std::ios::binary)
        .write(bytes.data(), std::streamsize(bytes.size()));
    browser.UpdateServerList(kServerListInternet);
    for (int frame = 0; frame < 4; ++frame)
    {
        Steamworks::Get()->Update(16);
        browser.Update(16);
    }
    EXPECT_EQ(browser.GetTotalServerCount(), 0);
}

// Run only by the test above, in its own process as the hosting user.
TEST_F(SteamServerProcesses, DISABLED_HostingProcess)
{
    ASSERT_NE(std::getenv(kSteamConfigurationVariable), nullptr);
    ASSERT_TRUE(Steamworks::Get()->Initialize());
    SteamConfiguration configuration;
    ASSERT_TRUE(SteamConfigurationFile::Load(std::getenv(kSteamConfigurationVariable), configuration));
    const fs::path servers = configuration.serversPath;
    GameInfo& game = *engine.GetGameInfo();
    game.SetGameName(L"Across the hall");
    game.SetMaxPlayers(4);
    game.SetDifficulty(1);
    {
        SteamGameServerListing listing;
        ASSERT_TRUE(listing.Start(IPVNetworkAddress(htonl(0x7F000001), htons(27100))));
        listing.SetActive(true);
        listing.Publish();
        bool forced = false;
        ASSERT_TRUE(PollUntil(
            [&]
            {
                Steamworks::Get()->Update(20);
                listing.Update(20);
                if (!forced && fs::exists(servers / "go.flag"))
                {
                    game.SetDifficulty(2);
                    listing.ForceUpdate();
                    forced = true;
                }
                return fs::exists(servers / "done.flag");
            }));
        listing.SetActive(false);
    }
}

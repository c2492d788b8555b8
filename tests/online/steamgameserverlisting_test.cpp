/*
 * Checks how a hosted game is announced as a platform game server: its tag string, its key-value
 * rules and the life of its registration. BuildTags and BuildRules need no running platform and
 * are tested on plain GameInfo objects. The fixture's tests go through a listing: starting it
 * registers the server, Publish sends the game's details and rules, Update and ForceUpdate renew
 * the rules, and deleting the listing withdraws the server. The results are read back from the
 * platform's registration rather than from the listing.
 */
#include "online/steamgameserverlisting.h"

#include "fixtures/enginefixture.h"
#include "fixtures/steambus.h"
#include "net/gameinfo.h"
#include "online/onlinetestids.h"
#include "online/serverlistinglist.h"
#include "online/steamworks.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamgameserver.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <string>
#include <utility>
#include <vector>

using namespace GAME;

namespace
{

using Rules = std::vector<std::pair<std::string, std::string>>;

// The baseline the tests vary: no mod name, no password and no switch is set here. The start time,
// player level and level range come back as the rules el, pl and lv.
GameInfo PlainGame()
{
    GameInfo game;
    game.SetGameName(L"Crypt run");
    game.SetLevelName("levels/crypt.map");
    game.SetMaxPlayers(4);
    game.SetNumOfPlayers(0);
    game.SetMode(0);
    game.SetDifficulty(0);
    game.SetChallenge(0);
    game.SetGameStartTime(1700);
    game.SetPlayerLevel(12);
    game.SetLevelRange(5);
    return game;
}

// A capturing engine and a running platform with a bus, so the game server can register.
class SteamGameServerListingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SteamConfiguration configuration;
        configuration.appId = 480;
        configuration.steamId = test::kHostId;
        // A bus port that is free at the moment, so the test does not depend on a fixed one.
        configuration.busPort = test::FreeBusPort();
        SteamConfigure(&configuration);
        ASSERT_TRUE(Steamworks::Get()->Initialize());
        *engine.GetGameInfo() = PlainGame();
    }
    void TearDown() override
    {
        // The listings are locals of the test bodies, so they are already deleted, and their
        // servers withdrawn, when the platform stops here.
        Steamworks::Get()->Shutdown();
        Steamworks::Destroy();
        SteamConfigure(nullptr);
    }
    // Returns a copy of what the platform holds now, so it must be called again after each change.
    // It uses EXPECT because ASSERT cannot be used in a function that returns a value.
    static SteamGameServerRegistration Registration()
    {
        SteamGameServerRegistration registration;
        EXPECT_TRUE(SteamGameServer::GetRegistration(registration));
        return registration;
    }

    test::CapturingEngine engine;
};

} // namespace

TEST(SteamGameServerListingText, TagsCarryOnlyTheValuesTheyKnow)
{
    // A mod name turns cp to 0, and pw tells that a password exists without giving it away. In the
    // last row difficulty 3 and challenge 2 drop the df and cm pairs, while mode 2 still gives
    // sl=0.
    const struct
    {
        const char* mod;
        uint32_t mode, difficulty, challenge;
        bool flags;
        const wchar_t* password;
        const char* tags;
    } cases[] = {
        {"", 0, 0, 0, false, L"", "cp=1,sl=0,df=0,cm=0,pv=0,hc=0,ap=0,in=0,pw=0"},
        {"mymod", 1, 2, 1, true, L"secret", "cp=0,sl=1,df=2,cm=1,pv=1,hc=1,ap=1,in=1,pw=1"},
        {"", 2, 3, 2, false, L"", "cp=1,sl=0,pv=0,hc=0,ap=0,in=0,pw=0"}, // no pair for unknown values
    };
    for (const auto& c : cases)
    {
        // Starts again from the baseline, so no value carries over from the row before.
        GameInfo game = PlainGame();
        game.SetModName(std::string(c.mod));
        game.SetMode(c.mode);
        game.SetDifficulty(c.difficulty);
        game.SetChallenge(c.challenge);
        game.SetPvP(c.flags);
        game.SetHardcore(c.flags);
        game.SetAutoParty(c.flags);
        game.SetInstancedLoot(c.flags);
        game.SetPassword(c.password);
        EXPECT_EQ(SteamGameServerListing::BuildTags(game), c.tags);
    }
}

TEST(SteamGameServerListingText, RulesLeaveFalseSwitchesOutAndEndWithThePlayers)
{
    // Difficulty 3 and challenge 2, which the tags leave out, are written as they are in the
    // rules.
    GameInfo game = PlainGame();
    game.SetDifficulty(3);
    game.SetChallenge(2);
    const Rules plain{{"mn", ""},
                      {"md", "0"},
                      {"df", "3"},
                      {"cm", "2"},
                      {"el", "1700"},
                      {"pl", "12"},
                      {"lv", "5"},
                      {"si", "76561197960266839"},
                      {"vr", "v1.1.9.3 (x64)"},
                      {"cp", "1"},
                      {"sl", "0"},
                      {"fl", "0"},
                      {"ip", "0"},
                      {"ex", "2"}};
    // The last argument, 2, comes back as the rule ex; in the second half, 7 with an event in
    // progress gives ex 0.
    EXPECT_EQ(SteamGameServerListing::BuildRules(game, test::kHostId, 2), plain);

    game.SetModName(std::string("mymod"));
    game.SetMode(1);
    game.SetAutoParty(true);
    game.SetPvP(true);
    game.SetHardcore(true);
    game.SetEventInProgress(true);
    // One player of at most one makes the game full, which turns fl to 1. The player count also
    // limits how many player entries are written.
    game.SetMaxPlayers(1);
    game.SetNumOfPlayers(1);
    GameInfoPlayer player;
    player.name = L"Aldric";
    player.level = 30;
    player.pcText = "pc";
    player.ptText = "pt";
    player.pmFlag = true;
    player.cinematicStringTag = "tagHero";
    player.pfText = "pf";
    player.pqNumbers = {3, 4};
    player.ilNumber = 9;
    game.GetPlayers().push_back(player);
    game.GetPlayers().push_back(player); // beyond the player count: not listed
    const Rules rules = SteamGameServerListing::BuildRules(game, test::kHostId, 7);
    // The first six rules show where a switch that is on goes: ap stands between md and df.
    const Rules head(rules.begin(), rules.begin() + 6);
    EXPECT_EQ(head,
              (Rules{{"mn", "mymod"}, {"md", "1"}, {"ap", "1"}, {"df", "3"}, {"cm", "2"}, {"el", "1700"}}));
    // Three switches that are on (ap, pv, hc) and ten rules for the one listed player: 14 + 3 + 10
    // = 27.
    ASSERT_EQ(rules.size(), plain.size() + 3 + 10);
    // The five closing game rules and the ten player rules. With the head this covers 21 of the
    // 27; the six between them, pv and hc included, are checked by count alone.
    const Rules tail(rules.end() - 15, rules.end());
    // The player keys end in the player's index, here 0. pi0 and pq0 are compared with the text
    // helpers' own output, so their format is not fixed here.
    EXPECT_EQ(tail, (Rules{{"cp", "0"},
                           {"sl", "1"},
                           {"fl", "1"},
                           {"ip", "1"},
                           {"ex", "0"},
                           {"pn0", "Aldric"},
                           {"pl0", "30"},
                           {"pc0", "pc"},
                           {"pt0", "pt"},
                           {"pm0", "1"},
                           {"pi0", AttachedInventoryToText(player.attachedItems)},
                           {"pg0", "tagHero"},
                           {"pf0", "pf"},
                           {"pq0", NumberListToText(player.pqNumbers)},
                           {"il0", "9"}}));
}

TEST_F(SteamGameServerListingTest, AHostedGameIsRegisteredPublishedAndRefreshed)
{
    {
        ServerListingList list;
        // The address is built in network byte order; the registration reports the port in host
        // order, as 27100.
        const IPVNetworkAddress game(htonl(0x7F000001), htons(27100));
        ASSERT_TRUE(list.AddListing(kNetworkSteam, game));
        EXPECT_TRUE(engine.LoggedAnywhere("Steam Server initialization succeeded (port 27016)"));
        SteamGameServerRegistration registration = Registration();
        EXPECT_EQ(registration.gamePort, 27100);
        EXPECT_EQ(registration.queryPort, SteamGameServerListing::kQueryPort);
        EXPECT_EQ(registration.steamPort, SteamGameServerListing::kSteamPort);
        EXPECT_EQ(registration.serverMode, eServerModeAuthentication);
        EXPECT_EQ(registration.version, "1.0.0.0");
        EXPECT_EQ(registration.modDir, "korvanth");
        EXPECT_EQ(registration.product, "480");
        EXPECT_EQ(registration.gameDescription, "Korvanth");
        EXPECT_EQ(registration.serverName, "Crypt run");
        // Starting registers the server under its name but sends no rules; those wait for Publish.
        EXPECT_TRUE(registration.keyValues.empty());

        // Before Publish nothing is refreshed and the log-on is not heard.
        list.Update(20000);
        // 20000 ms is twice the refresh interval, so it is the missing Publish that holds the
        // rules back, not the time.
        EXPECT_TRUE(Registration().keyValues.empty());
        EXPECT_FALSE(engine.LoggedAnywhere("Successfully logged on to steam server."));

        list.SetActive(true);
        EXPECT_TRUE(Registration().heartbeats);
        // Set after the start, so pw=1 in the tags below shows that Publish reads the game as it
        // is then.
        engine.GetGameInfo()->SetPassword(L"pw");
        list.Publish();
        EXPECT_TRUE(engine.LoggedAnywhere("Successfully logged on to steam server."));
        registration = Registration();
        EXPECT_EQ(registration.maxPlayers, 4);
        EXPECT_TRUE(registration.passwordProtected);
        EXPECT_EQ(registration.mapName, "levels/crypt.map");
        EXPECT_EQ(registration.gameTags, "cp=1,sl=0,df=0,cm=0,pv=0,hc=0,ap=0,in=0,pw=1");
        EXPECT_EQ(registration.gameData, registration.gameTags);
        const Rules first = SteamGameServerListing::BuildRules(*engine.GetGameInfo(), test::kHostId, 0);
        EXPECT_EQ(registration.keyValues, first);

        // The rules follow the game every 10 s, and at once on ForceUpdate.
        engine.GetGameInfo()->SetDifficulty(2);
        // The interval counts from Publish: the 20000 ms passed before it do not matter, 9999 ms
        // is still too early, and one more makes the 10000.
        list.Update(9999);
        EXPECT_EQ(Registration().keyValues, first);
        list.Update(1);
        const Rules second = SteamGameServerListing::BuildRules(*engine.GetGameInfo(), test::kHostId, 0);
        // Makes sure the difficulty really changed the rules; otherwise the next check could pass
        // without a refresh.
        EXPECT_NE(second, first);
        EXPECT_EQ(Registration().keyValues, second);
        engine.GetGameInfo()->SetDifficulty(1);
        // No time has passed since the last refresh, so the new rules can come from this call
        // alone.
        list.ForceUpdate();
        EXPECT_EQ(Registration().keyValues,
                  SteamGameServerListing::BuildRules(*engine.GetGameInfo(), test::kHostId, 0));

        list.SetActive(false);
        EXPECT_FALSE(Registration().heartbeats);
    }
    // The block above has ended, and the list has deleted its listing with it.
    SteamGameServerRegistration gone;
    EXPECT_FALSE(SteamGameServer::GetRegistration(gone)) << "withdrawn with the listing";
}

TEST_F(SteamGameServerListingTest, AServerThatCannotRegisterIsDropped)
{
    // One game server per process: a second cannot register.
    SteamGameServerListing first;
    // A default address still registers, with game port 0. This listing lives to the end of the
    // test and keeps the process's one game server taken.
    ASSERT_TRUE(first.Start(IPVNetworkAddress()));
    EXPECT_EQ(Registration().gamePort, 0) << "no port for an address of neither family";
    ServerListingList list;
    // The start fails inside AddListing, so the list deletes the new listing and stays empty.
    EXPECT_FALSE(list.AddListing(kNetworkSteam, IPVNetworkAddress()));
    EXPECT_TRUE(engine.LoggedAnywhere("Steam Server initialization failed (port 27016)"));
    EXPECT_TRUE(list.GetListings().empty());
}

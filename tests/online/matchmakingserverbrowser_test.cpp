// Browsing the matchmaking service against the fake service on 127.0.0.1: the request bytes with
// their filters, the refusals, the replies that list, end or are dropped, and the time-out.
#include "online/matchmakingserverbrowser.h"

#include "fixtures/enginefixture.h"
#include "fixtures/fakematchmaking.h"
#include "lib/matchmakingreplies.h"
#include "online/matchmakingservice.h"
#include "online/networkserverbrowser.h"
#include "online/onlinetestids.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace GAME;
using namespace GAME::test;

namespace
{

const char* const kBadPacket = "Received bad packet from Quarn matchmaking server.";

class MatchmakingServerBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(mService.Start(error)) << error;
        SetMatchmakingService(mService.Settings(kApplicationId));
        mBrowser.SetBrowsingMode(kBrowsingInternet);
        ASSERT_TRUE(mBrowser.InitializeInternetBrowser());
    }
    void TearDown() override { SetMatchmakingService({}); }

    // Starts a request and returns its id, read from what the service received.
    uint32_t Request()
    {
        EXPECT_TRUE(mBrowser.UpdateServerList(kServerListInternet));
        return ReceivedRequestId();
    }
    // The same for a back-end of the test's own, whose replies the test hands over directly.
    uint32_t Request(MatchmakingServerBrowser& back)
    {
        EXPECT_TRUE(back.UpdateServerList(kServerListInternet));
        return ReceivedRequestId();
    }
    uint32_t ReceivedRequestId()
    {
        std::vector<uint8_t> request;
        EXPECT_TRUE(mService.Receive(request));
        return request.size() >= 15 ? ReadMatchmakingU32(request.data() + 11) : 0;
    }

    // The service's reply (or another sender's), read by the browser's next frame.
    void Deliver(const std::vector<uint8_t>& reply, bool fromService = true)
    {
        ASSERT_TRUE(fromService ? mService.Reply(reply) : mService.ReplyFromElsewhere(reply));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        mBrowser.Update(16);
    }

    // The reply body's pair count, at offset 15.
    static void SetPairCount(std::vector<uint8_t>& body, uint32_t count)
    {
        for (int i = 0; i < 4; ++i)
        {
            body[size_t(15 + i)] = uint8_t(count >> (8 * i));
        }
    }

    CapturingEngine mEngine;
    FakeMatchmakingService mService;
    NetworkServerBrowser mBrowser;
};

} // namespace

TEST_F(MatchmakingServerBrowserTest, RequestsCarryTheFiltersAddedSinceTheLast)
{
    struct Case
    {
        std::vector<std::pair<const char*, const char*>> filters;
        std::string text;
    };
    const Case cases[] = {
        {{}, ""},
        {{{"mn", "x"}, {"md", "1"}}, "mn=x md=1"},
        {{}, ""},
        {{{"df", "2"}}, "df=2"},
    };
    uint32_t previousId = 0;
    for (const Case& c : cases)
    {
        for (const auto& [key, value] : c.filters)
        {
            mBrowser.AddFilter(key, value);
        }
        ASSERT_TRUE(mBrowser.UpdateServerList(kServerListInternet)) << c.text;
        std::vector<uint8_t> request;
        ASSERT_TRUE(mService.Receive(request)) << c.text;
        ASSERT_EQ(request.size(), 19 + c.text.size()) << c.text;
        EXPECT_EQ(request[0], kMatchmakingServerListRequest);
        EXPECT_EQ(size_t(request[1] | request[2] << 8), request.size());
        EXPECT_EQ(ReadMatchmakingU32(request.data() + 3), kMatchmakingMagic);
        EXPECT_EQ(ReadMatchmakingU32(request.data() + 7), kApplicationId);
        const uint32_t id = ReadMatchmakingU32(request.data() + 11);
        EXPECT_NE(id, previousId);
        previousId = id;
        EXPECT_EQ(ReadMatchmakingU32(request.data() + 15), c.text.size());
        EXPECT_EQ(std::string(request.begin() + 19, request.end()), c.text);
        mBrowser.CancelServerListUpdate();
    }
}

TEST_F(MatchmakingServerBrowserTest, TheHistoryListAndASecondRequestAreRefused)
{
    EXPECT_FALSE(mBrowser.UpdateServerList(kServerListHistory));
    std::vector<uint8_t> none;
    EXPECT_FALSE(mService.Receive(none, 50));
    Request();
    EXPECT_FALSE(mBrowser.UpdateServerList(kServerListInternet));
    EXPECT_FALSE(mService.Receive(none, 50));
    EXPECT_TRUE(mBrowser.IsServerListUpdating());
}

TEST_F(MatchmakingServerBrowserTest, RepliesListServersUntilTheEndOfTheList)
{
    const uint32_t id = Request();
    const MatchmakingPairs server = {
        {"xn", "Evening raid"},
        {"xq", "2"},
        {"xr", "4"},
        {"xs", "1"},
        {"xm", "levels/harbour.lvl"},
        {"gameaddr", "10.0.0.5:27016"},
        {"mn", "tides"},
        {"md", "2"},
    };
    std::vector<uint8_t> hugeKey = ServerListReplyBody(id, 1, {{"xq", "3"}, {"xr", "8"}});
    // The second pair's key claims more than a text may hold: the pair keeps the previous key.
    hugeKey[19 + 4 + 2 + 4 + 1] = 0xFF;
    hugeKey[19 + 4 + 2 + 4 + 1 + 3] = 0x7F;
    std::vector<uint8_t> cut = ServerListReplyBody(id, 1, {{"xn", "Cut"}, {"xm", "gone"}});
    cut.resize(cut.size() - 3);
    struct Case
    {
        const char* what;
        std::vector<uint8_t> reply;
        int listed;
        bool bad;
        bool fromService = true;
    };
    const Case cases[] = {
        {"a server", EncodeServerListReply(id, 1, server), 1, false},
        {"another request's reply", EncodeServerListReply(id + 1, 1, server), 1, true},
        {"a bad magic", CompressReply(ServerListReplyBody(id, 1, server, 10, 0xDEADBEEE)), 1, true},
        {"a request's type", CompressReply(ServerListReplyBody(id, 1, server, 9)), 1, true},
        {"not zlib", {1, 2, 3, 4}, 1, true},
        {"a good reply from another sender is never read", EncodeServerListReply(id, 1, server), 1, false,
         false},
        {"a key too long to read", CompressReply(hugeKey), 2, false},
        {"pairs cut short", CompressReply(cut), 3, false},
    };
    for (const Case& c : cases)
    {
        mEngine.Clear();
        Deliver(c.reply, c.fromService);
        EXPECT_EQ(mBrowser.GetTotalServerCount(), c.listed) << c.what;
        EXPECT_EQ(mEngine.LoggedAnywhere(kBadPacket), c.bad) << c.what;
        EXPECT_TRUE(mBrowser.IsServerListUpdating()) << c.what;
    }
    const ServerInfo* first = mBrowser.GetServer(0u);
    EXPECT_EQ(first->gameInfo.GetGameName(), L"Evening raid");
    EXPECT_EQ(first->gameInfo.GetNumOfPlayers(), 2u);
    EXPECT_EQ(first->gameInfo.GetMaxPlayers(), 4u);
    EXPECT_TRUE(first->isPasswordProtected);
    EXPECT_EQ(first->gameInfo.GetLevelName(), "levels/harbour.lvl");
    EXPECT_EQ(first->gameInfo.GetModName(), "tides");
    EXPECT_EQ(first->listType, ServerInfo::kListInternet);
    EXPECT_EQ(first->infrastructureMask, uint32_t(kNetworkIP));
    EXPECT_TRUE(first->IsIPAddressEqual(IPVNetworkAddress(kAddressIPv4, "10.0.0.5", htons(27016))));
    // The unreadable key left "xq" in place, and reading went on right after its length, where
    // the value's length is the key's bytes: too long too, so "xq" = "3" held for that pair.
    EXPECT_EQ(mBrowser.GetServer(1u)->gameInfo.GetNumOfPlayers(), 3u);
    EXPECT_EQ(mBrowser.GetServer(2u)->gameInfo.GetGameName(), L"Cut");

    Deliver(EncodeServerListReply(id, 0, {}));
    EXPECT_FALSE(mBrowser.IsServerListUpdating());
    Deliver(EncodeServerListReply(id, 1, server));
    EXPECT_EQ(mBrowser.GetTotalServerCount(), 3);
}

TEST_F(MatchmakingServerBrowserTest, TextsRepeatedByUnreadableLengthsKeepNoMoreThanTheReplyCarries)
{
    const uint32_t id = Request();
    // A player's number list, then pairs whose lengths never fit: each repeats both texts.
    std::string numbers;
    while (numbers.size() < 2048)
    {
        numbers += "1:";
    }
    std::vector<uint8_t> body = ServerListReplyBody(id, 1, {{"pq0", numbers}});
    const uint32_t repeats = (uint32_t(kServerListReplySize) - uint32_t(body.size())) / 8;
    SetPairCount(body, 1 + repeats);
    body.insert(body.end(), size_t(repeats) * 8, 0xFF);
    Deliver(CompressReply(body));

    ASSERT_EQ(mBrowser.GetTotalServerCount(), 1);
    const mem::vector<GameInfoPlayer>& players = mBrowser.GetServer(0u)->gameInfo.GetPlayers();
    ASSERT_EQ(players.size(), 1u);
    // However often the pair repeats, the list keeps what one listing value carries.
    EXPECT_EQ(players[0].pqNumbers.size(), NetworkServerBrowserImpl::kMaxListedNumbers);

    // The reader hands over texts for no more bytes than a reply holds, whatever it repeats.
    std::vector<uint8_t> scratch(kServerListReplySize);
    for (const size_t length : {size_t(2048), size_t(8192), size_t(65536)})
    {
        std::vector<uint8_t> repeated =
            ServerListReplyBody(id, 1, {{std::string(length, 'k'), std::string(length, 'v')}});
        const uint32_t more = (uint32_t(kServerListReplySize) - uint32_t(repeated.size())) / 8;
        SetPairCount(repeated, 1 + more);
        repeated.insert(repeated.end(), size_t(more) * 8, 0xFF);
        const std::vector<uint8_t> datagram = CompressReply(repeated);
        ServerListReply reply;
        ASSERT_TRUE(ReadServerListReply(datagram.data(), datagram.size(), scratch.data(), reply)) << length;
        uint64_t handedOver = 0;
        uint32_t pairs = 0;
        ForEachServerListPair(reply,
                              [&](const std::string& key, const std::string& value)
                              {
                                  handedOver += key.size() + value.size();
                                  ++pairs;
                              });
        EXPECT_LE(handedOver, kServerListReplySize) << length;
        EXPECT_GE(pairs, 1u) << length;
    }
}

TEST_F(MatchmakingServerBrowserTest, ARequestEndsTenSecondsAfterTheLastServer)
{
    const uint32_t id = Request();
    mBrowser.Update(9000);
    Deliver(EncodeServerListReply(id, 1, {{"gameaddr", "10.0.0.9:1"}}));
    mBrowser.Update(9000);
    EXPECT_TRUE(mBrowser.IsServerListUpdating());
    // A dropped reply does not renew the wait.
    Deliver(EncodeServerListReply(id + 1, 1, {}));
    mBrowser.Update(1000);
    EXPECT_FALSE(mBrowser.IsServerListUpdating());
}

// A game as the publishing side lists it: the session's keys and each player's, every player with
// a name, a class, a title, eight items and a few numbers.
MatchmakingPairs PublishedGame(const std::string& gameAddress, int players, uint64_t steamId = 0)
{
    MatchmakingPairs pairs = {
        {"xn", "Evening raid on the harbour"},
        {"gameaddr", gameAddress},
        {"xr", std::to_string(players)},
        {"xs", "0"},
        {"xm", "levels/harbour.lvl"},
        {"xq", std::to_string(players)},
        {"mn", ""},
        {"md", "1"},
        {"df", "2"},
        {"cm", "0"},
        {"lv", "5"},
        {"ap", "1"},
        {"pv", "0"},
        {"in", "1"},
        {"hc", "0"},
        {"vr", "1.0.4.2"},
        {"el", "1765000000"},
        {"pl", "37"},
        {"cp", "1"},
        {"sl", "0"},
        {"fl", "0"},
        {"ip", "0"},
        {"ex", "2"},
        {"si", std::to_string(steamId)},
    };
    for (int player = 0; player < players; ++player)
    {
        const std::string index = std::to_string(player);
        pairs.insert(pairs.end(), {{"pn" + index, "Wanderer of the " + index},
                                   {"pc" + index, "Stormcaller"},
                                   {"pl" + index, "37"},
                                   {"pt" + index, "Keeper of the Gate"},
                                   {"pm" + index, "0"},
                                   {"pi" + index, ":7:1203:0:88:1:2044:3:17:0:95:2:311:9:4120:1:77"},
                                   {"pg" + index, "tagIntroHarbour"},
                                   {"pf" + index, "harbourGuard"},
                                   {"pq" + index, "4:17:0:9:"},
                                   {"il" + index, "3"}});
    }
    return pairs;
}

// Anyone who answers in the service's name (or guesses a request id) can send replies as fast as
// the link carries them: a request lists each game address once and a bounded number in all,
// while a real list, hosting machines of many servers among it, is listed whole.
TEST_F(MatchmakingServerBrowserTest, ARequestListsEachGameAddressOnceAndABoundedNumberInAll)
{
    struct Case
    {
        const char* what;
        uint32_t replies;
        MatchmakingPairs (*reply)(uint32_t reply);
        size_t listed;
    };
    const Case cases[] = {
        {"one machine on many ports", 40,
         [](uint32_t reply) { return PublishedGame("10.0.0.5:" + std::to_string(27016 + reply), 2); }, 40},
        {"one game address again and again", 40, [](uint32_t) { return PublishedGame("10.0.0.6:27016", 2); },
         1},
        {"games whose public address was not found, each with its platform id", 40,
         [](uint32_t reply) { return PublishedGame("0.0.0.0:27016", 2, 0x0110000100000000ull + reply); }, 40},
        {"the same platform id again and again", 40,
         [](uint32_t) { return PublishedGame("0.0.0.0:27016", 2, 0x0110000100000042ull); }, 1},
        {"games that name no address", 40,
         [](uint32_t) {
             return MatchmakingPairs{{"xn", "x"}};
         },
         40},
        {"a real list of many machines", uint32_t(MatchmakingServerBrowser::kMaxListedServers),
         [](uint32_t reply)
         {
             return PublishedGame(
                 "10.1." + std::to_string(reply / 256) + "." + std::to_string(reply % 256) + ":27016", 2);
         },
         MatchmakingServerBrowser::kMaxListedServers},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mBrowser.ClearServerList();
        MatchmakingServerBrowser back(&mBrowser);
        const uint32_t id = Request(back);
        for (uint32_t reply = 0; reply < c.replies; ++reply)
        {
            const std::vector<uint8_t> datagram = EncodeServerListReply(id, 1, c.reply(reply));
            back.HandleReply(datagram.data(), datagram.size());
        }
        EXPECT_EQ(size_t(mBrowser.GetTotalServerCount()), c.listed);
        EXPECT_EQ(mBrowser.GetServer(0u)->listType, ServerInfo::kListInternet);
        // One game more than a list holds is refused, with a line.
        if (c.listed == MatchmakingServerBrowser::kMaxListedServers)
        {
            mEngine.Clear();
            const std::vector<uint8_t> datagram =
                EncodeServerListReply(id, 1, PublishedGame("10.3.0.1:1", 2));
            back.HandleReply(datagram.data(), datagram.size());
            EXPECT_EQ(size_t(mBrowser.GetTotalServerCount()), c.listed);
            EXPECT_TRUE(mEngine.LoggedAnywhere("the request listed as many servers as a list holds"));
        }
    }
}

// What an entry keeps is bounded, and so are the bytes of a request's entries: the largest honest
// game is listed whole, a forged one that holds more is refused, and forged games just within
// the bound stop at the list's.
TEST_F(MatchmakingServerBrowserTest, ARequestListsNoMoreBytesThanAListHolds)
{
    MatchmakingServerBrowser back(&mBrowser);
    const uint32_t id = Request(back);
    // Fifteen players, as many as a server has host ids for.
    std::vector<uint8_t> datagram = EncodeServerListReply(id, 1, PublishedGame("10.0.0.5:27016", 15));
    back.HandleReply(datagram.data(), datagram.size());
    ASSERT_EQ(mBrowser.GetTotalServerCount(), 1);
    EXPECT_EQ(mBrowser.GetServer(0u)->gameInfo.GetPlayers().size(), 15u);

    // Every listed player with the longest name a listing value holds.
    const auto bulky = [](const std::string& gameAddress, int players)
    {
        MatchmakingPairs pairs = {{"gameaddr", gameAddress}};
        for (int player = 0; player < players; ++player)
        {
            pairs.emplace_back("pn" + std::to_string(player), std::string(kMaxListingText, 'n'));
        }
        return pairs;
    };
    datagram = EncodeServerListReply(id, 1, bulky("10.0.0.6:27016", 64));
    back.HandleReply(datagram.data(), datagram.size());
    EXPECT_EQ(mBrowser.GetTotalServerCount(), 1);
    EXPECT_TRUE(mEngine.LoggedAnywhere("it describes a game in"));

    // Seven such players take 28 KB of names alone.
    int listed = 1;
    for (uint32_t reply = 0; reply < 2000 && listed == mBrowser.GetTotalServerCount(); ++reply)
    {
        datagram = EncodeServerListReply(
            id, 1,
            bulky("10.2." + std::to_string(reply / 256) + "." + std::to_string(reply % 256) + ":1", 7));
        back.HandleReply(datagram.data(), datagram.size());
        listed += 1;
    }
    const size_t kept = size_t(mBrowser.GetTotalServerCount()) - 1;
    EXPECT_LE(kept * 7 * kMaxListingText * sizeof(wchar_t), MatchmakingServerBrowser::kMaxListedBytes);
    EXPECT_GE(kept * MatchmakingServerBrowser::kMaxEntryBytes, MatchmakingServerBrowser::kMaxListedBytes / 2);
    EXPECT_TRUE(mEngine.LoggedAnywhere("the request listed as many bytes as a list holds"));
    // A cleared list, as the browser clears it for a new request, has the whole bound to fill.
    mBrowser.ClearServerList();
    back.ClearServerList();
    back.CancelServerListUpdate();
    const uint32_t next = Request(back);
    datagram = EncodeServerListReply(next, 1, PublishedGame("10.0.0.5:27016", 15));
    back.HandleReply(datagram.data(), datagram.size());
    EXPECT_EQ(mBrowser.GetTotalServerCount(), 1);
}

// A reply of a few hundred bytes can decompress into one text of a quarter megabyte: an entry
// keeps no more of any text than a listing value holds, however the reply repeats it.
TEST_F(MatchmakingServerBrowserTest, AnEntryKeepsNoTextLongerThanAListingValue)
{
    MatchmakingServerBrowser back(&mBrowser);
    const uint32_t id = Request(back);
    const std::string huge(200 * 1024, 'n');
    std::string numbers;
    while (numbers.size() < huge.size())
    {
        numbers += "7:";
    }
    const std::string someNumbers = numbers.substr(0, kMaxListingText);
    struct Case
    {
        const char* what;
        MatchmakingPairs pairs;
        size_t (*kept)(const ServerInfo&);
        size_t expected;
    };
    const Case cases[] = {
        {"game name",
         {{"xn", huge}},
         [](const ServerInfo& s) { return s.gameInfo.GetGameName().size(); },
         kMaxListingText},
        {"level name",
         {{"xm", huge}},
         [](const ServerInfo& s) { return s.gameInfo.GetLevelName().size(); },
         kMaxListingText},
        {"mod name",
         {{"mn", huge}},
         [](const ServerInfo& s) { return s.gameInfo.GetModName().size(); },
         kMaxListingText},
        {"version",
         {{"vr", huge}},
         [](const ServerInfo& s) { return s.versionText.size(); },
         kMaxListingText},
        {"player name",
         {{"pn0", huge}},
         [](const ServerInfo& s) { return s.gameInfo.GetPlayers()[0].name.size(); },
         kMaxListingText},
        {"player class",
         {{"pc0", huge}},
         [](const ServerInfo& s) { return s.gameInfo.GetPlayers()[0].pcText.size(); },
         kMaxListingText},
        {"player title",
         {{"pt0", huge}},
         [](const ServerInfo& s) { return s.gameInfo.GetPlayers()[0].ptText.size(); },
         kMaxListingText},
        {"player tag",
         {{"pg0", huge}},
         [](const ServerInfo& s) { return s.gameInfo.GetPlayers()[0].cinematicStringTag.size(); },
         kMaxListingText},
        {"player faction",
         {{"pf0", huge}},
         [](const ServerInfo& s) { return s.gameInfo.GetPlayers()[0].pfText.size(); },
         kMaxListingText},
        {"player numbers",
         {{"pq0", numbers}},
         [](const ServerInfo& s) { return s.gameInfo.GetPlayers()[0].pqNumbers.size(); },
         kMaxListingText / 2},
        // Each value alone is short; the key again and again would add to the list without end.
        {"player numbers repeated", MatchmakingPairs(200, {"pq0", someNumbers}),
         [](const ServerInfo& s) { return s.gameInfo.GetPlayers()[0].pqNumbers.size(); },
         kMaxListingText / 2},
    };
    uint32_t machine = 0;
    for (const Case& c : cases)
    {
        MatchmakingPairs pairs = c.pairs;
        pairs.emplace_back("gameaddr", "10.0.1." + std::to_string(++machine) + ":27016");
        const std::vector<uint8_t> datagram = EncodeServerListReply(id, 1, pairs);
        back.HandleReply(datagram.data(), datagram.size());
        ASSERT_EQ(mBrowser.GetTotalServerCount(), int(machine)) << c.what;
        EXPECT_EQ(c.kept(*mBrowser.GetServer(machine - 1)), c.expected) << c.what;
    }
}

// The service sends a long list as fast as it can; the game reads it a reply a frame at its own
// frame rate. However long that takes, every game of a list within the request's bounds is listed.
TEST_F(MatchmakingServerBrowserTest, ALongListIsReadWholeAtTheFrameRatesGamesRunAt)
{
    struct Case
    {
        uint32_t games;
        int framesPerSecond;
    };
    const Case cases[] = {{2000, 60}, {2000, 30}, {4000, 30}, {4000, 60}, {4000, 10}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message()
                     << c.games << " games at " << c.framesPerSecond << " frames a second");
        mBrowser.ClearServerList();
        MatchmakingServerBrowser back(&mBrowser);
        const uint32_t id = Request(back);
        for (uint32_t game = 0; game < c.games; ++game)
        {
            const std::vector<uint8_t> reply =
                EncodeServerListReply(id, 1,
                                      {{"gameaddr", "10.1." + std::to_string(game / 256) + "." +
                                                        std::to_string(game % 256) + ":27016"}});
            back.HandleReply(reply.data(), reply.size());
            back.Update(1000 / c.framesPerSecond);
        }
        EXPECT_EQ(mBrowser.GetTotalServerCount(), int(c.games));
        EXPECT_TRUE(back.IsServerListUpdating());
        const std::vector<uint8_t> end = EncodeServerListReply(id, 0, {});
        back.HandleReply(end.data(), end.size());
        EXPECT_FALSE(back.IsServerListUpdating());
    }
}

// Replies past the request's bounds list nothing and do not renew the wait for the next: a
// service (or anyone answering in its name) that never stops ends the request all the same.
TEST_F(MatchmakingServerBrowserTest, ARequestWhoseRepliesNeverStopEndsOnceItsBoundsAreReached)
{
    MatchmakingServerBrowser back(&mBrowser);
    const uint32_t id = Request(back);
    uint32_t seconds = 0;
    for (; back.IsServerListUpdating() && seconds < 10000; ++seconds)
    {
        // A new game every second, each one a reply that renews the wait for the next.
        const std::vector<uint8_t> reply =
            EncodeServerListReply(id, 1,
                                  {{"gameaddr", "10.2." + std::to_string(seconds / 256) + "." +
                                                    std::to_string(seconds % 256) + ":27016"}});
        back.HandleReply(reply.data(), reply.size());
        back.Update(1000);
    }
    EXPECT_EQ(size_t(mBrowser.GetTotalServerCount()), MatchmakingServerBrowser::kMaxListedServers);
    // The last game listed renewed the wait; it ran out over the seconds after.
    EXPECT_EQ(seconds, MatchmakingServerBrowser::kMaxListedServers +
                           MatchmakingServerBrowser::kReplyWaitMs / 1000 - 1);
}

TEST(MatchmakingServerBrowser, GameAddressesInBothForms)
{
    struct Case
    {
        const char* value;
        IPVNetworkAddress address;
    };
    const Case cases[] = {
        {"10.0.0.5:27016", IPVNetworkAddress(kAddressIPv4, "10.0.0.5", htons(27016))},
        {"10.0.0.7", IPVNetworkAddress(kAddressIPv4, "10.0.0.7", 0)},
        {"host.example:27016", IPVNetworkAddress(uint32_t(0), uint16_t(0))},
    };
    NetworkServerBrowser browser;
    MatchmakingServerBrowser back(&browser);
    for (const Case& c : cases)
    {
        ServerInfo entry;
        back.HandleServerKeyValue(&entry, "gameaddr", c.value);
        EXPECT_EQ(entry.GetAddressType(), kAddressIPv4) << c.value;
        EXPECT_EQ(memcmp(entry.GetAddressAsSockAddr(), c.address.GetAddressAsSockAddr(), 128), 0) << c.value;
    }
}

TEST(MatchmakingServerBrowser, WithoutTheServiceThereIsNoBackEnd)
{
    SetMatchmakingService({});
    NetworkServerBrowser browser;
    EXPECT_EQ(browser.CreateImplementation(kNetworkIP), nullptr);
    MatchmakingServerBrowser inert(&browser);
    EXPECT_TRUE(inert.UpdateServerList(kServerListInternet));
    inert.Update(16);
    EXPECT_EQ(inert.QueryPublicIP(), 0u);
}

// Publishing on the matchmaking service, against the fake service on 127.0.0.1: the public-address
// queries, then one script of the listing's life, each step with the datagrams it must send.
#include "online/matchmakingclient.h"

#include "fixtures/enginefixture.h"
#include "fixtures/fakematchmaking.h"
#include "lib/matchmakingreplies.h"
#include "net/gameinfo.h"
#include "online/matchmakingservice.h"
#include "online/onlinetestids.h"
#include "online/serverlistinglist.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace GAME;
using namespace GAME::test;

namespace
{

// Kept in host byte order; GameAddress converts it, and the published "gameaddr" value ends in the
// same decimal number.
constexpr uint16_t kGamePort = 5001;

// A read that would pass the end gives 0xFFFFFFFF, so a short datagram fails the caller's
// comparison. In a 15-byte Publish the last readable offset is 11, since 11 + 4 = 15.
uint32_t U32(const std::vector<uint8_t>& bytes, size_t offset)
{
    return offset + 4 <= bytes.size() ? ReadMatchmakingU32(bytes.data() + offset) : 0xFFFFFFFFu;
}

// Each test gets its own fake service, with the global matchmaking settings pointing at it. Sent()
// checks outgoing datagrams against mToken and mListingId, so a test has to keep these two in step
// with what the client was last told.
class MatchmakingClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        ASSERT_TRUE(mService.Start(error)) << error;
        SetMatchmakingService(mService.Settings(kApplicationId));
        GameInfo& game = *mEngine.GetGameInfo();
        game.SetGameName(L"Evening raid");
        game.SetMaxPlayers(4);
        game.SetMode(1);
    }
    // The settings are global and would otherwise still point at this fixture's service after it
    // is gone.
    void TearDown() override { SetMatchmakingService({}); }

    IPVNetworkAddress GameAddress() const { return IPVNetworkAddress(LoopbackAddress(), htons(kGamePort)); }

    // Lets the client read what the service sent: loopback delivery is quick but not instant.
    void Deliver(MatchmakingClient& client, const std::vector<uint8_t>& reply)
    {
        // A failed ASSERT returns from this helper alone; the calling test carries on.
        ASSERT_TRUE(mService.Reply(reply));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Zero elapsed time lets the client read the reply without bringing any of its timers
        // closer.
        client.Update(0);
    }

    // What the client sent, one word per datagram, after checking each header and the id and
    // token fields against the listing's: "Publish", "Update:<key>", "Activation", "KeepAlive",
    // "Remove". A new Publish's token becomes the one expected.
    std::string Sent()
    {
        // Reads what has arrived since the last call, so a test that skips a call finds the
        // leftover datagrams in its next comparison.
        std::string text;
        for (const std::vector<uint8_t>& m : mService.ReceiveAll(20))
        {
            // EXPECT is used because ASSERT needs a function returning void. The continue below
            // then keeps the fixed-offset reads away from a datagram that is too short.
            EXPECT_GE(m.size(), kMatchmakingHeaderSize);
            if (m.size() < kMatchmakingHeaderSize)
            {
                continue;
            }
            // The length is stored low byte first and counts the whole datagram, header included:
            // a 19-byte message has 19 in m[1] and 0 in m[2].
            EXPECT_EQ(size_t(m[1] | m[2] << 8), m.size());
            EXPECT_EQ(U32(m, 3), kMatchmakingMagic);
            EXPECT_EQ(U32(m, 7), kApplicationId);
            std::string word;
            switch (m[0])
            {
            case kMatchmakingPublish:
                // The type byte, 2 length bytes, magic and application id take 11 bytes; the
                // 4-byte token makes 15.
                EXPECT_EQ(m.size(), 15u);
                EXPECT_NE(U32(m, 11), 0u);
                // mToken still holds the previous Publish's token here, so a client that reuses
                // its token fails.
                EXPECT_NE(U32(m, 11), mToken);
                mToken = U32(m, 11);
                word = "Publish";
                break;
            case kMatchmakingUpdate:
            {
                // After the listing id and token come the key length, the key, the value length
                // and the value. For key "xq" with value "1" the value length sits at 23 + 2 = 25
                // and the datagram has 27 + 2 + 1 = 30 bytes.
                EXPECT_EQ(U32(m, 11), mListingId);
                EXPECT_EQ(U32(m, 15), mToken);
                const uint32_t keyLength = U32(m, 19);
                const uint32_t valueLength = U32(m, 23 + keyLength);
                EXPECT_EQ(m.size(), 27u + keyLength + valueLength);
                word = "Update:" + std::string(m.begin() + 23, m.begin() + 23 + keyLength);
                break;
            }
            case kMatchmakingRemove:
            case kMatchmakingActivation:
                EXPECT_EQ(m.size(), 19u);
                EXPECT_EQ(U32(m, 11), mListingId);
                EXPECT_EQ(U32(m, 15), mToken);
                word = m[0] == kMatchmakingRemove ? "Remove" : "Activation";
                break;
            case kMatchmakingKeepAlive:
                EXPECT_EQ(m.size(), 19u);
                // Here the token comes before the listing id, the reverse of Update, Remove and
                // Activation.
                EXPECT_EQ(U32(m, 11), mToken);
                EXPECT_EQ(U32(m, 15), mListingId);
                word = "KeepAlive";
                break;
            default:
                // An unexpected type still yields a word, so it shows up in the caller's
                // comparison and is not silently dropped.
                word = "type" + std::to_string(m[0]);
            }
            // Words are joined by single spaces with none at the end; an empty result therefore
            // means that nothing was sent, and the text can be compared directly with Updates().
            text += (text.empty() ? "" : " ") + word;
        }
        return text;
    }

    CapturingEngine mEngine;
    FakeMatchmakingService mService;
    // Set by Sent() when it sees a Publish. A test must call Sent() after publishing and before it
    // encodes a reply with this token, or the client will treat the reply as someone else's.
    uint32_t mToken = 0;
    // Set by the test before it delivers the reply that carries the id, because the datagrams sent
    // in answer are checked against it.
    uint32_t mListingId = 0;
};

// Builds the text Sent() gives for a list of keys: "xq pn0" becomes "Update:xq Update:pn0". Keys
// must be separated by exactly one space, as a second space would add an "Update:" with no key.
std::string Updates(const char* keys)
{
    std::string text;
    std::string key;
    for (const char* c = keys;; ++c)
    {
        // The terminating zero ends a key just as a space does; without that the last key would be
        // lost.
        if (*c == ' ' || *c == 0)
        {
            text += (text.empty() ? "Update:" : " Update:") + key;
            key.clear();
            if (*c == 0)
            {
                return text;
            }
        }
        else
        {
            key += *c;
        }
    }
}

// The 24 entries of a table without players, in the order they are sent. The order matters because
// Sent() is compared as one string.
const char* const kTableKeys =
    "xn gameaddr xr xs xm xq mn md df cm lv ap pv in hc vr el pl cp sl fl ip ex si";
// The further entries that appear once the script's single player has joined.
const char* const kPlayerKeys = "pn0 pc0 pl0 pt0 pm0 pi0 pg0 pf0 pq0 il0";

} // namespace

// Acknowledgements name an entry by this hash and not by its key, so a wrong hash would leave
// entries unacknowledged and sent again on later ticks.
TEST(MatchmakingHash, IsMurmur3WithTheServiceSeed)
{
    // Published MurmurHash3 x86 32-bit values for this seed, one per tail length, and the key the
    // service acknowledges most.
    const std::pair<const char*, uint32_t> cases[] = {
        {"a", 0x7fa09ea6u},
        {"aa", 0x5d211726u},
        {"aaa", 0x283e0130u},
        {"aaaa", 0x5a97808au},
        {"abcd", 0xf0478627u},
        {"Hello, world!", 0x24884cbau},
        {"The quick brown fox jumps over the lazy dog", 0x2fa826cdu},
        {"xq", 0x0ab413b8u},
    };
    for (const auto& [key, hash] : cases)
    {
        EXPECT_EQ(MatchmakingClient::HashKey(key), hash) << key;
    }
}

TEST_F(MatchmakingClientTest, ThePublicAddressIsAskedUpToThreeTimes)
{
    // zeroAnswers is how many queries the service answers with a zero address before it gives a
    // real one. With 2, the third query succeeds; with 3, the attempts are used up and the address
    // stays unknown.
    struct Case
    {
        int zeroAnswers;
        int queries;
        bool known;
    };
    for (const Case& c : {Case{0, 1, true}, Case{2, 3, true}, Case{3, 3, false}})
    {
        // A fresh service for each case starts the query count at zero; the settings are then
        // redirected to it from the fixture's own service.
        FakeMatchmakingService service;
        std::string error;
        ASSERT_TRUE(service.Start(error)) << error;
        SetMatchmakingService(service.Settings(kApplicationId));
        service.AnswerZeroAddress(c.zeroAnswers);
        mEngine.Clear();
        MatchmakingClient client;
        // Start succeeds even when no address was found.
        EXPECT_TRUE(client.Start(GameAddress()));
        EXPECT_EQ(service.AddressQueries(), c.queries) << c.zeroAnswers;
        EXPECT_EQ(client.GetPublicAddress() != 0, c.known) << c.zeroAnswers;
        EXPECT_EQ(mEngine.LoggedAnywhere("Error retrieving public ip from Quarn matchmaking service!"),
                  !c.known);
        // The table is made on activation, so the entry can't be looked up earlier.
        client.SetActive(true);
        const MatchmakingClient::Entry* address = client.FindEntry("gameaddr");
        ASSERT_NE(address, nullptr);
        in_addr known{htonl(client.GetPublicAddress())};
        EXPECT_EQ(address->value, std::string(inet_ntoa(known)) + ":5001");
    }
}

TEST_F(MatchmakingClientTest, AListingLivesThroughItsStatesAsTheServiceAnswers)
{
    MatchmakingClient client;
    ASSERT_TRUE(client.Start(GameAddress()));
    GameInfo& game = *mEngine.GetGameInfo();
    // The bytes are encoded while the steps array is being built, when mToken and mListingId are
    // still 0. This helper therefore suits replies with fixed contents; a reply that needs the
    // current token must be encoded inside the step's own lambda.
    const auto reply = [&](std::vector<uint8_t> bytes)
    { return [this, &client, bytes] { Deliver(client, bytes); }; };
    const auto tick = [&](int ms) { return [&client, ms] { client.Update(ms); }; };
    const auto ackAll = [&]
    {
        // Every table key but xq, which has been acknowledged by a step of its own.
        for (const char* key : {"xn", "gameaddr", "xr", "xs", "xm", "mn", "md", "df", "cm", "lv", "ap", "pv",
                                "in", "hc",       "vr", "el", "pl", "cp", "sl", "fl", "ip", "ex", "si"})
        {
            Deliver(client, EncodeUpdateResult(mToken, MatchmakingClient::HashKey(key), true));
        }
    };
    // One step of the script: act runs first, then the datagrams are compared with sent, and holds
    // is evaluated last.
    struct Step
    {
        const char* what;
        std::function<void()> act;
        std::string sent;
        std::function<bool()> holds;
    };
    // An entry that does not exist also gives false, so a negated check does not prove that the
    // key is in the table.
    const auto unacknowledged = [&](const char* key)
    {
        const MatchmakingClient::Entry* entry = client.FindEntry(key);
        return entry != nullptr && entry->unacknowledged;
    };
    // The steps depend on each other and can't be reordered. Time passes just in the ticks: the
    // three of 10000 ms after the first Added bring the activation at 10 s, nothing at 20 s and
    // the keep-alive at 30 s. Each step that lists the game anew uses the token which Sent() took
    // from the Publish before it.
    const Step steps[] = {
        {"publishing sends the token and makes the table, unacknowledged", [&] { client.SetActive(true); },
         "Publish",
         [&] { return client.GetEntryCount() == 24 && unacknowledged("xq") && unacknowledged("si"); }},
        {"an Added reply with another token is ignored",
         [&] { Deliver(client, EncodeAdded(mToken + 1, 7, 30)); }, "", [&] { return !client.IsListed(); }},
        {"Added lists the game and sends every entry in table order",
         [&]
         {
             mListingId = 77;
             Deliver(client, EncodeAdded(mToken, 77, 30));
         },
         Updates(kTableKeys),
         [&] { return client.IsListed() && mEngine.LoggedAnywhere("Successfully added"); }},
        {"an acknowledgement with another token is ignored", reply(EncodeUpdateResult(0, 0, true)), "",
         [&] { return unacknowledged("xq"); }},
        {"the hash of xq acknowledges xq",
         [&] { Deliver(client, EncodeUpdateResult(mToken, MatchmakingClient::HashKey("xq"), true)); }, "",
         [&] { return !unacknowledged("xq") && unacknowledged("xn"); }},
        {"the tick sends one Update per unacknowledged entry, then the activation", tick(10000),
         Updates("xn gameaddr xr xs xm mn md df cm lv ap pv in hc vr el pl cp sl fl ip ex si") +
             " Activation",
         [&] { return mEngine.LoggedAnywhere("Sending server activation"); }},
        {"acknowledged entries are not sent again", ackAll, "", [&] { return !unacknowledged("si"); }},
        {"the service confirms the activation",
         [&] { Deliver(client, EncodeActivation(kApplicationId, 77, mToken)); }, "",
         [&] { return client.IsActivated() && mEngine.LoggedAnywhere("confirmed server activation"); }},
        {"a quiet tick sends nothing", tick(10000), "", [] { return true; }},
        {"the keep-alive goes out 30 s after Added", tick(10000), "KeepAlive", [] { return true; }},
        {"a joining player is sent at once on ForceUpdate",
         [&]
         {
             game.AddPlayer(L"Ann", "pc", {}, 12, "pt", "pf", {4, 5}, 2, true, 0, "tag");
             game.SetNumOfPlayers(1);
             client.ForceUpdate();
         },
         Updates("xq") + " " + Updates(kPlayerKeys),
         [&] { return client.FindEntry("xq")->value == "1" && client.FindEntry("pq0")->value == "4:5:"; }},
        {"a player leaving lowers xq and keeps the player's entries",
         [&]
         {
             game.SetNumOfPlayers(0);
             client.ForceUpdate();
         },
         Updates("xq") + " " + Updates(kPlayerKeys), [&] { return client.FindEntry("pn0") != nullptr; }},
        {"a failed update resets the listing", reply(EncodeUpdateResult(0, 0, false)), "",
         [&] { return unacknowledged("xq"); }},
        {"a failed update with the token resets the listing",
         [&] { Deliver(client, EncodeUpdateResult(mToken, MatchmakingClient::HashKey("xq"), false)); }, "",
         [&] { return !client.IsListed() && mEngine.LoggedAnywhere("republishing server..."); }},
        {"the next tick publishes with a new token", tick(10000), "Publish", [] { return true; }},
        {"listed again, the new table is sent (no player now)",
         [&]
         {
             mListingId = 78;
             Deliver(client, EncodeAdded(mToken, 78, 30));
         },
         Updates(kTableKeys), [&] { return client.IsListed(); }},
        {"Republish returns to not listed", reply(EncodeRepublish()), "", [&] { return !client.IsListed(); }},
        {"and the tick publishes again", tick(10000), "Publish", [] { return true; }},
        {"listed a third time",
         [&]
         {
             mListingId = 79;
             Deliver(client, EncodeAdded(mToken, 79, 30));
         },
         Updates(kTableKeys), [] { return true; }},
        {"withdrawal removes the listing", [&] { client.SetActive(false); }, "Remove",
         [&] { return !client.IsListed(); }},
        {"and no keep-alive follows it: the tick only publishes", tick(30000), "Publish",
         [] { return true; }},
    };
    for (const Step& step : steps)
    {
        step.act();
        // This has to run after each step even when nothing is expected, since it also picks up
        // the new token that later replies need.
        EXPECT_EQ(Sent(), step.sent) << step.what;
        EXPECT_TRUE(step.holds()) << step.what;
    }
}

TEST_F(MatchmakingClientTest, UnansweredPublishesSlowDownAndARefusalStopsThem)
{
    MatchmakingClient client;
    ASSERT_TRUE(client.Start(GameAddress()));
    client.SetActive(true);
    EXPECT_EQ(Sent(), "Publish");
    // Attempts 2 to 6 every 10 s; the sixth sets the interval to 180 s.
    for (int attempt = 2; attempt <= 6; ++attempt)
    {
        client.Update(10000);
        EXPECT_EQ(Sent(), "Publish") << attempt;
    }
    // 170 s stays short of the 180 s interval, and the next 10 s complete it.
    client.Update(170000);
    EXPECT_EQ(Sent(), "");
    client.Update(10000);
    EXPECT_EQ(Sent(), "Publish");
    // The refusal carries a listing id too, and the entries and the Remove sent later must bear
    // it.
    mListingId = 5;
    Deliver(client, EncodeRefused(mToken, 5));
    EXPECT_TRUE(mEngine.LoggedAnywhere("server refused request!"));
    EXPECT_EQ(Sent(), "");
    // Listed under the refused id: the tick sends the entries, never a Publish or a keep-alive.
    client.Update(180000);
    EXPECT_EQ(Sent(), Updates(kTableKeys));
    client.SetActive(false);
    EXPECT_EQ(Sent(), "Remove");
    // In the script above a tick of 30 s after the withdrawal publishes again; after this refusal
    // 60 s pass with nothing sent.
    client.Update(60000);
    EXPECT_EQ(Sent(), "");
}

TEST_F(MatchmakingClientTest, TheListingListPublishesThroughTheClient)
{
    {
        // The inner scope destroys the list before the last check, which shows that destruction
        // sends no second Remove after the withdrawal.
        ServerListingList list;
        ASSERT_TRUE(list.AddListing(kNetworkIP, GameAddress()));
        EXPECT_EQ(mService.AddressQueries(), 1);
        list.SetActive(true);
        EXPECT_EQ(Sent(), "Publish");
        mListingId = 3;
        // The client is inside the list, so Deliver can't be used; the same reply, wait and
        // zero-time update are done by hand.
        ASSERT_TRUE(mService.Reply(EncodeAdded(mToken, 3, 0)));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        list.Update(0);
        EXPECT_EQ(Sent(), Updates(kTableKeys));
        list.SetActive(false);
        EXPECT_EQ(Sent(), "Remove");
    }
    EXPECT_EQ(Sent(), "");
}

TEST(MatchmakingClientSettings, WithoutTheServiceNothingIsMade)
{
    SetMatchmakingService({});
    ServerListingList list;
    EXPECT_FALSE(list.AddListing(kNetworkIP, IPVNetworkAddress(LoopbackAddress(), htons(kGamePort))));
    // A host without an application id is not enough either: no listing is made.
    MatchmakingServiceSettings noApplication;
    noApplication.host = "127.0.0.1";
    SetMatchmakingService(noApplication);
    EXPECT_FALSE(list.AddListing(kNetworkIP, IPVNetworkAddress(LoopbackAddress(), htons(kGamePort))));
    // No fixture restores the global settings here, so the test empties them itself.
    SetMatchmakingService({});
}

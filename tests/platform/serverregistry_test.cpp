#include "platform/steam/serverregistry.h"

#include "fixtures/enginefixture.h"

#include <gtest/gtest.h>

#include <string>

using namespace GAME;

namespace
{

ServerRecord Listed()
{
    ServerRecord record;
    record.serverId = 0x0140000000000001ull;
    record.appId = 480;
    record.ip = 0x7F000001;
    record.players = 2;
    SteamGameServerRegistration& r = record.registration;
    r.gamePort = 27100;
    r.queryPort = 27016;
    r.maxPlayers = 4;
    r.passwordProtected = true;
    r.modDir = "korvanth";
    r.serverName = "Crypt run";
    r.gameTags = "cp=1,pw=1";
    r.keyValues = {{"si", "76561197960266839"}, {"pn0", "Aldric"}, {"", ""}};
    return record;
}

} // namespace

TEST(ServerRegistry, RecordsReadBackAsWrittenAndDamagedOnesAreRefused)
{
    test::CapturingEngine engine;
    const std::string bytes = ServerRegistry::Encode(Listed());
    ServerRecord read;
    ASSERT_TRUE(ServerRegistry::Decode(bytes.data(), bytes.size(), read));
    EXPECT_EQ(ServerRegistry::Encode(read), bytes);
    EXPECT_EQ(read.serverId, Listed().serverId);
    EXPECT_EQ(read.registration.keyValues, Listed().registration.keyValues);
    EXPECT_TRUE(read.registration.passwordProtected);

    // The rule count ends the record without rules; the last text is an empty value.
    const size_t lastLength = bytes.size() - 8;
    std::string countPastLimit = bytes;
    ServerRecord noRules = Listed();
    noRules.registration.keyValues.clear();
    const size_t countAt = ServerRegistry::Encode(noRules).size() - 4;
    countPastLimit.replace(countAt, 4, std::string("\x01\x10\x00\x00", 4));
    std::string badFlag = bytes;
    badFlag[5 + 8 + 4 + 4 + 2 + 2 + 4 + 4] = 2;
    std::string lengthPastEnd = bytes;
    lengthPastEnd[lastLength + 4] = 1;
    const struct
    {
        std::string bytes;
        const char* why;
    } cases[] = {
        {"", "not a record of this format"},
        {bytes.substr(0, 4), "not a record of this format"},
        {"GSRV\x02" + bytes.substr(5), "not a record of this format"},
        {bytes.substr(0, 20), "cut short in its numbers"},
        {badFlag, "the password flag is neither 0 nor 1"},
        {bytes.substr(0, 45), "a text runs past the end"},
        {countPastLimit, "rule count missing or past the limit"},
        {bytes.substr(0, bytes.size() - 1), "a rule runs past the end"},
        {lengthPastEnd, "a rule runs past the end"},
        {bytes + "x", "bytes after the last rule"},
        {bytes + std::string(ServerRegistry::kMaxFileSize, '\0'), "larger than any record"},
    };
    for (const auto& c : cases)
    {
        engine.Clear();
        ServerRecord untouched = Listed();
        EXPECT_FALSE(ServerRegistry::Decode(c.bytes.data(), c.bytes.size(), untouched)) << c.why;
        EXPECT_TRUE(engine.Logged(std::string("Game server record refused: ") + c.why)) << c.why;
        EXPECT_EQ(ServerRegistry::Encode(untouched), bytes) << "left as it was";
    }
}

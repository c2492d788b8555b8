/*
 * Applies the text pairs of an internet game listing to a ServerInfo entry, one pair per call.
 * HandleServerKeyValue hands the pair to ApplyServerKeyValue, which matches the keys that describe
 * the game as a whole; a key it does not know goes on to ApplyPlayerKeyValue, which splits it into
 * a two-letter field and a player index. Nothing is kept here between calls: the result lives in
 * the entry alone.
 */
#include "online/networkserverbrowserimpl.h"

#include "engine/core/numbertext.h"

#include <charconv>
#include <climits>
#include <string_view>

namespace GAME
{

namespace
{

bool IsAsciiSpace(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

} // namespace

int32_t ListingInt(std::string_view text)
{
    size_t at = 0;
    while (at < text.size() && IsAsciiSpace(text[at]))
    {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
    {
        negative = text[at] == '-';
        ++at;
    }
    int64_t value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at)
    {
        value = value * 10 + (text[at] - '0');
        // Held at one past INT32_MAX, so a long run of digits cannot overflow the 64-bit value
        // while INT32_MIN stays reachable: "-2147483648" keeps 2147483648 and negates it, and
        // "99999999999" ends as 2147483647 through the last clamp.
        if (value > int64_t(INT32_MAX) + 1)
        {
            value = int64_t(INT32_MAX) + 1;
        }
    }
    value = negative ? -value : value;
    return int32_t(value < INT32_MIN ? INT32_MIN : value > INT32_MAX ? INT32_MAX : value);
}

namespace
{

// The leading decimal digits as an unsigned 64-bit value; 0 when there are none or they do not
// fit.
uint64_t ListingUInt64(std::string_view text)
{
    uint64_t value = 0;
    // from_chars takes no leading space or sign and leaves the value alone on failure, so " 12"
    // gives 0 here where ListingInt gives 12; "12ab" gives 12 in both.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

bool ListingBool(const std::string& text)
{
    return text != "0";
}

void ApplyPlayerKeyValue(ServerInfo& server, const std::string& key, const std::string& value)
{
    // The substr(2) further down throws on a key shorter than two characters.
    if (key.size() < 2)
    {
        return;
    }
    const std::string_view field = std::string_view(key).substr(0, 2);
    static constexpr std::string_view kPlayerFields[] = {"pn", "pc", "pt", "pl", "pm",
                                                         "pi", "pg", "pf", "pq", "il"};
    bool known = false;
    for (std::string_view candidate : kPlayerFields)
    {
        known = known || field == candidate;
    }
    // Both cases leave before the player list can grow: an unknown key must not add players, and
    // an empty "pq" keeps the numbers already held.
    if (!known || (field == "pq" && value.empty()))
    {
        return;
    }
    // The index comes from the network: a negative one has no place in the list and a large one
    // would grow it without bound.
    const int32_t index = ListingInt(std::string_view(key).substr(2));
    // A key without digits reads as index 0, so "pn" alone names the first player.
    if (index < 0 || index >= NetworkServerBrowserImpl::kMaxListedPlayers)
    {
        return;
    }
    mem::vector<GameInfoPlayer>& players = server.gameInfo.GetPlayers();
    // The list only grows: "pn5" on an empty list makes six players, five of them holding defaults
    // until their own keys come.
    if (size_t(index) >= players.size())
    {
        players.resize(size_t(index) + 1);
    }
    GameInfoPlayer& player = players[size_t(index)];
    if (field == "pn")
        FromUTF8(value, player.name);
    else if (field == "pc")
        player.pcText = value;
    else if (field == "pt")
        player.ptText = value;
    else if (field == "pl")
        player.level = ListingInt(value);
    else if (field == "pm")
        player.pmFlag = ListingBool(value);
    else if (field == "pi")
        AttachedInventoryFromText(value, player.attachedItems);
    else if (field == "pg")
        player.cinematicStringTag = value;
    else if (field == "pf")
        player.pfText = value;
    else if (field == "pq")
    {
        NumberListFromText(value, player.pqNumbers);
        if (player.pqNumbers.size() > NetworkServerBrowserImpl::kMaxListedNumbers)
        {
            player.pqNumbers.resize(NetworkServerBrowserImpl::kMaxListedNumbers);
        }
    }
    else if (field == "il")
        player.ilNumber = uint32_t(ListingInt(value));
}

} // namespace

NetworkServerBrowserImpl::~NetworkServerBrowserImpl() = default;

// Whole keys are matched before player keys: "pl" is the game's level, while "pl3" falls through
// to the level of the fourth player. A negative number wraps when it is made unsigned, so "-1" is
// passed on as 4294967295.
void ApplyServerKeyValue(ServerInfo& server, const std::string& key, const std::string& value)
{
    GameInfo& game = server.gameInfo;
    if (key == "mn")
        game.SetModName(value);
    else if (key == "md")
        game.SetMode(uint32_t(ListingInt(value)));
    else if (key == "df")
        game.SetDifficulty(uint32_t(ListingInt(value)));
    else if (key == "cm")
        game.SetChallenge(uint32_t(ListingInt(value)));
    else if (key == "el")
        game.SetGameStartTime(uint32_t(ListingInt(value)));
    else if (key == "pl")
        game.SetPlayerLevel(uint32_t(ListingInt(value)));
    else if (key == "lv")
        game.SetLevelRange(uint32_t(ListingInt(value)));
    else if (key == "ap")
        game.SetAutoParty(ListingBool(value));
    else if (key == "pv")
        game.SetPvP(ListingBool(value));
    else if (key == "in")
        game.SetInstancedLoot(ListingBool(value));
    else if (key == "hc")
        game.SetHardcore(ListingBool(value));
    else if (key == "si")
        server.steamId = ListingUInt64(value);
    else if (key == "gu" || key == "eu")
        return;
    else if (key == "vr")
        server.versionText = value;
    else if (key == "ip")
        game.SetEventInProgress(ListingBool(value));
    else if (key == "ex")
        server.loadedExpansionId = uint32_t(ListingInt(value));
    else
        ApplyPlayerKeyValue(server, key, value);
}

void NetworkServerBrowserImpl::HandleServerKeyValue(ServerInfo* server, const std::string& key,
                                                    const std::string& value)
{
    if (server != nullptr)
    {
        ApplyServerKeyValue(*server, key, value);
    }
}

} // namespace GAME

// Seeds for what a server browser takes from anyone: listing values of a published game, as
// the listing services carry them, and server announcements written by the engine's own
// packet writer.
#include "engine/core/numbertext.h"
#include "gameinfotext_database.h"
#include "net/gameinfo.h"
#include "net/serverannouncepacket.h"
#include "seedfile.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

using namespace GAME;

namespace
{

// The same session feeds both listings and announcements. Without players it keeps every session
// setting but has an empty player list, so a listing made from it carries no indexed keys.
GameInfo Session(bool withPlayers)
{
    GameInfo game;
    game.SetGameName(L"Evening raid");
    game.SetModName(std::string("tides"));
    game.SetLevelName(std::string("levels/harbour.lvl"));
    game.SetMode(2);
    game.SetDifficulty(1);
    game.SetChallenge(1);
    game.SetPlayerLevel(24);
    game.SetLevelRange(6);
    game.SetAutoParty(true);
    game.SetHardcore(true);
    game.SetGameStartTime(86400);
    if (withPlayers)
    {
        // One item gets a value and the other keeps its default, so both cases go through the item
        // text.
        GameInfoAttachedInventoryItem ring;
        ring.recordName = fuzz::kItemRecords[0];
        ring.value = 7;
        GameInfoAttachedInventoryItem amulet;
        amulet.recordName = fuzz::kItemRecords[1];
        // The first player fills every field and has a name outside ASCII; the second leaves its
        // texts and lists empty, so the seeds hold both extremes.
        game.AddPlayer(L"H\u00f6st", "warden", {ring, amulet}, 24, "title", "faction", {4, 17}, 3, true, 5,
                       "tagA");
        game.AddPlayer(L"Guest", "", {}, 1, "", "", {}, 0, false, 0, "");
    }
    // Taken from the list, so it must follow the additions: 2 with players, 0 without.
    game.SetNumOfPlayers(uint32_t(game.GetPlayers().size()));
    game.SetMaxPlayers(4);
    return game;
}

// The session as listing values: the session keys, then each player's keys with its index.
std::vector<std::pair<std::string, std::string>> ListingValues(const GameInfo& game, uint64_t steamId)
{
    const auto flag = [](bool value) { return std::string(value ? "1" : "0"); };
    std::vector<std::pair<std::string, std::string>> values = {
        {"mn", game.GetModName()},
        {"md", std::to_string(game.GetMode())},
        {"df", std::to_string(game.GetDifficulty())},
        {"cm", std::to_string(game.GetChallenge())},
        {"el", std::to_string(game.GetGameStartTime())},
        {"pl", std::to_string(game.GetPlayerLevel())},
        {"lv", std::to_string(game.GetLevelRange())},
        {"ap", flag(game.GetAutoParty())},
        {"pv", flag(game.GetPvP())},
        {"in", flag(game.GetInstancedLoot())},
        {"hc", flag(game.GetHardcore())},
        {"gu", "0"},
        {"eu", "0"},
        {"vr", "1.2.0"},
        {"ip", flag(game.GetEventInProgress())},
        {"ex", "2"},
    };
    // An id of 0 means no platform id, and the key is left out. The fuzz target expects an entry
    // with an id to merge with its twin and one without to be listed twice.
    if (steamId != 0)
    {
        values.emplace_back("si", std::to_string(steamId));
    }
    // The index is what separates a player's keys from the session's: "pl" is the session's level,
    // "pl0" and "pl1" are those of the two players.
    for (size_t i = 0; i < game.GetPlayers().size(); ++i)
    {
        const GameInfoPlayer& player = game.GetPlayers()[i];
        const std::string index = std::to_string(i);
        std::string name;
        // Listing values are byte strings, so the wide name is converted; the ö of the first
        // player becomes two bytes.
        ToUTF8(player.name, name);
        values.emplace_back("pn" + index, name);
        values.emplace_back("pc" + index, player.pcText);
        values.emplace_back("pt" + index, player.ptText);
        values.emplace_back("pl" + index, std::to_string(player.level));
        values.emplace_back("pm" + index, flag(player.pmFlag));
        values.emplace_back("pi" + index, AttachedInventoryToText(player.attachedItems));
        values.emplace_back("pg" + index, player.cinematicStringTag);
        values.emplace_back("pf" + index, player.pfText);
        values.emplace_back("pq" + index, NumberListToText(player.pqNumbers));
        values.emplace_back("il" + index, std::to_string(player.ilNumber));
    }
    return values;
}

// Each key and value ends with a zero byte, even an empty value, because the target splits at
// zeros and pairs texts by position. The pair "hc", "1" becomes h, c, 0, 1, 0. The last zero
// leaves one empty text over, which the target's pairing loop skips.
void SaveListing(const std::filesystem::path& file,
                 const std::vector<std::pair<std::string, std::string>>& values)
{
    // The leading zero is even, which selects the listing form. The count constructor is needed
    // because a plain "\0" literal would convert to an empty string.
    std::string bytes(1, '\0');
    for (const auto& [key, value] : values)
    {
        bytes += key;
        bytes += '\0';
        bytes += value;
        bytes += '\0';
    }
    fuzz::SaveSeed(file, bytes);
}

void SaveAnnouncement(const std::filesystem::path& file, ServerAnnouncePacket& announcement)
{
    // This call comes first because it prepares the buffer written below and returns its length.
    const uint32_t size = announcement.PrepareOutBuffer();
    std::ofstream out(file, std::ios::binary);
    // An odd first byte selects the announcement form; the packet follows with its header.
    out.put('\1');
    out.write(reinterpret_cast<const char*>(announcement.GetOutBuffer()), std::streamsize(size));
}

} // namespace

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    // Set up before any seed is built, as the target does before reading one.
    fuzz::ItemDatabaseEngine();

    SaveListing(dir / "listing_players", ListingValues(Session(true), 0));
    SaveListing(dir / "listing_steam", ListingValues(Session(true), 76561197960269970ull));
    SaveListing(dir / "listing_empty", ListingValues(Session(false), 0));

    const std::pair<const char*, IPVNetworkAddress> servers[] = {
        {"announce_ipv4", IPVNetworkAddress(kAddressIPv4, "192.168.1.20", 0x3ca7)},
        {"announce_ipv6", IPVNetworkAddress(kAddressIPv6, "fe80::20", 0x3ca7)},
    };
    for (const auto& [name, address] : servers)
    {
        ServerAnnouncePacket announcement;
        announcement.gameInfo = Session(true);
        announcement.gameInfo.SetPassword(L"secret");
        announcement.serverAddress = address;
        announcement.version = "1.2.0";
        announcement.expansionId = "2";
        // The target puts its own query time in place of this value, and restores it only for the
        // offer from another machine.
        announcement.timestamp = 123456;
        SaveAnnouncement(dir / name, announcement);
    }
    // A packet with no field set, so the reader also meets the defaults.
    ServerAnnouncePacket bare;
    SaveAnnouncement(dir / "announce_bare", bare);
    return 0;
}

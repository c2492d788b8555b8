/*
 * Writes a session's announcement into an outgoing packet buffer and reads one back.
 * PrepareOutBuffer and CopyInbound are mirror images, as are AddPlayer and RemovePlayer for the
 * player records inside them. No field carries a name or tag on the wire, so a field added,
 * dropped or moved on one side must change on the other too. Counts from the wire are checked
 * against the bytes left before they are used.
 */
#include "net/serverannouncepacket.h"

#include "io/localizationmanager.h"
#include "net/netpacketbuffer.h"
#include "net/netpacketdescriber.h"

#include <utility>

namespace GAME
{

namespace
{

// The smallest wire forms, for refusing counts the remaining bytes cannot hold.
constexpr uint32_t kMinPlayerBytes = 41;
// Two empty texts of 4 length bytes each and a 4-byte value make 12. The player's 41 is ten 4-byte
// numbers, lengths or counts and the one-byte pmFlag. Both change whenever AddPlayer gains or
// loses a field.
constexpr uint32_t kMinItemBytes = 12;

void AddPlayer(NetPacketOutBuffer& out, const GameInfoPlayer& player)
{
    out.Add(player.name);
    out.AddRaw(player.pcText);
    out.Add(&player.pmFlag);
    out.Add(player.level);
    out.AddRaw(player.ptText);
    out.AddRaw(player.pfText);
    out.AddNumberList(player.pqNumbers);
    out.Add(player.ilNumber);
    out.Add(player.flagIndex);
    out.AddRaw(player.cinematicStringTag);
    out.Add(uint32_t(player.attachedItems.size()));
    for (const GameInfoAttachedInventoryItem& item : player.attachedItems)
    {
        out.AddRaw(item.recordName);
        out.AddRaw(item.replacementRecordName);
        out.Add(item.value);
    }
}

// Reads the fields in AddPlayer's order. The reads before the count go unchecked one by one: a
// failure is kept in the buffer and asked for once they are done.
bool RemovePlayer(NetPacketInBuffer& in, GameInfoPlayer& player)
{
    in.Remove(&player.name);
    in.RemoveRaw(player.pcText);
    in.Remove(&player.pmFlag);
    in.Remove(&player.level);
    in.RemoveRaw(player.ptText);
    in.RemoveRaw(player.pfText);
    in.RemoveNumberList(player.pqNumbers);
    in.Remove(&player.ilNumber);
    in.Remove(&player.flagIndex);
    in.RemoveRaw(player.cinematicStringTag);
    uint32_t count = 0;
    in.Remove(&count);
    // Checked before the resize, so a count from the wire cannot demand more memory than its bytes
    // justify. With 100 bytes left, 100 / 12 = 8, so a count of 9 fails the buffer and the whole
    // player.
    if (in.HasFailed() || count > in.GetRemaining() / kMinItemBytes)
    {
        in.Fail();
        return false;
    }
    player.attachedItems.resize(count);
    for (GameInfoAttachedInventoryItem& item : player.attachedItems)
    {
        in.RemoveRaw(item.recordName);
        in.RemoveRaw(item.replacementRecordName);
        in.Remove(&item.value);
    }
    return !in.HasFailed();
}

} // namespace

ServerAnnouncePacket::ServerAnnouncePacket() : NetPacket(kServerAnnouncePacket)
{
    mPacketClass = kPacketClassSystem;
}

uint32_t ServerAnnouncePacket::PrepareOutBuffer()
{
    hasPassword = !gameInfo.GetPassword().empty();
    NetPacketOutBuffer out(*this);
    out.Add(gameInfo.GetGameName());
    std::wstring modName;
    gameInfo.GetModName(modName);
    out.Add(modName);
    out.AddRaw(gameInfo.GetLevelName());
    out.Add(gameInfo.GetNumOfPlayers());
    out.Add(gameInfo.GetMaxPlayers());
    out.Add(&serverAddress);
    out.Add(gameInfo.GetGameStartTime());
    out.Add(gameInfo.GetMode());
    out.Add(gameInfo.GetDifficulty());
    out.Add(gameInfo.GetChallenge());
    out.Add(gameInfo.GetPlayerLevel());
    out.Add(gameInfo.GetLevelRange());
    // The order here is the order of the readFlag calls in CopyInbound, with hasPassword last. Two
    // flags swapped on one side would still read without an error, but with each other's values.
    for (const bool flag : {gameInfo.GetPvP(), gameInfo.GetAutoParty(), gameInfo.GetInstancedLoot(),
                            gameInfo.GetHardcore(), gameInfo.GetEventInProgress(), hasPassword})
    {
        out.Add(&flag);
    }
    out.AddRaw(version);
    out.AddRaw(expansionId);
    const mem::vector<GameInfoPlayer>& players = gameInfo.GetPlayers();
    out.Add(uint32_t(players.size()));
    for (const GameInfoPlayer& player : players)
    {
        AddPlayer(out, player);
    }
    out.Add(timestamp);
    return out.Done(false);
}

// Session fields are stored as they are read, ahead of any failure check, so after false the
// packet may hold a mix of new and old values and should be discarded.
bool ServerAnnouncePacket::CopyInbound(const uint8_t* bytes, int32_t length)
{
    NetPacketInBuffer in(GetHeader(), bytes, length);
    std::wstring wide;
    in.Remove(&wide);
    gameInfo.SetGameName(wide);
    in.Remove(&wide);
    gameInfo.SetModName(wide);
    std::string text;
    in.RemoveRaw(text);
    gameInfo.SetLevelName(text);
    uint32_t word = 0;
    // Call it once per statement: the order of the calls is the order of the words on the wire,
    // and arguments of a single call have no fixed order.
    const auto readWord = [&in, &word]
    {
        in.Remove(&word);
        return word;
    };
    gameInfo.SetNumOfPlayers(readWord());
    gameInfo.SetMaxPlayers(readWord());
    in.Remove(&serverAddress);
    gameInfo.SetGameStartTime(readWord());
    gameInfo.SetMode(readWord());
    gameInfo.SetDifficulty(readWord());
    gameInfo.SetChallenge(readWord());
    gameInfo.SetPlayerLevel(readWord());
    gameInfo.SetLevelRange(readWord());
    bool flag = false;
    const auto readFlag = [&in, &flag]
    {
        in.Remove(&flag);
        return flag;
    };
    gameInfo.SetPvP(readFlag());
    gameInfo.SetAutoParty(readFlag());
    gameInfo.SetInstancedLoot(readFlag());
    gameInfo.SetHardcore(readFlag());
    gameInfo.SetEventInProgress(readFlag());
    in.Remove(&hasPassword);
    in.RemoveRaw(version);
    in.RemoveRaw(expansionId);
    const uint32_t count = readWord();
    // With 100 bytes left, 100 / 41 = 2, so a count of 3 is refused before any player is read.
    if (in.HasFailed() || count > in.GetRemaining() / kMinPlayerBytes)
    {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        GameInfoPlayer player;
        if (!RemovePlayer(in, player))
        {
            return false;
        }
        // The record read holds exactly the values AddPlayer would copy in, so it moves in whole.
        gameInfo.GetPlayers().push_back(std::move(player));
    }
    in.Remove(&timestamp);
    return !in.HasFailed();
}

std::string ServerAnnouncePacket::GetPacketDescription(bool offsetIndex) const
{
    NetPacketDescriber describer(this, offsetIndex);
    describer.Heading("Game Info: ", 0);
    describer.Describe("Game Name: ", gameInfo.GetGameName(), 1);
    describer.Describe("Level Name: ", gameInfo.GetLevelName(), 1);
    describer.Describe("Number of Players: ", gameInfo.GetNumOfPlayers(), 1);
    describer.Describe("Max. Players: ", gameInfo.GetMaxPlayers(), 1);
    describer.Heading("", 0);
    describer.Describe("Server Address: ", serverAddress.ToString(), 0);
    describer.Describe("Timestamp: ", timestamp, 0);
    describer.Describe("Auto Party: ", gameInfo.GetAutoParty(), 1);
    describer.Describe("Instanced Loot: ", gameInfo.GetInstancedLoot(), 1);
    return describer.GetDescription();
}

} // namespace GAME

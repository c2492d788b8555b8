#pragma once
// A hosting server's answer to a LAN query: most of its session record, the players in the
// game, its address and the query's timestamp echoed back. A system packet (class 2), so it
// travels before any link is set up.
//
// Payload after the 16-byte header, little-endian, no gaps (text: u32 length and bytes; wide
// text: u32 count and UTF-16LE units; number list: u32 count and u32 values; flag: 1 byte):
//   wide text game name, wide text mod name (from the system code page), text level name,
//   u32 number of players, u32 maximum players, 128-byte address, u32 game start time,
//   u32 mode, u32 difficulty, u32 challenge, u32 player level, u32 level range,
//   flags pvp, auto party, instanced loot, hardcore, event in progress, password required,
//   text version, text expansion, u32 player count, the players, i32 timestamp.
// A player: wide text name, text pc, flag pm, i32 level, text pt, text pf, number list pq,
//   u32 il, i32 flag index, text cinematic tag, u32 item count, then per item: text record
//   name, text replacement record name, u32 value.
// The password itself never travels; nor do the session's host name, map path, survival
// index, local player, gender, tunic colour, single-player, server, joined-PvP and backup
// fields, nor an item's local value: a reader keeps its defaults for them.
#include "net/gameinfo.h"
#include "net/netpacket.h"
#include "net/networkaddress.h"

#include <cstdint>
#include <string>

namespace GAME
{

class ServerAnnouncePacket : public NetPacket
{
public:
    ServerAnnouncePacket();
    ServerAnnouncePacket(const ServerAnnouncePacket& other) = default;
    ServerAnnouncePacket& operator=(const ServerAnnouncePacket& other) = default;
    ~ServerAnnouncePacket() override = default;

    // Sets hasPassword from the session's password first.
    uint32_t PrepareOutBuffer() override;
    // The players are appended to those gameInfo holds; false, with nothing of a cut player
    // added, when a count or length runs past the bytes.
    bool CopyInbound(const uint8_t* bytes, int32_t length) override;
    std::string GetPacketDescription(bool offsetIndex) const override;

    GameInfo gameInfo;
    IPVNetworkAddress serverAddress;
    bool hasPassword = false;
    std::string version;
    std::string expansionId;
    // The query's timestamp, echoed so the client can time the answer.
    int32_t timestamp = 0;
};

} // namespace GAME

#pragma once
// The packets of a player's platform login on the peer-to-peer transport: the client's ticket
// and the server's answer. Both are system packets (class 2).
//
// Payloads after the 16-byte header, little-endian:
//   SteamAuthRequest    u32 ticket length N, N ticket bytes, u64 Steam id of the player
//   SteamAuthResponse   u8 result (1 authorized, 0 refused; any non-zero byte reads 1),
//                       u32 reason length L, L bytes of narrow text (no terminator), u64 Steam id
// A declared length that runs past the end of the packet is refused.
#include "net/netpacket.h"

#include <cstdint>
#include <string>
#include <vector>

namespace GAME
{

class SteamAuthRequestPacket : public NetPacket
{
public:
    SteamAuthRequestPacket();
    uint32_t PrepareOutBuffer() override;
    // Replaces the ticket with the one read.
    bool CopyInbound(const uint8_t* bytes, int32_t length) override;
    std::string GetPacketDescription(bool offsetIndex) const override;

    // The platform's authentication ticket, as the player's platform issued it.
    std::vector<uint8_t> ticket;
    // The id the player claims; the server trusts only the id its transport saw the packet from.
    uint64_t steamId = 0;
};

class SteamAuthResponsePacket : public NetPacket
{
public:
    SteamAuthResponsePacket();
    uint32_t PrepareOutBuffer() override;
    bool CopyInbound(const uint8_t* bytes, int32_t length) override;
    std::string GetPacketDescription(bool offsetIndex) const override;

    bool result = false;
    // Why the player was refused; empty when authorized.
    std::string reason;
    // The authorized player's id; 0 in a refusal.
    uint64_t steamId = 0;
};

} // namespace GAME

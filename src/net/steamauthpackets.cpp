/*
 * Turns the two login packets into payload bytes and back, and describes them for logs. Each
 * PrepareOutBuffer writes its fields in the order the matching CopyInbound takes them, and the
 * describer's byte counts follow the same layout, so a change to one needs the same change in the
 * others. A read that runs short is noticed once, after the last field, and ends in a rate-limited
 * log line and a false return.
 */
#include "net/steamauthpackets.h"

#include "engine/core/log.h"
#include "engine/core/ratelimitedlog.h"
#include "net/netpacketbuffer.h"
#include "net/netpacketdescriber.h"
#include "platform/clock.h"
#include "platform/steam/steamid.h"

namespace GAME
{

namespace
{

// Any peer can send these packets: refusals are logged within limits.
void LogRefusal(const char* packet)
{
    // One limit serves both packet kinds, so the count of lines not logged can include refusals of
    // the other kind.
    static RateLimitedLog limit;
    uint32_t suppressed = 0;
    if (limit.Allow(Platform::MultimediaTime(), suppressed))
    {
        LogRelease(kLogError,
                   "%s refused: a declared length runs past the end of the packet (%u more not logged).",
                   packet, suppressed);
    }
}

// The id's account, type and universe, covering its eight bytes.
void DescribeSteamId(NetPacketDescriber& describer, uint64_t id)
{
    // The spans 4, 3 and 1 add up to eight: 32 bits of account, then 20 of instance with 4 of
    // type, then 8 of universe. The instance is not printed.
    const CSteamID steamId(id);
    describer.InsertDescription("Steam id account: ", std::to_string(steamId.GetAccountID()), 4, 0);
    describer.InsertDescription("Steam id type: ", std::to_string(steamId.GetEAccountType()), 3, 0);
    describer.InsertDescription("Steam id universe: ", std::to_string(steamId.GetEUniverse()), 1, 0);
}

} // namespace

SteamAuthRequestPacket::SteamAuthRequestPacket() : NetPacket(kSteamAuthRequestPacket)
{
    mPacketClass = kPacketClassSystem;
}

uint32_t SteamAuthRequestPacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    out.AddByteList(ticket);
    out.AddBytes(&steamId, sizeof steamId);
    return out.Done(false);
}

bool SteamAuthRequestPacket::CopyInbound(const uint8_t* bytes, int32_t length)
{
    NetPacketInBuffer in(GetHeader(), bytes, length);
    ticket.clear();
    in.RemoveByteList(ticket);
    in.RemoveBytes(&steamId, sizeof steamId);
    if (in.HasFailed())
    {
        // A failed read leaves no partial ticket behind for a caller to use.
        ticket.clear();
        LogRefusal("SteamAuthRequestPacket");
        return false;
    }
    return true;
}

std::string SteamAuthRequestPacket::GetPacketDescription(bool offsetIndex) const
{
    NetPacketDescriber describer(this, offsetIndex);
    // The span is the four-byte length plus the ticket: a 240-byte ticket covers 244 bytes, and
    // the Steam id is described from there.
    describer.InsertDescription("Auth ticket size: ", std::to_string(ticket.size()), 4 + int(ticket.size()),
                                0);
    DescribeSteamId(describer, steamId);
    return describer.GetDescription();
}

SteamAuthResponsePacket::SteamAuthResponsePacket() : NetPacket(kSteamAuthResponsePacket)
{
    mPacketClass = kPacketClassSystem;
}

uint32_t SteamAuthResponsePacket::PrepareOutBuffer()
{
    NetPacketOutBuffer out(*this);
    out.Add(&result);
    out.AddRaw(reason);
    out.AddBytes(&steamId, sizeof steamId);
    return out.Done(false);
}

bool SteamAuthResponsePacket::CopyInbound(const uint8_t* bytes, int32_t length)
{
    NetPacketInBuffer in(GetHeader(), bytes, length);
    in.Remove(&result);
    in.RemoveRaw(reason);
    in.RemoveBytes(&steamId, sizeof steamId);
    if (in.HasFailed())
    {
        // Only the reason is cleared; the result and id stay as the reads left them, so a caller
        // must go by the return value.
        reason.clear();
        LogRefusal("SteamAuthResponsePacket");
        return false;
    }
    return true;
}

std::string SteamAuthResponsePacket::GetPacketDescription(bool offsetIndex) const
{
    NetPacketDescriber describer(this, offsetIndex);
    describer.Describe("Auth result: ", result, 0);
    describer.InsertDescription("Reject reason: ", reason, 4 + int(reason.size()), 0);
    DescribeSteamId(describer, steamId);
    return describer.GetDescription();
}

} // namespace GAME

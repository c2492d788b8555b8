#include "net/spawnactorpacket.h"

#include "net/netpacketbuffer.h"

namespace GAME
{

uint32_t SpawnActorPacket::PrepareOutBuffer()
{
    actor.MarkForReplication(true);
    NetPacketOutBuffer out(*this);
    out.Add(&actor);
    return out.Done(false);
}

bool SpawnActorPacket::CopyInbound(const uint8_t* bytes, int32_t length)
{
    NetPacketInBuffer in(GetHeader(), bytes, length);
    in.Remove(&actor);
    return !in.HasFailed();
}

std::string SpawnActorPacket::GetPacketDescription(bool) const
{
    return "Actor Object Id: " + std::to_string(actor.GetId());
}

} // namespace GAME

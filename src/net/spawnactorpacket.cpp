/*
 * Writes and reads a packet whose payload is one actor reference, and keeps that reference tied to
 * the packet holding it when the packet is copied.
 */
#include "net/spawnactorpacket.h"

#include "net/netpacketbuffer.h"
#include "net/netpacketdescriber.h"

namespace GAME
{

SpawnActorPacket::SpawnActorPacket(const SpawnActorPacket& other) : ObjectContainerPacket(other), actor(this)
{
    // Assigned after actor(this), so the reference takes the other's value while staying
    // registered with this packet.
    actor = other.actor;
}

SpawnActorPacket& SpawnActorPacket::operator=(const SpawnActorPacket& other)
{
    ObjectContainerPacket::operator=(other);
    actor = other.actor;
    return *this;
}

uint32_t SpawnActorPacket::PrepareOutBuffer()
{
    // Marked before Add, so that the written reference carries the entity's replication data.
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

std::string SpawnActorPacket::GetPacketDescription(bool offsetIndex) const
{
    NetPacketDescriber describer(this, offsetIndex);
    describer.Describe("Actor Object Id: ", actor, 0);
    return describer.GetDescription();
}

} // namespace GAME

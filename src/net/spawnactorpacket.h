#pragma once
// Spawns an actor on a client: the payload is the actor's reference, always marked for
// replication, so it carries the entity's creation and replication data when it exists.
#include "net/objectinteractionpacket.h"
#include "objects/smartobjectid.h"

namespace GAME
{

class SpawnActorPacket : public ObjectContainerPacket
{
public:
    SpawnActorPacket() : ObjectContainerPacket(kSpawnActorPacket), actor(this) {}
    // The copy's actor is its own, registered with the copy; a pending entity stays with the original.
    SpawnActorPacket(const SpawnActorPacket& other);
    SpawnActorPacket& operator=(const SpawnActorPacket& other);

    uint32_t PrepareOutBuffer() override;
    // False when the bytes are malformed or the spawn was refused while reading.
    bool CopyInbound(const uint8_t* bytes, int32_t length) override;
    std::string GetPacketDescription(bool offsetIndex) const override;

    SmartObjectId actor;
};

} // namespace GAME

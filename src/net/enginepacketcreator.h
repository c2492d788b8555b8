#pragma once
// The engine's own packet kinds, made in one place: a game program's packet creator hands
// the kinds it does not make itself to CreateEnginePacket, and EnginePacketCreator is a
// creator that makes the engine's kinds alone.
#include "net/networkpacketcreatorbase.h"
#include "net/packettype.h"

namespace GAME
{

// A new packet of one of the engine's kinds, owned by the caller; null for every other kind.
NetPacket* CreateEnginePacket(PACKET_TYPE type);

class EnginePacketCreator : public NetworkPacketCreatorBase
{
public:
    NetPacket* CreatePacket(PACKET_TYPE type) override { return CreateEnginePacket(type); }
};

} // namespace GAME

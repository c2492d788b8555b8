#pragma once
#include "net/packettype.h"

namespace GAME
{

class NetPacket;

// The game program's packet factory (Engine::SetNetPacketCreator); the engine keeps the pointer
// and never owns it.
class NetworkPacketCreatorBase
{
public:
    NetworkPacketCreatorBase() = default;
    NetworkPacketCreatorBase(const NetworkPacketCreatorBase&) = default;
    NetworkPacketCreatorBase& operator=(const NetworkPacketCreatorBase&) = default;

    // A new packet of the type, owned by the caller; null for a type it does not make. The first
    // slot: game builds rely on the order.
    virtual NetPacket* CreatePacket(PACKET_TYPE type) = 0;
    virtual ~NetworkPacketCreatorBase() = default;
};

} // namespace GAME

#pragma once
#include <cstdint>

namespace GAME
{

class NetPacket;

// The kinds of packet the engine and the game program share, numbered 0 to 220; the names come
// with the game network's packet catalogue.
enum PACKET_TYPE : int32_t;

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

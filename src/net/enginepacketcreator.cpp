#include "net/enginepacketcreator.h"

#include "net/spawnactorpacket.h"

namespace GAME
{

NetPacket* CreateEnginePacket(PACKET_TYPE type)
{
    switch (type)
    {
    case kSpawnActorPacket:
        return new SpawnActorPacket();
    default:
        return nullptr;
    }
}

} // namespace GAME

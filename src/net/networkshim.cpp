#include "net/networkshim.h"

#include "net/netpacket.h"
#include "objects/actorconfigcommand.h"

namespace GAME
{

void NetworkShim::SendCharacterAction(CharacterAction*)
{
    // The action's packet is sent here once actions and packets exist.
}

void NetworkShim::SendConfigCommand(ActorConfigCommand* command)
{
    if (command == nullptr)
    {
        return;
    }
    if (command->SupportsNetwork())
    {
        // The connection manager sends the packet once it has connections.
        delete command->GetNetPacket();
    }
    delete command;
}

void NetworkShim::DumpPacketStatsToFile(const char*)
{
    // The records are written here once packets are recorded.
}

} // namespace GAME

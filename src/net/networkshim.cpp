#include "net/networkshim.h"

namespace GAME
{

void NetworkShim::SendCharacterAction(CharacterAction*)
{
    // The action's packet is sent here once actions and packets exist.
}

void NetworkShim::SendConfigCommand(ActorConfigCommand*)
{
    // The command's packet is sent here once commands and packets exist.
}

void NetworkShim::DumpPacketStatsToFile(const char*)
{
    // The records are written here once packets are recorded.
}

} // namespace GAME

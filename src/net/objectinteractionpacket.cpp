#include "net/objectinteractionpacket.h"

#include "objects/smartobjectid.h"

namespace GAME
{

void ObjectInteractionPacket::FinishObjectProcessing()
{
    for (SmartObjectId* id : mIds)
    {
        id->FinishReplication();
    }
}

} // namespace GAME

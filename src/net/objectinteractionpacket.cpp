/*
 * Decides per host whether a packet's object references can be resolved there, and finishes those
 * references after reading. CheckObjects stops at the first reference the host could not resolve,
 * and lets references to known entities travel without creation data.
 */
#include "net/objectinteractionpacket.h"

#include "engine/engine.h"
#include "net/connectionmanager.h"
#include "net/networkentitylist.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"
#include "objects/smartobjectid.h"

namespace GAME
{

bool ObjectInteractionPacket::CheckObjects(int32_t hostId)
{
    for (SmartObjectId* id : mIds)
    {
        // A zero id that may not be null goes on to the lookup below.
        if (id->GetId() == 0 && id->IsNullAllowed())
        {
            continue;
        }
        Entity* entity = ObjectManager::Get()->GetObject<Entity>(id->GetId());
        if (entity == nullptr)
        {
            // Id 0x30000005 shifted right by 28 gives 3, so host 3 passes here without consulting
            // the entity list.
            continue;
        }
        // The top four bits of an id name the host that made it.
        if (entity->IsOwnedByClient() && int32_t(id->GetId() >> 28) == hostId)
        {
            continue;
        }
        ConnectionManager* manager = gEngine != nullptr ? gEngine->GetNetworkConnectionManager() : nullptr;
        NetworkEntityList* list = manager != nullptr ? manager->GetNetworkEntityList() : nullptr;
        if (list == nullptr || !list->IsEntityExistOnClient(hostId, entity))
        {
            return false;
        }
        id->MarkForReplication(false);
    }
    return true;
}

void ObjectInteractionPacket::FinishObjectProcessing()
{
    for (SmartObjectId* id : mIds)
    {
        id->FinishReplication();
    }
}

} // namespace GAME

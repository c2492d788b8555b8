/*
 * Carries object ids through an interaction packet and finishes entities that arrived with such an
 * id. A reference registers itself with its packet, may be given a half-made object during
 * reading, and FinishReplication then registers that object, fills it in, puts it in the world and
 * adds it to the creating host's list. Until the object manager accepts it the reference owns the
 * pending object; afterwards the manager does. The list types own their references and build them
 * through the virtual CreateId, so the list's type decides whether id 0 is acceptable.
 */
#include "objects/smartobjectid.h"

#include "engine/core/log.h"
#include "engine/engine.h"
#include "engine/uncategorisedlog.h"
#include "net/connectionmanager.h"
#include "net/networkcontrollerbase.h"
#include "net/networkentitylist.h"
#include "net/objectinteractionpacket.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"
#include "world/world.h"

namespace GAME
{

namespace
{

// The host that made an object: the top four bits of its id.
int CreatingHost(uint32_t id)
{
    // The shift leaves a host number from 0 to 15: id 0x30000005 was made by host 3.
    return int(id >> 28);
}

void ReportFailedSpawn(uint32_t id)
{
    if (gEngine != nullptr)
    {
        if (NetworkControllerBase* controller = gEngine->GetNetworkController())
        {
            controller->OnEntityRemoved(id);
        }
    }
}

// The replicated entity joins the creating host's client list, which is made when missing.
// Without a connection manager there is no list to join.
void RegisterWithHost(uint32_t id, Entity* entity)
{
    ConnectionManager* connection = gEngine != nullptr ? gEngine->GetNetworkConnectionManager() : nullptr;
    NetworkEntityList* list = connection != nullptr ? connection->GetNetworkEntityList() : nullptr;
    if (list == nullptr)
    {
        return;
    }
    const int host = CreatingHost(id);
    if (list->GetClient(host) == nullptr)
    {
        list->CreateNewClient(host);
    }
    list->AddEntity(host, entity, -1);
}

} // namespace

SmartObjectId::SmartObjectId(ObjectInteractionPacket* packet)
{
    if (packet != nullptr)
    {
        packet->RegisterId(this);
    }
}

// mPendingObject is left out and so starts null; two references holding the same pointer would
// each delete it.
SmartObjectId::SmartObjectId(const SmartObjectId& other)
    : mSpawnCoords(other.mSpawnCoords), mHasMotion(other.mHasMotion), mMotion(other.mMotion), mId(other.mId),
      mReplicate(other.mReplicate), mReplicationResult(other.mReplicationResult)
{
}

SmartObjectId& SmartObjectId::operator=(const SmartObjectId& other)
{
    if (this != &other)
    {
        // This reference's own pending object is deleted, since its id and spawn data are about to
        // be replaced; the one in other stays with other.
        DropPendingObject();
        mSpawnCoords = other.mSpawnCoords;
        mHasMotion = other.mHasMotion;
        mMotion = other.mMotion;
        mId = other.mId;
        mReplicate = other.mReplicate;
        mReplicationResult = other.mReplicationResult;
    }
    return *this;
}

SmartObjectId::~SmartObjectId()
{
    DropPendingObject();
}

void SmartObjectId::SetPendingObject(Object* object)
{
    // Setting the same pointer again must not delete the object that is being kept.
    if (object != mPendingObject)
    {
        DropPendingObject();
        mPendingObject = object;
    }
}

void SmartObjectId::DropPendingObject()
{
    // Made by CreateObjectFromFilePartial: unregistered, so it is deleted directly.
    delete mPendingObject;
    // Cleared so that a later drop, including the destructor's, deletes nothing twice.
    mPendingObject = nullptr;
}

void SmartObjectId::FinishReplication()
{
    // Having nothing to spawn is not treated as an error: the result becomes false without a log
    // line or a report to the controller.
    if (!mReplicate || mPendingObject == nullptr)
    {
        mReplicationResult = false;
        DropPendingObject();
        return;
    }
    Entity* pending = DynamicCast<Entity>(mPendingObject);
    if (pending == nullptr)
    {
        mReplicationResult = false;
    }
    // A result already set to false through SetReplicationResult, or a pending object that is not
    // an Entity, skips the spawn and falls through to the failure log and the drop at the end.
    if (mReplicationResult && pending != nullptr)
    {
        ObjectManager* manager = ObjectManager::Get();
        // Any live object holding the id refuses the spawn, not only an entity.
        if (Object* existing = manager->GetObject(mId))
        {
            Entity* existingEntity = DynamicCast<Entity>(existing);
            const bool inWorld = existingEntity != nullptr && existingEntity->IsInWorld();
            LogRelease(kLogError, "SmartObjectId Spawn failed, actor with ID %d already exists (%s)",
                       int(mId), inWorld ? "in world" : "not in world");
            LogRelease(kLogError, "    Entity attempting to be spawned: %s", pending->GetObjectName());
            LogRelease(kLogError, "    Existing actor: %s", existing->GetObjectName());
            DropPendingObject();
            mReplicationResult = false;
            ReportFailedSpawn(mId);
        }
        else if (!manager->FinishCreateObjectFromFilePartial(pending, mId))
        {
            DropPendingObject();
            mReplicationResult = false;
            ReportFailedSpawn(mId);
        }
        else
        {
            // Registered under the id now: the object manager owns it from here on.
            mPendingObject = nullptr;
            // Replicated data is applied before the entity enters the world, and the motion only
            // after it is in.
            pending->ApplyReplicationData();
            pending->SetShouldServerSpawn(true);
            World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr;
            if (world != nullptr && world->AddEntity(pending, mSpawnCoords, true))
            {
                if (mHasMotion)
                {
                    pending->SetMotion(mMotion);
                    pending->SetPhysicsSimulation(kPhysicsDynamic);
                }
                RegisterWithHost(mId, pending);
                LogUncategorised(kLogNormal, "*** Created entity %d (%s) in SmartObjectId deserializer.",
                                 int(mId), pending->GetObjectName());
                return;
            }
            LogRelease(kLogError, "SmartObjectId: Unable to add spawned object (%s, id: %d) to the world.",
                       pending->GetObjectName(), int(mId));
            // An entity bound for an unloaded level was dropped by the region; one that met no
            // region at all would stay registered outside the world.
            if (!pending->DeleteOnEnteringUnloadedLevel() || mSpawnCoords.GetRegion() == nullptr)
            {
                manager->DestroyObjectEx(pending, __FILE__, __LINE__);
            }
            mReplicationResult = false;
            ReportFailedSpawn(mId);
        }
    }
    if (!mReplicationResult)
    {
        LogRelease(kLogError, "SmartObjectId Spawn failed");
    }
    // After the failures handled above the pointer is already null and this does nothing; it
    // deletes the object only when the spawn was never attempted.
    DropPendingObject();
}

SmartObjectIdList::~SmartObjectIdList()
{
    for (SmartObjectId* id : mIds)
    {
        delete id;
    }
}

SmartObjectId* SmartObjectIdList::CreateId()
{
    return new SmartObjectId(mParent);
}

void SmartObjectIdList::AddId(uint32_t id)
{
    SmartObjectId* reference = CreateId();
    *reference = id;
    mIds.push_back(reference);
}

void SmartObjectIdList::AddId(SmartObjectId* id)
{
    // Ownership passes to the list, so the pointer must not be null, which GetIdList would
    // dereference, nor already be in the list, which the destructor would delete twice.
    mIds.push_back(id);
}

void SmartObjectIdList::AddIdList(const mem::vector<uint32_t>& ids)
{
    // Existing entries stay: two references plus three ids make five, and repeated ids are kept.
    for (uint32_t id : ids)
    {
        AddId(id);
    }
}

mem::vector<uint32_t> SmartObjectIdList::GetIdList() const
{
    mem::vector<uint32_t> ids;
    ids.reserve(mIds.size());
    for (const SmartObjectId* id : mIds)
    {
        ids.push_back(id->GetId());
    }
    return ids;
}

SmartObjectId* SmartObjectIdList::operator[](size_t position) const
{
    return position < mIds.size() ? mIds[position] : nullptr;
}

SmartObjectId* SmartObjectIdListNullable::CreateId()
{
    return new SmartObjectIdNullable(GetParent());
}

} // namespace GAME

#include "net/networkentitylist.h"

#include "engine/engine.h"

#include <algorithm>

namespace GAME
{

NetworkEntityList::~NetworkEntityList()
{
    RemoveAllClients();
}

void NetworkEntityList::Update(int)
{
    // The plain list keeps no timeouts.
}

void NetworkEntityList::CreateNewClient(int hostId)
{
    if (GetClient(hostId) != nullptr)
    {
        return;
    }
    FrustumEntry* entry = new FrustumEntry;
    entry->hostId = hostId;
    mClients.push_back(entry);
}

void NetworkEntityList::CreateNewClient(int hostId, const WorldFrustum& frustum)
{
    if (GetClient(hostId) != nullptr)
    {
        return;
    }
    FrustumEntry* entry = new FrustumEntry;
    entry->hostId = hostId;
    entry->frustum = frustum;
    mClients.push_back(entry);
}

void NetworkEntityList::ActivateClient(int hostId)
{
    if (FrustumEntry* entry = GetClient(hostId))
    {
        entry->active = true;
    }
}

bool NetworkEntityList::IsClientActive(int hostId)
{
    const FrustumEntry* entry = GetClient(hostId);
    return entry != nullptr && entry->active;
}

bool NetworkEntityList::DoesEntityExistOnAnyClient(const Entity* entity) const
{
    return std::any_of(mClients.begin(), mClients.end(),
                       [entity](const FrustumEntry* entry) {
                           return entry->entities.find(const_cast<Entity*>(entity)) != entry->entities.end();
                       });
}

bool NetworkEntityList::IsEntityExistOnClient(int hostId, const Entity* entity) const
{
    return std::any_of(mClients.begin(), mClients.end(),
                       [hostId, entity](const FrustumEntry* entry)
                       {
                           return entry->hostId == hostId &&
                                  entry->entities.find(const_cast<Entity*>(entity)) != entry->entities.end();
                       });
}

void NetworkEntityList::RemoveEntityFromAllClients(Entity* entity)
{
    for (FrustumEntry* entry : mClients)
    {
        entry->entities.erase(entity);
    }
}

void NetworkEntityList::AddEntity(int hostId, Entity* entity, int32_t timeout)
{
    if (FrustumEntry* entry = GetClient(hostId))
    {
        entry->entities[entity] = timeout;
    }
}

void NetworkEntityList::RemoveEntity(int hostId, Entity* entity)
{
    if (FrustumEntry* entry = GetClient(hostId))
    {
        entry->entities.erase(entity);
    }
}

FrustumEntry* NetworkEntityList::GetClient(int hostId)
{
    for (FrustumEntry* entry : mClients)
    {
        if (entry->hostId == hostId)
        {
            return entry;
        }
    }
    return nullptr;
}

void NetworkEntityList::RemoveClient(int hostId)
{
    for (size_t i = 0; i < mClients.size();)
    {
        if (mClients[i]->hostId == hostId)
        {
            delete mClients[i];
            mClients.erase(mClients.begin() + static_cast<std::ptrdiff_t>(i));
        }
        else
        {
            ++i;
        }
    }
}

void NetworkEntityList::RemoveAllClients()
{
    for (FrustumEntry* entry : mClients)
    {
        delete entry;
    }
    mClients.clear();
}

void NetworkEntityList::GetClientFrustumList(mem::vector<WorldFrustum>&, mem::vector<Sphere>&) {}

void NetworkEntityList::UpdateFrustum(int, const WorldFrustum&, const Sphere&) {}

namespace
{

void AddFrustumText(const Frustum& frustum)
{
    for (uint32_t i = 0; i < frustum.GetNumPlanes(); ++i)
    {
        const Plane& plane = frustum.planes[i];
        gEngine->AddStatisticText("   plane %d (%f, %f, %f, %f)", static_cast<int>(i),
                                  static_cast<double>(plane.normal.x), static_cast<double>(plane.normal.y),
                                  static_cast<double>(plane.normal.z), static_cast<double>(plane.d));
    }
}

} // namespace

void NetworkEntityList::DebugRender(const WorldFrustum* ownFrustum)
{
    if (gEngine == nullptr)
    {
        return;
    }
    if (gEngine->IsNetworkServer())
    {
        for (const FrustumEntry* entry : mClients)
        {
            gEngine->AddStatisticText("Client %d Frustum:", entry->hostId);
            AddFrustumText(entry->frustum.frustum);
            // The frusta are drawn and the entities in them labelled here once entities exist.
        }
        return;
    }
    if (ownFrustum != nullptr && ownFrustum->region != nullptr)
    {
        gEngine->AddStatisticText("My Frustum:");
        AddFrustumText(ownFrustum->frustum);
    }
    for (size_t i = 0; i < mClients.size(); ++i)
    {
        // Each listed entity is drawn here in its acknowledgement colour once entities exist.
        gEngine->AddStatisticText("Client %i: %u Entities", static_cast<int>(i), 0u);
    }
}

ServerEntityList::ServerEntityList()
{
    mJoinTimer.Reset();
}

void ServerEntityList::PadTimeout()
{
    mJoinTimer.Reset();
    mTimeoutPadded = true;
    mLocalOperationTimeout = 35000;
    if (gEngine != nullptr)
    {
        gEngine->Log(kLogWarning, "NetworkEntityList: increasing timeout for client join.");
    }
}

void ServerEntityList::CreateNewClient(int hostId)
{
    NetworkEntityList::CreateNewClient(hostId);
    PadTimeout();
}

void ServerEntityList::CreateNewClient(int hostId, const WorldFrustum& frustum)
{
    NetworkEntityList::CreateNewClient(hostId, frustum);
    PadTimeout();
}

void ServerEntityList::GetClientFrustumList(mem::vector<WorldFrustum>& frusta, mem::vector<Sphere>& spheres)
{
    frusta.reserve(frusta.size() + mClients.size());
    spheres.reserve(spheres.size() + mClients.size());
    for (const FrustumEntry* entry : mClients)
    {
        if (entry->active && entry->frustum.region != nullptr)
        {
            frusta.push_back(entry->frustum);
            spheres.push_back(entry->sphere);
        }
    }
}

void ServerEntityList::UpdateFrustum(int hostId, const WorldFrustum& frustum, const Sphere& sphere)
{
    bool found = false;
    for (FrustumEntry* entry : mClients)
    {
        if (entry->hostId == hostId)
        {
            entry->frustum = frustum;
            entry->sphere = sphere;
            found = true;
        }
    }
    if (!found)
    {
        CreateNewClient(hostId, frustum);
    }
}

} // namespace GAME

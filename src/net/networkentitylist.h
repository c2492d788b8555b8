#pragma once
#include "engine/core/containers.h"
#include "engine/core/timer.h"
#include "engine/math/sphere.h"
#include "engine/worldfrustum.h"

#include <cstdint>

namespace GAME
{

class Entity;

// One remote host's view and the entities that exist on it, each with the milliseconds left
// until the host must acknowledge it (-1: acknowledged).
struct FrustumEntry
{
    int32_t hostId = 0;
    WorldFrustum frustum;
    Sphere sphere;
    mem::map<Entity*, int32_t> entities;
    bool active = false;
};

// The entities each client knows of, for replication; a plain list adds no client frusta.
class NetworkEntityList
{
public:
    NetworkEntityList() = default;
    virtual ~NetworkEntityList();
    NetworkEntityList(const NetworkEntityList&) = delete;
    NetworkEntityList& operator=(const NetworkEntityList&) = delete;

    virtual void Update(int ms);
    // Appends an inactive entry without a frustum, unless the host has one.
    virtual void CreateNewClient(int hostId);
    // The same; a new entry takes a copy of the frustum.
    virtual void CreateNewClient(int hostId, const WorldFrustum& frustum);
    virtual void ActivateClient(int hostId);
    // The first entry of that host, or null.
    virtual FrustumEntry* GetClient(int hostId);
    // Removes and frees every entry of that host.
    virtual void RemoveClient(int hostId);
    virtual void RemoveAllClients();
    // Appends the frusta and spheres of the active clients; the plain list adds nothing.
    virtual void GetClientFrustumList(mem::vector<WorldFrustum>& frusta, mem::vector<Sphere>& spheres);
    // Records a client's view; the plain list ignores it.
    virtual void UpdateFrustum(int hostId, const WorldFrustum& frustum, const Sphere& sphere);

    bool IsClientActive(int hostId);
    // True when some client's list holds the entity.
    bool DoesEntityExistOnAnyClient(const Entity* entity) const;
    // True when that host's client list holds the entity.
    bool IsEntityExistOnClient(int hostId, const Entity* entity) const;
    // Drops the entity from every client's list.
    virtual void RemoveEntityFromAllClients(Entity* entity);
    // Records the entity on the host's client with the acknowledgement timeout (-1: acknowledged);
    // nothing for an unknown client.
    void AddEntity(int hostId, Entity* entity, int32_t timeout);
    // Drops the entity from one client's list; nothing for an unknown client.
    void RemoveEntity(int hostId, Entity* entity);
    int GetNumClients() const { return static_cast<int>(mClients.size()); }
    int32_t GetLocalOperationTimeout() const { return mLocalOperationTimeout; }
    // Writes the clients' frusta to the statistics text (the network frustum statistics).
    void DebugRender(const WorldFrustum* ownFrustum);
    const mem::vector<uint32_t>& GetDebugEntityList() const { return mDebugEntityList; }
    void ClearDebugEntityList() { mDebugEntityList.clear(); }

protected:
    mem::vector<FrustumEntry*> mClients;
    mem::vector<uint32_t> mDebugEntityList;
    mem::vector<uint32_t> mClientReportedIds;
    int32_t mLocalOperationTimeout = 1000;
};

// The server's list: learns each client's view every frame and lengthens the acknowledgement
// timeout for a while after a client joins.
class ServerEntityList : public NetworkEntityList
{
public:
    ServerEntityList();

    void CreateNewClient(int hostId) override;
    void CreateNewClient(int hostId, const WorldFrustum& frustum) override;
    void GetClientFrustumList(mem::vector<WorldFrustum>& frusta, mem::vector<Sphere>& spheres) override;
    void UpdateFrustum(int hostId, const WorldFrustum& frustum, const Sphere& sphere) override;
    bool IsTimeoutPadded() const { return mTimeoutPadded; }

private:
    void PadTimeout();

    SystemTimer mJoinTimer;
    bool mTimeoutPadded = false;
};

} // namespace GAME

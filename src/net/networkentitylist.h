#pragma once
#include "engine/core/containers.h"
#include "engine/core/timer.h"
#include "engine/math/sphere.h"
#include "engine/worldfrustum.h"

#include <cstdint>

namespace GAME
{

class Entity;
class World;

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

// A client sees what its frustum shows plus this margin on every side, so entities just out of
// view are spawned before they come into it.
constexpr float kClientFrustumSlack = 30.0f;

// The client's frustum with every plane moved kClientFrustumSlack outward.
WorldFrustum ExpandClientFrustum(const WorldFrustum& frustum);
// Fills `out` (emptied first) with the initialised entities of the world inside the expanded
// client frustum: the entities replication keeps on that client.
void GetEntitiesInClientFrustum(const World& world, const WorldFrustum& frustum, mem::vector<Entity*>& out);

// The entities that exist on each remote host because they were replicated to it. The plain list
// is a session without peers: it keeps entries but no timeouts and no views.
class NetworkEntityList
{
public:
    // An entity that is not acknowledged when it is added to every client: a second to answer.
    static constexpr int32_t kDefaultOperationTimeout = 1000;

    NetworkEntityList() = default;
    virtual ~NetworkEntityList();
    // A copy owns copies of the entries, so either list may be destroyed first.
    NetworkEntityList(const NetworkEntityList& other);
    NetworkEntityList& operator=(const NetworkEntityList& other);

    // The slots keep this order.
    // Counts down the timeouts with the frame time; the plain list keeps none.
    virtual void Update(int elapsedMs);
    // Appends an inactive entry without a frustum, unless the host has one.
    virtual void CreateNewClient(int hostId);
    // The same; a new entry takes a copy of the frustum.
    virtual void CreateNewClient(int hostId, const WorldFrustum& frustum);
    virtual void ActivateClient(int hostId);
    // The first entry of that host, or null.
    virtual FrustumEntry* GetClient(int hostId);
    // Removes and frees every entry of that host; the entities are not touched.
    virtual void RemoveClient(int hostId);
    virtual void RemoveAllClients();
    // Lists the entity on the host with the timeout (-1: acknowledged). An unknown host or an
    // entity already listed there is logged and changes nothing.
    virtual void AddEntity(int hostId, Entity* entity, int timeout);
    // Lists the entity on every host with the current operation timeout; the plain list does not.
    virtual void AddEntityToAllClients(Entity* entity);
    // Unlists the entity from the host; an unknown host or an unlisted entity is logged.
    virtual void RemoveEntity(int hostId, Entity* entity);
    // Unlists the entity from every host that lists it.
    virtual void RemoveEntityFromAllClients(Entity* entity);
    // An entity came into being on this machine; the plain list ignores it.
    virtual void HandleCreatedEntity(Entity* entity);
    virtual bool IsEntityExistOnClient(int hostId, const Entity* entity) const;
    virtual bool DoesEntityExistOnAnyClient(const Entity* entity) const;
    // The host acknowledged the entity: it no longer times out.
    virtual void RemoveTimeout(int hostId, Entity* entity);
    // Appends the frusta and spheres of the active clients in view; the plain list adds nothing.
    virtual void GetClientFrustumList(mem::vector<WorldFrustum>& frusta, mem::vector<Sphere>& spheres);
    // Records a client's view; the plain list ignores it.
    virtual void UpdateFrustum(int hostId, const WorldFrustum& frustum, const Sphere& sphere);

    // False for an unknown host.
    bool IsClientActive(int hostId);
    // The index-th entry in creation order; the caller keeps index below GetNumClients.
    FrustumEntry* GetClientByIndex(int index) const { return mClients[static_cast<size_t>(index)]; }
    int GetNumClients() const { return static_cast<int>(mClients.size()); }
    int32_t GetLocalOperationTimeout() const { return mLocalOperationTimeout; }
    const mem::vector<uint32_t>& GetDebugEntityList() const { return mDebugEntityList; }
    void ClearDebugEntityList() { mDebugEntityList.clear(); }

    // Counts (and logs) the listed entities the object manager is about to destroy: each is an
    // entity that left the world without being unlisted.
    unsigned TestListValidity() const;
    // On the server, keeps the object ids a client says it holds for DebugDumpDiscrepancies.
    void DebugValidateClient(int hostId, const mem::vector<uint32_t>* ids);
    // Writes each client's view and list to the statistics text and draws them with the debug
    // renderer; a client passes its own frustum.
    void DebugRender(const WorldFrustum* ownFrustum);
    // On the server, logs what the host's view holds that the client did not report and the
    // reverse.
    void DebugDumpDiscrepancies(int hostId);

protected:
    mem::vector<FrustumEntry*> mClients;
    mem::vector<uint32_t> mDebugEntityList;
    mem::vector<uint32_t> mClientReportedIds;
    int32_t mLocalOperationTimeout = kDefaultOperationTimeout;

private:
    void DebugRenderServer();
    void DebugRenderClient(const WorldFrustum* ownFrustum);
};

// The server's list: learns each client's view every frame, drops entities a client did not
// acknowledge in time so that they are spawned again, and gives joining clients longer to answer.
class ServerEntityList : public NetworkEntityList
{
public:
    // The timeout while a client joins, and how long after the latest join it lasts.
    static constexpr int32_t kJoinOperationTimeout = 35000;
    static constexpr int kJoinPaddingMs = 20000;

    ServerEntityList();

    void Update(int elapsedMs) override;
    void CreateNewClient(int hostId) override;
    void CreateNewClient(int hostId, const WorldFrustum& frustum) override;
    void AddEntityToAllClients(Entity* entity) override;
    void HandleCreatedEntity(Entity* entity) override;
    void GetClientFrustumList(mem::vector<WorldFrustum>& frusta, mem::vector<Sphere>& spheres) override;
    void UpdateFrustum(int hostId, const WorldFrustum& frustum, const Sphere& sphere) override;
    bool IsTimeoutPadded() const { return mTimeoutPadded; }

private:
    void PadTimeout();

    SystemTimer mJoinTimer;
    bool mTimeoutPadded = false;
};

// A client's list: which host created each entity it holds. Listing and unlisting also keeps the
// world's per-level network update lists in step.
class ClientEntityList : public NetworkEntityList
{
public:
    void AddEntity(int hostId, Entity* entity, int timeout) override;
    void RemoveEntity(int hostId, Entity* entity) override;
    // Also tells the game's network controller the entity's object id is gone.
    void RemoveEntityFromAllClients(Entity* entity) override;
    // Lists the entity, acknowledged, on the host that created it (the top four bits of its id).
    void HandleCreatedEntity(Entity* entity) override;
};

} // namespace GAME

#pragma once
// The game program's network controller: the engine hands it what arrives and what departs.
// The game implements every operation and registers one instance with
// Engine::SetNetworkController; the engine calls only the operations noted below, and none
// when no controller is registered. The slots keep their order, since game builds rely on it.
#include "engine/core/containers.h"

#include <cstdint>

namespace GAME
{

class Entity;
class NetPacket;

class NetworkControllerBase
{
public:
    NetworkControllerBase() = default;
    NetworkControllerBase(const NetworkControllerBase&) = default;
    NetworkControllerBase& operator=(const NetworkControllerBase&) = default;
    virtual ~NetworkControllerBase() = default;

    // 1. Called by the server and client managers with every packet they accept, after their own
    // handling; the packet is theirs and is freed after the call.
    virtual void ProcessPacket(NetPacket& packet) = 0;
    // 2. A host departed (the host table's DisconnectHost).
    virtual void OnHostDisconnected(int hostId) = 0;
    // 3. The server's replication update: spawn the entity on the client, which came into its view.
    virtual void AddEntityToClient(int clientId, Entity* entity) = 0;
    // 4. The same: these acknowledged entities left the client's view.
    virtual void RemoveEntitiesFromClient(int clientId, const mem::vector<Entity*>& entities) = 0;
    // 5-7. Game-side hooks the engine never calls.
    virtual void OnGameHook5() = 0;
    virtual void OnGameHook6() = 0;
    virtual void OnGameHook7() = 0;
    // 8. An entity joined the world through a region (`added` is the result of the addition).
    virtual void OnEntityAdded(Entity* entity, bool added) = 0;
    // 9. Forget the object id: a client unlisted its entity from every host, it was destroyed
    // entering an unloaded level, or its replicated spawn failed.
    virtual void OnEntityRemoved(uint32_t objectId) = 0;
    // 10. A game-side hook the engine never calls.
    virtual void OnGameHook10() = 0;
    // 11. The count of network frames; levels prune their update marks when it advances.
    virtual uint32_t GetNetworkFrameCounter() const = 0;

    bool IsCommunciationsEnabled() const { return mCommunicationsEnabled; }

protected:
    // Set by the implementing class.
    bool mCommunicationsEnabled = false;
};

} // namespace GAME

#pragma once
// A change the game program wants applied to an actor on every machine of a networked game.
// The actor sends it through the network shim when it can travel, or executes it at once.
// Game commands derive from it.
#include <cstdint>

namespace GAME
{

class NetPacket;

class ActorConfigCommand
{
public:
    explicit ActorConfigCommand(uint32_t parentActorId) : mParentActor(parentActorId) {}
    ActorConfigCommand(const ActorConfigCommand&) = default;
    ActorConfigCommand& operator=(const ActorConfigCommand&) = default;
    virtual ~ActorConfigCommand() = default;

    // Applies the change on this machine.
    virtual void Execute() {}
    // The packet that carries the command to the other machines; null when it has none. The
    // caller owns the packet.
    virtual NetPacket* GetNetPacket() { return nullptr; }

    bool SupportsNetwork() const { return mSupportsNetwork; }
    // The actor the command configures.
    uint32_t GetParentId() const { return mParentActor; }

protected:
    uint32_t mParentActor;
    // Set by commands that can travel.
    bool mSupportsNetwork = false;
};

} // namespace GAME

#pragma once
// One thing a character does (idle, move, attack, take a hit, die, ...). The game program
// derives the concrete actions; the network shim asks an action for its packet and for the
// object that performs it, and actions ask one another whether they may run.
#include "objects/characteractiontype.h"

#include <cstdint>

namespace GAME
{

class CharacterActionPacket;

class CharacterAction
{
public:
    CharacterAction() = default;
    CharacterAction(const CharacterAction&) = default;
    CharacterAction& operator=(const CharacterAction&) = default;
    // The base holds nothing of its own.
    virtual ~CharacterAction() = default;

    // A new packet that carries the action to the server, or null when the action does not
    // travel. The caller deletes it.
    virtual CharacterActionPacket* GetNetPacket() { return nullptr; }
    // The object identifier of the character that performs the action.
    virtual uint32_t GetActorId() const = 0;
    // What this action, while it runs, answers about `other` starting.
    virtual CharacterActionPermission QueryActionPermission(const CharacterAction& other) const = 0;
};

} // namespace GAME

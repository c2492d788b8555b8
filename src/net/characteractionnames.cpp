/*
 * Turns action types and permissions into fixed display strings: a value indexes a table laid out
 * in the order of its enumeration.
 */
#include "net/characteractionnames.h"

#include <iterator>

namespace GAME
{

namespace
{

constexpr const char* kTypeNames[] = {
    "Invalid", "Idle",     "RandomIdle",    "LongIdle", "Move",      "Walk",       "PickUp",   "Use",
    "Attack",  "TakeStun", "TakeKnockdown", "TakeHit",  "TakeSleep", "Immobilize", "TakeTrap", "Die",
    "Chat",    "LookAt",   "PlayAnimation", "Spawn",    "Respawn",   "Mount",      "Dismount",
};
// Checks the count alone: two names swapped in the table would still compile.
static_assert(std::size(kTypeNames) == kCharacterActionDismount + 1);

constexpr const char* kPermissionNames[] = {"Execute", "Queue", "Delete", "Query", "Interrupt"};
static_assert(std::size(kPermissionNames) == kCharacterActionPermissionInterrupt + 1);

constexpr const char* kUnknownAction = "Unknown";

// N is deduced from the table passed in, so with the five permission names 4 gives "Interrupt",
// while 5 and -1 give "Unknown".
template <size_t N> const char* NameAt(const char* const (&names)[N], int32_t value)
{
    return value >= 0 && size_t(value) < N ? names[value] : kUnknownAction;
}

} // namespace

const char* CharacterActionTypeToString(CharacterActionType type)
{
    return NameAt(kTypeNames, type);
}

const char* CharacterActionPermissionToString(CharacterActionPermission permission)
{
    return NameAt(kPermissionNames, permission);
}

} // namespace GAME

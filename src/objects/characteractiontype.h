#pragma once
// The two classifications of character actions, shared by the object model and the network.
#include <cstdint>

namespace GAME
{

// What an action does; the numbering is shared with the game program and its data.
enum CharacterActionType : int32_t
{
    kCharacterActionInvalid = 0,
    kCharacterActionIdle = 1,
    kCharacterActionRandomIdle = 2,
    kCharacterActionLongIdle = 3,
    kCharacterActionMove = 4,
    kCharacterActionWalk = 5,
    kCharacterActionPickUp = 6,
    kCharacterActionUse = 7,
    kCharacterActionAttack = 8,
    kCharacterActionTakeStun = 9,
    kCharacterActionTakeKnockdown = 10,
    kCharacterActionTakeHit = 11,
    kCharacterActionTakeSleep = 12,
    kCharacterActionImmobilize = 13,
    kCharacterActionTakeTrap = 14,
    kCharacterActionDie = 15,
    kCharacterActionChat = 16,
    kCharacterActionLookAt = 17,
    kCharacterActionPlayAnimation = 18,
    kCharacterActionSpawn = 19,
    kCharacterActionRespawn = 20,
    kCharacterActionMount = 21,
    kCharacterActionDismount = 22,
};

// An action's answer when asked whether another action may run.
enum CharacterActionPermission : int32_t
{
    kCharacterActionPermissionExecute = 0,
    kCharacterActionPermissionQueue = 1,
    kCharacterActionPermissionDelete = 2,
    kCharacterActionPermissionQuery = 3,
    kCharacterActionPermissionInterrupt = 4,
};

} // namespace GAME

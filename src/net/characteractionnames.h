#pragma once
// The display names of the two classifications of character actions, for logs and debug views.
#include "objects/characteractiontype.h"

namespace GAME
{

// The type's name ("Idle", "TakeHit", ...); "Unknown" for a value outside the enumeration.
// The text lives as long as the program.
const char* CharacterActionTypeToString(CharacterActionType type);
// The permission's name ("Execute", "Queue", ...); "Unknown" outside the enumeration.
const char* CharacterActionPermissionToString(CharacterActionPermission permission);

} // namespace GAME

#include "fx/decal.h"

namespace GAME
{

GAME_RTTI_DEFINE(Decal, Entity)

} // namespace GAME

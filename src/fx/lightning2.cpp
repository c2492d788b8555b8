#include "fx/lightning2.h"

namespace GAME
{

GAME_RTTI_DEFINE(Lightning2, Entity)

} // namespace GAME

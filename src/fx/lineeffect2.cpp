#include "fx/lineeffect2.h"

namespace GAME
{

GAME_RTTI_DEFINE(LineEffect2, Entity)

} // namespace GAME

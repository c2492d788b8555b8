#include "fx/billboard.h"

namespace GAME
{

GAME_RTTI_DEFINE(Billboard, Entity)

} // namespace GAME

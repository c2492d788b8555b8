#include "fx/light.h"

namespace GAME
{

GAME_RTTI_DEFINE(Light, Entity)
GAME_RTTI_DEFINE(DayNightLight, Light)
GAME_RTTI_DEFINE(FlickerLight, Light)
GAME_RTTI_DEFINE(FireLight, Light)
GAME_RTTI_DEFINE(PulseLight, Light)
GAME_RTTI_DEFINE(NightLight, Light)

} // namespace GAME

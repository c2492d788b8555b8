#include "fx/traileffect.h"

namespace GAME
{

GAME_RTTI_DEFINE(TrailEffect, Entity)
GAME_RTTI_DEFINE(WeaponTrail, TrailEffect)

} // namespace GAME

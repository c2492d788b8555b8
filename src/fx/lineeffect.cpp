#include "fx/lineeffect.h"

namespace GAME
{

GAME_RTTI_DEFINE(LineEffect, Entity)
GAME_RTTI_DEFINE(ChaosBeam, LineEffect)
GAME_RTTI_DEFINE(FlyingBolt, LineEffect)

} // namespace GAME

#include "terrain/pointdisturbance.h"

namespace GAME
{

GAME_RTTI_DEFINE(PointDisturbance, Entity)

} // namespace GAME

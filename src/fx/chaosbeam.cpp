#include "fx/chaosbeam.h"

namespace GAME
{

GAME_RTTI_DEFINE(ChaosBeam, LineEffect)

} // namespace GAME

#include "audio/soundentity.h"

namespace GAME
{

GAME_RTTI_DEFINE(SoundEntity, Entity)

} // namespace GAME

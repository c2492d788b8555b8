#include "fx/effectentity.h"

namespace GAME
{

GAME_RTTI_DEFINE(EffectEntity, Entity)

void EffectEntity::StartEmitting()
{
    mEmitting = true;
    // Each emitter is turned on here once the effect has emitters.
}

void EffectEntity::StopEmitting()
{
    mEmitting = false;
    // Each emitter is turned off here once the effect has emitters.
}

} // namespace GAME

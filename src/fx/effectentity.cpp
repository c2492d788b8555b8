#include "fx/effectentity.h"

#include "engine/engine.h"
#include "world/world.h"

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

void EffectEntity::AddToWorld(const WorldCoords& coords, bool selfRemove)
{
    if (World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr)
    {
        world->AddEntity(this, coords, true);
    }
    mSelfRemove = selfRemove;
}

} // namespace GAME

#pragma once
// A sound emitter placed in the world. First version: the registered class; playing comes with the audio
// subsystem.
#include "objects/entity.h"

namespace GAME
{

class SoundEntity : public Entity
{
    GAME_RTTI_DECLARE(SoundEntity)
};

} // namespace GAME

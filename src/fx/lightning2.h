#pragma once
// A lightning strike between two points. First version: the registered class; drawing comes with the effects
// subsystem.
#include "objects/entity.h"

namespace GAME
{

class Lightning2 : public Entity
{
    GAME_RTTI_DECLARE(Lightning2)
};

} // namespace GAME

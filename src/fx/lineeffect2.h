#pragma once
// A textured line effect. First version: the registered class; drawing comes with the effects subsystem.
#include "objects/entity.h"

namespace GAME
{

class LineEffect2 : public Entity
{
    GAME_RTTI_DECLARE(LineEffect2)
};

} // namespace GAME

#pragma once
// A point that bends grass and ripples water around it. First version: the registered class; the disturbance
// comes with the terrain subsystem.
#include "objects/entity.h"

namespace GAME
{

class PointDisturbance : public Entity
{
    GAME_RTTI_DECLARE(PointDisturbance)
};

} // namespace GAME

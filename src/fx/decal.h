#pragma once
// A projected texture placed in the world. First version: the registered class; projection comes with the
// effects subsystem.
#include "objects/entity.h"

namespace GAME
{

class Decal : public Entity
{
    GAME_RTTI_DECLARE(Decal)
};

} // namespace GAME

#pragma once
// Effects drawn along a line between two points. First versions: the registered classes; drawing comes with
// the effects subsystem.
#include "objects/entity.h"

namespace GAME
{

class LineEffect : public Entity
{
    GAME_RTTI_DECLARE(LineEffect)
};

class ChaosBeam : public LineEffect
{
    GAME_RTTI_DECLARE(ChaosBeam)
};

class FlyingBolt : public LineEffect
{
    GAME_RTTI_DECLARE(FlyingBolt)
};

} // namespace GAME

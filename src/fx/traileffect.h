#pragma once
// A ribbon left behind a moving point, and the trail of a swung weapon. First versions: the registered
// classes; drawing comes with the effects subsystem.
#include "objects/entity.h"

namespace GAME
{

class TrailEffect : public Entity
{
    GAME_RTTI_DECLARE(TrailEffect)
};

class WeaponTrail : public TrailEffect
{
    GAME_RTTI_DECLARE(WeaponTrail)
};

} // namespace GAME

#pragma once
// Lights placed in the world and their animated kinds. First versions: the registered classes; lighting comes
// with the effects subsystem.
#include "objects/entity.h"

namespace GAME
{

class Light : public Entity
{
    GAME_RTTI_DECLARE(Light)

public:
    Light() = default;
    // Leaves the editor filter.
    ~Light() override;
    // In editor mode the light enters the editor filter under the lights' type.
    void InitialUpdate() override;
};

class DayNightLight : public Light
{
    GAME_RTTI_DECLARE(DayNightLight)
};

class FlickerLight : public Light
{
    GAME_RTTI_DECLARE(FlickerLight)
};

class FireLight : public Light
{
    GAME_RTTI_DECLARE(FireLight)
};

class PulseLight : public Light
{
    GAME_RTTI_DECLARE(PulseLight)
};

class NightLight : public Light
{
    GAME_RTTI_DECLARE(NightLight)
};

} // namespace GAME

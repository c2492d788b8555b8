#pragma once
// Writhing strands between two points. First version: the registered class; its strands come with
// the beam's own work.
#include "fx/lineeffect.h"

namespace GAME
{

class ChaosBeam : public LineEffect
{
    GAME_RTTI_DECLARE(ChaosBeam)
};

} // namespace GAME

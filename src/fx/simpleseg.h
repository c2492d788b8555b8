#pragma once
// A line segment between two points, as beams hand their strands to an effect entity.
#include "engine/math/vec3.h"

namespace GAME
{

struct SimpleSeg
{
    Vec3 start;
    Vec3 end;
};

} // namespace GAME

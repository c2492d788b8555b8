#pragma once
// A polygon in a plane: its corners in order, the last joined back to the first.
#include "engine/math/vec2.h"

#include <vector>

namespace GAME
{

struct SimplePolygon
{
    std::vector<Vec2> points;
};

} // namespace GAME

#pragma once
// Control points for the water-curve tests: the side follows the tangent as the editor makes it.
#include "terrain/controlpoint.h"

namespace GAME::test
{

inline ControlPoint CurvePoint(float x, float z, float tx, float tz, float width = 2.0f)
{
    ControlPoint p;
    p.position = Vec2(x, z);
    p.tangent = Vec2(tx, tz);
    p.UpdateSide();
    p.width = width;
    return p;
}

} // namespace GAME::test

#pragma once

namespace GAME
{

// a + r / 32767 * (b - a) with r from the process-wide Rand generator; both ends reachable.
float RandomFloat(float a, float b);

} // namespace GAME

/*
 * Maps one draw of the shared integer generator linearly onto a float range.
 */
#include "engine/core/randomfloat.h"

#include "engine/core/random.h"

namespace GAME
{

float RandomFloat(float a, float b)
{
    return a + static_cast<float>(Rand()) * (1.0f / 32767.0f) * (b - a);
}

} // namespace GAME

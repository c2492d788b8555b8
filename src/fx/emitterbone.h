#pragma once
// A segment that a particle emitter spawns along: the effect fills it from a skeleton each frame.
// First version: the fields the emitter reads and writes; the effects fill it.
#include "engine/math/vec3.h"

#include <cstdint>

namespace GAME
{

struct EmitterBone
{
    Vec3 startPoint;
    // Particles are placed measured from here towards the start point.
    Vec3 endPoint;
    // Distance over which particles are placed; also the bone's share of the emission.
    float length = 0.0f;
    int32_t emitted = 0;
    float owed = 0.0f;
    // A bone whose flag is clear consumes its due without emitting.
    bool emitFlag = true;
};

} // namespace GAME

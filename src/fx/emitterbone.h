#pragma once
// A segment that a particle emitter spawns along: the effect entity fills a list of them from a
// skeleton each frame and the effect hands it to every emitter.
#include "engine/math/vec3.h"

#include <cstdint>

namespace GAME
{

struct EmitterBone
{
    // A new segment between the two points, its length their distance, with nothing owed yet.
    static EmitterBone Between(const Vec3& start, const Vec3& end, bool emit = true)
    {
        EmitterBone bone;
        bone.startPoint = start;
        bone.endPoint = end;
        bone.length = (start - end).Length();
        bone.emitFlag = emit;
        return bone;
    }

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

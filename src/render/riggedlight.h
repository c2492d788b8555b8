#pragma once
#include "engine/math/color.h"
#include "engine/math/vec3.h"

namespace GAME
{

// One point light of a light rig, placed relative to the rig's owner or camera.
struct RiggedLight
{
    Vec3 position;
    float radius = 0.0f;
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    // Carried for the game; the rig never reads it.
    bool flag = false;
};

} // namespace GAME

#pragma once
// One light drawn this frame, as pass collection and drawing see it.
#include "engine/math/mat4.h"
#include "engine/math/rect.h"
#include "engine/math/sphere.h"

#include <cstdint>

namespace GAME
{

class GraphicsLight;
class RenderSurface;

struct LightEntry
{
    // Entries before this one when it was added; renderables receive it as the light id.
    int32_t index = 0;
    uint32_t group = 0;
    // The scene's copy of the light.
    const GraphicsLight* light = nullptr;
    // The part of the viewport the light can reach, counted from the viewport's corner.
    Rect scissor;
    // The white no-shadow target until shadow building assigns a shadow map.
    RenderSurface* shadowTarget = nullptr;
    Mat4 worldToShadow = Mat4::Identity();
    // Point lights: the light's sphere in scene space; unused for other lights.
    Sphere bounds;
};

} // namespace GAME

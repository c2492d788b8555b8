#pragma once
#include "engine/core/name.h"
#include "engine/math/coords.h"
#include "engine/math/sphere.h"
#include "engine/math/vec3.h"

#include <cstdint>

namespace GAME
{

class GraphicsRenderable;
class GraphicsShader2;
class GraphicsTexture;
class Region;
struct LightEntry;

// One pass of one renderable in one style (and, for lit styles, one light), as the renderer
// collects it and hands it back to the renderable to draw.
struct RenderablePass
{
    const GraphicsRenderable* renderable = nullptr;
    Region* region = nullptr;
    uint32_t passIndex = 0;
    const GraphicsShader2* shader = nullptr;
    // The style's index in the shader, found by name.
    int32_t styleIndex = 0;
    // The style the renderer asked for.
    Name style;
    Coords regionToScene;
    Vec3 center;
    Vec3 halfExtents;
    int32_t sortOrder = 0;
    // The light's sphere in the renderable's region space; all zero without one.
    Sphere lightSphere;
    const GraphicsTexture* texture = nullptr;
    float opacity = 1.0f;
    // The light the pass is lit by, or null.
    const LightEntry* light = nullptr;
    // The stencil reference: the renderable's light group in the deferred renderer, else 0.
    uint32_t lightGroup = 0;
};

} // namespace GAME

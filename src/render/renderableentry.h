#pragma once
#include "engine/math/vec3.h"

namespace GAME
{

class GraphicsRenderable;
class Region;
struct Coords;

// One renderable as a scene holds it, with its box carried into scene space.
struct RenderableEntry
{
    const GraphicsRenderable* renderable = nullptr;
    // The region the renderable's coordinates are relative to.
    Region* region = nullptr;
    // The region's transform inside the scene that holds the entry.
    const Coords* regionToScene = nullptr;
    Vec3 center;
    Vec3 halfExtents;
};

} // namespace GAME

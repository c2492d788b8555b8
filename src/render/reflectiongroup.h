#pragma once
#include "engine/core/containers.h"
#include "engine/math/abbox.h"
#include "engine/math/plane.h"

namespace GAME
{

struct GraphicsReflectionPlane;
class Region;
class RenderSurface;

// Reflection planes close enough in direction and height to share one mirrored view. Pooled by
// the renderer and alive for one frame.
struct ReflectionGroup
{
    // The first plane's, in the group region's space.
    Plane plane;
    // Every member's bounds, in the group region's space.
    ABBox bounds;
    Region* region = nullptr;
    // The texture rendered this frame; null until then.
    RenderSurface* target = nullptr;
    mem::vector<GraphicsReflectionPlane*> planes;
    // What the main camera sees of the members this frame, in the group region's space.
    mem::vector<ABBox> visibleBoxes;
};

} // namespace GAME

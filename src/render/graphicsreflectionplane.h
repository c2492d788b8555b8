#pragma once
#include "engine/math/abbox.h"
#include "engine/math/plane.h"

namespace GAME
{

class Region;
class RenderSurface;

// A mirror surface (a water layer's top) that wants a reflection this frame. The owner keeps it;
// the renderer only groups it and hands back the texture its group was rendered into.
struct GraphicsReflectionPlane
{
    // In the region's space.
    Plane plane;
    ABBox bounds;
    // A plane without a region is ignored.
    Region* region = nullptr;
    // Valid for the frame it was rendered in; the surface belongs to the canvas.
    RenderSurface* reflection = nullptr;
};

} // namespace GAME

#pragma once
// The grass and clutter a terrain block grows on its layers. First version: the geometry a
// terrain lends its blocks' grass; the grass itself comes with the grass object.
#include <cstdint>

namespace GAME
{

class RenderDynamicVertexBuffer;

class GrassObject
{
public:
    // Two dynamic vertex buffers the terrain hands out and takes back for reuse: the instance
    // vertices (32 bytes each, stream 0) and the offset-field vertices (8 bytes each, stream 1).
    struct GrassGeometry
    {
        RenderDynamicVertexBuffer* instanceBuffer = nullptr;
        RenderDynamicVertexBuffer* offsetBuffer = nullptr;
        uint32_t verticesPerInstance = 0;
        uint32_t facesPerInstance = 0;
    };
};

} // namespace GAME

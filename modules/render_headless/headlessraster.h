#pragma once
// The headless device's small rasteriser: solid-coloured triangles in the standard 24-byte vertex
// (position, packed colour, one texture coordinate) filled into a colour texture's pixels, so
// that untextured passes such as masks can be read back as real pixels.
#include "render/viewport.h"

#include <cstdint>

namespace GAME
{

// The size of the vertex the rasteriser reads: three floats of position, then the colour as four
// bytes blue, green, red, alpha, then a texture coordinate it ignores.
constexpr unsigned int kRasterVertexSize = 24;

// Pixels the triangles land in: rows pitch bytes apart, 4 bytes (blue, green, red, alpha) or
// 1 byte (the alpha) per pixel.
struct RasterTarget
{
    uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    unsigned int pitch = 0;
    unsigned int bytesPerPixel = 0;
};

// The vertex stage of the rasteriser: the object-to-screen matrix (row vectors, clip = p M) and
// the viewport that maps clip space onto pixels (one of no size covers the whole target).
struct RasterTransform
{
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    Viewport viewport{0, 0, 0, 0};
};

// Fills every pixel whose centre lies in a triangle of the list with the colour of the
// triangle's first vertex. vertices holds vertexBytes bytes; indices (32-bit, or 16-bit when
// bytesPerIndex is 2; null for a plain list) pick vertices, first taken from index firstIndex.
// Triangles that reach past the vertices, or have a corner behind the eye, are skipped; the
// pixels are clipped to the viewport and the target. Returns the triangles drawn.
unsigned int RasterizeTriangles(const RasterTarget& target, const RasterTransform& transform,
                                const uint8_t* vertices, unsigned int vertexBytes, const uint8_t* indices,
                                unsigned int bytesPerIndex, unsigned int indexCount, unsigned int firstIndex,
                                unsigned int triangleCount);

} // namespace GAME

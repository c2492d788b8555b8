/*
 * Fills solid-coloured triangles into a pixel buffer on the CPU. RasterizeTriangles checks its
 * inputs, finds each triangle's three vertices through IndexAt or in sequence, places them in
 * pixel coordinates with Project and passes them to FillTriangle, which tests pixel centres
 * against the three edges. There is no depth test or blending, so a later triangle overwrites an
 * earlier one. Nothing is kept between calls.
 */
#include "render_headless/headlessraster.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace GAME
{

namespace
{

struct ScreenPoint
{
    float x;
    float y;
};

// Twice the signed area of (a, b, p): positive on one side of a→b, negative on the other.
float Edge(const ScreenPoint& a, const ScreenPoint& b, float px, float py)
{
    return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
}

// Returns false when the corner has no usable place on screen, and the caller then drops the whole
// triangle instead of clipping it. With the identity matrix and a 100x50 viewport at the origin,
// the vertex (0, 0, 0) lands at (50, 25).
bool Project(const RasterTransform& t, const uint8_t* vertex, ScreenPoint& out)
{
    float p[3];
    std::memcpy(p, vertex, sizeof p);
    const float* m = t.matrix;
    float clip[4];
    for (int c = 0; c < 4; ++c)
    {
        clip[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
    }
    // Written as a negation so that a NaN w is refused along with zero and negative ones, before
    // the divisions below.
    if (!(clip[3] > 0.0f))
    {
        return false;
    }
    // Clip space has y upward; pixel rows grow downward.
    out.x = float(t.viewport.x) + (clip[0] / clip[3] + 1.0f) * 0.5f * float(t.viewport.width);
    out.y = float(t.viewport.y) + (1.0f - clip[1] / clip[3]) * 0.5f * float(t.viewport.height);
    return std::isfinite(out.x) && std::isfinite(out.y);
}

void FillTriangle(const RasterTarget& target, const Viewport& viewport, const ScreenPoint (&v)[3],
                  const uint8_t* color)
{
    const float area = Edge(v[0], v[1], v[2].x, v[2].y);
    // Corners on one line enclose nothing, yet centres lying exactly on that line could pass the
    // >= 0 tests below.
    if (area == 0.0f)
    {
        return;
    }
    // Both windings fill: the rasteriser draws masks, where culling would only lose ground.
    const float sign = area > 0.0f ? 1.0f : -1.0f;
    const int left = std::max({viewport.x, 0});
    const int top = std::max({viewport.y, 0});
    // Summed in 64 bits because x + width may exceed an int; the minimum with the target's size
    // fits again.
    const int right = std::min<int64_t>(int64_t(viewport.x) + viewport.width, target.width);
    const int bottom = std::min<int64_t>(int64_t(viewport.y) + viewport.height, target.height);
    const float minX = std::min({v[0].x, v[1].x, v[2].x});
    const float maxX = std::max({v[0].x, v[1].x, v[2].x});
    const float minY = std::min({v[0].y, v[1].y, v[2].y});
    const float maxY = std::max({v[0].y, v[1].y, v[2].y});
    // Clamped while still a float, since converting an out-of-range float to int is undefined. The
    // ranges are half-open: corners spanning x 2.3 to 5.1 give columns 2 to 5.
    const int x0 = std::max(left, int(std::clamp(std::floor(minX), -1.0f, 65536.0f)));
    const int x1 = std::min(right, int(std::clamp(std::ceil(maxX), -1.0f, 65536.0f)));
    const int y0 = std::max(top, int(std::clamp(std::floor(minY), -1.0f, 65536.0f)));
    const int y1 = std::min(bottom, int(std::clamp(std::ceil(maxY), -1.0f, 65536.0f)));
    for (int y = y0; y < y1; ++y)
    {
        uint8_t* row = target.pixels + size_t(y) * target.pitch;
        const float py = float(y) + 0.5f;
        for (int x = x0; x < x1; ++x)
        {
            const float px = float(x) + 0.5f;
            // A centre on an edge shared by two triangles is filled by both, never by neither.
            if (sign * Edge(v[0], v[1], px, py) >= 0.0f && sign * Edge(v[1], v[2], px, py) >= 0.0f &&
                sign * Edge(v[2], v[0], px, py) >= 0.0f)
            {
                uint8_t* pixel = row + size_t(x) * target.bytesPerPixel;
                if (target.bytesPerPixel == 4)
                {
                    std::memcpy(pixel, color, 4);
                }
                else
                {
                    *pixel = color[3];
                }
            }
        }
    }
}

// The caller must have checked that at is below the index count; memcpy allows indices at
// unaligned addresses.
uint32_t IndexAt(const uint8_t* indices, unsigned int bytesPerIndex, uint64_t at)
{
    if (bytesPerIndex == 2)
    {
        uint16_t index;
        std::memcpy(&index, indices + at * 2, 2);
        return index;
    }
    uint32_t index;
    std::memcpy(&index, indices + at * 4, 4);
    return index;
}

} // namespace

unsigned int RasterizeTriangles(const RasterTarget& target, const RasterTransform& transform,
                                const uint8_t* vertices, unsigned int vertexBytes, const uint8_t* indices,
                                unsigned int bytesPerIndex, unsigned int indexCount, unsigned int firstIndex,
                                unsigned int triangleCount)
{
    if (target.pixels == nullptr || vertices == nullptr ||
        (target.bytesPerPixel != 4 && target.bytesPerPixel != 1) ||
        (indices != nullptr && bytesPerIndex != 2 && bytesPerIndex != 4))
    {
        return 0;
    }
    // A copy, so the whole-target viewport can be filled in without touching the caller's
    // transform.
    RasterTransform placed = transform;
    if (placed.viewport.width <= 0 || placed.viewport.height <= 0)
    {
        placed.viewport = Viewport(0, 0, target.width, target.height);
    }
    // Rounds down, so a partial vertex at the end is never read: 100 bytes hold 4 vertices.
    const uint64_t vertexCount = vertexBytes / kRasterVertexSize;
    unsigned int drawn = 0;
    for (unsigned int triangle = 0; triangle < triangleCount; ++triangle)
    {
        ScreenPoint corners[3];
        const uint8_t* first = nullptr;
        bool inside = true;
        for (int corner = 0; corner < 3 && inside; ++corner)
        {
            const uint64_t at = uint64_t(firstIndex) + uint64_t(triangle) * 3 + uint64_t(corner);
            // Later triangles lie even further along the indices, so the call ends here, whereas a
            // bad vertex number skips just its own triangle.
            if (indices != nullptr && at >= indexCount)
            {
                return drawn;
            }
            const uint64_t vertex = indices != nullptr ? IndexAt(indices, bytesPerIndex, at) : at;
            if (vertex >= vertexCount)
            {
                inside = false;
                break;
            }
            const uint8_t* bytes = vertices + vertex * kRasterVertexSize;
            first = corner == 0 ? bytes : first;
            inside = Project(placed, bytes, corners[corner]);
        }
        if (!inside)
        {
            continue;
        }
        // The colour follows the 12 bytes of position. A triangle with no area or wholly outside
        // the viewport still counts as drawn.
        FillTriangle(target, placed.viewport, corners, first + 12);
        ++drawn;
    }
    return drawn;
}

} // namespace GAME

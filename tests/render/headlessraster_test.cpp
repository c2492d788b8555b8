// The headless device fills untextured triangle lists into its colour targets, so passes that
// draw masks read back real pixels.
#include "render_headless/headlessdevice.h"
#include "render_headless/headlessraster.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// Checks the headless rasteriser at two levels. The device tests go the whole way: vertices are
// packed into a buffer, drawn into a small surface, read back and turned into a text picture that
// can be compared at a glance. The index test calls RasterizeTriangles directly on plain memory
// and looks mainly at how many triangles it reports as drawn. The last test sends one draw to the
// back buffer and to a render surface to show that only the latter is filled.
struct Corner
{
    float x, y, z;
};

// Standard vertices of one colour (blue, green, red, alpha bytes), texture coordinates zero.
std::vector<uint8_t> Vertices(const std::vector<Corner>& corners, uint32_t bgra)
{
    std::vector<uint8_t> bytes(corners.size() * kRasterVertexSize);
    for (size_t i = 0; i < corners.size(); ++i)
    {
        uint8_t* vertex = bytes.data() + i * kRasterVertexSize;
        // Corner is three floats, so its twelve bytes are the whole position and the colour
        // follows directly at offset 12.
        std::memcpy(vertex, &corners[i], 12);
        std::memcpy(vertex + 12, &bgra, 4);
    }
    return bytes;
}

// One character per pixel of an 8 x 4 target read back red first: '#' red, '.' the black clear.
std::string Picture(RenderSurface* surface)
{
    // Fixed at 8 x 4 pixels of four bytes, so each surface passed in must have that size.
    std::vector<uint8_t> pixels(8 * 4 * 4);
    surface->ReadPixels(pixels.data(), 8, 4, kRenderFormatColor32);
    std::string out;
    for (size_t i = 0; i < pixels.size(); i += 4)
    {
        // Only red and alpha are examined. A '?' marks a red value between the two extremes, or
        // full red without full alpha, so a blended pixel cannot pass for a filled one.
        out += pixels[i] == 255 && pixels[i + 3] == 255 ? '#' : pixels[i] == 0 ? '.' : '?';
        // Closes a row after its eighth pixel: i = 28 is pixel 7, and 7 % 8 == 7.
        out += (i / 4) % 8 == 7 ? "|" : "";
    }
    return out;
}

// Stored low byte first this is 00 00 FF FF: no blue, no green, full red, full alpha.
constexpr uint32_t kRed = 0xFFFF0000u;

TEST(HeadlessRaster, TriangleListsFillThePixelsTheirCornersEnclose)
{
    // Clip space: x and y from -1 to 1, y upward; the 8 x 4 target's pixel centres sit at
    // x = -7/8 ... 7/8 and y = 3/4 ... -3/4.
    const float move[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5f, 0, 0, 1};
    // Shrinks the square to -0.5 ... 0.5, which encloses the centres at x = -3/8 ... 3/8 and y =
    // 1/4 and -1/4: columns 2 to 5 of the two middle rows.
    const float half[16] = {0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float behind[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}; // w = 0 at z = 0
    struct Case
    {
        const char* what;
        std::vector<Corner> corners;
        const float* matrix; // null: the identity
        Viewport viewport;   // zero size: the whole target
        bool textured;
        std::string expected;
    };
    const std::vector<Corner> square = {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0},
                                        {-1, -1, 0}, {1, 1, 0},  {1, -1, 0}};
    const std::vector<Corner> leftHalf = {{-1, -1, 0}, {-1, 1, 0}, {0, 1, 0},
                                          {-1, -1, 0}, {0, 1, 0},  {0, -1, 0}};
    // The single triangle holds the centres with y >= x. In the top row y is 3/4, so x runs from
    // -7/8 to 5/8 and seven pixels fill; the rows below have 5, 3 and 1. The winding case swaps
    // two corners of its first triangle only, so one draw holds both windings. The viewport case
    // fills the last two rows, which shows that its y counts down from the top.
    const Case cases[] = {
        {"two triangles cover the target once",
         square,
         nullptr,
         {0, 0, 0, 0},
         false,
         "########|########|########|########|"},
        {"the left half, either winding",
         {leftHalf[0], leftHalf[2], leftHalf[1], leftHalf[3], leftHalf[4], leftHalf[5]},
         nullptr,
         {0, 0, 0, 0},
         false,
         "####....|####....|####....|####....|"},
        {"a triangle fills only the centres it holds",
         {{-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}},
         nullptr,
         {0, 0, 0, 0},
         false,
         "#######.|#####...|###.....|#.......|"},
        {"the vertex constants move it",
         leftHalf,
         move,
         {0, 0, 0, 0},
         false,
         "..####..|..####..|..####..|..####..|"},
        {"and scale it", square, half, {0, 0, 0, 0}, false, "........|..####..|..####..|........|"},
        {"the viewport places and clips it",
         square,
         nullptr,
         {4, 2, 4, 2},
         false,
         "........|........|....####|....####|"},
        {"a textured draw is not the rasteriser's",
         square,
         nullptr,
         {0, 0, 0, 0},
         true,
         "........|........|........|........|"},
        {"a corner behind the eye drops the triangle",
         {{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}},
         behind,
         {0, 0, 0, 0},
         false,
         "........|........|........|........|"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        HeadlessDevice device;
        RenderSurface* surface =
            device.CreateRenderSurface(8, 4, kRenderFormatColor32, kRenderFormatTargetDepth, false);
        ASSERT_NE(surface, nullptr);
        device.SetRenderTarget(0, surface);
        device.SetClearColor(Color(0, 0, 0, 1));
        // Cleared before the case's viewport is set, so a small viewport cannot limit the clear
        // and the pixels around it are known to be black.
        device.Clear(kRenderClearColor, 1.0f);
        device.SetViewport(c.viewport);
        float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        if (c.matrix != nullptr)
        {
            std::memcpy(matrix, c.matrix, sizeof matrix);
        }
        // Four constants of four floats each carry the whole matrix, starting at register 0.
        device.SetVertexShaderConstants(nullptr, 0, 0, matrix, 4);
        RenderTexture* texture = device.CreateTexture(1, 1, kRenderFormatColor32, nullptr, 0);
        // The texture exists in every case and only its binding differs, so a blank picture in the
        // textured case comes from the binding alone.
        device.SetTexture(nullptr, 0, c.textured ? texture : nullptr);
        const std::vector<uint8_t> bytes = Vertices(c.corners, kRed);
        RenderVertexBuffer* buffer = device.CreateVertexBuffer(unsigned(bytes.size()), bytes.data(), 0);
        device.SetStreamSource(0, buffer, 0, kRasterVertexSize);
        device.Draw(kRenderTriangleList, 0, int(c.corners.size()), int(c.corners.size() / 3), 0, 0);
        EXPECT_EQ(Picture(surface), c.expected);
        // Unbound before it is destroyed, so the device is not left holding a dead texture.
        device.SetTexture(nullptr, 0, nullptr);
        device.DestroyTexture(&texture);
        device.DestroyVertexBuffer(&buffer);
        device.DestroySurface(&surface);
    }
}

TEST(HeadlessRaster, IndicesPastTheVerticesOrTheSourceDrawNothingOfThem)
{
    const std::vector<uint8_t> bytes = Vertices({{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}}, kRed);
    std::vector<uint8_t> pixels(8 * 4 * 4, 0);
    // Eight pixels of four bytes make a row of 32 bytes. The target points into the vector, which
    // must therefore not be resized.
    RasterTarget target{pixels.data(), 8, 4, 32, 4};
    const RasterTransform transform;
    struct Case
    {
        const char* what;
        std::vector<uint16_t> indices;
        unsigned int triangles;
        unsigned int drawn;
    };
    // There are four vertices, so index 9 costs only its own triangle and the next is still drawn.
    // Three indices are enough for one triangle, whatever the count asks for.
    const Case cases[] = {
        {"both triangles", {0, 1, 2, 0, 2, 3}, 2, 2},
        {"a vertex index past the vertices skips its triangle", {0, 1, 9, 0, 2, 3}, 2, 1},
        {"a count past the indices stops there", {0, 1, 2}, 2, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(RasterizeTriangles(target, transform, bytes.data(), unsigned(bytes.size()),
                                     reinterpret_cast<const uint8_t*>(c.indices.data()), 2,
                                     unsigned(c.indices.size()), 0, c.triangles),
                  c.drawn);
    }
    // A one-byte target keeps the colour's alpha.
    std::vector<uint8_t> alpha(8 * 4, 0);
    const RasterTarget single{alpha.data(), 8, 4, 8, 1};
    // With null indices the vertices are taken in order, here 0, 1 and 2: the upper left half of
    // the target. Pixel 0 lies inside it; pixel 31, the last of the bottom row, lies outside and
    // stays 0.
    EXPECT_EQ(
        RasterizeTriangles(single, transform, bytes.data(), unsigned(bytes.size()), nullptr, 0, 0, 0, 1), 1u);
    EXPECT_EQ(alpha[0], 255);
    EXPECT_EQ(alpha[31], 0);
}

} // namespace

// Only targets the engine reads back are filled: the back buffer keeps its clear, so a headless
// frame costs the engine's work and not a software rasteriser's.
TEST(HeadlessRaster, TheBackBufferIsNotFilled)
{
    HeadlessDevice device;
    RenderDeviceSettings settings;
    // Matches the 8 x 4 pixels that Picture reads back.
    settings.width = 8;
    settings.height = 4;
    RenderSurface* primary = device.CreatePrimarySurface(nullptr, settings);
    ASSERT_NE(primary, nullptr);
    RenderSurface* target =
        device.CreateRenderSurface(8, 4, kRenderFormatColor32, kRenderFormatTargetDepth, false);
    ASSERT_NE(target, nullptr);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    device.SetVertexShaderConstants(nullptr, 0, 0, identity, 4);
    const std::vector<uint8_t> bytes =
        Vertices({{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, {1, -1, 0}}, kRed);
    RenderVertexBuffer* buffer = device.CreateVertexBuffer(unsigned(bytes.size()), bytes.data(), 0);
    device.SetStreamSource(0, buffer, 0, kRasterVertexSize);
    // Both surfaces get the same clear, buffer and constants, so the kind of target is the only
    // difference between the two pictures.
    for (RenderSurface* surface : {primary, target})
    {
        device.SetRenderTarget(0, surface);
        device.SetViewport(Viewport(0, 0, 8, 4));
        device.SetClearColor(Color(0, 0, 0, 1));
        device.Clear(kRenderClearColor, 1.0f);
        device.Draw(kRenderTriangleList, 0, 6, 2, 0, 0);
    }
    EXPECT_EQ(Picture(primary), "........|........|........|........|");
    EXPECT_EQ(Picture(target), "########|########|########|########|");
    // Moves the binding off the render surface before that surface is destroyed; the primary
    // surface goes last.
    device.SetRenderTarget(0, primary);
    device.DestroyVertexBuffer(&buffer);
    device.DestroySurface(&target);
    device.DestroySurface(&primary);
}

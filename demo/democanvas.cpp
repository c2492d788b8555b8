/*
 * Draws one frame of tinted rectangles and one of debug shapes through the engine's canvas, and
 * prints the device's counters for each. Up to two more frames ask for temporary targets and
 * compare the pointers handed out. The draw counts are read between a BeginFrame that succeeds and
 * its EndFrame. RunDemoCanvas looks up the canvas and the device once and passes them to both
 * drawing helpers.
 */
#include "democanvas.h"

#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "engine/math/coords.h"
#include "engine/math/sphere.h"
#include "render/camera.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"
#include "render/viewport.h"
#include "ui/debugrendermanager.h"
#include "ui/graphicscanvas.h"
#include "world/region.h"

#include <cstdio>

namespace
{

constexpr int kColumns = 8;
constexpr int kRows = 4;

// One frame of the canvas: a grid of tinted rectangles and a band shading from top to bottom.
// Returns the device's draw calls of the frame.
unsigned int DrawDemoFrame(GAME::GraphicsCanvas& canvas, GAME::RenderDevice& device)
{
    if (!canvas.BeginFrame())
    {
        return 0;
    }
    const GAME::Viewport& viewport = canvas.GetViewport();
    // A column is two cells wide: the rectangle and half a cell of gap on either side, so the grid
    // spans the viewport's width. At a width of 1024 a cell is 64: the first rectangle starts at x
    // 32 and the last ends at 992. Rows use the same cell, so the viewport's height plays no part.
    const float cell = static_cast<float>(viewport.width) / (kColumns * 2);
    for (int row = 0; row < kRows; ++row)
    {
        for (int column = 0; column < kColumns; ++column)
        {
            const GAME::Rect rect(cell * (2 * column + 0.5f), cell * (2 * row + 0.5f), cell, cell);
            // Red grows with the column and green with the row, both short of full: 7/8 in the
            // last column, 3/4 in the last row.
            const GAME::Color tint(static_cast<float>(column) / kColumns, static_cast<float>(row) / kRows,
                                   1.0f, 1.0f);
            canvas.DrawDynamicRect(rect, GAME::Rect(0, 0, 1, 1), tint, 0.0f);
        }
    }
    // The rows take two cells each, so the band starts below the last gap: y 512 for a cell of 64.
    canvas.DrawDynamicRect(GAME::Rect(0, cell * 2 * kRows, static_cast<float>(viewport.width), cell),
                           GAME::Color(1, 0.5f, 0, 1), GAME::Color(0, 0, 0.5f, 1), 0.0f);
    const unsigned int draws = device.GetNumDrawCalls();
    canvas.EndFrame();
    return draws;
}

// One frame of debug shapes queued in a region of their own and flushed through the canvas seen
// from a camera above them. Returns the device's draw calls of the frame; primitives receives the
// primitives they drew.
unsigned int DrawDemoDebugShapes(GAME::GraphicsCanvas& canvas, GAME::RenderDevice& device,
                                 unsigned int& primitives)
{
    GAME::DebugRenderManager* debug = GAME::DebugRenderManager::Get();
    // The manager is shared, so its state is kept here and put back below whether or not the frame
    // could begin.
    const bool wasEnabled = debug->IsEnabled();
    debug->Enable();
    GAME::Region region(GAME::ABBox(GAME::Vec3(), GAME::Vec3(64, 64, 64)));
    debug->RenderBox(&region, GAME::ABBox(GAME::Vec3(0, 1, 0), GAME::Vec3(1, 1, 1)), GAME::Color(1, 0, 0, 1));
    debug->RenderSphere(&region, GAME::Sphere(GAME::Vec3(4, 1, 0), 1.0f), GAME::Color(0, 1, 0, 1));
    debug->RenderCircleXZ(&region, GAME::Vec3(-4, 0, 0), 2.0f, GAME::Color(0, 0, 1, 1));
    debug->RenderArrow(&region, GAME::Vec3(0, 0, 4), GAME::Vec3(0, 3, 4), GAME::Color(1, 1, 0, 1));
    debug->RenderLine(&region, GAME::Vec3(-6, 0, -6), GAME::Vec3(6, 0, 6), GAME::Color(1, 1, 1, 1), nullptr);

    unsigned int draws = 0;
    if (canvas.BeginFrame())
    {
        GAME::Camera camera;
        camera.SetCoords(
            GAME::Coords::LookAt(GAME::Vec3(0, 12, -16), GAME::Vec3(0, 0, 0), GAME::Vec3(0, 1, 0)));
        debug->Flush(canvas, &region, camera, canvas.GetViewport());
        // Both counters are read after the flush, so they include the shapes. A frame that cannot
        // begin leaves primitives as the caller set it.
        draws = device.GetNumDrawCalls();
        primitives = device.GetNumFacesRendered();
        canvas.EndFrame();
    }
    debug->SetEnabled(wasEnabled);
    return draws;
}

} // namespace

bool RunDemoCanvas(GAME::Engine& engine)
{
    GAME::GraphicsEngine* graphics = engine.GetGraphicsEngine();
    GAME::GraphicsCanvas* canvas = graphics != nullptr ? graphics->GetCanvas() : nullptr;
    // Each lookup passes a null on, so the one test below covers a missing graphics engine, canvas
    // or device.
    GAME::RenderDevice* device = canvas != nullptr ? canvas->GetRenderDevice() : nullptr;
    if (device == nullptr)
    {
        std::printf("demo: no canvas\n");
        return false;
    }
    const unsigned int draws = DrawDemoFrame(*canvas, *device);
    std::printf(
        "demo: canvas %dx%d drew %d rectangles and a shaded band in %u draw calls (pixel offset %g)\n",
        canvas->GetWidth(), canvas->GetHeight(), kColumns * kRows, draws,
        static_cast<double>(canvas->GetPixelOffset()));

    unsigned int primitives = 0;
    const unsigned int debugDraws = DrawDemoDebugShapes(*canvas, *device, primitives);
    std::printf(
        "demo: debug shapes (a box, a sphere, a circle, an arrow and a line) flushed as %u primitives "
        "in %u draw calls\n",
        primitives, debugDraws);

    // Temporary targets live for a frame; the next frame gets the same ones back.
    GAME::RenderSurface* surfaces[2] = {};
    int reused = 0;
    for (int frame = 0; frame < 2; ++frame)
    {
        if (!canvas->BeginFrame())
        {
            break;
        }
        for (GAME::RenderSurface*& surface : surfaces)
        {
            GAME::RenderSurface* handed = canvas->CreateTemporaryTextureSurface(
                256, 128, GAME::kRenderFormatColor32, GAME::kRenderFormatNone, false);
            // The surface still holds the first frame's pointer for this slot, so the comparison
            // must come before the assignment. Slots are compared one to one: targets A and B
            // count as 2 when they return as A, B, and as 0 when they return as B, A.
            reused += frame == 1 && handed == surface ? 1 : 0;
            surface = handed;
        }
        canvas->EndFrame();
    }
    // The first number is 2 or 0, never 1: a single missing target prints 0.
    std::printf("demo: canvas pooled %d temporary targets of 256x128 and handed %d back the next frame\n",
                surfaces[0] != nullptr && surfaces[1] != nullptr ? 2 : 0, reused);
    return true;
}

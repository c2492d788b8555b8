#include "democanvas.h"

#include "engine/engine.h"
#include "render/graphicsengine.h"
#include "render/renderdevice.h"
#include "render/viewport.h"
#include "ui/graphicscanvas.h"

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
    const float cell = static_cast<float>(viewport.width) / (kColumns * 2);
    for (int row = 0; row < kRows; ++row)
    {
        for (int column = 0; column < kColumns; ++column)
        {
            const GAME::Rect rect(cell * (2 * column + 0.5f), cell * (2 * row + 0.5f), cell, cell);
            const GAME::Color tint(static_cast<float>(column) / kColumns, static_cast<float>(row) / kRows,
                                   1.0f, 1.0f);
            canvas.DrawDynamicRect(rect, GAME::Rect(0, 0, 1, 1), tint, 0.0f);
        }
    }
    canvas.DrawDynamicRect(GAME::Rect(0, cell * 2 * kRows, static_cast<float>(viewport.width), cell),
                           GAME::Color(1, 0.5f, 0, 1), GAME::Color(0, 0, 0.5f, 1), 0.0f);
    const unsigned int draws = device.GetNumDrawCalls();
    canvas.EndFrame();
    return draws;
}

} // namespace

bool RunDemoCanvas(GAME::Engine& engine)
{
    GAME::GraphicsEngine* graphics = engine.GetGraphicsEngine();
    GAME::GraphicsCanvas* canvas = graphics != nullptr ? graphics->GetCanvas() : nullptr;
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
            reused += frame == 1 && handed == surface ? 1 : 0;
            surface = handed;
        }
        canvas->EndFrame();
    }
    std::printf("demo: canvas pooled %d temporary targets of 256x128 and handed %d back the next frame\n",
                surfaces[0] != nullptr && surfaces[1] != nullptr ? 2 : 0, reused);
    return true;
}

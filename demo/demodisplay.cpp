/*
 * Times three engine frames, puts the timings on the statistics panel, then steps a boat overlay
 * to its end. One canvas that keeps what is drawn on it serves both parts, and Count sorts its
 * items by kind. It is emptied in between so that the panel's items do not count for the overlay.
 * The return value is the overlay's: whether it drew nothing more once the stepping ended.
 */
#include "demodisplay.h"

#include "engine/engine.h"
#include "render/graphicsengine.h"
#include "ui/boatoverlayactivity.h"
#include "ui/graphicscanvas.h"
#include "ui/overlayactivity.h"
#include "ui/statisticsdisplay.h"

#include <chrono>
#include <cstdio>

namespace
{

using Item = GAME::GraphicsCanvas::DrawnItem;

int Count(const GAME::GraphicsCanvas& canvas, Item::Kind kind)
{
    int count = 0;
    for (const Item& item : canvas.GetDrawnItems())
    {
        count += item.kind == kind ? 1 : 0;
    }
    return count;
}

} // namespace

bool RunDemoDisplay(GAME::Engine& engine)
{
    GAME::StatisticsDisplay* statistics = engine.GetStatisticsDisplay();
    GAME::GraphicsEngine* graphics = engine.GetGraphicsEngine();
    if (statistics == nullptr || graphics == nullptr)
    {
        return false;
    }
    GAME::GraphicsCanvas canvas(graphics->GetRenderDevice(), nullptr);
    canvas.SetKeepDrawnItems(true);

    // Three frames timed by the wall clock; their lines go in after the frames, since drawing the
    // display forgets the lines of the frame it draws.
    const char* const names[] = {"first", "second", "third"};
    float times[3] = {};
    for (float& ms : times)
    {
        const auto start = std::chrono::steady_clock::now();
        engine.Update(nullptr, nullptr, true, nullptr);
        engine.Render();
        ms = std::chrono::duration<float, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    for (int i = 0; i < 3; ++i)
    {
        engine.AddStatisticText("%s frame: %.2f ms", names[i], times[i]);
        // Graphs are scaled to ten units per millisecond, so a 16.5 ms frame gives a value of 165.
        engine.AddStatisticGraph(names[i], times[i] * 10.0f, GAME::Color(0.2f, 0.8f, 0.3f, 1.0f));
    }
    const size_t lines = statistics->GetLines().size();
    statistics->Render(canvas);
    std::printf("demo: the statistics panel drew %zu lines of frame timings as %d rectangles and %d texts\n",
                lines, Count(canvas, Item::kRect), Count(canvas, Item::kText));
    canvas.ClearDrawnItems();

    // The boat overlay through the engine's manager, 250 ms a step until it says it is finished.
    GAME::OverlayActivityManager& overlays = engine.GetOverlayActivityManager();
    auto* boat = new GAME::BoatOverlayActivity;
    overlays.AddActivity(boat);
    int steps = 0;
    // The cap of 100 steps, 25 seconds of overlay time, keeps an overlay that never finishes from
    // holding up the program.
    while (!boat->Finished() && steps < 100)
    {
        overlays.Update(250);
        overlays.Render(canvas);
        ++steps;
    }
    const int drawnBefore = int(canvas.GetDrawnItems().size());
    // One more draw after the end: if 40 kept items grow to 41, the overlay still draws and the
    // result is false.
    overlays.Render(canvas);
    const bool stopped = int(canvas.GetDrawnItems().size()) == drawnBefore;
    std::printf("demo: the boat overlay ran %d steps of 250 ms, drew %d pictures, and %s drawing when it "
                "finished\n",
                steps, drawnBefore, stopped ? "stopped" : "did not stop");
    // Removed before the delete, or the manager would be left with a pointer to a freed overlay.
    overlays.RemoveActivity(boat);
    delete boat;
    return stopped;
}

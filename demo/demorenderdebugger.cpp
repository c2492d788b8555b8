#include "demorenderdebugger.h"

#include "engine/engine.h"
#include "platform/systemwindow.h"
#include "render/renderdebugger.h"
#include "ui/display.h"
#include "ui/displaywidget.h"
#include "ui/graphicscanvas.h"
#include "ui/winwindow.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace
{

using Debugger = GAME::RenderDebugger;

// A row of tiles drawn under the debugger, each its own draw call through the canvas: the frame's
// draw calls the debugger steps through.
class Tiles : public GAME::DisplayWidget
{
public:
    static constexpr int kCount = 12;

    void Render(GAME::GraphicsCanvas& canvas) const override
    {
        for (int i = 0; i < kCount; ++i)
        {
            const float shade = static_cast<float>(i + 1) / kCount;
            canvas.DrawDynamicRect(GAME::Rect(20.0f + 40.0f * static_cast<float>(i), 300.0f, 32.0f, 32.0f),
                                   GAME::Rect(0, 0, 1, 1), GAME::Color(shade, 0.5f, 1.0f - shade, 1.0f),
                                   0.0f);
        }
    }
};

void Key(GAME::WinWindow& window, uint32_t key, bool down)
{
    GAME::SystemInputMessage message;
    message.kind = down ? GAME::SystemInputMessage::kKeyDown : GAME::SystemInputMessage::kKeyUp;
    message.key = static_cast<int>(key);
    window.GetSystemWindow()->PostInput(message);
}

// One frame of the game loop, a little slower than the fast key repeat so that a held key acts
// on every frame.
void Frame(GAME::Engine& engine)
{
    engine.Update(nullptr, nullptr, true, nullptr);
    engine.Render();
    engine.PresentSurface();
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
}

} // namespace

bool RunDemoRenderDebugger(GAME::Engine& engine, GAME::WinWindow& window)
{
    const Debugger* debugger = engine.GetRenderDebugger();
    if (debugger == nullptr || window.GetSystemWindow() == nullptr)
    {
        return false;
    }
    Tiles tiles;
    engine.AddWidget(&tiles);
    engine.ShowRenderDebugger(true);
    Frame(engine);
    std::printf("demo: render debugger shown, the frame made %d draw calls\n", debugger->GetDrawCallTotal());

    // Back to the first draw call, then forward with the step key and the fast repeat held.
    // Held until the repeat interval lets the debugger take it.
    Key(window, Debugger::kFirstKey, true);
    for (int i = 0; i < 8 && debugger->GetDrawCallLimit() != 0; ++i)
    {
        Frame(engine);
    }
    Key(window, Debugger::kFirstKey, false);
    Frame(engine);
    const int first = debugger->GetDrawCallLimit();
    Key(window, Debugger::kFastRepeatKey, true);
    Key(window, Debugger::kNextKey, true);
    constexpr int kSteppingFrames = 6;
    for (int i = 0; i < kSteppingFrames; ++i)
    {
        Frame(engine);
    }
    Key(window, Debugger::kNextKey, false);
    Key(window, Debugger::kFastRepeatKey, false);
    Frame(engine);
    std::printf("demo: render debugger stepped from draw call %d to %d of %d with the keys\n", first,
                debugger->GetDrawCallLimit(), debugger->GetDrawCallTotal());

    // Hidden again, the next frame gives the device back all its draw calls.
    engine.ShowRenderDebugger(false);
    Frame(engine);
    engine.GetDisplay().RemoveWidget(&tiles);
    return true;
}

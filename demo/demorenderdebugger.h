#pragma once
// The demo's render debugger: with "--render-debugger" it is shown over a few frames of the
// engine and a row of tiles the demo draws through the canvas, stepped through the frame's draw
// calls with keys typed on the window, and the limit it reaches is printed.

namespace GAME
{
class Engine;
class WinWindow;
} // namespace GAME

// False when the engine has no render debugger (it makes one only with a window, outside editor
// mode).
bool RunDemoRenderDebugger(GAME::Engine& engine, GAME::WinWindow& window);

#pragma once
// The demo's input: keys, a click and a gamepad button typed on the window stand-in reach a widget
// of the game through the input module, and the window's own messages reach its listeners.

namespace GAME
{
class Engine;
class WinWindow;
} // namespace GAME

// False when the engine made no input device for the window.
bool RunDemoInput(GAME::Engine& engine, GAME::WinWindow& window);

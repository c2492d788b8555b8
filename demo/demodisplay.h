#pragma once
// The demo's statistics panel and overlay: a few frames' timings are added to the engine's
// statistics display and drawn, and a boat overlay runs through the engine's overlay manager to
// its end.

namespace GAME
{
class Engine;
} // namespace GAME

// False when the engine has no statistics display (it makes one only with a window).
bool RunDemoDisplay(GAME::Engine& engine);

#pragma once

namespace GAME
{
class Engine;
}

// Water on the started engine's headless device: registers a water type, lays a river segment
// and a few ripples in a water of its own, and draws a few frames of them through the device,
// printing the batches and draw calls of each frame. Then saves a lakeside level (a lake, a
// river and a shore) into the data folder's "maps/lakeside.lvl" and loads it back, printing the
// rivers and shores its water gave. False without a device or when the level does not come back.
bool RunDemoWater(GAME::Engine& engine);

#pragma once

namespace GAME
{
class Engine;
}

// Water on the started engine's headless device: registers a water type, lays a river segment
// and a few ripples in a water of its own, and draws a few frames of them through the device,
// printing the batches and draw calls of each frame. False without a device.
bool RunDemoWater(GAME::Engine& engine);

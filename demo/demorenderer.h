#pragma once
#include <string>

namespace GAME
{
class Engine;
}

// The demo's map drawn by the scene renderer on the started engine's headless device: loads
// maps/demo.map (written by the map part) into the engine's world, scatters lit crates over its
// regions and walks a camera across it, drawing each frame through GraphicsMTRenderer::Render with
// the workers allowed, and prints the draw calls and passes of every frame. Then one frame with the
// lamps' and the sun's shadows and, on a device of one of the two newest generations, the same
// frame lit by the deferred renderer, each with its draw calls. False when the map cannot be read.
bool RunDemoRenderer(GAME::Engine& engine, const std::string& dataDir);

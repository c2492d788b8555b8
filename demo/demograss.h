#pragma once
#include <string>

namespace GAME
{
class Engine;
}

// Grass on a run-time ground, drawn through the engine's headless device: on the first run
// writes the layer, grass and clutter shaders and a blade texture under <dataDir>; then grows a
// 33 x 33 meadow, draws its batch's six passes for a few frames, blows a gust at its centre and
// prints the draws per frame and how far the grass bent. False when the ground cannot be drawn.
bool RunDemoGrass(GAME::Engine& engine, const std::string& dataDir);

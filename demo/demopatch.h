#pragma once
#include <string>

namespace GAME
{
class Engine;
}

// A point disturbance in a meadow region of the world, updated for a few seconds of game time,
// and a terrain patch of painted meadow laid on a rock: prints each firing of the disturbance and
// which of the rock's faces the patch kept. False when either could not be set up.
bool RunDemoPatch(GAME::Engine& engine, const std::string& dataDir);

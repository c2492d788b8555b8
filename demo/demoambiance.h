#pragma once
#include <string>

namespace GAME
{
class Engine;
}

// The ambiance over the engine's world: on the first run writes <dataDir>/maps/ambiance.map, two
// regions side by side whose levels paint name, ambient, fog, day-and-night and bloom sectors,
// with their records in the map's sector data; then loads it into the engine's world, walks the
// ambiance manager's target from the docks across into the hills while the evening passes, and
// prints the time, the area, the playlists and the fog at each step. The world is unloaded and
// the ambiance reset afterwards. False when its data cannot be written or read.
bool RunDemoAmbiance(GAME::Engine& engine, const std::string& dataDir);

#pragma once
#include <string>

// Sectors painted over a level, on a started engine (gEngine): on the first run writes
// <dataDir>/maps/sectors.map, one region whose level paints three name sectors in bands across
// its ground, with their records in the map's sector data; then loads it into a world of its
// own, walks a player across the region and prints the name record under the player each time
// it changes, and unloads the world. False when its data cannot be written or read.
bool RunDemoSectors(const std::string& dataDir);

#pragma once
#include <string>

// Where the demo's world map lies in its data folder.
inline constexpr const char* kDemoMapName = "maps/demo.map";

// A world map as a game ships it, on a started engine (gEngine): on the first run writes
// <dataDir>/maps/demo.map with the tools' map writer (two regions, one level inside the map and
// one beside it, a spawn point and a quest file) and the records its levels name; then loads it
// into a world of its own, forces the first region's level, prints what the map holds and that
// level's entity count; then walks an interest sphere and a view across it over engine frames,
// printing the regions it loads and unloads, and unloads it. False when its data cannot be written or read.
bool RunDemoMap(const std::string& dataDir);

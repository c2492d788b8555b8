#pragma once
#include <string>

// A level standing on a run-time ground, on a started engine (gEngine): on the first run writes
// <dataDir>/terrain/hills.lvl (three actors and a 33 x 33 hilly ground of grass with stone on
// the heights, shaped as an editable ground and written in its run-time form) and the records it names; then
// loads the level into a region of its own, rests each actor on the ground and prints the ground height and
// surface under it. False when its data cannot be written or read.
bool RunDemoTerrain(const std::string& dataDir);

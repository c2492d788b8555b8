#pragma once
#include <string>

// Line-like effects as a game fires them, on a started engine (gEngine): writes a small database of
// records to <dataDir>/lines/lines.arz, places two actors in a region of the engine's world, strikes
// lightning from one to the other until it ends itself (each regeneration leaving a strike effect
// and a scorch decal) and runs a chaos beam between them for a few frames, feeding a particle effect.
// Prints the ribbon vertex counts of each frame, then takes everything out of the world and destroys
// it. False when its data cannot be written or read.
bool RunDemoLines(const std::string& dataDir);

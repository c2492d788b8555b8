#pragma once
#include <string>

// Actors as a game spawns them, on a started engine (gEngine): writes a small database of actor
// records to <dataDir>/actors/actors.arz, places a few actors in a region of the engine's world,
// gives the carrier a skeleton with a "Grip" point (until mesh files are read, the game fills the
// mesh's tables), lets it carry another actor there, runs frames in which the world updates them,
// prints how many it placed and where the carried actor ended up relative to its carrier, then
// takes them out of the world and destroys them. False when its data cannot be written or read.
bool RunDemoActors(const std::string& dataDir);

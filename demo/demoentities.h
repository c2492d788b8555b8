#pragma once
#include <string>

// Entities as a game places them, on a started engine (gEngine): writes a small database of
// entity records to <dataDir>/entities/entities.arz, places entities from it in a region of the
// engine's world (some with attached children, one with an illumination effect), runs frames in
// which the world updates them, prints how many updates ran and where a child ended up relative
// to its parent, then takes them out of the world and destroys them. False when its data cannot
// be written or read.
bool RunDemoEntities(const std::string& dataDir);

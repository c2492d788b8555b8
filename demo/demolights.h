#pragma once
#include <string>

// Light entities as a level places them, on a started engine (gEngine): writes a database of one
// record per light kind to <dataDir>/lights/lights.arz, makes each light from its record in a small
// region, runs a few frames in which each light follows its law and adds itself to a scene, prints
// each light's colour, intensity and radius per frame and how many lights the scene took, then
// destroys them. False when its data cannot be written or read or the engine has no canvas.
bool RunDemoLights(const std::string& dataDir);

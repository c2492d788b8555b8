#pragma once
#include <string>

// Effect entities as the game spawns them, on a started engine (gEngine): writes a burst and a
// looping effect file to "<dataDir>/effectentities/effectentities.arc" and a database of effect
// entity records (two of them carrying a scorch decal, one shaking the camera), adds one entity
// per record to a region of the world with self removal, steps game time frame by frame, stops the
// looping one half-way, and prints the camera shakes and the moment each entity removed itself.
// Whatever has not removed itself by the end is destroyed. False when its data cannot be written.
bool RunDemoEffectEntities(const std::string& dataDir);

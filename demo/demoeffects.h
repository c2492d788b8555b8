#pragma once
#include <string>

// A particle effect played from its file in an archive, on a started engine (gEngine): a campfire
// of three emitters is saved as an effect file, packed into "<dataDir>/effects/effects.arc" and
// mounted; the engine's effect resource manager loads it on the loader thread, and an effect
// made from it plays for a fixed number of frames of game time. Prints the emitters and textures
// the resource holds and the particles it has to draw every ten frames. False when the archive cannot be
// written or the effect does not load.
bool RunDemoEffects(const std::string& dataDir);

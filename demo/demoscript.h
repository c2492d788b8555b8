#pragma once
#include <string>

// Scripts as a game uses them, on a started engine (gEngine): opens the Lua state, loads a script
// from an archive written to <dataDir>/scripts/scripts.arc, lets it register an update function,
// runs a few frames of updates and an entity's four hooks, and prints each call the script makes.
// Returns false when no Lua library is bound or the script cannot be loaded.
bool RunDemoScript(const std::string& dataDir);

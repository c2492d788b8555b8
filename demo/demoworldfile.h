#pragma once
#include <string>

// On a started engine (gEngine): loads the demo's map, gives it a few sector records and an
// instance group, saves it as the editor's world file <dataDir>/maps/demo.wrl with its ".sd"
// beside it, loads that into a fresh world and prints what it read. False when the world cannot
// be saved or read back.
bool RunDemoWorldFile(const std::string& dataDir);

#pragma once
// The demo's platform services: off unless "--steam" asks for them, since the platform is not
// here; then a scratch user of the platform stand-in, whose anonymous id the demo prints, and
// a cloud in the output folder.
#include <string>

// Starts the services when `wanted` and prints whether they are on; false when they were wanted
// and are not.
bool StartDemoSteam(bool wanted, const std::string& outDir);
// Once a frame.
void UpdateDemoSteam(int ms);
void FinishDemoSteam();

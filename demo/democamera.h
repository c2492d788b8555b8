#pragma once
#include <string>

namespace GAME
{
class Engine;
}

// A player walking a quarter circle in a region of its own with the orbiting camera gliding
// after it: prints the eye position and the listener's facing at each step, then puts the sound
// listener back where it was. False when the camera does not follow.
bool RunDemoCamera(GAME::Engine& engine);

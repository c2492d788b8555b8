#pragma once
// The demo's sound: a tone written among the loose data files and played through the engine's
// sound manager on the mixer module.
#include <string>

namespace GAME
{
class Engine;
}

// Writes the demo's sound files into the data folder, loads them and plays them; false when the
// engine has no running sound manager.
bool StartDemoAudio(GAME::Engine& engine, const std::string& dataFolder);
// Writes what the mixer played as "<outputFolder>/demo_mix.wav" and prints it.
void FinishDemoAudio(const std::string& outputFolder);

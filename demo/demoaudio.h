#pragma once
// The demo's sound: tones written among the loose data files and played through the engine's
// sound manager on the mixer module, alone and picked by a sound pack from the demo's records.
#include <string>

namespace GAME
{
class Engine;
}

// Writes the demo's sound files and pack record into the data folder, loads them and plays them,
// and from then on streams what the mixer plays to "<outputFolder>/demo_mix.wav"; false when the
// engine has no running sound manager, or a sound, the pack or the mix file failed.
bool StartDemoAudio(GAME::Engine& engine, const std::string& dataFolder, const std::string& outputFolder);
// Lets the pack go, then finishes the mix's file and prints how long it is; false when the file
// could not be written.
bool FinishDemoAudio();

#pragma once
// The demo's settings files and English texts, and the line it shows with them.
#include <string>

namespace GAME
{
class Engine;
}

// Builds "Text_EN.arc" (the English tag files) in the data folder when it is missing, before
// the folder's archives are mounted. False when it cannot be written.
bool BuildDemoTextArchive(const std::string& dataFolder);

// Writes the game's default settings file when it is missing and points the engine at it and at
// the player's settings file beside it, which the engine creates from the defaults on the first run.
bool PrepareDemoSettings(GAME::Engine& engine, const std::string& outputFolder);

// Prints what the options say and one localized line with parameters.
void PrintDemoOptionsAndText(GAME::Engine& engine);

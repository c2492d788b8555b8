#pragma once
// The demo's settings files and English texts, the line it shows with them, and its fonts: a line
// drawn through an FNTX font baked from a TrueType face and one through the TrueType face itself.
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

// Writes "fonts/demo.fnt" (the test font's face baked into an FNTX font) and "fonts/demo.ttf" (the
// face itself) in the data folder when they are missing. The face comes from the fonts-dejavu-core
// package; without it the fonts are left out and the text part says so. False when a font cannot
// be written.
bool BuildDemoFonts(const std::string& dataFolder);

// Loads both fonts through the engine's font resources and draws a line with each on the canvas,
// with colour and style codes, over a box; prints what each measured and what reached the device.
// False without a canvas or without the fonts.
bool RunDemoText(GAME::Engine& engine);

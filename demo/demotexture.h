#pragma once
// The demo's texture and screenshot: an animated texture, a "TEX" container of DDS frames written
// into the data folder on the first run and loaded through the graphics engine; and, with
// "--screenshot <file>", the last frame saved as an image.
#include <string>

namespace GAME
{
class Engine;
}

// Writes "textures/demo.tex" into the data folder when it is missing; false when it cannot.
bool BuildDemoTexture(const std::string& dataFolder);
// Loads the texture through the texture manager and prints its frames, size and rate; false when
// it did not load.
bool RunDemoTexture(GAME::Engine& engine);
// Saves the frame drawn last to the file (JPEG for ".jpg" or ".jpeg" in any letter case, else TGA)
// and prints where; false, with a line, when it could not be saved.
bool SaveDemoScreenShot(GAME::Engine& engine, const std::string& file);

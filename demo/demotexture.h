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
// Loads the texture through the texture manager and prints its frames, size and rate.
void RunDemoTexture(GAME::Engine& engine);
// With "--screenshot <file>" (".jpg" or ".jpeg": JPEG, else TGA), saves the frame drawn last and
// prints where.
void SaveDemoScreenShot(GAME::Engine& engine, int argc, char** argv);

#pragma once
// The demo's two built-in shaders, written from their text descriptions, and the line that
// shows them loaded through the graphics engine.
#include <string>

namespace GAME
{
class Engine;
}

// Writes "Shaders/Basic.ssh" and "Shaders/Overlay.ssh" into the data folder when they are
// missing, with one identical section per render generation. False when one cannot be written.
bool BuildDemoShaders(const std::string& dataFolder);

// Writes the overlay's shader (textured, alpha blended, no depth) to the path, for other data
// that draws with it under another name. False when it cannot be written.
bool WriteDemoOverlayShader(const std::string& path);

// Loads both through the graphics engine, applies the basic shader's style once and prints what
// they hold; false when either is missing.
bool RunDemoShaders(GAME::Engine& engine);

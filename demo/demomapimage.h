#pragma once
#include <string>

namespace GAME
{
class Engine;
}

// One region map image: a region whose walkable ground is an L of two floors is drawn from above
// and written as a TGA file into the output folder; the image is opaque exactly over the floors.
// Prints the image's size and its opaque share. False when the image was not written.
bool RunDemoMapImage(GAME::Engine& engine, const std::string& outputFolder);

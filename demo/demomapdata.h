#pragma once

namespace GAME
{
class Engine;
}

// Map data of a small world of two regions side by side: a player walks from the first into
// the second, revealing the fog of war around each step, and the first region's icon and map
// image are redrawn, the image written through the engine's file system. Prints the explored
// share of each region's grid and where the image went. False when the image was not written.
bool RunDemoMapData(GAME::Engine& engine);

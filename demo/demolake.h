#pragma once

namespace GAME
{
class Engine;
}

// A lake in the level's water: a layer painted with the editor's brush, then an actor wading
// across it that leaves ripples and a wake, printing the water height over its feet each frame.
// False without a device.
bool RunDemoLake(GAME::Engine& engine);

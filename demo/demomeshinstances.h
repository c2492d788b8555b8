#pragma once
// Mesh instances drawn through the headless device by the scene renderer.
#include <string>

namespace GAME
{
class Engine;
}

// Three knights, each a mesh instance of one skinned mesh, stand in a region of their own and
// are drawn every frame through a custom scene of the renderer: one stays, one fades out and one
// dissolves. Prints the draw calls and passes of every frame. Writes its mesh, shader and texture
// into the data folder when they are missing. False when they cannot be written.
bool RunDemoMeshInstances(GAME::Engine& engine, const std::string& dataDir);

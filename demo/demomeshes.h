#pragma once
#include <string>

namespace GAME
{
class ArchiveWriter;
}

// Meshes as a game's data carries them: AddDemoMeshes writes a crate, a golem with a skeleton
// and hit boxes, and a banner with sections into the demo's archive when it is built.
void AddDemoMeshes(GAME::ArchiveWriter& writer);

// On a started engine (gEngine): loads those meshes through the graphics engine's mesh manager
// on the resource loader's thread and prints each mesh's bones, sections and hit boxes. False
// when the engine has no mesh manager or a mesh did not load.
bool RunDemoMeshes();

#pragma once

namespace GAME
{
class ArchiveWriter;
}

// A knight whose mesh carries its information text: AddDemoRagdoll writes the mesh, with a
// skeleton, an attach point, an entity to create and a ragdoll of three bodies and two joints,
// into the demo's archive when it is built.
void AddDemoRagdoll(GAME::ArchiveWriter& writer);

// On a started engine (gEngine): loads the knight through the mesh manager and prints its attach
// point and creation data, then places its ragdoll on the bind pose and prints each body's frame
// and size and each joint's frame. False when the mesh did not load or has no ragdoll.
bool RunDemoRagdoll();

#pragma once
// The demo's diagnostic overlays: with "--overlays" the sound manager's statistics page and slot
// list and the network traffic overlay are shown for every frame of the game loop.

namespace GAME
{
class Engine;
}

// Switches both overlays on; false when the engine lacks a running sound manager or the overlay.
bool RunDemoDiagnostics(GAME::Engine& engine);
// After the loop: prints what the overlays showed and switches them off. Nothing when they were
// not switched on.
void FinishDemoDiagnostics(GAME::Engine& engine);

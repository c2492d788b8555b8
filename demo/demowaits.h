#pragma once
// The scenes' waits for what they asked of the engine: loads on the loader's worker, packets on
// loopback links, a server that is still starting. A busy machine delays each by seconds; a scene
// waits for what it asked for, and only a wait far past any of them counts as a hang.
namespace GAME
{
class ResourceLoader;
}

// Far longer than any of them takes on a machine busy with a parallel build.
inline constexpr int kDemoHangSeconds = 120;

// Waits until the loader's worker has taken every request queued before the call (a loader
// marker passes); each request's own GetIsLoaded(true) then waits for a load still running.
// False, with a line naming `what`, when the marker has not passed after kDemoHangSeconds.
bool WaitForDemoLoads(GAME::ResourceLoader& loader, const char* what);

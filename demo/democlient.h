#pragma once
// The demo as a player joining a LAN game ("--client"): with a "--server" demo running on this
// machine, it searches for the game on the loopback interface (never broadcasting), joins it,
// exchanges a few packets, prints each step of the road and the join's wall time, and leaves.
namespace GAME
{
class Engine;
}

// Runs the search, the join and the goodbye; false, with a line, when no game answered or the
// join failed.
bool RunDemoClient(GAME::Engine& engine);

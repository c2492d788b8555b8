#pragma once
// The demo as a dedicated LAN server ("--server"): it hosts on the loopback interface (the
// machine's adapters are replaced by one loopback adapter, so nothing is reachable from
// outside), answers one LAN query of its own, and prints its host table at the end.
namespace GAME
{
class Engine;
}

// Starts hosting when "--server" is given; false (nothing done) otherwise.
bool StartDemoServer(GAME::Engine& engine, int argc, char** argv);
// Prints the host table and stops hosting; nothing when the server was not started.
void FinishDemoServer(GAME::Engine& engine);

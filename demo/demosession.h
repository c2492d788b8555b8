#pragma once
// A game session played out in this one process over the loopback interface: a host (the
// server manager on 127.3.0.n) and a player (the client manager on 127.4.0.n, n the first pair no
// other demo run holds) join, chat both
// ways (the host's message carries an item with it), the host spawns an actor on the player
// and later removes it, sends a debug message, and the player sends a second of voice from the
// sound module's capture, which the host plays on its voice source. Each step is printed.
#include <string>

namespace GAME
{
class Engine;
}

// Runs the session on the started engine; false when it could not be set up or did not
// complete (the steps it reached are printed).
bool RunDemoSession(GAME::Engine& engine, const std::string& dataDir);

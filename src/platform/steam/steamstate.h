#pragma once
#include "platform/steam/steamapi.h"

#include <cstddef>

// What the pieces of the platform stand-in share among themselves; not for the engine.
namespace GAME::steamstate
{

// Queues a payload for the next run of the callbacks (client callbacks, or game-server ones
// with `gameServer`).
void Post(int id, const void* data, size_t size, bool gameServer = false);
// Passes a message to the client's warning hook, when one is installed.
void Warn(int severity, const char* text);
// The configuration the running platform started with; false while it is not running.
bool Running(SteamConfiguration* configuration);

// Each piece's reaction to the platform starting and stopping.
void UserStarted();
void UserStopped();
void StatsStopped();
// The peer-to-peer bus opens with the platform, is read before each run of the callbacks (so
// session requests arrive with them) and closes with it.
void NetworkingStarted();
void NetworkingPoll();
void NetworkingStopped();

} // namespace GAME::steamstate

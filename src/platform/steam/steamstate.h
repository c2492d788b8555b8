#pragma once
#include "platform/steam/steamapi.h"

#include <cstddef>
#include <cstdint>

// What the pieces of the platform stand-in share among themselves; not for the engine.
namespace GAME::steamstate
{

// Queues a payload for the next run of the callbacks (client callbacks, or game-server ones
// with `gameServer`).
void Post(int id, const void* data, size_t size, bool gameServer = false);
// Delivers the callbacks of one side posted so far.
void RunQueued(bool gameServer);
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

// A ticket's verdict as its holder gives it.
constexpr uint8_t kTicketUnknown = 0;
constexpr uint8_t kTicketHeld = 1;
constexpr uint8_t kTicketCancelled = 2;
// Asks the player's process over the bus whether it issued the ticket; false without a bus or
// a port for the player. The verdict comes back through TicketVerdict as the bus is read.
bool SendTicketQuery(uint64_t player, const void* ticket, size_t size);
// Tells the servers that were told the ticket is held that it is not any more.
void TicketCancelled(const uint8_t* ticket, size_t size);
// The game server hears a verdict (`ticket` holds the user's ticket size).
void TicketVerdict(uint64_t player, const uint8_t* ticket, size_t size, uint8_t verdict);
// The game server withdraws with the platform.
void GameServerStopped();

} // namespace GAME::steamstate

#pragma once
#include "platform/steam/steamid.h"

#include <cstdint>

namespace GAME
{

using HAuthTicket = uint32_t;
constexpr HAuthTicket k_HAuthTicketInvalid = 0;

// The signed-in user and the authentication tickets it hands to servers.
class SteamUser
{
public:
    // Null while the platform is not running.
    static SteamUser* Get();

    bool BLoggedOn();
    CSteamID GetSteamID();
    // Writes a ticket that proves the user's id into `ticket` (at most `maxSize` bytes) and its
    // length into `size`; invalid (0) when the buffer is too small or the user is offline.
    HAuthTicket GetAuthSessionTicket(void* ticket, int maxSize, uint32_t* size);
    // The ticket stops proving anything; unknown handles are ignored.
    void CancelAuthTicket(HAuthTicket ticket);

    // The stand-in's own side, for a server checking a ticket: the id the ticket proves, or an
    // invalid id when it is malformed, cancelled or was never issued.
    static CSteamID TicketOwner(const void* ticket, uint32_t size);

    static constexpr uint32_t kTicketSize = 20;

private:
    SteamUser() = default;
};

} // namespace GAME

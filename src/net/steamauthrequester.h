#pragma once
// The joining side of a player's platform login: the authentication ticket the platform issues
// for the local user, which the client sends its server and cancels when it leaves.
#include "engine/core/containers.h"
#include "platform/steam/steamuser.h"

#include <cstdint>

namespace GAME
{

class SteamAuthRequester
{
public:
    static constexpr uint32_t kTicketBufferSize = 2048;

    // Asks the platform for a ticket; false when one is held already (it is kept) or the
    // platform gives none (a ticket of 0 bytes counts as none).
    bool RequestTicket();
    // The platform forgets the held ticket; nothing without one.
    void CancelTicket();

    // Empty while no ticket is held.
    const mem::vector<unsigned char>& GetTicket() const { return mTicket; }
    // 0 while no ticket is held.
    HAuthTicket GetTicketHandle() const { return mTicketHandle; }

private:
    HAuthTicket mTicketHandle = k_HAuthTicketInvalid;
    unsigned char mTicketBuffer[kTicketBufferSize] = {};
    uint32_t mTicketLength = 0;
    mem::vector<unsigned char> mTicket;
};

} // namespace GAME

#pragma once
// A listing back-end: publishes a hosted game on one listing service, so that players on the
// internet find it. The server connection manager drives its back-ends in this order: Start,
// SetActive(true) and Publish when the network is enabled, Update every frame, ForceUpdate when
// the players change, SetActive(false) at shutdown, then deletion.
#include "net/networkaddress.h"

namespace GAME
{

class ServerListing
{
public:
    virtual ~ServerListing();
    // Registers the game, reachable at gameAddress (its port is the game's); false when the
    // service cannot be reached, and the back-end is then dropped.
    virtual bool Start(const IPVNetworkAddress& gameAddress) = 0;
    // Listed (true) or withdrawn (false).
    virtual void SetActive(bool active) = 0;
    // Sends the game's description for the first time.
    virtual void Publish() = 0;
    virtual void Update(int ms) = 0;
    // Sends the player count and players now rather than at the next refresh.
    virtual void ForceUpdate() = 0;
};

} // namespace GAME

#pragma once
// A connection to itself over a LoopbackSocket: what it sends comes back to it in its next
// update, through the same signing, ordering and link handling as any link. The server's own
// local player plays over one.
#include "net/networkconnection.h"

namespace GAME
{

class LoopbackNetworkConnection : public NetworkConnection
{
public:
    // Bound, heartbeats on, signed with the built-in key; sends once Connect (any address) is
    // called.
    LoopbackNetworkConnection();

    const NetworkAddress& GetInvalidAddress() const override { return mOwnAddress; }

private:
    LoopbackNetworkAddress mOwnAddress;
};

} // namespace GAME

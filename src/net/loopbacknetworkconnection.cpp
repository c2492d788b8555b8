/*
 * Sets up a link that is its own far end, marked bound directly because its socket needs no Bind.
 */
#include "net/loopbacknetworkconnection.h"

#include "net/loopbacksocket.h"

namespace GAME
{

LoopbackNetworkConnection::LoopbackNetworkConnection()
    : NetworkConnection(kNetworkModeInternet, kNetworkLoopback)
{
    SetSocket(std::make_unique<LoopbackSocket>());
    mBound = true;
    SetHeartbeatsEnabled(true);
    CleanKeyList();
}

} // namespace GAME

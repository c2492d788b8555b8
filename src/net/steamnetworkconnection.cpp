#include "net/steamnetworkconnection.h"

#include "net/steamsocket.h"

namespace GAME
{

SteamNetworkConnection::SteamNetworkConnection() : NetworkConnection(kNetworkModeInternet, kNetworkSteam)
{
    mSocket = std::make_unique<SteamSocket>();
}

void SteamNetworkConnection::EndClientAuthentication(ConnectionManager&)
{
    // Cancels the ticket of ConnectionManager::GetSteamAuthRequester once the hosting managers have one.
}

void SteamNetworkConnection::EndServerAuthentication(ConnectionManager&)
{
    // Ends the peer's session with ConnectionManager::GetSteamAuthProvider once the hosting managers have
    // one.
}

} // namespace GAME

/*
 * Gives a connection its Steam socket and undoes the platform login when asked: the client side
 * cancels its ticket, and the server side ends the provider's check of the peer.
 */
#include "net/steamnetworkconnection.h"

#include "net/connectionmanager.h"
#include "net/steamsocket.h"

namespace GAME
{

SteamNetworkConnection::SteamNetworkConnection() : NetworkConnection(kNetworkModeInternet, kNetworkSteam)
{
    SetSocket(std::make_unique<SteamSocket>());
}

void SteamNetworkConnection::EndClientAuthentication(ConnectionManager& manager)
{
    if (SteamAuthRequester* requester = manager.GetSteamAuthRequester())
    {
        requester->CancelTicket();
    }
}

void SteamNetworkConnection::EndServerAuthentication(ConnectionManager& manager)
{
    SteamAuthProvider* provider = manager.GetSteamAuthProvider();
    if (provider == nullptr)
    {
        return;
    }
    // A socket that is no longer connected names no one: the peer stored for it then does.
    const NetworkAddress* remote = mSocket != nullptr ? &mSocket->GetRemoteAddress() : nullptr;
    // The address kind is tested before the cast, because only a Steam address carries a user id.
    // Any other kind, or no socket, leaves a default id and so selects the stored peer.
    const CSteamID connected = remote != nullptr && remote->GetNetworkIT() == kNetworkSteam
                                   ? CSteamID(static_cast<const SteamNetworkAddress*>(remote)->GetSteamID())
                                   : CSteamID();
    const CSteamID peer = connected.IsValid() ? connected : mPeerSteamId;
    provider->EndAuthorization(peer);
}

} // namespace GAME

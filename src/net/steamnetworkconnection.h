#pragma once
// A connection over the platform's peer-to-peer transport (a SteamSocket). Its owner binds it
// to the local user and a channel and connects it to the peer user on the same channel.
#include "net/networkconnection.h"
#include "platform/steam/steamid.h"

namespace GAME
{

class SteamNetworkConnection : public NetworkConnection
{
public:
    // Internet mode, neither bound nor connected.
    SteamNetworkConnection();

    const NetworkAddress& GetInvalidAddress() const override { return mOwnAddress; }
    // A user and channel take no port.
    uint16_t BindToFreePort(const NetworkAddress&, bool, uint16_t) override { return kNoPort; }
    void EndClientAuthentication(ConnectionManager& manager) override;
    void EndServerAuthentication(ConnectionManager& manager) override;

    // The peer used when the connection has no socket.
    void SetPeerSteamID(CSteamID peer) { mPeerSteamId = peer; }
    CSteamID GetPeerSteamID() const { return mPeerSteamId; }

private:
    SteamNetworkAddress mOwnAddress;
    CSteamID mPeerSteamId;
};

} // namespace GAME

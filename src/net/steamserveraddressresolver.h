#pragma once
// The server's handshake with a client that joins over the platform's peer-to-peer transport.
// The client is named by its platform id, as the transport saw the packets come from it: a
// request or verify that states another id is not this resolver's. The host connection is made
// before the request is checked, so a refused request disconnects that host again.
#include "net/serveraddressresolver.h"

namespace GAME
{

class SteamServerAddressResolver : public ConnectedServerAddressResolver
{
public:
    explicit SteamServerAddressResolver(ServerConnectionManager& manager);

    void HandlePacket(NetPacket* packet) override;
    // Records the client's platform address and tag; the resolver is active from now.
    void Start(const NetworkAddress& address, unsigned tag) override;
    bool IsForSteamUser(uint64_t steamId) const override { return steamId == mClient.GetSteamID(); }
    // A request or verify from the client's platform id stating it and the resolver's tag.
    bool Matches(NetPacket* packet) const override;
    HostRecord* FindConnection(NetPacket* packet) override;
    // The platform vouches for the user: a new attempt of theirs takes over the host of their
    // last one.
    bool MayTakeOver() const override { return true; }
    // A peer-to-peer connection to the client's platform address.
    int CreateConnection() override;

    const SteamNetworkAddress& GetClient() const { return mClient; }
    const NetworkAddress& GetSender() const override { return mClient; }

private:
    void HandleRequest(ServerConnectRequestPacket& request);
    void HandleVerify(ConnectionVerifyPacket& verify);
    // The packet came from the client's platform id.
    bool IsFromClient(const NetPacket& packet) const;

    SteamNetworkAddress mClient;
};

} // namespace GAME

#pragma once
// The client's handshake with a server over the platform's peer-to-peer transport. The server
// is named by its platform id: only what the transport saw come from that id is its answer.
// The request goes to the server's control channel; once accepted, the client sends its
// platform login ticket over the new link.
#include "net/clientaddressresolver.h"
#include "net/networkaddress.h"

namespace GAME
{

class SteamClientAddressResolver : public ClientAddressResolver
{
public:
    SteamClientAddressResolver(ClientConnectionManager& manager, const std::wstring& password);

    // The address is the server's platform address (id and the manager's channel); the tag
    // argument is unused.
    void Start(const NetworkAddress& address, unsigned tag) override;
    void SendConnectRequest() override;
    bool IsForSteamUser(uint64_t steamId) const override
    {
        return steamId != 0 && steamId == mServerAddress.GetSteamID();
    }

    const SteamNetworkAddress& GetServerAddress() const { return mServerAddress; }

protected:
    bool IsFromServer(const NetPacket& packet) const override;
    void AcceptAck(const ServerConnectAckPacket& ack) override;
    uint64_t GetVerifySteamId() const override;
    // Sends the login ticket; without one the attempt ends with the reason "SteamAuth".
    bool RequestAuthorization() override;
    LogPriority GetRejectPriority() const override { return kLogWarning; }

private:
    SteamNetworkAddress mServerAddress;
};

} // namespace GAME

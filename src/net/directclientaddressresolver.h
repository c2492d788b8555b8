#pragma once
// The client's handshake with a server over UDP. The request goes from the client's control
// socket to the server's control address; the acknowledgement names the link the server made
// for this client, to which the server connection is then pointed.
#include "net/clientaddressresolver.h"
#include "net/networkaddress.h"

namespace GAME
{

class DirectClientAddressResolver : public ClientAddressResolver
{
public:
    DirectClientAddressResolver(ClientConnectionManager& manager, const std::wstring& password);

    // The address is the server's control address (an IP one); the tag argument is unused.
    void Start(const NetworkAddress& address, unsigned tag) override;
    void SendConnectRequest() override;

    const IPVNetworkAddress& GetServerAddress() const { return mServerAddress; }

protected:
    // Sent from the server's control address, family, address and port.
    bool IsFromServer(const NetPacket& packet) const override;
    // The link it names is on the server's own IP address.
    bool IsAckAcceptable(const ServerConnectAckPacket& ack) const override;
    void AcceptAck(const ServerConnectAckPacket& ack) override;
    LogPriority GetRejectPriority() const override { return kLogNormal; }

private:
    IPVNetworkAddress mServerAddress;
};

} // namespace GAME

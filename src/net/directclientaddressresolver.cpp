/*
 * Runs the client's half of the joining handshake. A request states where the client's link can be
 * reached and goes to the stored server address; an accepted acknowledgement supplies the client's
 * host id and the address its server connection is pointed at. Both reply checks compare with the
 * address stored by Start: the sender must equal it in full, while the link named in the reply
 * needs just the same IP.
 */
#include "net/directclientaddressresolver.h"

#include "engine/core/log.h"
#include "net/connectionmanager.h"
#include "net/connectpackets.h"
#include "net/networkconnection.h"
#include "net/socket.h"

#include <arpa/inet.h>

namespace GAME
{

namespace
{

// The port as a log line shows it: only IP addresses have one.
unsigned PortOf(const IPVNetworkAddress& address)
{
    const NetworkAddressType type = address.GetAddressType();
    // The port is held in network byte order and swapped for reading: bytes 1F 90 print as 8080.
    return type == kAddressIPv4 || type == kAddressIPv6 ? unsigned(ntohs(address.GetPort())) : 0u;
}

} // namespace

DirectClientAddressResolver::DirectClientAddressResolver(ClientConnectionManager& manager,
                                                         const std::wstring& password)
    : ClientAddressResolver(manager, password)
{
}

void DirectClientAddressResolver::Start(const NetworkAddress& address, unsigned)
{
    // Set before StartAttempt, so that the attempt has its destination from the beginning. An
    // address that is not IP leaves a default one here instead of the server of an earlier
    // attempt.
    mServerAddress = address.GetNetworkIT() == kNetworkIP ? IPVNetworkAddress::FromNetworkAddress(address)
                                                          : IPVNetworkAddress();
    StartAttempt();
}

void DirectClientAddressResolver::SendConnectRequest()
{
    if (mDone)
    {
        return;
    }
    ServerConnectRequestPacket request;
    FillConnectRequest(request);
    const NetworkConnection* connection = mClient.GetServerConnection();
    const Socket* socket = connection != nullptr ? connection->GetSocket() : nullptr;
    const IPVNetworkAddress local = socket != nullptr
                                        ? IPVNetworkAddress::FromNetworkAddress(socket->GetLocalAddress())
                                        : IPVNetworkAddress();
    request.clientAddress = local;
    if (mClient.GetNetworkMode() == kNetworkModeInternet)
    {
        request.clientAddress = mClient.GetPublicIP();
        const NetworkAddressType type = local.GetAddressType();
        const NetworkAddressType publicType = request.clientAddress.GetAddressType();
        if ((type == kAddressIPv4 || type == kAddressIPv6) &&
            (publicType == kAddressIPv4 || publicType == kAddressIPv6))
        {
            // The public address supplies the IP and the link's own socket the port: a link bound
            // to port 40000 is stated as the public IP with 40000. Both ports are in network
            // order, so the value is copied unswapped.
            request.clientAddress.SetPort(local.GetPort());
        }
    }
    request.clientControlPort = int32_t(mClient.GetListeningPort());
    mClient.SendControlPackets(mServerAddress, request);
    LogRelease(kLogNormal, "Sending Server connect request (tag=%u) to %s.", mTag,
               mServerAddress.ToString().c_str());
}

bool DirectClientAddressResolver::IsFromServer(const NetPacket& packet) const
{
    return packet.GetHeader().address == mServerAddress;
}

bool DirectClientAddressResolver::IsAckAcceptable(const ServerConnectAckPacket& ack) const
{
    // Ports are left out of the comparison because the acknowledgement names the port of the
    // promised host's link, not the control port the request was sent to.
    return ack.serverAddress.IsIPAddressEqual(mServerAddress);
}

void DirectClientAddressResolver::AcceptAck(const ServerConnectAckPacket& ack)
{
    LogRelease(kLogNormal, "Received Server Connect Ack Packet (tag=%u) from %s, connect to %s:%u", mTag,
               ack.GetHeader().address.ToString().c_str(), ack.serverAddress.ToString().c_str(),
               PortOf(ack.serverAddress));
    LogRelease(kLogNormal, "Client is assigned hostID %d", int(ack.clientHostId));
    mClient.mLocalHostId = ack.clientHostId;
    if (NetworkConnection* connection = mClient.GetServerConnection())
    {
        connection->Connect(ack.serverAddress);
    }
}

} // namespace GAME

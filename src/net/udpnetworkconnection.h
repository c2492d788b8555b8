#pragma once
// A connection over IPv4 UDP, the MTU from the "networkMTU" option. On the internet its bound
// port is mapped on the router when router services are on.
#include "net/networkconnection.h"

namespace GAME
{

class UdpNetworkConnection : public NetworkConnection
{
public:
    // Modes other than LAN and internet are logged and taken as LAN.
    explicit UdpNetworkConnection(NetworkMode mode);

    const NetworkAddress& GetInvalidAddress() const override { return mOwnAddress; }
    // The base's bind; then, in internet mode, the bound port is mapped for UDP (whatever the
    // mapping's outcome, the bind's result is returned).
    bool Bind(const NetworkAddress& address) override;
    // Tries 20 ports from `firstPort` up, wrapping within 42852-42872, each mapped for UDP and
    // TCP first when `mapPort` (a port whose mapping fails is skipped); then a port the system
    // picks. The port bound in host order, kNoPort when none. Each failed bind, and a link bound
    // outside the range, is logged within limits every connection shares (a server makes a link
    // for each handshake a request may start).
    uint16_t BindToFreePort(const NetworkAddress& address, bool mapPort, uint16_t firstPort) override;

protected:
    // While the link hears anyone towards a verify, its socket is read beside the updates and each
    // datagram has the same chance in the drain's sample: the drain stops at its packets, which a
    // stranger's datagrams of sixteen bare headers reach in 32 datagrams, and the system's buffer,
    // full of them, would drop the clients' verifies before any drain read them. Back to plain
    // drains once a client has verified, so the player's own traffic is never sampled. A server
    // makes waiting links only for free host ids, so no more than HostTable::kMaxHostId threads
    // read them at once.
    void ReadSocketBesideUpdates(bool read) override;

private:
    // Bind without a log line on failure.
    bool TryBind(const NetworkAddress& address);
    // The bound port in host order; 0 when the socket has no IP address.
    uint16_t GetBoundPort() const;

    IPVNetworkAddress mOwnAddress;
};

} // namespace GAME

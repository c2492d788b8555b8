#include "net/udpnetworkconnection.h"

#include "engine/core/log.h"
#include "engine/core/ratelimitedlog.h"
#include "engine/core/singleton.h"
#include "net/networksocket.h"
#include "net/packettype.h"
#include "net/socket.h"
#include "net/udpsocket.h"
#include "online/routerservices.h"
#include "platform/datagramsocket.h"

#include <arpa/inet.h>

#include <mutex>
#include <string>

namespace GAME
{

namespace
{

const UPnP::Protocol kMapUdp = UPnP::kProtocolUDP;
const UPnP::Protocol kMapBoth = UPnP::kProtocolBoth;

NetworkMode ValidMode(NetworkMode mode)
{
    if (mode == kNetworkModeLAN || mode == kNetworkModeInternet)
    {
        return mode;
    }
    LogRelease(kLogWarning, "NetworkConnection: Attempt to create a connection with invalid network mode.  "
                            "Defaulting to UDP connection.");
    return kNetworkModeLAN;
}

RouterServices& Router()
{
    return *Singleton<RouterServices>::Get();
}

// The lines of the port walk, within limits every link shares: a server makes a link for each
// handshake a request may start, and each walk past ports in use writes two lines a port. The
// bind errors of every kind share one limit; a link leaving the range has its own, so that it is
// told of however many errors came before.
std::mutex gBindLogLock;
RateLimitedLog gBindErrorLog;
RateLimitedLog gOutsideRangeLog;

// The two lines of a bind that failed, with the system's reason.
void LogBindError(const IPVNetworkAddress& address)
{
    std::string reason = FormatNetworkErrorMessage(GetLastSocketError());
    if (!reason.empty() && reason.back() == '\n')
    {
        reason.pop_back();
    }
    const std::lock_guard<std::mutex> guard(gBindLogLock);
    gBindErrorLog.Write(kLogError, "Socket Bind Error (%s) : %s", address.ToString().c_str(), reason.c_str());
    gBindErrorLog.Write(kLogError, "NetworkConnection socket bind error.");
}

} // namespace

UdpNetworkConnection::UdpNetworkConnection(NetworkMode mode) : NetworkConnection(ValidMode(mode), kNetworkIP)
{
    SetSocket(std::make_unique<UdpSocket>(kAddressIPv4, Socket::GetOptionMTU()));
}

uint16_t UdpNetworkConnection::GetBoundPort() const
{
    const NetworkAddress& local = mSocket ? mSocket->GetLocalAddress() : GetInvalidAddress();
    if (local.GetNetworkIT() != kNetworkIP)
    {
        return 0;
    }
    return ntohs(IPVNetworkAddress::FromNetworkAddress(local).GetPort());
}

bool UdpNetworkConnection::Bind(const NetworkAddress& address)
{
    const bool bound = NetworkConnection::Bind(address);
    if (bound && mNetworkMode == kNetworkModeInternet)
    {
        Router().MapPort(kMapUdp, GetBoundPort());
    }
    return bound;
}

bool UdpNetworkConnection::TryBind(const NetworkAddress& address)
{
    auto* socket = dynamic_cast<NetworkSocket*>(mSocket.get());
    if (socket == nullptr)
    {
        return false;
    }
    mBound = socket->TryBind(address);
    if (mBound && mNetworkMode == kNetworkModeInternet)
    {
        Router().MapPort(kMapUdp, GetBoundPort());
    }
    return mBound;
}

void UdpNetworkConnection::ReadSocketBesideUpdates(bool read)
{
    auto* socket = dynamic_cast<UdpSocket*>(mSocket.get());
    if (socket == nullptr)
    {
        return;
    }
    if (!read)
    {
        socket->StopReadingBesideUpdates();
    }
    else if (socket->GetSocketHandle() != kInvalidSocket && mBound &&
             !socket->ReadBesideUpdates(DatagramSampler::Weight::kDatagrams))
    {
        // Its drains still read the system's buffer, as any link's do.
        LogRelease(kLogError,
                   "UdpNetworkConnection: the link awaiting a verify is not read beside the updates");
    }
}

uint16_t UdpNetworkConnection::BindToFreePort(const NetworkAddress& address, bool mapPort, uint16_t firstPort)
{
    // Only an IP address takes a port; any other is bound as it is.
    const bool isIP = address.GetNetworkIT() == kNetworkIP;
    auto withPort = [&](uint16_t port) -> IPVNetworkAddress
    {
        return isIP ? IPVNetworkAddress(IPVNetworkAddress::FromNetworkAddress(address), htons(port))
                    : IPVNetworkAddress();
    };
    uint32_t port = firstPort;
    for (uint32_t attempt = 0; attempt < kBindTries; ++attempt)
    {
        const bool mapped = mapPort && Router().MapPort(kMapBoth, uint16_t(port));
        if (!mapPort || mapped)
        {
            const IPVNetworkAddress candidate = withPort(uint16_t(port));
            if (TryBind(isIP ? static_cast<const NetworkAddress&>(candidate) : address))
            {
                return uint16_t(port);
            }
            LogBindError(candidate);
            if (mapped)
            {
                Router().UnmapPort(kMapBoth, uint16_t(port));
            }
        }
        port = port >= kLastGamePort ? kFirstGamePort : port + 1;
    }
    const IPVNetworkAddress anyPort = withPort(0);
    if (!TryBind(isIP ? static_cast<const NetworkAddress&>(anyPort) : address))
    {
        LogBindError(anyPort);
        const std::lock_guard<std::mutex> guard(gBindLogLock);
        gBindErrorLog.Write(kLogError,
                            "NetworkConnection socket bind error: no port from %u on, nor any other, on %s.",
                            unsigned(firstPort), address.ToString().c_str());
        return kNoPort;
    }
    const uint16_t bound = GetBoundPort();
    if (mapPort && !Router().MapPort(kMapBoth, bound))
    {
        Router().UnmapPort(kMapBoth, bound);
        return kNoPort;
    }
    {
        // A firewall opened for the game's range does not let this link's peer in.
        const std::lock_guard<std::mutex> guard(gBindLogLock);
        gOutsideRangeLog.Write(
            kLogWarning,
            "NetworkConnection: no port of the game's range %u-%u was free from %u on; the link is "
            "bound to port %u, outside the range.",
            unsigned(kFirstGamePort), unsigned(kLastGamePort), unsigned(firstPort), unsigned(bound));
    }
    return bound;
}

} // namespace GAME

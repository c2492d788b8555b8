#include "net/networksocket.h"

#include "engine/core/log.h"
#include "engine/uncategorisedlog.h"
#include "net/packettype.h"

#include <arpa/inet.h>
#include <string>
#include <vector>

namespace GAME
{

namespace
{

// What the Windows interface query fits into its 1520-byte answer.
constexpr size_t kMaxInterfaces = 20;
constexpr int32_t kCleanedUp = 1;

std::string DottedAddress(uint32_t address)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

} // namespace

NetworkSocket::NetworkSocket(Type type) : Socket(type), mStartupResult(StartupDatagramSockets())
{
    if (mStartupResult != 0)
    {
        LogRelease(kLogError, "WSAStartup call failed.");
    }
}

NetworkSocket::~NetworkSocket()
{
    if (mStartupResult == 0)
    {
        if (CleanupDatagramSockets() != 0)
        {
            LogRelease(kLogError, "Error closing Socket\n");
        }
        mStartupResult = kCleanedUp;
    }
    mBound = false;
}

void NetworkSocket::DumpInterfaceInfo(const char* prefix)
{
    std::vector<InterfaceAddress> interfaces;
    if (!ListIPv4Interfaces(interfaces, kMaxInterfaces))
    {
        LogUncategorised(kLogNormal, "%sWSAIoctl returned error: %s", prefix,
                         FormatNetworkErrorMessage(GetLastSocketError()).c_str());
        return;
    }
    // The Windows answer's size: 76 bytes an interface.
    LogUncategorised(kLogNormal, "%sWSAIoctl returned %d bytes.", prefix, int(interfaces.size() * 76));
    for (const InterfaceAddress& entry : interfaces)
    {
        LogUncategorised(kLogNormal, "%sInterface:", prefix);
        LogUncategorised(kLogNormal, "%s    Address: %s", prefix, DottedAddress(entry.address).c_str());
        LogUncategorised(kLogNormal, "%s    Netmask: %s", prefix, DottedAddress(entry.netmask).c_str());
    }
}

bool NetworkSocket::Connect(const NetworkAddress& address)
{
    Update();
    mRemoteAddress = IPVNetworkAddress::FromNetworkAddress(address);
    return mRemoteAddress.IsValid();
}

void NetworkSocket::SetHeardSenders(const HeardSenders& heard)
{
    Socket::SetHeardSenders(heard);
    if (mHandle == kInvalidSocket)
    {
        return;
    }
    DatagramSenders senders = DatagramSenders::kAnyone;
    switch (heard.GetKind())
    {
    case HeardSenders::Kind::kAnyone:
        break;
    case HeardSenders::Kind::kNobody:
        senders = DatagramSenders::kNobody;
        break;
    case HeardSenders::Kind::kPeer:
        senders = DatagramSenders::kPeer;
        break;
    case HeardSenders::Kind::kPeerAddress:
        senders = DatagramSenders::kPeerAddress;
        break;
    }
    // Not a connect(): a connected UDP socket takes an ICMP error about its peer, which anyone who
    // knows the pair of ports can forge, as the failure of its next send or receive. The check each
    // datagram meets as it is split stays, for what came before and where the system cannot
    // filter.
    if (!FilterDatagramSenders(mHandle, senders, heard.GetPeer().GetAddressAsSockAddr()->bytes))
    {
        LogRelease(kLogWarning, "Socket: the system does not filter who is heard (%s): %s",
                   heard.ToString().c_str(), FormatNetworkErrorMessage(GetLastSocketError()).c_str());
        // Whom an earlier filter heard may not be heard now.
        FilterDatagramSenders(mHandle, DatagramSenders::kAnyone);
    }
}

bool NetworkSocket::Bind(const NetworkAddress& address)
{
    if (mHandle == kInvalidSocket)
    {
        LogRelease(kLogError, "Attempt to bind uninitialized socket.  Initialization failed, aborting.");
        return false;
    }
    if (!TryBind(address))
    {
        std::string text = FormatNetworkErrorMessage(GetLastSocketError());
        if (!text.empty() && text.back() == '\n')
        {
            text.pop_back();
        }
        LogRelease(kLogError, "Socket Bind Error (%s) : %s", mLocalAddress.ToString().c_str(), text.c_str());
        return false;
    }
    return true;
}

bool NetworkSocket::TryBind(const NetworkAddress& address)
{
    if (mHandle == kInvalidSocket)
    {
        return false;
    }
    mLocalAddress = IPVNetworkAddress::FromNetworkAddress(address);
    if (!BindDatagramSocket(mHandle, mLocalAddress.GetAddressAsSockAddr()->bytes))
    {
        return false;
    }
    mBound = true;
    if (mLocalAddress.GetAddressType() == kAddressNone || mLocalAddress.GetPort() == 0)
    {
        GetDatagramLocalAddress(mHandle, mLocalAddress.GetAddressAsSockAddr()->bytes);
    }
    return true;
}

} // namespace GAME

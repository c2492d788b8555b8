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

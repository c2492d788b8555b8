#include "net/udpsocket.h"

#include "engine/core/log.h"
#include "engine/core/ratelimitedlog.h"
#include "engine/uncategorisedlog.h"
#include "net/netpacket.h"
#include "net/packettype.h"
#include "platform/clock.h"
#include "platform/socketerrors.h"

#include <cstring>
#include <mutex>

namespace GAME
{

namespace
{

constexpr int kSystemBufferSize = 131072;

// Shared by every socket: a flood of senders no answer can reach, spread over the control
// socket and the links, writes one burst of lines in all.
void LogDestinationSendError(int code, const IPVNetworkAddress& destination)
{
    static std::mutex guard;
    static RateLimitedLog log;
    const std::lock_guard<std::mutex> lock(guard);
    log.Write(kLogError, "UDP Send Error to %s: %s", destination.ToString().c_str(),
              FormatNetworkErrorMessage(code).c_str());
}

} // namespace

UdpSocket::UdpSocket(NetworkAddressType type, uint32_t mtu) : NetworkSocket(kUdp)
{
    mHandle = OpenDatagramSocket(type == kAddressIPv6);
    if (mHandle != kInvalidSocket)
    {
        if (!SetSocketNonBlocking(mHandle, true))
        {
            LogRelease(kLogError, "Error setting existing socket into non-blocking mode: %s",
                       FormatNetworkErrorMessage(GetLastSocketError()).c_str());
        }
        SetDatagramBufferSize(mHandle, false, kSystemBufferSize);
        SetDatagramBufferSize(mHandle, true, kSystemBufferSize);
        int size = 0;
        for (const bool send : {true, false})
        {
            if (!GetDatagramBufferSize(mHandle, send, size))
            {
                LogRelease(kLogError, "Getsockopt() failed during socket creation.");
            }
        }
    }
    mMTU = mtu;
}

UdpSocket::~UdpSocket()
{
    UdpSocket::Disconnect();
}

void UdpSocket::Disconnect()
{
    mBound = false;
    CloseSocket(mHandle);
    for (NetPacket* packet : mReceiveQueue)
    {
        delete packet;
    }
    mReceiveQueue.clear();
}

int32_t UdpSocket::Transmit(const void* data, int32_t length, uint32_t flags, bool)
{
    uint32_t size = uint32_t(length);
    const uint8_t* packed = Compress(data, size);
    if (packed == nullptr)
    {
        LogRelease(kLogError, "UdpSocket::Compress() failed!");
        return 0;
    }
    const int sent =
        SendDatagram(mHandle, packed, int(size), flags, mRemoteAddress.GetAddressAsSockAddr()->bytes);
    if (sent < 0)
    {
        const int code = GetLastSocketError();
        // The one destination failed, not the socket: nothing is recorded that would rebuild it.
        if (IsDestinationSocketError(code))
        {
            LogDestinationSendError(code, mRemoteAddress);
            return sent;
        }
        LogRelease(kLogError, "UDP Send Error: %s", FormatNetworkErrorMessage(code).c_str());
        LogError(code);
        return sent;
    }
    if (uint32_t(sent) < size)
    {
        LogRelease(kLogError, "UDP Send Error: send length mismatch.");
        return sent;
    }
    mBytesSentUncompressed += uint32_t(length);
    mBytesSentCompressed += size;
    return int32_t(size);
}

NetPacket* UdpSocket::Receive()
{
    // Reading goes on while nothing is queued, so a datagram that yields no packet never ends
    // the drain; it stops when the system holds no more or the drain has read its share.
    while (mBound && mReceiveQueue.empty() && TakeDrainDatagram())
    {
        IPVNetworkAddress sender;
        const int received = ReceiveDatagram(mHandle, mReceiveBuffer.get(), int(kReceiveBufferSize),
                                             sender.GetAddressAsSockAddr()->bytes);
        if (received < 0)
        {
            const int code = GetLastSocketError();
            if (code != kSocketErrorWouldBlock)
            {
                LogRelease(kLogError, "UDP Thread Recv Error: %s", FormatNetworkErrorMessage(code).c_str());
                LogError(code);
            }
            break;
        }
        if (received > 0)
        {
            AcceptDatagram(mReceiveBuffer.get(), uint32_t(received), sender);
        }
    }
    return HandOutDrainPacket(mReceiveQueue);
}

void UdpSocket::AcceptDatagram(const uint8_t* bytes, uint32_t length, const IPVNetworkAddress& sender)
{
    // Only a forged source says port 0: no answer can reach it, so nothing it says is acted on.
    if (sender.GetPort() == 0)
    {
        return;
    }
    SplitDatagram(bytes, length, mPeerHostId, sender, 0, mReceiveQueue);
}

} // namespace GAME

#include "platform/datagramsocket.h"

#include "platform/socketaddress.h"
#include "platform/socketerrors.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace GAME
{

namespace
{

thread_local int tLastError = 0;
constexpr uint32_t kWinsockDontRoute = 4;
std::atomic<int> gStartups{0};

template <class T> T Fail(T result)
{
    tLastError = SocketErrorFromErrno(errno);
    return result;
}

} // namespace

int GetLastDatagramError()
{
    return tLastError;
}

int StartupDatagramSockets()
{
    ++gStartups;
    return 0;
}

int CleanupDatagramSockets()
{
    --gStartups;
    return 0;
}

DatagramHandle OpenDatagramSocket(bool ipv6)
{
    const int handle = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    return handle < 0 ? Fail(kInvalidDatagram) : handle;
}

void CloseDatagramSocket(DatagramHandle& handle)
{
    if (handle != kInvalidDatagram)
    {
        close(handle);
        handle = kInvalidDatagram;
    }
}

bool SetDatagramNonBlocking(DatagramHandle handle)
{
    const int flags = fcntl(handle, F_GETFL, 0);
    return flags >= 0 && fcntl(handle, F_SETFL, flags | O_NONBLOCK) == 0 ? true : Fail(false);
}

bool SetDatagramReuseAddress(DatagramHandle handle, bool reuse)
{
    const int value = reuse ? 1 : 0;
    return setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &value, sizeof value) == 0 ? true : Fail(false);
}

bool SetDatagramBroadcast(DatagramHandle handle, bool broadcast)
{
    const int value = broadcast ? 1 : 0;
    return setsockopt(handle, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) == 0 ? true : Fail(false);
}

bool SetDatagramBufferSize(DatagramHandle handle, bool send, int bytes)
{
    return setsockopt(handle, SOL_SOCKET, send ? SO_SNDBUF : SO_RCVBUF, &bytes, sizeof bytes) == 0
               ? true
               : Fail(false);
}

bool GetDatagramBufferSize(DatagramHandle handle, bool send, int& bytes)
{
    socklen_t size = sizeof bytes;
    return getsockopt(handle, SOL_SOCKET, send ? SO_SNDBUF : SO_RCVBUF, &bytes, &size) == 0 ? true
                                                                                            : Fail(false);
}

bool BindDatagramSocket(DatagramHandle handle, const uint8_t* wire)
{
    sockaddr_storage address;
    const socklen_t size = ToSystemAddress(wire, address);
    if (size == 0)
    {
        tLastError = SocketErrorFromErrno(EAFNOSUPPORT);
        return false;
    }
    return bind(handle, reinterpret_cast<const sockaddr*>(&address), size) == 0 ? true : Fail(false);
}

bool GetDatagramLocalAddress(DatagramHandle handle, uint8_t* wire)
{
    sockaddr_storage address{};
    socklen_t size = sizeof address;
    if (getsockname(handle, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    {
        return Fail(false);
    }
    FromSystemAddress(reinterpret_cast<const sockaddr*>(&address), wire);
    return true;
}

int SendDatagram(DatagramHandle handle, const void* data, int length, uint32_t flags, const uint8_t* wire)
{
    sockaddr_storage address;
    const socklen_t size = ToSystemAddress(wire, address);
    if (handle == kInvalidDatagram)
    {
        tLastError = SocketErrorFromErrno(ENOTSOCK);
        return -1;
    }
    // Of Winsock's send flags only "don't route" means something for a datagram (the same bit
    // here); out-of-band data would make Linux refuse the send. Never a signal for a closed peer.
    const int systemFlags = ((flags & kWinsockDontRoute) != 0 ? MSG_DONTROUTE : 0) | MSG_NOSIGNAL;
    const ssize_t sent = sendto(handle, data, size_t(length), systemFlags,
                                size > 0 ? reinterpret_cast<const sockaddr*>(&address) : nullptr, size);
    return sent < 0 ? Fail(-1) : int(sent);
}

int ReceiveDatagram(DatagramHandle handle, void* buffer, int size, uint8_t* wire)
{
    sockaddr_storage address{};
    socklen_t addressSize = sizeof address;
    const ssize_t received = recvfrom(handle, buffer, size_t(size), MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr*>(&address), &addressSize);
    if (received < 0)
    {
        return Fail(-1);
    }
    FromSystemAddress(reinterpret_cast<const sockaddr*>(&address), wire);
    return int(received);
}

bool ListIPv4Interfaces(std::vector<InterfaceAddress>& interfaces, size_t limit)
{
    interfaces.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
    {
        return Fail(false);
    }
    for (const ifaddrs* entry = list; entry != nullptr && interfaces.size() < limit; entry = entry->ifa_next)
    {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
        {
            continue;
        }
        InterfaceAddress found{};
        found.address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr.s_addr;
        if (entry->ifa_netmask != nullptr)
        {
            found.netmask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask)->sin_addr.s_addr;
        }
        interfaces.push_back(found);
    }
    freeifaddrs(list);
    return true;
}

} // namespace GAME

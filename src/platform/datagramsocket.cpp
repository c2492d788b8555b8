/*
 * Wraps Linux datagram sockets in calls that report failure by their return value and leave a
 * translated error code for GetLastSocketError. Peers are given either as wire bytes, converted by
 * ToSystemAddress and FromSystemAddress, or as an IPv4 address and port kept in network byte
 * order. Both forms meet in the same few helpers for binding, sending, receiving and naming.
 * Waiting is done with select for a lone socket, or with poll for a socket together with an
 * eventfd waker that another thread can signal.
 */
#include "platform/datagramsocket.h"

#include "platform/socketaddress.h"
#include "platform/socketerrors.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <ifaddrs.h>
#include <linux/filter.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

namespace GAME
{

namespace
{

// Kept per thread and written only on failure. A successful call leaves the older code in place,
// so read it straight after a failed call and on the same thread.
thread_local int tLastError = 0;
constexpr uint32_t kWinsockDontRoute = 4;
std::atomic<int> gStartups{0};

// Hands `result` back so that a caller can record the error and return in one expression. It must
// run before any other call that could change errno.
template <class T> T FailErrno(T result)
{
    tLastError = SocketErrorFromErrno(errno);
    return result;
}

// Both values are stored unconverted, so they must already be in network byte order, as
// LoopbackAddress and GetSocketName give them.
sockaddr_in MakeIPv4Address(uint32_t address, uint16_t port)
{
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = address;
    in.sin_port = port;
    return in;
}

bool BindSocket(SocketHandle handle, const sockaddr* address, socklen_t size)
{
    return bind(handle, address, size) == 0 ? true : FailErrno(false);
}

bool GetName(SocketHandle handle, sockaddr_storage& address)
{
    address = sockaddr_storage{};
    socklen_t size = sizeof address;
    return getsockname(handle, reinterpret_cast<sockaddr*>(&address), &size) == 0 ? true : FailErrno(false);
}

int SendTo(SocketHandle handle, const void* data, int length, int systemFlags, const sockaddr* address,
           socklen_t size)
{
    // The cast to size_t below would turn a negative length into a huge one, so it is refused here
    // with an errno of its own.
    if (length < 0)
    {
        errno = EINVAL;
        return FailErrno(-1);
    }
    // Never a signal for a closed peer.
    const ssize_t sent = sendto(handle, data, size_t(length), systemFlags | MSG_NOSIGNAL, address, size);
    return sent < 0 ? FailErrno(-1) : int(sent);
}

int ReceiveFrom(SocketHandle handle, void* buffer, int size, int systemFlags, sockaddr_storage& address)
{
    if (size < 0)
    {
        errno = EINVAL;
        return FailErrno(-1);
    }
    address = sockaddr_storage{};
    socklen_t addressSize = sizeof address;
    const ssize_t received = recvfrom(handle, buffer, size_t(size), systemFlags,
                                      reinterpret_cast<sockaddr*>(&address), &addressSize);
    // Zero is an empty datagram, not the end of a stream, so only a negative count is a failure.
    return received < 0 ? FailErrno(-1) : int(received);
}

} // namespace

int GetLastSocketError()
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

SocketHandle OpenDatagramSocket(bool ipv6)
{
    // SOCK_CLOEXEC keeps the descriptor from passing into a program started with exec.
    const int handle = socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    return handle < 0 ? FailErrno(kInvalidSocket) : handle;
}

// Resets the caller's handle, so a second call does nothing instead of closing a descriptor number
// the system may have given out again. Copies of the handle held elsewhere are not reset.
void CloseSocket(SocketHandle& handle)
{
    if (handle != kInvalidSocket)
    {
        close(handle);
        handle = kInvalidSocket;
    }
}

bool SetSocketNonBlocking(SocketHandle handle, bool nonBlocking)
{
    const int flags = fcntl(handle, F_GETFL, 0);
    if (flags < 0)
    {
        return FailErrno(false);
    }
    // F_SETFL replaces the whole set of status flags, so the present ones are read first and only
    // O_NONBLOCK is changed.
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return fcntl(handle, F_SETFL, wanted) == 0 ? true : FailErrno(false);
}

bool SetDatagramReuseAddress(SocketHandle handle, bool reuse)
{
    const int value = reuse ? 1 : 0;
    return setsockopt(handle, SOL_SOCKET, SO_REUSEADDR, &value, sizeof value) == 0 ? true : FailErrno(false);
}

bool SetDatagramBroadcast(SocketHandle handle, bool broadcast)
{
    const int value = broadcast ? 1 : 0;
    return setsockopt(handle, SOL_SOCKET, SO_BROADCAST, &value, sizeof value) == 0 ? true : FailErrno(false);
}

bool SetDatagramBufferSize(SocketHandle handle, bool send, int bytes)
{
    return setsockopt(handle, SOL_SOCKET, send ? SO_SNDBUF : SO_RCVBUF, &bytes, sizeof bytes) == 0
               ? true
               : FailErrno(false);
}

// Linux doubles a size set by SetDatagramBufferSize, after capping it at the system's limit, and
// reports the doubled figure: 65536 set within the limit reads back as 131072.
bool GetDatagramBufferSize(SocketHandle handle, bool send, int& bytes)
{
    socklen_t size = sizeof bytes;
    return getsockopt(handle, SOL_SOCKET, send ? SO_SNDBUF : SO_RCVBUF, &bytes, &size) == 0
               ? true
               : FailErrno(false);
}

bool BindDatagramSocket(SocketHandle handle, const uint8_t* wire)
{
    sockaddr_storage address;
    const socklen_t size = ToSystemAddress(wire, address);
    // No system call has failed here, so errno says nothing useful and the code is set directly.
    if (size == 0)
    {
        tLastError = SocketErrorFromErrno(EAFNOSUPPORT);
        return false;
    }
    return BindSocket(handle, reinterpret_cast<const sockaddr*>(&address), size);
}

bool BindSocket(SocketHandle handle, uint32_t address, uint16_t port)
{
    const sockaddr_in in = MakeIPv4Address(address, port);
    return BindSocket(handle, reinterpret_cast<const sockaddr*>(&in), sizeof in);
}

bool ConnectSocket(SocketHandle handle, uint32_t address, uint16_t port)
{
    const sockaddr_in in = MakeIPv4Address(address, port);
    // For a datagram socket this sends nothing: it fixes the peer that SendConnected writes to and
    // limits what is received to that peer.
    return connect(handle, reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0 || FailErrno(false);
}

// Has the kernel drop datagrams by sender before they are queued; those already queued stay
// readable. kAnyone removes the filter, kNobody drops everything, kPeerAddress compares the
// address alone, and the remaining case compares address and port. `wire` is read only for the
// last two, and both need an IPv4 peer and an IPv4 socket. Attaching a filter replaces the one
// before it.
bool FilterDatagramSenders(SocketHandle handle, DatagramSenders senders, const uint8_t* wire)
{
    if (senders == DatagramSenders::kAnyone)
    {
        // Detaching a filter the socket never had is no failure.
        const int unused = 0;
        if (setsockopt(handle, SOL_SOCKET, SO_DETACH_FILTER, &unused, sizeof unused) == 0 || errno == ENOENT)
        {
            return true;
        }
        return FailErrno(false);
    }
    uint32_t address = 0;
    uint16_t port = 0;
    if (senders != DatagramSenders::kNobody)
    {
        sockaddr_storage peer;
        // The size comparison turns away both an address that does not convert and one that
        // converts to IPv6.
        if (wire == nullptr || ToSystemAddress(wire, peer) != sizeof(sockaddr_in))
        {
            tLastError = SocketErrorFromErrno(EAFNOSUPPORT);
            return false;
        }
        // The filter reads an IPv4 header: an IPv6 socket's could be either.
        int domain = 0;
        socklen_t size = sizeof domain;
        if (getsockopt(handle, SOL_SOCKET, SO_DOMAIN, &domain, &size) != 0)
        {
            return FailErrno(false);
        }
        if (domain != AF_INET)
        {
            tLastError = SocketErrorFromErrno(EAFNOSUPPORT);
            return false;
        }
        const sockaddr_in& in = reinterpret_cast<const sockaddr_in&>(peer);
        address = ntohl(in.sin_addr.s_addr);
        port = ntohs(in.sin_port);
    }
    // A classic socket filter runs before the datagram is queued: it sees the UDP header at
    // offset 0 and the IPv4 header behind SKF_NET_OFF, loaded in host order.
    const bool anyPort = senders == DatagramSenders::kPeerAddress;
    // Offset 12 of the IPv4 header is the source address, and offset 0 of the UDP header is the
    // source port. Jumps count from the next instruction: a wrong address at instruction 1 skips 3
    // to reach the drop at 5, and a wrong port at 3 skips 1 to the same place. Returning
    // 0xFFFFFFFF keeps the whole datagram and 0 drops it. Adding or moving an instruction means
    // recounting the jumps.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, uint32_t(SKF_NET_OFF + 12)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, address, 0, uint8_t(anyPort ? 1 : 3)),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, port, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFFu),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    sock_fprog filter{};
    if (senders == DatagramSenders::kNobody)
    {
        filter.len = 1;
        // Starts at the final instruction, the drop, so the unset address and port are never
        // compared.
        filter.filter = program + 5;
    }
    else if (anyPort)
    {
        // The address, then keep or drop: the port is not looked at.
        program[2] = program[4];
        // The drop now sits at instruction 3, where the address test's shorter jump of 1 lands.
        program[3] = program[5];
        filter.len = 4;
        filter.filter = program;
    }
    else
    {
        filter.len = 6;
        filter.filter = program;
    }
    // The kernel copies the program during the call, so the local array need not outlive it.
    return setsockopt(handle, SOL_SOCKET, SO_ATTACH_FILTER, &filter, sizeof filter) == 0 || FailErrno(false);
}

// Leaves the descriptor open, so CloseSocket is still needed. A failure is not recorded, and the
// last error stays as it was.
void ShutdownSocket(SocketHandle handle)
{
    if (handle != kInvalidSocket)
    {
        shutdown(handle, SHUT_RDWR);
    }
}

bool GetDatagramLocalAddress(SocketHandle handle, uint8_t* wire)
{
    sockaddr_storage address;
    if (!GetName(handle, address))
    {
        return false;
    }
    FromSystemAddress(reinterpret_cast<const sockaddr*>(&address), wire);
    return true;
}

// Reads the name as IPv4, so the handle must be an IPv4 socket. After a bind to port 0 this tells
// which port the system chose. The outputs are in network byte order and stay untouched on
// failure.
bool GetSocketName(SocketHandle handle, uint32_t& address, uint16_t& port)
{
    sockaddr_storage name;
    if (!GetName(handle, name))
    {
        return false;
    }
    const sockaddr_in& in = reinterpret_cast<const sockaddr_in&>(name);
    address = in.sin_addr.s_addr;
    port = in.sin_port;
    return true;
}

int SendDatagram(SocketHandle handle, const void* data, int length, uint32_t flags, const uint8_t* wire)
{
    sockaddr_storage address;
    const socklen_t size = ToSystemAddress(wire, address);
    if (handle == kInvalidSocket)
    {
        tLastError = SocketErrorFromErrno(ENOTSOCK);
        return -1;
    }
    // Of Winsock's send flags only "don't route" means something for a datagram (the same bit
    // here); out-of-band data would make Linux refuse the send.
    const int systemFlags = (flags & kWinsockDontRoute) != 0 ? MSG_DONTROUTE : 0;
    // An address that did not convert has size 0 and goes on as null, which sends to the connected
    // peer and fails where there is none.
    return SendTo(handle, data, length, systemFlags,
                  size > 0 ? reinterpret_cast<const sockaddr*>(&address) : nullptr, size);
}

int SendSocketTo(SocketHandle handle, const void* data, int size, uint32_t address, uint16_t port)
{
    const sockaddr_in in = MakeIPv4Address(address, port);
    return SendTo(handle, data, size, 0, reinterpret_cast<const sockaddr*>(&in), sizeof in);
}

int SendConnected(SocketHandle handle, const void* data, int size)
{
    return SendTo(handle, data, size, 0, nullptr, 0);
}

// MSG_DONTWAIT makes this return at once even on a blocking socket, so -1 may only mean that
// nothing is queued; the error code tells which. `wire` is written only when a datagram was read.
// One longer than `size` is cut and the count returned is `size`, unlike in ReceiveSocketFrom.
int ReceiveDatagram(SocketHandle handle, void* buffer, int size, uint8_t* wire)
{
    sockaddr_storage address;
    const int received = ReceiveFrom(handle, buffer, size, MSG_DONTWAIT, address);
    if (received >= 0)
    {
        FromSystemAddress(reinterpret_cast<const sockaddr*>(&address), wire);
    }
    return received;
}

// The result can exceed `size`: a 1500-byte datagram read into 1000 bytes returns 1500 with only
// 1000 written. Compare the two before using the result as a length. On a blocking socket this
// waits for a datagram.
int ReceiveSocketFrom(SocketHandle handle, void* buffer, int size, uint32_t& address, uint16_t& port)
{
    sockaddr_storage from;
    // MSG_TRUNC reports the datagram's real length, so a cut datagram is seen as one, as
    // Winsock's message-size error shows it.
    const int received = ReceiveFrom(handle, buffer, size, MSG_TRUNC, from);
    if (received >= 0)
    {
        const sockaddr_in& in = reinterpret_cast<const sockaddr_in&>(from);
        address = in.sin_addr.s_addr;
        port = in.sin_port;
    }
    return received;
}

int WaitSocketReadable(SocketHandle handle, unsigned int milliseconds)
{
    // An fd_set has room only for descriptors below FD_SETSIZE, and FD_SET on a higher one would
    // write past its end.
    if (handle < 0 || handle >= FD_SETSIZE)
    {
        errno = EBADF;
        return FailErrno(-1);
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(handle, &readable);
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(milliseconds / 1000);
    // The microseconds must stay below one million, so whole seconds are split off: 1500 ms
    // becomes 1 s and 500000 us.
    timeout.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
    const int ready = select(handle + 1, &readable, nullptr, nullptr, &timeout);
    return ready < 0 ? FailErrno(-1) : (ready > 0 ? 1 : 0);
}

SocketHandle OpenSocketWaker()
{
    // Non-blocking: a wake never holds the waker, however often it comes.
    const int waker = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return waker < 0 ? FailErrno(kInvalidSocket) : waker;
}

bool WakeSocketWaits(SocketHandle waker)
{
    // Never read back: the waker stays readable, and so woken, until it is closed.
    const uint64_t one = 1;
    // An eventfd takes writes of eight bytes and adds the value to its counter, hence the 64-bit
    // one.
    const ssize_t written = write(waker, &one, sizeof one);
    // Full only after some 2^64 wakes, and woken all the same.
    return written == ssize_t(sizeof one) || (written < 0 && errno == EAGAIN) ? true : FailErrno(false);
}

// Returns 2 when woken, 1 when the socket is readable, 0 on timeout and -1 on failure. As a wake
// is never cleared, each later wait on the same waker returns 2 at once.
int WaitSocketReadableOrWoken(SocketHandle handle, SocketHandle waker, unsigned int milliseconds)
{
    if (handle < 0)
    {
        errno = EBADF;
        return FailErrno(-1);
    }
    pollfd descriptors[2] = {{handle, POLLIN, 0}, {waker, POLLIN, 0}};
    // Without a waker only the first entry is polled, and the second keeps its zero revents for
    // the tests below.
    const nfds_t count = waker != kInvalidSocket ? 2 : 1;
    // A negative timeout makes poll wait without end, which a plain cast of 3000000000 would give,
    // so longer waits are cut to INT32_MAX, about 24.8 days.
    const int timeout = milliseconds > unsigned(INT32_MAX) ? INT32_MAX : int(milliseconds);
    const int ready = poll(descriptors, count, timeout);
    if (ready < 0)
    {
        return FailErrno(-1);
    }
    // A handle that is not open fails, as select fails it, rather than reading ready forever.
    if (((descriptors[0].revents | descriptors[1].revents) & POLLNVAL) != 0)
    {
        errno = EBADF;
        return FailErrno(-1);
    }
    // Tested before the socket, so steady traffic cannot hide a wake.
    if (count == 2 && descriptors[1].revents != 0)
    {
        return 2;
    }
    // An error or hang-up on the socket is readable too: the read that follows reports it.
    return descriptors[0].revents != 0 ? 1 : 0;
}

uint32_t LoopbackAddress()
{
    return htonl(INADDR_LOOPBACK);
}

// The list is emptied first, so a failure leaves it empty. An interface with several IPv4
// addresses gives one entry for each, until `limit` is reached. Addresses and netmasks stay in
// network byte order.
bool ListIPv4Interfaces(std::vector<InterfaceAddress>& interfaces, size_t limit)
{
    interfaces.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
    {
        return FailErrno(false);
    }
    for (const ifaddrs* entry = list; entry != nullptr && interfaces.size() < limit; entry = entry->ifa_next)
    {
        // An interface may have no address at all, so the null test comes before the family is
        // read.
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

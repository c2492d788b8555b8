/*
 * Wraps the POSIX calls for IPv4 UDP sockets in functions that report failure the Winsock way. A
 * socket is opened, optionally made non-blocking and bound, then used to send, wait and receive,
 * and finally closed. When a call fails, Fail turns errno into a Winsock code kept per thread,
 * which GetLastSocketError returns. Addresses and ports pass through in network byte order without
 * any swapping.
 */
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

namespace GAME
{

namespace
{

// One per thread, so a failure on one thread does not overwrite the code another is about to read.
// Success does not reset it, so it means something only after a call has reported failure.
thread_local int tLastSocketError = kSocketErrorNone;

// Stores the code for the current errno and returns -1. It must run straight after the failing
// call, before anything else can change errno. The -1 serves each kind of caller: it equals
// kInvalidSocket, it is the error result of the int functions, and `Fail() == 0` turns it into
// false.
int Fail()
{
    switch (errno)
    {
    case EINTR:
        tLastSocketError = kSocketErrorInterrupted;
        break;
    case EAGAIN:
        tLastSocketError = kSocketErrorWouldBlock;
        break;
    case EINPROGRESS:
        tLastSocketError = kSocketErrorInProgress;
        break;
    case EALREADY:
        tLastSocketError = kSocketErrorAlreadyInProgress;
        break;
    case EMSGSIZE:
        tLastSocketError = kSocketErrorMessageSize;
        break;
    case EAFNOSUPPORT:
        tLastSocketError = kSocketErrorAddressFamily;
        break;
    case EADDRINUSE:
        tLastSocketError = kSocketErrorAddressInUse;
        break;
    case EADDRNOTAVAIL:
        tLastSocketError = kSocketErrorAddressNotAvailable;
        break;
    case ENETUNREACH:
        tLastSocketError = kSocketErrorNetworkUnreachable;
        break;
    case ENOBUFS:
    case ENOMEM:
        tLastSocketError = kSocketErrorNoBufferSpace;
        break;
    case ECONNRESET:
        tLastSocketError = kSocketErrorConnectionReset;
        break;
    case ETIMEDOUT:
        tLastSocketError = kSocketErrorTimedOut;
        break;
    case ECONNREFUSED:
        tLastSocketError = kSocketErrorConnectionRefused;
        break;
    case EHOSTUNREACH:
        tLastSocketError = kSocketErrorHostUnreachable;
        break;
    // An errno without a case, such as EINVAL or EBADF, is reported as unknown.
    default:
        tLastSocketError = kSocketErrorUnknown;
        break;
    }
    return -1;
}

sockaddr_in MakeAddress(uint32_t address, uint16_t port)
{
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_addr.s_addr = address;
    in.sin_port = port;
    return in;
}

} // namespace

int GetLastSocketError()
{
    return tLastSocketError;
}

SocketHandle OpenUdpSocket()
{
    // SOCK_CLOEXEC keeps the descriptor from leaking into a program started with exec.
    const int handle = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    return handle < 0 ? Fail() : handle;
}

void CloseSocket(SocketHandle& socket)
{
    if (socket != kInvalidSocket)
    {
        ::close(socket);
        // Resetting the caller's handle makes a second close do nothing, instead of closing a
        // descriptor the system may have reused since.
        socket = kInvalidSocket;
    }
}

bool SetSocketNonBlocking(SocketHandle socket, bool nonBlocking)
{
    // The current flags are read first so that changing O_NONBLOCK leaves the others as they were.
    const int flags = ::fcntl(socket, F_GETFL, 0);
    if (flags < 0)
    {
        return Fail() == 0;
    }
    const int wanted = nonBlocking ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK);
    return ::fcntl(socket, F_SETFL, wanted) == 0 || Fail() == 0;
}

bool BindSocket(SocketHandle socket, uint32_t address, uint16_t port)
{
    const sockaddr_in in = MakeAddress(address, port);
    // Fail runs only when bind fails; it records the code and the comparison yields false.
    return ::bind(socket, reinterpret_cast<const sockaddr*>(&in), sizeof in) == 0 || Fail() == 0;
}

bool GetSocketName(SocketHandle socket, uint32_t& address, uint16_t& port)
{
    sockaddr_in in{};
    socklen_t length = sizeof in;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&in), &length) != 0)
    {
        return Fail() == 0;
    }
    address = in.sin_addr.s_addr;
    port = in.sin_port;
    return true;
}

int SendSocketTo(SocketHandle socket, const void* data, int size, uint32_t address, uint16_t port)
{
    // A negative size would become a huge size_t in the cast below, so it is refused first.
    // ReceiveSocketFrom does the same.
    if (size < 0)
    {
        errno = EINVAL;
        return Fail();
    }
    const sockaddr_in in = MakeAddress(address, port);
    // MSG_NOSIGNAL asks for an error result rather than a SIGPIPE signal.
    const ssize_t sent = ::sendto(socket, data, static_cast<size_t>(size), MSG_NOSIGNAL,
                                  reinterpret_cast<const sockaddr*>(&in), sizeof in);
    return sent < 0 ? Fail() : static_cast<int>(sent);
}

int ReceiveSocketFrom(SocketHandle socket, void* buffer, int size, uint32_t& address, uint16_t& port)
{
    if (size < 0)
    {
        errno = EINVAL;
        return Fail();
    }
    sockaddr_in in{};
    socklen_t length = sizeof in;
    // MSG_TRUNC reports the datagram's real length, so a cut datagram is seen as one, as
    // Winsock's message-size error shows it.
    const ssize_t received = ::recvfrom(socket, buffer, static_cast<size_t>(size), MSG_TRUNC,
                                        reinterpret_cast<sockaddr*>(&in), &length);
    if (received < 0)
    {
        return Fail();
    }
    // The sender is written on success only. The returned length can exceed `size`: a 1500-byte
    // datagram read into 512 bytes returns 1500, with just 512 bytes stored.
    address = in.sin_addr.s_addr;
    port = in.sin_port;
    return static_cast<int>(received);
}

int WaitSocketReadable(SocketHandle socket, unsigned int milliseconds)
{
    // An fd_set holds descriptors 0 to FD_SETSIZE - 1; FD_SET outside that range would write past
    // it.
    if (socket < 0 || socket >= FD_SETSIZE)
    {
        errno = EBADF;
        return Fail();
    }
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    timeval timeout{};
    // Split into whole seconds and microseconds: 2500 ms gives 2 s and 500000 us. Zero makes
    // select poll and return at once.
    timeout.tv_sec = static_cast<time_t>(milliseconds / 1000);
    timeout.tv_usec = static_cast<suseconds_t>(milliseconds % 1000) * 1000;
    // select takes the highest descriptor plus one, not a count of descriptors.
    const int ready = ::select(socket + 1, &readable, nullptr, nullptr, &timeout);
    return ready < 0 ? Fail() : (ready > 0 ? 1 : 0);
}

uint32_t LoopbackAddress()
{
    return htonl(INADDR_LOOPBACK);
}

} // namespace GAME

#pragma once
// The Winsock stand-in over POSIX sockets: IPv4 UDP sockets, waiting with select and a time-out,
// and Winsock's error codes made from errno where the engine inspects them. Addresses and ports
// are in network byte order, as Winsock's sockaddr fields are. The game network's sockets are
// built on these calls.
#include <cstdint>

namespace GAME
{

using SocketHandle = int;
constexpr SocketHandle kInvalidSocket = -1;

// Winsock error codes the engine inspects.
enum SocketError : int
{
    kSocketErrorNone = 0,
    kSocketErrorInterrupted = 10004,
    kSocketErrorWouldBlock = 10035,
    kSocketErrorInProgress = 10036,
    kSocketErrorAlreadyInProgress = 10037,
    kSocketErrorMessageSize = 10040,
    kSocketErrorAddressFamily = 10047,
    kSocketErrorAddressInUse = 10048,
    kSocketErrorAddressNotAvailable = 10049,
    kSocketErrorNetworkUnreachable = 10051,
    kSocketErrorNoBufferSpace = 10055,
    kSocketErrorConnectionReset = 10054,
    kSocketErrorTimedOut = 10060,
    kSocketErrorConnectionRefused = 10061,
    kSocketErrorHostUnreachable = 10065,
    kSocketErrorUnknown = 10000,
};

// The code of the calling thread's last failed socket call.
int GetLastSocketError();

// A blocking IPv4 datagram socket; kInvalidSocket on failure.
SocketHandle OpenUdpSocket();
// Closes the socket and leaves the handle invalid; nothing for an invalid handle.
void CloseSocket(SocketHandle& socket);
bool SetSocketNonBlocking(SocketHandle socket, bool nonBlocking);
// Binds to the address and port (0 for any); false on failure.
bool BindSocket(SocketHandle socket, uint32_t address, uint16_t port);
// The address and port the socket is bound to.
bool GetSocketName(SocketHandle socket, uint32_t& address, uint16_t& port);
// Bytes sent, or -1 (see GetLastSocketError).
int SendSocketTo(SocketHandle socket, const void* data, int size, uint32_t address, uint16_t port);
// One datagram into the buffer with its sender; returns the datagram's whole length, which is
// larger than the buffer when the datagram was cut, or -1 on failure.
int ReceiveSocketFrom(SocketHandle socket, void* buffer, int size, uint32_t& address, uint16_t& port);
// Waits until a datagram can be read: 1 readable, 0 on time-out, -1 on failure.
int WaitSocketReadable(SocketHandle socket, unsigned int milliseconds);

// 0x7F000001 in network byte order.
uint32_t LoopbackAddress();

} // namespace GAME

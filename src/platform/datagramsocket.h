#pragma once
// The Winsock stand-in for UDP over POSIX: datagram sockets of either family, the socket options
// the game network sets, and waiting with select and a time-out. Wire-form addresses are the
// engine's 128 bytes (family 2 or 23, see socketaddress.h); plain IPv4 addresses and ports are in
// network byte order, as Winsock's sockaddr fields are. A failed call leaves the Winsock code of
// errno for GetLastSocketError.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace GAME
{

using SocketHandle = int;
constexpr SocketHandle kInvalidSocket = -1;

// The code of the calling thread's last failed socket call (see socketerrors.h).
int GetLastSocketError();

// Counted start-up and clean-up, as Winsock's: nothing to do here, 0 is success.
int StartupDatagramSockets();
int CleanupDatagramSockets();

// A blocking UDP socket of IPv6 or IPv4; kInvalidSocket on failure.
SocketHandle OpenDatagramSocket(bool ipv6);
// Closes the socket and leaves the handle invalid; nothing for an invalid handle.
void CloseSocket(SocketHandle& handle);
bool SetSocketNonBlocking(SocketHandle handle, bool nonBlocking);
bool SetDatagramReuseAddress(SocketHandle handle, bool reuse);
bool SetDatagramBroadcast(SocketHandle handle, bool broadcast);
bool SetDatagramBufferSize(SocketHandle handle, bool send, int bytes);
bool GetDatagramBufferSize(SocketHandle handle, bool send, int& bytes);

bool BindDatagramSocket(SocketHandle handle, const uint8_t* wire);
// Binds an IPv4 socket to the address and port (0 for any); false on failure.
bool BindSocket(SocketHandle handle, uint32_t address, uint16_t port);
// Connects the socket to an IPv4 address and port: it then sends there with SendConnected and
// receives only that peer's datagrams. False on failure.
bool ConnectSocket(SocketHandle handle, uint32_t address, uint16_t port);
// Whose datagrams the system queues for the socket; it drops the others before they take room
// in the receive buffer, so that however many a stranger sends, they cannot crowd out the
// peer's. Anyone until set.
enum class DatagramSenders
{
    kAnyone,
    kNobody,
    kPeer,        // the IPv4 address and port of `wire`
    kPeerAddress, // any port of the IPv4 address of `wire`
};
// Sets who is heard on an IPv4 socket; false (the system filtering as before) on failure or for
// a peer that is not IPv4.
bool FilterDatagramSenders(SocketHandle handle, DatagramSenders senders, const uint8_t* wire = nullptr);
// Shuts both directions down; the handle stays open until CloseSocket.
void ShutdownSocket(SocketHandle handle);
// The bound address into 128 wire bytes.
bool GetDatagramLocalAddress(SocketHandle handle, uint8_t* wire);
// The IPv4 address and port the socket is bound to.
bool GetSocketName(SocketHandle handle, uint32_t& address, uint16_t& port);

// Bytes sent, or -1. `flags` are Winsock's send flags.
int SendDatagram(SocketHandle handle, const void* data, int length, uint32_t flags, const uint8_t* wire);
// Bytes sent to the connected peer, or -1.
int SendConnected(SocketHandle handle, const void* data, int size);
// Bytes sent to an IPv4 address and port, or -1.
int SendSocketTo(SocketHandle handle, const void* data, int size, uint32_t address, uint16_t port);
// One datagram and its sender (128 wire bytes) without waiting; its length, or -1 (the would-
// block code when nothing is waiting).
int ReceiveDatagram(SocketHandle handle, void* buffer, int size, uint8_t* wire);
// One datagram into the buffer with its IPv4 sender, waiting if the socket blocks; returns the
// datagram's whole length, which is larger than the buffer when the datagram was cut, or -1.
int ReceiveSocketFrom(SocketHandle handle, void* buffer, int size, uint32_t& address, uint16_t& port);
// Waits until a datagram can be read: 1 readable, 0 on time-out, -1 on failure.
int WaitSocketReadable(SocketHandle handle, unsigned int milliseconds);
// A handle that, once woken, ends every wait on it (WaitSocketReadableOrWoken) until it is
// closed with CloseSocket; kInvalidSocket on failure.
SocketHandle OpenSocketWaker();
// Wakes the waits on the waker, those under way and those to come; false on failure.
bool WakeSocketWaits(SocketHandle waker);
// Waits until a datagram can be read or the waker is woken: 1 readable, 2 woken (whether or not
// a datagram waits too), 0 on time-out, -1 on failure. An invalid waker: the socket alone.
int WaitSocketReadableOrWoken(SocketHandle handle, SocketHandle waker, unsigned int milliseconds);

// 0x7F000001 in network byte order.
uint32_t LoopbackAddress();

struct InterfaceAddress
{
    uint32_t address; // network byte order
    uint32_t netmask; // network byte order
};

// The machine's IPv4 interfaces, at most `limit`; false when the system cannot list them.
bool ListIPv4Interfaces(std::vector<InterfaceAddress>& interfaces, size_t limit);

} // namespace GAME

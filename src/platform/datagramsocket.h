#pragma once
// Datagram sockets of either family for the game network, over POSIX. Addresses are the
// engine's 128-byte wire form (family 2 or 23, see socketaddress.h); failures leave the
// Winsock code of errno for GetLastDatagramError.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace GAME
{

using DatagramHandle = int;
constexpr DatagramHandle kInvalidDatagram = -1;

// The code of the calling thread's last failed call.
int GetLastDatagramError();

// Counted start-up and clean-up, as Winsock's: nothing to do here, 0 is success.
int StartupDatagramSockets();
int CleanupDatagramSockets();

// A UDP socket of IPv6 or IPv4; kInvalidDatagram on failure.
DatagramHandle OpenDatagramSocket(bool ipv6);
void CloseDatagramSocket(DatagramHandle& handle);
bool SetDatagramNonBlocking(DatagramHandle handle);
bool SetDatagramReuseAddress(DatagramHandle handle, bool reuse);
bool SetDatagramBroadcast(DatagramHandle handle, bool broadcast);
bool SetDatagramBufferSize(DatagramHandle handle, bool send, int bytes);
bool GetDatagramBufferSize(DatagramHandle handle, bool send, int& bytes);
bool BindDatagramSocket(DatagramHandle handle, const uint8_t* wire);
// The bound address into 128 wire bytes.
bool GetDatagramLocalAddress(DatagramHandle handle, uint8_t* wire);
// Bytes sent, or -1. `flags` are Winsock's send flags.
int SendDatagram(DatagramHandle handle, const void* data, int length, uint32_t flags, const uint8_t* wire);
// One datagram and its sender (128 wire bytes) without waiting; its length, or -1 (the would-
// block code when nothing is waiting).
int ReceiveDatagram(DatagramHandle handle, void* buffer, int size, uint8_t* wire);

struct InterfaceAddress
{
    uint32_t address; // network byte order
    uint32_t netmask; // network byte order
};

// The machine's IPv4 interfaces, at most `limit`; false when the system cannot list them.
bool ListIPv4Interfaces(std::vector<InterfaceAddress>& interfaces, size_t limit);

} // namespace GAME

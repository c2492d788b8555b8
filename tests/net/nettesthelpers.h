#pragma once
// Addresses, ids, waits and small helpers the network tests share.
#include "net/netpacket.h"
#include "net/networkaddress.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

namespace GAME::test
{

// The loopback address a hosted server binds in the handshake tests.
inline constexpr char kServerIP[] = "127.1.0.1";
// The loopback address itself, on no port.
inline const IPVNetworkAddress kLocalhost(kAddressIPv4, "127.0.0.1", 0);

// The platform ids of the host and of the player who joins it.
inline constexpr uint64_t kHost = 0x0110000100000457ull;
inline constexpr uint64_t kPlayer = 0x0110000100000458ull;

// How long a test waits for a peer, or for a datagram, before it gives up. It only catches a
// hang: a peer process on a machine loaded with other work, under a sanitizer, can take minutes
// over what takes it a second alone.
inline constexpr auto kTimeOut = std::chrono::minutes(5);

// An IPv4 address and a port in host order.
inline IPVNetworkAddress Address(const char* host, uint16_t port)
{
    return IPVNetworkAddress(kAddressIPv4, host, htons(port));
}

// The packet as the kind asked for, or null when it is another.
template <class T> T* As(const std::unique_ptr<NetPacket>& packet)
{
    return dynamic_cast<T*>(packet.get());
}

inline std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The bytes the packet writes when it is sent.
inline std::vector<uint8_t> OutBytes(NetPacket& packet)
{
    const uint32_t size = packet.PrepareOutBuffer();
    return std::vector<uint8_t>(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
}

} // namespace GAME::test

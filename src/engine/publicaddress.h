#pragma once
// The public-address query: one UDP datagram to a public server, which answers with the address
// it saw the datagram come from.
//
// Request: 4 bytes, 0xCA11AB1E little-endian (1E AB 11 CA).
// Reply: 10 bytes: the same 4 bytes, the IPv4 address (network byte order), 2 unused bytes.
#include "platform/datagramsocket.h"
#include "platform/socketerrors.h"

#include <cstdint>

namespace GAME
{

constexpr uint32_t kPublicAddressMagic = 0xCA11AB1Eu;
constexpr uint16_t kPublicAddressPort = 9997;
constexpr unsigned int kPublicAddressTimeout = 3000;

// Sends the request to the server (address and port in network byte order) and waits up to the
// time-out for its reply; the public address in network byte order, or 0 on any failure. Only a
// datagram from the server's own address and port counts as the reply: any other is ignored
// while the time-out runs. The socket is neither bound nor closed here, and its blocking mode
// stays the caller's.
uint32_t QueryPublicAddress(SocketHandle socket, uint32_t address, uint16_t port,
                            unsigned int timeoutMilliseconds = kPublicAddressTimeout);

} // namespace GAME

#pragma once
// The game network's 128-byte socket addresses at the system boundary. On the wire (and in
// the engine) IPv6 is family 23 and the family is a little-endian u16; the system's own
// structures use AF_INET6 and a host-order field. These calls translate between the two.
#include <cstdint>
#include <string>
#include <sys/socket.h>

namespace GAME
{

constexpr uint16_t kWireFamilyIPv4 = 2;
constexpr uint16_t kWireFamilyIPv6 = 23;

// The system form of a wire address into `out`; its size, 0 for a family of neither kind.
socklen_t ToSystemAddress(const uint8_t* wire, sockaddr_storage& out);
// The wire form of a system address: 128 bytes, zero where the family has no field.
void FromSystemAddress(const sockaddr* address, uint8_t* wire);
// A numeric host text of IPv4 (ipv6 false) or IPv6 into the wire form; false, `wire`
// untouched, for anything else. No name is ever looked up.
bool ResolveNumericHost(const std::string& host, bool ipv6, uint16_t port, uint8_t* wire);
// The numeric text of a wire address's host; false for a family of neither kind.
bool FormatNumericHost(const uint8_t* wire, std::string& text);

} // namespace GAME

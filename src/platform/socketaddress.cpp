/*
 * Converts between the 128-byte wire address and the system's sockaddr structures, and between
 * wire addresses and numeric host text. Both wire forms hold the family in bytes 0-1 and the port
 * in bytes 2-3; an IPv4 address follows at byte 4, an IPv6 address at byte 8 after its flow
 * information. Parsing goes through FromSystemAddress, while formatting reads the wire bytes
 * directly.
 */
#include "platform/socketaddress.h"

#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>

namespace GAME
{

namespace
{

// FromSystemAddress clears this many bytes whatever the family, so a caller's buffer must hold at
// least that much.
constexpr size_t kWireSize = 128;

uint16_t WireFamily(const uint8_t* wire)
{
    // Built byte by byte so the result does not depend on the machine's byte order: bytes 23, 0
    // give 23.
    return uint16_t(wire[0] | wire[1] << 8);
}

void PutWireFamily(uint8_t* wire, uint16_t family)
{
    wire[0] = uint8_t(family);
    wire[1] = uint8_t(family >> 8);
}

} // namespace

socklen_t ToSystemAddress(const uint8_t* wire, sockaddr_storage& out)
{
    memset(&out, 0, sizeof out);
    switch (WireFamily(wire))
    {
    case kWireFamilyIPv4:
    {
        sockaddr_in* in = reinterpret_cast<sockaddr_in*>(&out);
        in->sin_family = AF_INET;
        // Port and address are in network order on both sides, so they are copied without
        // swapping.
        memcpy(&in->sin_port, wire + 2, 2);
        memcpy(&in->sin_addr, wire + 4, 4);
        return sizeof(sockaddr_in);
    }
    case kWireFamilyIPv6:
    {
        sockaddr_in6* in6 = reinterpret_cast<sockaddr_in6*>(&out);
        in6->sin6_family = AF_INET6;
        memcpy(&in6->sin6_port, wire + 2, 2);
        memcpy(&in6->sin6_flowinfo, wire + 4, 4);
        memcpy(&in6->sin6_addr, wire + 8, 16);
        memcpy(&in6->sin6_scope_id, wire + 24, 4);
        return sizeof(sockaddr_in6);
    }
    default:
        return 0;
    }
}

void FromSystemAddress(const sockaddr* address, uint8_t* wire)
{
    memset(wire, 0, kWireSize);
    if (address->sa_family == AF_INET)
    {
        const sockaddr_in* in = reinterpret_cast<const sockaddr_in*>(address);
        PutWireFamily(wire, kWireFamilyIPv4);
        memcpy(wire + 2, &in->sin_port, 2);
        memcpy(wire + 4, &in->sin_addr, 4);
    }
    else if (address->sa_family == AF_INET6)
    {
        const sockaddr_in6* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        PutWireFamily(wire, kWireFamilyIPv6);
        memcpy(wire + 2, &in6->sin6_port, 2);
        memcpy(wire + 4, &in6->sin6_flowinfo, 4);
        memcpy(wire + 8, &in6->sin6_addr, 16);
        memcpy(wire + 24, &in6->sin6_scope_id, 4);
    }
}

bool ResolveNumericHost(const std::string& host, bool ipv6, uint16_t port, uint8_t* wire)
{
    addrinfo hints{};
    hints.ai_family = ipv6 ? AF_INET6 : AF_INET;
    // Makes getaddrinfo refuse anything but a numeric address, so it does no name lookup that
    // could block.
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
    {
        return false;
    }
    const bool known = found->ai_family == AF_INET || found->ai_family == AF_INET6;
    if (known)
    {
        FromSystemAddress(found->ai_addr, wire);
        // No service was passed to getaddrinfo, so the port it returned is 0 and is replaced here.
        // The bytes go in as they are, so `port` must already be in network order.
        memcpy(wire + 2, &port, 2);
    }
    freeaddrinfo(found);
    return known;
}

bool FormatNumericHost(const uint8_t* wire, std::string& text)
{
    // Longer than the longest IPv6 text, which takes 46 bytes with its terminator.
    char buffer[65];
    switch (WireFamily(wire))
    {
    case kWireFamilyIPv4:
        if (inet_ntop(AF_INET, wire + 4, buffer, sizeof buffer) == nullptr)
        {
            return false;
        }
        break;
    case kWireFamilyIPv6:
        if (inet_ntop(AF_INET6, wire + 8, buffer, sizeof buffer) == nullptr)
        {
            return false;
        }
        break;
    default:
        return false;
    }
    text = buffer;
    return true;
}

} // namespace GAME

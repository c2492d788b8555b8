/*
 * Builds, reads, compares and prints IP endpoints straight in their raw socket-address bytes, and
 * prints Steam ones. The constructors that take an address start from zeroed storage, then write
 * the family, the address and the port, in that order, because SetPort does nothing until a family
 * is set. The family bytes then steer the other methods: with neither IP family the port and size
 * read as 0 and the text is "INVALID".
 */
#include "net/networkaddress.h"

#include "platform/socketaddress.h"

#include <arpa/inet.h>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace GAME
{

namespace
{

constexpr size_t kPortOffset = 2;
constexpr size_t kIPv4Offset = 4;
constexpr size_t kIPv6Offset = 8;

} // namespace

// The storage union has no initial value of its own, so the bytes the other constructors leave
// alone are zero only because of this call.
IPVNetworkAddress::IPVNetworkAddress() : NetworkAddress(kNetworkIP)
{
    Invalidate();
}

IPVNetworkAddress::IPVNetworkAddress(const in_addr& address, uint16_t port) : IPVNetworkAddress()
{
    SetFamily(kFamilyIPv4);
    memcpy(mStorage.bytes + kIPv4Offset, &address, 4);
    SetPort(port);
}

IPVNetworkAddress::IPVNetworkAddress(const in6_addr& address, uint16_t port) : IPVNetworkAddress()
{
    SetFamily(kFamilyIPv6);
    memcpy(mStorage.bytes + kIPv6Offset, &address, 16);
    SetPort(port);
}

IPVNetworkAddress::IPVNetworkAddress(uint32_t address, uint16_t port) : IPVNetworkAddress()
{
    SetFamily(kFamilyIPv4);
    memcpy(mStorage.bytes + kIPv4Offset, &address, 4);
    SetPort(port);
}

// If the other address has no family, the port is ignored and the copy stays as it was.
IPVNetworkAddress::IPVNetworkAddress(const IPVNetworkAddress& other, uint16_t port) : IPVNetworkAddress(other)
{
    SetPort(port);
}

// Takes the bytes unchecked: an unknown family is kept in storage, but the accessors treat it as
// none.
IPVNetworkAddress::IPVNetworkAddress(const ipv_storage& storage)
    : NetworkAddress(kNetworkIP), mStorage(storage)
{
}

IPVNetworkAddress::IPVNetworkAddress(NetworkAddressType type, const std::string& host, uint16_t port)
    : IPVNetworkAddress()
{
    if (type == kAddressIPv4 || type == kAddressIPv6)
    {
        ResolveNumericHost(host, type == kAddressIPv6, port, mStorage.bytes);
    }
}

IPVNetworkAddress IPVNetworkAddress::Any(NetworkAddressType type, uint16_t port)
{
    if (type == kAddressIPv4)
    {
        // The result has a family and a port, yet IsValid() is false for it, since the wildcard is
        // all zeros.
        return IPVNetworkAddress(uint32_t(INADDR_ANY), port);
    }
    if (type == kAddressIPv6)
    {
        return IPVNetworkAddress(in6addr_any, port);
    }
    return IPVNetworkAddress();
}

IPVNetworkAddress& IPVNetworkAddress::FromNetworkAddress(NetworkAddress& address)
{
    // The cast is unchecked, so the caller must first know that GetNetworkIT() is kNetworkIP.
    return static_cast<IPVNetworkAddress&>(address);
}

const IPVNetworkAddress& IPVNetworkAddress::FromNetworkAddress(const NetworkAddress& address)
{
    return static_cast<const IPVNetworkAddress&>(address);
}

std::string IPVNetworkAddress::ToString() const
{
    std::string host;
    if (!HasFamily() || !FormatNumericHost(mStorage.bytes, host))
    {
        return "INVALID";
    }
    // Port 80 is stored as bytes 0 and 80; a little-endian host reads that as 20480, and ntohs
    // turns it back into 80.
    const uint16_t port = ntohs(GetPort());
    if (port == 0)
    {
        return host;
    }
    if (GetFamily() == kFamilyIPv6)
    {
        // Brackets keep the port's colon apart from those of the address, as in [::1]:80.
        host = "[" + host + "]";
    }
    return host + ":" + std::to_string(port);
}

bool IPVNetworkAddress::IsValid() const
{
    if (GetFamily() == kFamilyIPv4)
    {
        uint32_t address;
        memcpy(&address, mStorage.bytes + kIPv4Offset, 4);
        return address != 0;
    }
    if (GetFamily() == kFamilyIPv6)
    {
        static const uint8_t kZero[16] = {};
        return memcmp(mStorage.bytes + kIPv6Offset, kZero, 16) != 0;
    }
    return false;
}

int32_t IPVNetworkAddress::GetSockAddrSize() const
{
    switch (GetFamily())
    {
    case kFamilyIPv4:
        return 16;
    case kFamilyIPv6:
        // 2 family + 2 port + 4 flow information + 16 address + 4 scope = 28.
        return 28;
    default:
        return 0;
    }
}

uint16_t IPVNetworkAddress::GetPort() const
{
    uint16_t port = 0;
    if (HasFamily())
    {
        memcpy(&port, mStorage.bytes + kPortOffset, 2);
    }
    return port;
}

void IPVNetworkAddress::SetPort(uint16_t port)
{
    if (HasFamily())
    {
        memcpy(mStorage.bytes + kPortOffset, &port, 2);
    }
}

NetworkAddressType IPVNetworkAddress::GetAddressType() const
{
    switch (GetFamily())
    {
    case kFamilyIPv4:
        return kAddressIPv4;
    case kFamilyIPv6:
        return kAddressIPv6;
    default:
        return kAddressNone;
    }
}

void IPVNetworkAddress::Invalidate()
{
    memset(mStorage.bytes, 0, sizeof mStorage.bytes);
}

// An address without a family is unequal even to itself, so this cannot test for emptiness.
bool IPVNetworkAddress::operator==(const IPVNetworkAddress& other) const
{
    return IsIPAddressEqual(other) && GetPort() == other.GetPort();
}

bool IPVNetworkAddress::IsIPAddressEqual(const IPVNetworkAddress& other) const
{
    if (!HasFamily() || GetFamily() != other.GetFamily())
    {
        return false;
    }
    // IPv6 flow information and scope are not compared.
    return GetFamily() == kFamilyIPv4
               ? memcmp(mStorage.bytes + kIPv4Offset, other.mStorage.bytes + kIPv4Offset, 4) == 0
               : memcmp(mStorage.bytes + kIPv6Offset, other.mStorage.bytes + kIPv6Offset, 16) == 0;
}

bool IPVNetworkAddress::HasFamily() const
{
    return GetFamily() == kFamilyIPv4 || GetFamily() == kFamilyIPv6;
}

void IPVNetworkAddress::SetFamily(uint16_t family)
{
    // Low byte first on any host, matching GetFamily(): 23 is stored as 23, 0.
    mStorage.bytes[0] = uint8_t(family);
    mStorage.bytes[1] = uint8_t(family >> 8);
}

std::string SteamNetworkAddress::ToString() const
{
    // The longest text is 6 + 20 + 1 + 11 characters and the terminator, 39 bytes, so 64 is
    // enough.
    char buffer[64];
    if (mChannel == -1)
    {
        snprintf(buffer, sizeof buffer, "STEAM:%llu", static_cast<unsigned long long>(mSteamId));
    }
    else
    {
        snprintf(buffer, sizeof buffer, "STEAM:%llu:%i", static_cast<unsigned long long>(mSteamId), mChannel);
    }
    return buffer;
}

} // namespace GAME

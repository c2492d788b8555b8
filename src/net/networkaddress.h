#pragma once
// The endpoints of the game network. Ports are kept and passed in network byte order.
//
// An IPVNetworkAddress is 128 bytes laid out as a socket-address storage, sent raw in packets:
// u16 family, little-endian (2 IPv4, 23 IPv6, 0 none), u16 port big-endian; IPv4: the address
// in bytes 4-7, zeros to 15; IPv6: flow information (zero) in 4-7, the address in 8-23, scope
// (zero) in 24-27. Every other byte is zero.
#include "platform/socketaddress.h"

#include <cstdint>
#include <netinet/in.h>
#include <string>

namespace GAME
{

enum NetworkInfrastructureType : int32_t
{
    kNetworkLoopback = 0,
    kNetworkIP = 1,
    kNetworkSteam = 2,
};

enum NetworkAddressType : int32_t
{
    kAddressNone = 0,
    kAddressIPv4 = 1,
    kAddressIPv6 = 2,
};

class NetworkAddress
{
public:
    explicit NetworkAddress(NetworkInfrastructureType type) : mInfrastructure(type) {}
    NetworkAddress(const NetworkAddress&) = default;
    NetworkAddress& operator=(const NetworkAddress&) = default;

    virtual std::string ToString() const = 0;
    NetworkInfrastructureType GetNetworkIT() const { return mInfrastructure; }

protected:
    // Not virtual: addresses are values, never deleted through the base.
    ~NetworkAddress() = default;

    NetworkInfrastructureType mInfrastructure;
};

// An IPv4 or IPv6 address with its port, held as the socket calls take it: every port this class
// takes or gives is in network byte order, as htons makes it. A port constant such as
// ClientConnectionManager::kServerControlPort is a number: IPVNetworkAddress(kAddressIPv4,
// "127.0.0.1", htons(kServerControlPort)) names that port, where the number alone names another.
class IPVNetworkAddress : public NetworkAddress
{
public:
    // The wire families.
    static constexpr uint16_t kFamilyIPv4 = kWireFamilyIPv4;
    static constexpr uint16_t kFamilyIPv6 = kWireFamilyIPv6;

    union ipv_storage
    {
        uint8_t bytes[128];
        uint64_t align;
    };
    static_assert(sizeof(ipv_storage) == 128);

    IPVNetworkAddress();
    IPVNetworkAddress(const in_addr& address, uint16_t port);
    IPVNetworkAddress(const in6_addr& address, uint16_t port);
    // The 32-bit address as it stands, in network byte order.
    IPVNetworkAddress(uint32_t address, uint16_t port);
    // A copy of the other address with the port replaced (for IPv4 and IPv6 only).
    IPVNetworkAddress(const IPVNetworkAddress& other, uint16_t port);
    explicit IPVNetworkAddress(const ipv_storage& storage);
    // A numeric host text of the family the type selects; never a name lookup. Empty when the
    // text is not numeric or the type is neither family.
    IPVNetworkAddress(NetworkAddressType type, const std::string& host, uint16_t port);
    IPVNetworkAddress(const IPVNetworkAddress&) = default;
    IPVNetworkAddress& operator=(const IPVNetworkAddress&) = default;

    // The wildcard address of the family with the port; empty for another type.
    static IPVNetworkAddress Any(NetworkAddressType type, uint16_t port);
    // The address itself, for addresses whose infrastructure is IP.
    static IPVNetworkAddress& FromNetworkAddress(NetworkAddress& address);
    static const IPVNetworkAddress& FromNetworkAddress(const NetworkAddress& address);

    // Numeric text, the port after ':' when it is not zero (IPv6 then in brackets); "INVALID"
    // for an address of neither family.
    std::string ToString() const override;
    // An IPv4 address other than 0.0.0.0, or an IPv6 address other than all zeros.
    virtual bool IsValid() const;

    ipv_storage* GetAddressAsSockAddr() { return &mStorage; }
    const ipv_storage* GetAddressAsSockAddr() const { return &mStorage; }
    // 16 for IPv4, 28 for IPv6, 0 otherwise.
    int32_t GetSockAddrSize() const;
    uint16_t GetPort() const;
    void SetPort(uint16_t port);
    NetworkAddressType GetAddressType() const;
    void Invalidate();

    // Same family (IPv4 or IPv6), address and port; two empty addresses differ.
    bool operator==(const IPVNetworkAddress& other) const;
    bool operator!=(const IPVNetworkAddress& other) const { return !(*this == other); }
    bool IsIPAddressEqual(const IPVNetworkAddress& other) const;

    uint16_t GetFamily() const { return uint16_t(mStorage.bytes[0] | mStorage.bytes[1] << 8); }

private:
    bool HasFamily() const;
    void SetFamily(uint16_t family);

    ipv_storage mStorage;
};

// The one in-process endpoint.
class LoopbackNetworkAddress : public NetworkAddress
{
public:
    LoopbackNetworkAddress() : NetworkAddress(kNetworkLoopback) {}
    std::string ToString() const override { return "LOOPBACK"; }
};

// A Steam user and a peer-to-peer channel (-1: none).
class SteamNetworkAddress : public NetworkAddress
{
public:
    SteamNetworkAddress() : NetworkAddress(kNetworkSteam) {}
    SteamNetworkAddress(uint64_t steamId, int32_t channel)
        : NetworkAddress(kNetworkSteam), mSteamId(steamId), mChannel(channel)
    {
    }

    // "STEAM:id:channel", or "STEAM:id" without a channel.
    std::string ToString() const override;
    uint64_t GetSteamID() const { return mSteamId; }
    void SetSteamID(uint64_t steamId) { mSteamId = steamId; }
    int32_t GetChannel() const { return mChannel; }
    void SetChannel(int32_t channel) { mChannel = channel; }

private:
    uint64_t mSteamId = 0;
    int32_t mChannel = -1;
};

} // namespace GAME

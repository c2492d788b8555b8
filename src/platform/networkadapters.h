#pragma once
// The machine's network adapters and its host name, as the IP helper and gethostname give them
// on the system the engine was first written for: one entry per adapter, its unicast addresses
// in the system's order.
#include "platform/datagramsocket.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace GAME
{

struct SystemAdapterAddress
{
    // AF_INET or AF_INET6.
    int family = 0;
    // The address in network byte order: 4 bytes for IPv4, 16 for IPv6, the rest zero.
    uint8_t bytes[16] = {};
};

struct SystemAdapter
{
    // The interface name; it serves as both the friendly and the system name of the adapter.
    std::string name;
    std::vector<SystemAdapterAddress> unicast;
};

// The adapters in the order the system lists their first address; false when the system cannot
// list them. Interfaces without an IP address are left out.
bool ListSystemAdapters(std::vector<SystemAdapter>& adapters);

// Where ListSystemAdapters reads from instead of the system; an empty function restores the
// system. Tests use it: a build machine often has loopback only.
using SystemAdapterSource = std::function<bool(std::vector<SystemAdapter>&)>;
void SetSystemAdapterSource(SystemAdapterSource source);

// The networks the machine reaches without a gateway, each an address and a netmask (network
// order; a host is a netmask of all ones): every IPv4 interface's own address and its subnet,
// the peer of a point-to-point interface, and every destination the main routing table reaches
// without a gateway (directly connected subnets, point-to-point peers, on-link routes such as a
// VPN's), whatever the number of interfaces. At most `limit` entries, read from at most
// kMaxRouteTableBytes of the table; false when neither the interfaces nor the table could be
// read. A default route is no network of the machine's, even one without a gateway.
constexpr size_t kMaxRouteTableBytes = 4u << 20;
bool ListOnLinkNetworks(std::vector<InterfaceAddress>& networks, size_t limit);

// Appends to `routes` the destinations of a routing table in the text form of /proc/net/route
// (a header line, then per route: interface, destination, gateway, flags, reference count, use,
// metric, netmask, ..., the numbers in hexadecimal as the system prints them) that are up, reached
// without a gateway and not refused, default routes left out, until `routes` holds `limit`.
// Lines that do not read are passed over.
void ParseRouteTable(std::string_view text, std::vector<InterfaceAddress>& routes, size_t limit);

// The system's host name; false, with the Winsock code of the failure in `error`, when the
// system cannot give one.
bool GetSystemHostName(std::string& name, int& error);

} // namespace GAME

#pragma once
// The machine's network adapters and its host name, as the IP helper and gethostname give them
// on the system the engine was first written for: one entry per adapter, its unicast addresses
// in the system's order.
#include <cstdint>
#include <functional>
#include <string>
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

// The system's host name; false, with the Winsock code of the failure in `error`, when the
// system cannot give one.
bool GetSystemHostName(std::string& name, int& error);

} // namespace GAME

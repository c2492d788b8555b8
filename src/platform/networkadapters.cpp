#include "platform/networkadapters.h"

#include "platform/socketerrors.h"

#include <cerrno>
#include <cstring>
#include <ifaddrs.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace GAME
{

namespace
{

std::mutex gSourceLock;
SystemAdapterSource gSource;

// The system's own list: getifaddrs gives one entry per address, so entries of one interface
// are gathered under its name in the order the interface first appears.
bool ListFromSystem(std::vector<SystemAdapter>& adapters)
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
    {
        return false;
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr)
        {
            continue;
        }
        SystemAdapterAddress address;
        address.family = entry->ifa_addr->sa_family;
        if (address.family == AF_INET)
        {
            const in_addr& in = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr)->sin_addr;
            std::memcpy(address.bytes, &in, sizeof in);
        }
        else if (address.family == AF_INET6)
        {
            const in6_addr& in = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr)->sin6_addr;
            std::memcpy(address.bytes, &in, sizeof in);
        }
        else
        {
            continue;
        }
        SystemAdapter* adapter = nullptr;
        for (SystemAdapter& known : adapters)
        {
            if (known.name == entry->ifa_name)
            {
                adapter = &known;
                break;
            }
        }
        if (adapter == nullptr)
        {
            adapter = &adapters.emplace_back();
            adapter->name = entry->ifa_name;
        }
        adapter->unicast.push_back(address);
    }
    freeifaddrs(list);
    return true;
}

} // namespace

bool ListSystemAdapters(std::vector<SystemAdapter>& adapters)
{
    adapters.clear();
    SystemAdapterSource source;
    {
        std::lock_guard<std::mutex> lock(gSourceLock);
        source = gSource;
    }
    return source ? source(adapters) : ListFromSystem(adapters);
}

void SetSystemAdapterSource(SystemAdapterSource source)
{
    std::lock_guard<std::mutex> lock(gSourceLock);
    gSource = std::move(source);
}

bool GetSystemHostName(std::string& name, int& error)
{
    // The size the engine has always asked with; longer names fail rather than come back cut.
    char buffer[256] = {};
    if (gethostname(buffer, sizeof buffer) != 0)
    {
        error = SocketErrorFromErrno(errno);
        name.clear();
        return false;
    }
    buffer[sizeof buffer - 1] = '\0';
    name = buffer;
    error = 0;
    return true;
}

} // namespace GAME

/*
 * Answers three questions about the machine's network: its adapters with their addresses, the IPv4
 * networks reachable without a gateway, and its host name. Adapters come from a replaceable source
 * or from getifaddrs. On-link networks are gathered from the interface addresses first and then
 * from the kernel's route table, which is read as text and parsed line by line. IPv4 addresses and
 * masks stay in network byte order throughout, so they can be masked against each other without
 * conversion.
 */
#include "platform/networkadapters.h"

#include "platform/socketerrors.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <net/route.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace GAME
{

namespace
{

// Guards gSource, and is held only while it is copied or replaced.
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
        // getifaddrs reports an interface without an address with a null ifa_addr, so it must be
        // tested before the family is read.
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
        // Searched afresh for each entry, since emplace_back may move the adapters and leave an
        // older pointer dangling.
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

// A whole number in hexadecimal that fills its field; false for anything else.
bool ReadHex(std::string_view field, uint32_t& value)
{
    // Eight digits are 32 bits, so the shifts below cannot push a digit out of the value.
    if (field.empty() || field.size() > 8)
    {
        return false;
    }
    value = 0;
    for (const char c : field)
    {
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                 : -1;
        if (digit < 0)
        {
            return false;
        }
        // "1F" gives 1, then 1 * 16 + 15 = 31.
        value = value << 4 | uint32_t(digit);
    }
    return true;
}

// The line's fields, split at tabs and spaces; at most `count`.
size_t SplitFields(std::string_view line, std::string_view* fields, size_t count)
{
    size_t found = 0;
    size_t at = 0;
    while (found < count)
    {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string_view::npos)
        {
            break;
        }
        // With no separator left find_first_of returns npos, and the minimum ends the last field
        // at the end of the line.
        const size_t end = std::min(line.find_first_of(" \t", at), line.size());
        fields[found++] = line.substr(at, end - at);
        at = end;
    }
    return found;
}

// The main routing table, at most kMaxRouteTableBytes of it; false when it cannot be read.
bool ReadRouteTable(std::string& text)
{
    text.clear();
    const int file = open("/proc/net/route", O_RDONLY | O_CLOEXEC);
    if (file < 0)
    {
        return false;
    }
    char buffer[16384];
    // One read may return only part of the table, so reading goes on until end of file, an error
    // or the size cap.
    while (text.size() < kMaxRouteTableBytes)
    {
        const ssize_t got = read(file, buffer, std::min(sizeof buffer, kMaxRouteTableBytes - text.size()));
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        if (got <= 0)
        {
            break;
        }
        text.append(buffer, size_t(got));
    }
    close(file);
    return true;
}

// The caller must have checked that the family is AF_INET. The result is in network byte order.
uint32_t AddressOf(const sockaddr* address)
{
    return reinterpret_cast<const sockaddr_in*>(address)->sin_addr.s_addr;
}

} // namespace

// Appends to `routes` without clearing it, and `limit` counts the entries already there. The first
// line holds column titles and is skipped, as is a line with too few fields or a bad number.
void ParseRouteTable(std::string_view text, std::vector<InterfaceAddress>& routes, size_t limit)
{
    // Interface, destination, gateway, flags, reference count, use, metric, netmask.
    constexpr size_t kFields = 8;
    bool header = true;
    for (size_t start = 0; start < text.size() && routes.size() < limit;)
    {
        const size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (header)
        {
            header = false;
            continue;
        }
        std::string_view fields[kFields];
        uint32_t destination = 0;
        uint32_t flags = 0;
        uint32_t netmask = 0;
        if (SplitFields(line, fields, kFields) != kFields || !ReadHex(fields[1], destination) ||
            !ReadHex(fields[3], flags) || !ReadHex(fields[7], netmask))
        {
            continue;
        }
        // Keeps routes that are up and reach their network directly. A zero netmask is a default
        // route, which would match every address.
        if ((flags & RTF_UP) == 0 || (flags & (RTF_GATEWAY | RTF_REJECT)) != 0 || netmask == 0)
        {
            continue;
        }
        // The system prints each address as the number its four bytes make in memory: read back,
        // the number holds them in network order again.
        routes.push_back(InterfaceAddress{destination & netmask, netmask});
    }
}

bool ListOnLinkNetworks(std::vector<InterfaceAddress>& networks, size_t limit)
{
    networks.clear();
    ifaddrs* list = nullptr;
    const bool interfaces = getifaddrs(&list) == 0;
    for (const ifaddrs* entry = interfaces ? list : nullptr; entry != nullptr && networks.size() < limit;
         entry = entry->ifa_next)
    {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
        {
            continue;
        }
        // The interface's own address is stored whole, unlike the routes, whose host bits are
        // masked off.
        InterfaceAddress own{AddressOf(entry->ifa_addr), 0};
        if (entry->ifa_netmask != nullptr && entry->ifa_netmask->sa_family == AF_INET)
        {
            own.netmask = AddressOf(entry->ifa_netmask);
        }
        networks.push_back(own);
        // The far end of a point-to-point link is a single host, hence the full mask. The limit is
        // tested again because the entry just added may have taken the last place.
        if ((entry->ifa_flags & IFF_POINTOPOINT) != 0 && entry->ifa_dstaddr != nullptr &&
            entry->ifa_dstaddr->sa_family == AF_INET && networks.size() < limit)
        {
            networks.push_back(InterfaceAddress{AddressOf(entry->ifa_dstaddr), 0xFFFFFFFFu});
        }
    }
    if (list != nullptr)
    {
        freeifaddrs(list);
    }
    std::string table;
    const bool routes = ReadRouteTable(table);
    // If the table could not be opened the text is empty and nothing is added; either source alone
    // is enough for success.
    ParseRouteTable(table, networks, limit);
    return interfaces || routes;
}

bool ListSystemAdapters(std::vector<SystemAdapter>& adapters)
{
    adapters.clear();
    SystemAdapterSource source;
    {
        // The source is copied under the lock and called after its release, so it may itself call
        // SetSystemAdapterSource without deadlock.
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
    // POSIX leaves open whether a truncated name is terminated, so the last byte is forced to zero
    // before the string is built.
    buffer[sizeof buffer - 1] = '\0';
    name = buffer;
    error = 0;
    return true;
}

} // namespace GAME

// What a server browser takes from anyone. The first byte picks the form of the rest:
// - even: listing values, texts separated by zero bytes, read as key, value, key, value...
//   and applied to one entry with the back-ends' shared key handler, player keys included;
//   the entry is then offered to an internet browser twice, as two services would list it, and
//   again and again, each offer listed as a service gives it;
// - odd: one server announcement packet as it arrives on a LAN client's control socket,
//   header included, answered to a query the browser made and offered from its own address,
//   then again as a refresh and once more from another machine; then from many ports of its
//   machine and from many machines, within the list's bounds, the newest always listed.
#include "gameinfotext_database.h"
#include "net/serverannouncepacket.h"
#include "online/networkserverbrowser.h"
#include "online/networkserverbrowserimpl.h"

#include <arpa/inet.h>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

void ListingValues(const uint8_t* data, size_t size)
{
    std::vector<std::string> texts(1);
    for (size_t i = 0; i < size; ++i)
    {
        if (data[i] == 0)
        {
            texts.emplace_back();
        }
        else
        {
            texts.back().push_back(char(data[i]));
        }
    }
    auto* entry = new ServerInfo;
    entry->listType = ServerInfo::kListInternet;
    for (size_t i = 0; i + 1 < texts.size(); i += 2)
    {
        ApplyServerKeyValue(*entry, texts[i], texts[i + 1]);
        if (entry->gameInfo.GetPlayers().size() > size_t(NetworkServerBrowserImpl::kMaxListedPlayers))
        {
            abort();
        }
    }
    for (const GameInfoPlayer& player : entry->gameInfo.GetPlayers())
    {
        if (player.pqNumbers.size() > NetworkServerBrowserImpl::kMaxListedNumbers)
        {
            abort();
        }
    }
    NetworkServerBrowser browser;
    browser.SetBrowsingMode(kBrowsingInternet);
    const bool merges = entry->steamId != 0;
    auto* twin = new ServerInfo(*entry);
    browser.AddServer(entry, kNetworkIP);
    browser.AddServer(twin, kNetworkSteam);
    if (browser.GetTotalServerCount() != (merges ? 1 : 2) ||
        browser.GetServer(0u)->infrastructureMask != (merges ? 3u : 1u))
    {
        abort();
    }
    // Offered again and again without its platform id: the browser lists what a service gives
    // (the platform's list has many games at one address); each back-end bounds its own.
    constexpr int kAgain = 8;
    for (int again = 0; again < kAgain; ++again)
    {
        auto* copy = new ServerInfo(*browser.GetServer(0u));
        copy->steamId = 0;
        browser.AddServer(copy, kNetworkIP);
    }
    if (browser.GetTotalServerCount() != (merges ? 1 : 2) + kAgain)
    {
        abort();
    }
}

void Announcement(const uint8_t* data, size_t size)
{
    ServerAnnouncePacket announcement;
    if (!announcement.CopyInbound(data, int32_t(size)))
    {
        return;
    }
    NetworkServerBrowser browser;
    browser.SetBrowsingMode(kBrowsingLAN);
    const int32_t forged = announcement.timestamp;
    const int32_t asked = GetMachineTime();
    announcement.timestamp = asked;
    browser.RecordLANQuery(asked);
    const IPVNetworkAddress source(announcement.serverAddress, 0x3512);
    const bool named = announcement.serverAddress.GetAddressType() != kAddressNone;
    if (browser.HandleServerAnnouncement(announcement, source, ServerInfo::kListLAN) != named ||
        browser.GetTotalServerCount() != (named ? 1 : 0))
    {
        abort();
    }
    // A refresh keeps one entry, or drops it when the mod name's presence changed; this one
    // did not change.
    if (browser.HandleServerAnnouncement(announcement, source, ServerInfo::kListLAN) != named ||
        browser.GetTotalServerCount() != (named ? 1 : 0))
    {
        abort();
    }
    // The bytes' own timestamp answers no query, unless it happens to be ours; from another
    // machine nothing is believed.
    announcement.timestamp = forged;
    const IPVNetworkAddress elsewhere(kAddressIPv4, "192.0.2.1", 0x3512);
    if (!announcement.serverAddress.IsIPAddressEqual(elsewhere) &&
        browser.HandleServerAnnouncement(announcement, elsewhere, ServerInfo::kListLAN))
    {
        abort();
    }
    if (!named)
    {
        return;
    }
    // The machine answers again and again from other ports: it lists a few games, no more, and
    // each newcomer among them.
    announcement.timestamp = asked;
    for (uint16_t port = 1; port <= 3 * NetworkServerBrowser::kMaxServersPerAddress; ++port)
    {
        announcement.serverAddress = IPVNetworkAddress(announcement.serverAddress, port);
        if (!browser.HandleServerAnnouncement(announcement, IPVNetworkAddress(source, port),
                                              ServerInfo::kListLAN) ||
            !browser.IsInServerList(announcement.serverAddress))
        {
            abort();
        }
    }
    if (size_t(browser.GetTotalServerCount()) != NetworkServerBrowser::kMaxServersPerAddress)
    {
        abort();
    }
    // Many machines answer: the list stops at its bound, and each newcomer is listed.
    for (uint32_t machine = 0; machine < NetworkServerBrowser::kMaxAnnouncedServers + 8; ++machine)
    {
        const IPVNetworkAddress from(htonl(0x0A000000u + machine), 0x3512);
        announcement.serverAddress = from;
        if (!browser.HandleServerAnnouncement(announcement, from, ServerInfo::kListLAN) ||
            !browser.IsInServerList(from))
        {
            abort();
        }
    }
    if (size_t(browser.GetTotalServerCount()) != NetworkServerBrowser::kMaxAnnouncedServers)
    {
        abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > 0x10000)
    {
        return 0;
    }
    fuzz::ItemDatabaseEngine();
    if (data[0] % 2 == 0)
    {
        ListingValues(data + 1, size - 1);
    }
    else
    {
        Announcement(data + 1, size - 1);
    }
    return 0;
}

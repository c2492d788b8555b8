/*
 * Keeps the list of games found on the LAN or on the internet, depending on mBrowsingMode. On the
 * internet it passes requests and updates to its back-ends, which hand entries back through
 * AddServer. On the LAN, RecordLANQuery notes each search, HandleServerAnnouncement accepts only
 * answers that echo one of them, and Update settles old searches and drops games that went silent.
 * mServers owns the entries and RemoveServer fills a gap with the last one, so a loop that removes
 * must look at the same index again, and indexes are not stable across a removal.
 */
#include "online/networkserverbrowser.h"

#include "engine/core/log.h"
#include "engine/core/singleton.h"
#include "engine/core/timer.h"
#include "net/serverannouncepacket.h"
#include "online/matchmakingserverbrowser.h"
#include "online/matchmakingservice.h"
#include "online/routerservices.h"
#include "online/steamserverbrowser.h"
#include "online/steamworks.h"

#include <algorithm>
#include <string>
#include <utility>

namespace GAME
{

NetworkServerBrowser::NetworkServerBrowser() = default;

NetworkServerBrowser::~NetworkServerBrowser()
{
    ClearServerList();
    ShutdownInternetBrowser();
    ClearServerList();
    mLANEnabled = false;
}

// Each call appends back-ends, so ShutdownInternetBrowser has to run before a second one. The
// result is true when at least one back-end is held; Steam's, if there is one, comes first.
bool NetworkServerBrowser::InitializeInternetBrowser()
{
    if (Steamworks::Get()->IsInitialized())
    {
        if (NetworkServerBrowserImpl* steam = CreateImplementation(kNetworkSteam))
        {
            AddImplementation(std::unique_ptr<NetworkServerBrowserImpl>(steam));
        }
    }
    if (NetworkServerBrowserImpl* matchmaking = CreateImplementation(kNetworkIP))
    {
        AddImplementation(std::unique_ptr<NetworkServerBrowserImpl>(matchmaking));
    }
    return mInternetEnabled;
}

NetworkServerBrowserImpl* NetworkServerBrowser::CreateImplementation(NetworkInfrastructureType type)
{
    // The matchmaking back-end only with the service's settings, so that nothing is sent without.
    uint32_t service = 0;
    if (type == kNetworkIP && GetMatchmakingServiceAddress(service))
    {
        return new MatchmakingServerBrowser(this);
    }
    if (type == kNetworkSteam)
    {
        return new SteamServerBrowser(this);
    }
    return nullptr;
}

void NetworkServerBrowser::AddImplementation(std::unique_ptr<NetworkServerBrowserImpl> implementation)
{
    if (implementation != nullptr)
    {
        mImplementations.push_back(std::move(implementation));
        mInternetEnabled = true;
    }
}

bool NetworkServerBrowser::IsBrowserEnabled() const
{
    switch (mBrowsingMode)
    {
    case kBrowsingLAN:
        return mLANEnabled;
    case kBrowsingInternet:
        return mInternetEnabled;
    default:
        return false;
    }
}

void NetworkServerBrowser::Update(int elapsedMs)
{
    if (mBrowsingMode == kBrowsingInternet)
    {
        for (auto& implementation : mImplementations)
        {
            implementation->Update(elapsedMs);
        }
        return;
    }
    if (mBrowsingMode != kBrowsingLAN)
    {
        return;
    }
    // Ages in unsigned arithmetic: the machine time wraps.
    const uint32_t now = uint32_t(GetMachineTime());
    for (size_t i = 0; i < mRecentQueries.size();)
    {
        // The window is the one TakeQueryAnswer applies, so a query settles here only when no
        // answer can count for it any more. Across the wrap, a stamp of -5 and a clock of 5 give
        // an age of 10 ms.
        if (now - uint32_t(mRecentQueries[i].timestamp) > uint32_t(kQueryAnswerWindowMs))
        {
            // Copied first, since erase would put the next query under a reference to this one.
            const RecentQuery settled = mRecentQueries[i];
            mRecentQueries.erase(mRecentQueries.begin() + std::ptrdiff_t(i));
            SettleQuery(settled);
        }
        else
        {
            ++i;
        }
    }
    for (size_t i = 0; i < mServers.size();)
    {
        // A signed 32-bit age, so the largest timeout is never reached.
        if (int32_t(now - mServers[i]->lastHeardTime) > mServerListTimeout)
        {
            // The last entry moves into this place and is looked at next.
            RemoveServer(mServers[i].get());
        }
        else
        {
            ++i;
        }
    }
}

// Owns server from the first line on: it is deleted when refused and also when merged, so a caller
// cannot count on the pointer after either result.
bool NetworkServerBrowser::AddServer(ServerInfo* server, NetworkInfrastructureType infrastructure)
{
    std::unique_ptr<ServerInfo> entry(server);
    if (entry == nullptr)
    {
        return false;
    }
    if (!ListsType(entry->listType))
    {
        return false;
    }
    // 0 means no platform id, and such games are never merged. For the others the older entry
    // stays, taking over the new ping and infrastructure bit but none of the other data.
    if (entry->steamId != 0)
    {
        for (auto& listed : mServers)
        {
            if (listed->steamId == entry->steamId)
            {
                listed->infrastructureMask |= uint32_t(infrastructure);
                listed->ping = entry->ping;
                return true;
            }
        }
    }
    // The mask records where the entry was seen even when its maker left it unset.
    entry->infrastructureMask |= uint32_t(infrastructure);
    mServers.push_back(std::move(entry));
    return true;
}

bool NetworkServerBrowser::ListsType(uint32_t listType) const
{
    return (mBrowsingMode == kBrowsingLAN && listType == ServerInfo::kListLAN) ||
           (mBrowsingMode == kBrowsingInternet && listType == ServerInfo::kListInternet);
}

void NetworkServerBrowser::RecordLANQuery(int32_t timestamp)
{
    // The list runs oldest first, the order SettleQuery relies on. A query pushed out early is
    // settled as it stands, and answers to it that come later are refused.
    if (mRecentQueries.size() >= kRecentQueryCount)
    {
        const RecentQuery forgotten = mRecentQueries.front();
        mRecentQueries.erase(mRecentQueries.begin());
        SettleQuery(forgotten);
    }
    mRecentQueries.push_back({timestamp, false});
}

bool NetworkServerBrowser::TakeQueryAnswer(int32_t timestamp)
{
    // The stamp comes from the datagram and may be any 32-bit value: a clock of 2000000000 less a
    // stamp of -2000000000 is 4000000000, which needs 64 bits.
    const int64_t age = int64_t(GetMachineTime()) - timestamp;
    if (age < 0 || age > kQueryAnswerWindowMs)
    {
        return false;
    }
    bool echoed = false;
    // The query stays in the list, because several servers may answer the same search; every query
    // with that stamp is marked, as two may fall in the same millisecond.
    for (RecentQuery& query : mRecentQueries)
    {
        if (query.timestamp == timestamp)
        {
            query.answered = true;
            echoed = true;
        }
    }
    return echoed;
}

void NetworkServerBrowser::SettleQuery(const RecentQuery& query)
{
    // A search nobody answered says nothing of the games listed: the query may have been lost.
    if (!query.answered)
    {
        return;
    }
    mSettledAnswered.push_back(query.timestamp);
    // Keeps the stamps of the last kMissedSearchesToLeave answered searches; until there are that
    // many, no game is dropped here.
    if (mSettledAnswered.size() > kMissedSearchesToLeave)
    {
        mSettledAnswered.erase(mSettledAnswered.begin());
    }
    if (mSettledAnswered.size() < kMissedSearchesToLeave)
    {
        return;
    }
    // Searches settle in the order they were sent: a game not heard from since the oldest of the
    // last few answered ones missed each of them.
    const uint32_t now = uint32_t(GetMachineTime());
    const uint32_t sinceOldest = now - uint32_t(mSettledAnswered.front());
    // With a clock of 9000 and the oldest kept stamp at 1000, a LAN game last heard at 900 has an
    // age of 8100 against 8000 and goes; one heard at 1500 stays.
    for (size_t i = 0; i < mServers.size();)
    {
        const ServerInfo& entry = *mServers[i];
        if (entry.listType == ServerInfo::kListLAN && now - entry.lastHeardTime > sinceOldest)
        {
            // The last entry moves into this place and is looked at next.
            RemoveServer(mServers[i].get());
        }
        else
        {
            ++i;
        }
    }
}

bool NetworkServerBrowser::HandleServerAnnouncement(const ServerAnnouncePacket& announcement,
                                                    const IPVNetworkAddress& source, uint32_t listType)
{
    // Comes before TakeQueryAnswer, so that an announcement naming another machine cannot mark a
    // search as answered.
    if (!announcement.serverAddress.IsIPAddressEqual(source))
    {
        mRefusalLogs.Write(kLogWarning, "Ignored server announcement from %s: it names another address, %s.",
                           source.ToString().c_str(), announcement.serverAddress.ToString().c_str());
        return false;
    }
    if (!TakeQueryAnswer(announcement.timestamp))
    {
        mRefusalLogs.Write(kLogWarning,
                           "Ignored server announcement from %s: it answers none of our recent queries.",
                           source.ToString().c_str());
        return false;
    }
    const GameInfo& game = announcement.gameInfo;
    const int32_t now = GetMachineTime();
    // Used for known and new entries alike. The version and expansion are not among the fields, so
    // they keep what was read when the entry was made. The stamp is our own clock's, echoed back:
    // a query sent at 5000 and answered at 5040 gives a ping of 40.
    const auto refresh = [&](ServerInfo& entry)
    {
        entry.listType = listType;
        entry.gameInfo = game;
        entry.lastHeardTime = uint32_t(now);
        entry.ping = now - announcement.timestamp;
        entry.hostFlagIndex = game.GetPlayers().empty() ? 0 : uint32_t(game.GetPlayers().front().flagIndex);
        entry.isPasswordProtected = announcement.hasPassword;
    };

    if (ServerInfo* entry = GetServer(announcement.serverAddress))
    {
        // A server that dropped or took up a mod is another game: forget the old listing.
        std::wstring announcedMod;
        std::wstring listedMod;
        game.GetModName(announcedMod);
        entry->gameInfo.GetModName(listedMod);
        // Only having a mod or not is compared; a change from one mod to another just refreshes.
        // The removed game is not listed again here but by its next accepted announcement.
        if (announcedMod.empty() != listedMod.empty())
        {
            RemoveServer(entry);
        }
        else
        {
            refresh(*entry);
        }
        return true;
    }
    // In another mode AddServer refuses the entry, and a listed game would be dropped for nothing.
    if (ListsType(listType))
    {
        MakeRoomForServerFrom(source);
    }
    auto entry = std::make_unique<ServerInfo>(announcement.serverAddress);
    entry->versionText = announcement.version;
    entry->loadedExpansionId = uint32_t(ListingInt(announcement.expansionId));
    refresh(*entry);
    AddServer(entry.release(), kNetworkIP);
    return true;
}

void NetworkServerBrowser::MakeRoomForServerFrom(const IPVNetworkAddress& source)
{
    // Ages in unsigned arithmetic: the machine time wraps.
    const uint32_t now = uint32_t(GetMachineTime());
    const auto staler = [now](const ServerInfo* a, const ServerInfo* b)
    { return b == nullptr || now - a->lastHeardTime > now - b->lastHeardTime; };
    ServerInfo* dropped = nullptr;
    size_t fromSource = 0;
    for (const auto& listed : mServers)
    {
        if (listed->IsIPAddressEqual(source))
        {
            ++fromSource;
            dropped = staler(listed.get(), dropped) ? listed.get() : dropped;
        }
    }
    // A source at its own limit gives up its stalest game, found above. Below that limit, nothing
    // is dropped until the whole list is full.
    if (fromSource < kMaxServersPerAddress)
    {
        dropped = nullptr;
        if (mServers.size() < kMaxAnnouncedServers)
        {
            return;
        }
        // The stalest game of the machines that hold the most: a neighbour answering from a few
        // machines gives way before a server that answers alone. Grouped by sorting, so that a
        // full list costs a newcomer no more than a sort of it.
        mem::vector<std::pair<std::string, ServerInfo*>> byMachine;
        byMachine.reserve(mServers.size());
        for (const auto& listed : mServers)
        {
            // Port 0 gives all games of one machine the same text, and so one group.
            byMachine.emplace_back(IPVNetworkAddress(*listed, 0).ToString(), listed.get());
        }
        std::sort(byMachine.begin(), byMachine.end());
        size_t most = 0;
        for (size_t first = 0; first < byMachine.size();)
        {
            size_t end = first;
            ServerInfo* stalest = nullptr;
            for (; end < byMachine.size() && byMachine[end].first == byMachine[first].first; ++end)
            {
                stalest = staler(byMachine[end].second, stalest) ? byMachine[end].second : stalest;
            }
            // With groups of 3, 1 and 3 games, the first is taken, the second passed over, and the
            // third wins only if its stalest game is staler. The first group always passes, since
            // most starts at 0 and no group is empty.
            if (end - first > most || (end - first == most && staler(stalest, dropped)))
            {
                most = end - first;
                dropped = stalest;
            }
            first = end;
        }
    }
    if (dropped != nullptr)
    {
        mRefusalLogs.Write(kLogWarning, "Dropped the server %s, heard %u ms ago, to list a server from %s.",
                           dropped->ToString().c_str(), now - dropped->lastHeardTime,
                           source.ToString().c_str());
        RemoveServer(dropped);
    }
}

void NetworkServerBrowser::AddFilter(const char* key, const char* value)
{
    if (mBrowsingMode != kBrowsingInternet)
    {
        return;
    }
    for (auto& implementation : mImplementations)
    {
        implementation->AddFilter(key, value);
    }
}

bool NetworkServerBrowser::UpdateServerList(ServerListType type)
{
    // Clearing first also resets the tallies that the matchmaking back-end keeps for a request. On
    // the LAN nothing is sent from here.
    ClearServerList();
    if (mBrowsingMode != kBrowsingInternet)
    {
        return true;
    }
    bool allStarted = true;
    for (auto& implementation : mImplementations)
    {
        // The call stands left of && so that each back-end is asked even after another refused.
        allStarted = implementation->UpdateServerList(type) && allStarted;
    }
    return allStarted;
}

bool NetworkServerBrowser::IsServerListUpdating()
{
    if (mBrowsingMode != kBrowsingInternet)
    {
        return false;
    }
    for (auto& implementation : mImplementations)
    {
        if (implementation->IsServerListUpdating())
        {
            return true;
        }
    }
    return false;
}

void NetworkServerBrowser::CancelServerListUpdate()
{
    if (mBrowsingMode != kBrowsingInternet)
    {
        return;
    }
    for (auto& implementation : mImplementations)
    {
        implementation->CancelServerListUpdate();
    }
}

void NetworkServerBrowser::ClearServerList()
{
    mServers.clear();
    if (mBrowsingMode == kBrowsingInternet)
    {
        for (auto& implementation : mImplementations)
        {
            implementation->ClearServerList();
        }
    }
}

void NetworkServerBrowser::RemoveServer(ServerInfo* server)
{
    const auto found =
        std::find_if(mServers.begin(), mServers.end(),
                     [server](const std::unique_ptr<ServerInfo>& listed) { return listed.get() == server; });
    if (found == mServers.end())
    {
        return;
    }
    *found = std::move(mServers.back());
    // When server is itself the last entry, the move above assigns the unique_ptr to itself, which
    // leaves it intact, and pop_back deletes it.
    mServers.pop_back();
}

bool NetworkServerBrowser::IsInServerList(const IPVNetworkAddress& address) const
{
    return GetServer(address) != nullptr;
}

ServerInfo* NetworkServerBrowser::GetServer(const IPVNetworkAddress& address) const
{
    for (const auto& listed : mServers)
    {
        if (*listed == address)
        {
            return listed.get();
        }
    }
    return nullptr;
}

int NetworkServerBrowser::GetPing(const IPVNetworkAddress& address) const
{
    const ServerInfo* server = GetServer(address);
    return server != nullptr ? server->ping : -1;
}

ServerInfo* NetworkServerBrowser::GetServer(unsigned index) const
{
    return index < mServers.size() ? mServers[index].get() : nullptr;
}

const IPVNetworkAddress& NetworkServerBrowser::GetMyPublicIP() const
{
    return Singleton<RouterServices>::Get()->GetPublicAddress();
}

void NetworkServerBrowser::GetPlayerLevel(ServerInfo* server, int& level, int& range) const
{
    // level and range stay as the caller set them, so they need a value beforehand.
    if (server == nullptr)
    {
        return;
    }
    level = int(server->gameInfo.GetPlayerLevel());
    range = int(server->gameInfo.GetLevelRange());
}

void NetworkServerBrowser::ShutdownLANBrowser()
{
    ClearServerList();
    mLANEnabled = false;
}

void NetworkServerBrowser::ShutdownInternetBrowser()
{
    ClearServerList();
    // Deletes the back-ends, and any request they run with them; InitializeInternetBrowser makes
    // new ones.
    mImplementations.clear();
    mInternetEnabled = false;
}

} // namespace GAME

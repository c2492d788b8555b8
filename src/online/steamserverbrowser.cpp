/*
 * Searches for this game's servers through Steam's matchmaking interface and turns each answer
 * into a browser entry. UpdateServerList starts a request with this object as the listener; each
 * accepted ServerResponded creates an entry and a rules query that owns it. The rules fill in the
 * entry, and Update passes it to the browser once the query has ended. mRequest identifies the
 * current request, so late answers to an earlier one are dropped. Update must be called regularly,
 * since nothing else delivers entries.
 */
#include "online/steamserverbrowser.h"

#include "online/networkserverbrowser.h"
#include "platform/steam/steamapi.h"

#include <cstdio>
#include <string>

namespace GAME
{

namespace
{

SteamMatchmakingServers* Servers()
{
    return SteamMatchmakingServers::Get();
}

} // namespace

// Takes ownership of the entry. The query handle starts out invalid, so IsFinished is already true
// until SetQuery stores a running query.
SteamServerRulesQuery::SteamServerRulesQuery(SteamServerBrowser* browser, ServerInfo* server)
    : mBrowser(browser), mServer(server)
{
}

SteamServerRulesQuery::~SteamServerRulesQuery()
{
    // An entry never handed to the browser goes with the query.
    Cancel();
}

void SteamServerRulesQuery::RulesResponded(const char* rule, const char* value)
{
    // The entry is null once ReleaseServer has handed it over, so a rule arriving after that is
    // dropped.
    if (mServer != nullptr && rule != nullptr && value != nullptr)
    {
        mBrowser->HandleServerKeyValue(mServer.get(), rule, value);
    }
}

// A failure ends the query just as completion does, so the entry still reaches the browser with
// what the server list supplied.
void SteamServerRulesQuery::RulesFailedToRespond()
{
    mQuery = HSERVERQUERY_INVALID;
}

void SteamServerRulesQuery::RulesRefreshComplete()
{
    mQuery = HSERVERQUERY_INVALID;
}

// Steam holds a raw pointer to this object while the query runs, so it must be cancelled before
// the object is freed.
void SteamServerRulesQuery::Cancel()
{
    if (mQuery != HSERVERQUERY_INVALID)
    {
        if (SteamMatchmakingServers* servers = Servers())
        {
            servers->CancelServerQuery(mQuery);
        }
        mQuery = HSERVERQUERY_INVALID;
    }
}

ServerInfo* SteamServerRulesQuery::ReleaseServer()
{
    return mServer.release();
}

SteamServerBrowser::SteamServerBrowser(NetworkServerBrowser* browser) : NetworkServerBrowserImpl(browser)
{
    if (SteamUtils* utils = SteamUtils::Get())
    {
        mAppId = utils->GetAppID();
    }
    ResetFilters();
}

SteamServerBrowser::~SteamServerBrowser()
{
    CancelServerListUpdate();
    ClearServerList();
}

void SteamServerBrowser::ResetFilters()
{
    mFilters.clear();
    // Matches the mod directory that SteamGameServerListing::Start sets, and is present in every
    // request.
    mFilters.emplace_back("gamedir", "korvanth");
}

void SteamServerBrowser::ReleaseRequest()
{
    if (mRequest != 0)
    {
        if (SteamMatchmakingServers* servers = Servers())
        {
            servers->ReleaseRequest(mRequest);
        }
        mRequest = 0;
    }
}

// A new request replaces the running one, including its unfinished rules queries; entries already
// given to the browser are not touched.
bool SteamServerBrowser::UpdateServerList(ServerListType type)
{
    if (mRequest != 0)
    {
        CancelServerListUpdate();
    }
    if (SteamMatchmakingServers* servers = Servers())
    {
        // Steam takes a pointer to the array's pointer, hence the local variable whose address is
        // passed below.
        MatchMakingKeyValuePair_t* filters = mFilters.data();
        const uint32_t count = uint32_t(mFilters.size());
        switch (type)
        {
        case kServerListInternet:
            mRequest = servers->RequestInternetServerList(mAppId, &filters, count, this);
            break;
        case kServerListFriends:
            mRequest = servers->RequestFriendsServerList(mAppId, &filters, count, this);
            break;
        case kServerListHistory:
            mRequest = servers->RequestHistoryServerList(mAppId, &filters, count, this);
            break;
        }
    }
    mRefreshing = true;
    // Added filters apply to one request only, so callers must add them again before each refresh.
    ResetFilters();
    return true;
}

// Key "df" with value "1" becomes a "gametagsand" filter on "df=1", the form in which BuildTags
// writes it. A null key or value counts as empty text.
void SteamServerBrowser::AddFilter(const char* key, const char* value)
{
    const std::string tag = std::string(key != nullptr ? key : "") + "=" + (value != nullptr ? value : "");
    mFilters.emplace_back("gametagsand", tag.c_str());
}

void SteamServerBrowser::Update(int)
{
    for (auto it = mPendingQueries.begin(); it != mPendingQueries.end();)
    {
        if (!(*it)->IsFinished())
        {
            ++it;
            continue;
        }
        // The entry is taken out before the query is moved away, because the list slot is null
        // after the move.
        ServerInfo* server = (*it)->ReleaseServer();
        mCompletedQueries.push_back(std::move(*it));
        it = mPendingQueries.erase(it);
        GetBrowser()->AddServer(server, kNetworkSteam);
    }
}

void SteamServerBrowser::ClearServerList()
{
    // Each query cancels itself when it still runs and frees an entry it still holds.
    mCompletedQueries.clear();
    mPendingQueries.clear();
}

void SteamServerBrowser::CancelServerListUpdate()
{
    mRefreshing = false;
    ReleaseRequest();
    // Destroying the pending queries cancels them and frees their entries; the completed ones stay
    // until ClearServerList.
    mPendingQueries.clear();
}

int SteamServerBrowser::GetServerCount()
{
    SteamMatchmakingServers* servers = Servers();
    return servers != nullptr ? servers->GetServerCount(mRequest) : 0;
}

bool SteamServerBrowser::IsServerListUpdating()
{
    return mRefreshing || !mPendingQueries.empty();
}

void SteamServerBrowser::ServerResponded(HServerListRequest request, int index)
{
    SteamMatchmakingServers* servers = Servers();
    // Answers to a request that has been replaced or released are ignored.
    if (request != mRequest || servers == nullptr)
    {
        return;
    }
    const gameserveritem_t* details = servers->GetServerDetails(request, index);
    // Servers of another application, without a Steam id, or marked as not to be refreshed get no
    // entry.
    if (details == nullptr || details->appId != mAppId || details->steamId.ConvertToUint64() == 0 ||
        details->doNotRefresh)
    {
        return;
    }
    auto server = new ServerInfo;
    // The query owns the entry from here on; the plain pointer stays valid below because the query
    // outlives this function in the pending list.
    auto query = std::make_unique<SteamServerRulesQuery>(this, server);
    if (details->serverName.empty())
    {
        char name[32];
        // A nameless server is shown by its address, top byte first. Four numbers and a 16-bit
        // port need at most 21 characters, so the buffer suffices.
        std::snprintf(name, sizeof(name), "%u.%u.%u.%u:%i", details->ip >> 24, (details->ip >> 16) & 0xFFu,
                      (details->ip >> 8) & 0xFFu, details->ip & 0xFFu, int(details->connectionPort));
        server->gameInfo.SetGameNameFromStr(name);
    }
    else
    {
        server->gameInfo.SetGameNameFromStr(details->serverName);
    }
    server->listType = ServerInfo::kListInternet;
    // Steam reports address and port in host byte order, while the address class holds network
    // order.
    static_cast<IPVNetworkAddress&>(*server) =
        IPVNetworkAddress(htonl(details->ip), htons(details->connectionPort));
    server->ping = details->ping;
    server->isPasswordProtected = details->password;
    server->gameInfo.SetMaxPlayers(uint32_t(details->maxPlayers));
    server->gameInfo.SetNumOfPlayers(uint32_t(details->players));
    server->gameInfo.SetLevelName(details->map);
    server->infrastructureMask = kNetworkSteam;
    // The rules are asked for on the query port, not the port players connect to. If Steam returns
    // an invalid handle, the query counts as finished and the next Update delivers the entry
    // without rules. Steam keeps the query's address, which stays the same when the list grows
    // because only the owning pointers move.
    query->SetQuery(servers->ServerRules(details->ip, details->queryPort, query.get()));
    mPendingQueries.push_back(std::move(query));
}

// Ends the list request only; rules queries still running go on, and IsServerListUpdating stays
// true until Update has drained them.
void SteamServerBrowser::RefreshComplete(HServerListRequest request, EMatchMakingServerResponse)
{
    if (request == mRequest)
    {
        mRefreshing = false;
        ReleaseRequest();
    }
}

} // namespace GAME

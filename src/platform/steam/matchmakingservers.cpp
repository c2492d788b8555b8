/*
 * Answers server list requests and rules queries from the records of ServerRegistry. A request is
 * stored under a handle and a small Work item is posted; when the callbacks run, WorkCallback::Run
 * picks it up and calls the response object. A list request stays, with its servers, until
 * ReleaseRequest, while a rules query is removed as soon as its answer begins. One mutex guards
 * the stored state and is released before any response object is called, so a response may call
 * back into these functions.
 */
#include "platform/steam/matchmakingservers.h"

#include "platform/steam/serverregistry.h"
#include "platform/steam/steamapi.h"
#include "platform/steam/steamgameserver.h"
#include "platform/steam/steamstate.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace GAME
{

namespace
{

// Which list was asked for. Refresh fills the LAN and Internet kinds from the registry; the other
// two complete empty.
enum class ListKind
{
    kLAN,
    kInternet,
    kFriends,
    kHistory,
};

struct Request
{
    uint32_t appId = 0;
    ListKind kind = ListKind::kLAN;
    std::vector<MatchMakingKeyValuePair_t> filters;
    // Not owned: the object must stay alive until RefreshComplete has returned or the request has
    // been released before its refresh starts.
    ISteamMatchmakingServerListResponse* response = nullptr;
    // Filled as the refresh runs; each stays at its address until the request is released.
    std::vector<std::unique_ptr<gameserveritem_t>> servers;
};

// The server is identified by its address and query port. The response is not owned and must
// outlive the query.
struct Query
{
    uint32_t ip = 0;
    uint16_t queryPort = 0;
    ISteamMatchmakingRulesResponse* response = nullptr;
};

// What the callbacks run: a list's refresh or a rules query, by handle.
struct Work
{
    bool rules = false;
    int64_t handle = 0;
};

// Answers requests when the callbacks run, so that a response object always hears from the
// thread that runs them, never from inside the request call.
class WorkCallback : public CCallbackBase
{
public:
    // Posted only by this file; the platform's own ids are all positive.
    static constexpr int kCallbackId = -1;
    void Run(const void* param, size_t size) override;
};

// The state behind every SteamMatchmakingServers call; `lock` guards all of it. The handle
// counters differ: lastRequest is the handle last given out, lastQuery the one to give out next.
struct ServersState
{
    std::mutex lock;
    HServerListRequest lastRequest = 0;
    HServerQuery lastQuery = 0;
    std::map<HServerListRequest, Request> requests;
    std::map<HServerQuery, Query> queries;
    WorkCallback work;
    bool registered = false;
};

ServersState& GetServersState()
{
    static ServersState state;
    return state;
}

// Queues work for the callbacks, registering the handler on first use. Callers hold the state's
// lock, which protects `registered`. The posted callback must not run inside this call, because it
// takes the same lock.
void Post(ServersState& state, const Work& work)
{
    if (!state.registered)
    {
        SteamAPI_RegisterCallback(&state.work, WorkCallback::kCallbackId);
        state.registered = true;
    }
    steamstate::Post(WorkCallback::kCallbackId, &work, sizeof(work));
}

// Splits a comma-separated list and drops empty parts: \"a,,b\" gives \"a\" and \"b\", and an
// empty text gives no tags.
std::vector<std::string> SplitTags(const std::string& text)
{
    std::vector<std::string> tags;
    size_t start = 0;
    while (start <= text.size())
    {
        // When no comma is left, find returns npos and min turns it into the text's end, so the
        // last tag is taken and the next start passes the end, which stops the loop.
        const size_t comma = std::min(text.find(',', start), text.size());
        if (comma > start)
        {
            tags.push_back(text.substr(start, comma - start));
        }
        start = comma + 1;
    }
    return tags;
}

// A server must pass every filter whose key is known here; other keys are ignored. Comparisons are
// exact and case-sensitive.
bool Matches(const SteamGameServerRegistration& server, const std::vector<MatchMakingKeyValuePair_t>& filters)
{
    const std::vector<std::string> tags = SplitTags(server.gameTags);
    for (const MatchMakingKeyValuePair_t& filter : filters)
    {
        if (std::strcmp(filter.m_szKey, "gamedir") == 0 && server.modDir != filter.m_szValue)
        {
            return false;
        }
        if (std::strcmp(filter.m_szKey, "gametagsand") == 0)
        {
            // Each listed tag must be present: \"a,b\" matches a server tagged \"b,c,a\" but not
            // one tagged \"a\".
            for (const std::string& wanted : SplitTags(filter.m_szValue))
            {
                if (std::find(tags.begin(), tags.end(), wanted) == tags.end())
                {
                    return false;
                }
            }
        }
    }
    return true;
}

// Copies a registry record into the item handed to callers, so the item does not depend on the
// record afterwards.
std::unique_ptr<gameserveritem_t> Details(const ServerRecord& record)
{
    const SteamGameServerRegistration& server = record.registration;
    auto item = std::make_unique<gameserveritem_t>();
    item->ip = record.ip;
    item->queryPort = server.queryPort;
    item->connectionPort = server.gamePort;
    // No round trip is measured; each listed server gets the same value.
    item->ping = 1;
    item->hadSuccessfulResponse = true;
    item->appId = record.appId;
    item->players = record.players;
    item->maxPlayers = server.maxPlayers;
    item->password = server.passwordProtected;
    item->gameDir = server.modDir;
    item->map = server.mapName;
    item->gameDescription = server.gameDescription;
    item->serverName = server.serverName;
    item->gameTags = server.gameTags;
    item->steamId = CSteamID(record.serverId);
    return item;
}

// Fills a request's server list and then tells its response object. It works in two steps:
// matching under the lock, then notifying without it.
void Refresh(ServersState& state, HServerListRequest handle)
{
    // Read before the lock: the folder's files are the slow part.
    const std::vector<ServerRecord> records = ServerRegistry::Listed();
    ISteamMatchmakingServerListResponse* response = nullptr;
    int count = 0;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        const auto it = state.requests.find(handle);
        // The request was released before its refresh ran; nobody is left to notify.
        if (it == state.requests.end())
        {
            return;
        }
        Request& request = it->second;
        response = request.response;
        const bool listsServers = request.kind == ListKind::kLAN || request.kind == ListKind::kInternet;
        for (const ServerRecord& record : records)
        {
            if (listsServers && record.appId == request.appId &&
                Matches(record.registration, request.filters))
            {
                // The list grows by pointers, so an item keeps its address even when the vector
                // reallocates.
                request.servers.push_back(Details(record));
            }
        }
        count = int(request.servers.size());
    }
    // Runs without the lock because a response will typically call GetServerDetails, which takes
    // it; the mutex is not recursive. `response` and `count` are local copies, so the loop does
    // not touch the request itself.
    for (int i = 0; i < count; ++i)
    {
        response->ServerResponded(handle, i);
    }
    response->RefreshComplete(handle, count > 0 ? eServerResponded : eNoServersListedOnMasterServer);
}

// Answers a rules query with the key values of the first record that matches its address and port.
// The response hears either the rules followed by RulesRefreshComplete, or RulesFailedToRespond
// alone.
void AnswerRules(ServersState& state, HServerQuery handle)
{
    Query query;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        const auto it = state.queries.find(handle);
        if (it == state.queries.end())
        {
            return;
        }
        // Copied and erased under the lock, so a query is answered at most once and a cancel
        // arriving later finds nothing to remove.
        query = it->second;
        state.queries.erase(it);
    }
    for (const ServerRecord& record : ServerRegistry::Listed())
    {
        if (record.ip == query.ip && record.registration.queryPort == query.queryPort)
        {
            for (const auto& [key, value] : record.registration.keyValues)
            {
                query.response->RulesResponded(key.c_str(), value.c_str());
            }
            query.response->RulesRefreshComplete();
            return;
        }
    }
    query.response->RulesFailedToRespond();
}

void WorkCallback::Run(const void* param, size_t size)
{
    // The parameter is copied into a local, which needs no particular alignment of the posted
    // bytes.
    Work work;
    if (size != sizeof(work))
    {
        return;
    }
    std::memcpy(&work, param, sizeof(work));
    if (work.rules)
    {
        AnswerRules(GetServersState(), HServerQuery(work.handle));
    }
    else
    {
        Refresh(GetServersState(), HServerListRequest(work.handle));
    }
}

// The common path of the four list requests: stores the request and posts its refresh. Returns 0,
// which is not a handle, when there is no response object or Steam is not running.
HServerListRequest StartRequest(uint32_t appId, ListKind kind, MatchMakingKeyValuePair_t** filters,
                                uint32_t count, ISteamMatchmakingServerListResponse* response)
{
    if (response == nullptr || !SteamAPI_IsRunning())
    {
        return 0;
    }
    ServersState& state = GetServersState();
    std::lock_guard<std::mutex> guard(state.lock);
    // Incremented before use, so the first handle is 1 and 0 stays free to mean failure.
    const HServerListRequest handle = ++state.lastRequest;
    Request& request = state.requests[handle];
    request.appId = appId;
    request.kind = kind;
    request.response = response;
    // `filters` points to a pointer to one contiguous array, hence filters[0][i] and not
    // filters[i]. The pairs are copied, so the caller's array need not outlive the call.
    for (uint32_t i = 0; filters != nullptr && filters[0] != nullptr && i < count; ++i)
    {
        request.filters.push_back(filters[0][i]);
    }
    Post(state, Work{false, int64_t(handle)});
    return handle;
}

// Copies at most 255 characters and always terminates the field: a 300-character text is cut to
// 255, and null gives an empty string.
void CopyField(char (&field)[256], const char* text)
{
    const size_t length = text != nullptr ? std::min(std::strlen(text), sizeof(field) - 1) : 0;
    std::memcpy(field, text != nullptr ? text : "", length);
    field[length] = '\0';
}

} // namespace

MatchMakingKeyValuePair_t::MatchMakingKeyValuePair_t(const char* key, const char* value)
{
    CopyField(m_szKey, key);
    CopyField(m_szValue, value);
}

// Returns null while Steam is not running, so callers must check the result.
SteamMatchmakingServers* SteamMatchmakingServers::Get()
{
    static SteamMatchmakingServers servers;
    return SteamAPI_IsRunning() ? &servers : nullptr;
}

HServerListRequest
SteamMatchmakingServers::RequestLANServerList(uint32_t appId, ISteamMatchmakingServerListResponse* response)
{
    return StartRequest(appId, ListKind::kLAN, nullptr, 0, response);
}

HServerListRequest
SteamMatchmakingServers::RequestInternetServerList(uint32_t appId, MatchMakingKeyValuePair_t** filters,
                                                   uint32_t count,
                                                   ISteamMatchmakingServerListResponse* response)
{
    return StartRequest(appId, ListKind::kInternet, filters, count, response);
}

HServerListRequest
SteamMatchmakingServers::RequestFriendsServerList(uint32_t appId, MatchMakingKeyValuePair_t** filters,
                                                  uint32_t count,
                                                  ISteamMatchmakingServerListResponse* response)
{
    return StartRequest(appId, ListKind::kFriends, filters, count, response);
}

HServerListRequest
SteamMatchmakingServers::RequestHistoryServerList(uint32_t appId, MatchMakingKeyValuePair_t** filters,
                                                  uint32_t count,
                                                  ISteamMatchmakingServerListResponse* response)
{
    return StartRequest(appId, ListKind::kHistory, filters, count, response);
}

// The item belongs to the request, and the pointer is valid until ReleaseRequest. An unknown
// handle or an index outside the list gives null.
gameserveritem_t* SteamMatchmakingServers::GetServerDetails(HServerListRequest request, int index)
{
    ServersState& state = GetServersState();
    std::lock_guard<std::mutex> guard(state.lock);
    const auto it = state.requests.find(request);
    if (it == state.requests.end() || index < 0 || size_t(index) >= it->second.servers.size())
    {
        return nullptr;
    }
    return it->second.servers[size_t(index)].get();
}

HServerQuery SteamMatchmakingServers::ServerRules(uint32_t ip, uint16_t queryPort,
                                                  ISteamMatchmakingRulesResponse* response)
{
    if (response == nullptr || !SteamAPI_IsRunning())
    {
        return HSERVERQUERY_INVALID;
    }
    ServersState& state = GetServersState();
    std::lock_guard<std::mutex> guard(state.lock);
    // Handles run from 0 up and wrap before they could reach the invalid one.
    const HServerQuery handle = state.lastQuery;
    // After INT32_MAX the next handle is 0, which avoids signed overflow.
    state.lastQuery = state.lastQuery == INT32_MAX ? 0 : state.lastQuery + 1;
    state.queries[handle] = Query{ip, queryPort, response};
    Post(state, Work{true, handle});
    return handle;
}

// A query cancelled before its callback runs is never answered, because AnswerRules no longer
// finds it. An unknown handle does nothing.
void SteamMatchmakingServers::CancelServerQuery(HServerQuery query)
{
    ServersState& state = GetServersState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.queries.erase(query);
}

// Frees the request together with its items, so pointers from GetServerDetails end here. A refresh
// still waiting then finds no request and returns without a notification.
void SteamMatchmakingServers::ReleaseRequest(HServerListRequest request)
{
    ServersState& state = GetServersState();
    std::lock_guard<std::mutex> guard(state.lock);
    state.requests.erase(request);
}

// 0 before the refresh has run, and for an unknown handle.
int SteamMatchmakingServers::GetServerCount(HServerListRequest request)
{
    ServersState& state = GetServersState();
    std::lock_guard<std::mutex> guard(state.lock);
    const auto it = state.requests.find(request);
    return it == state.requests.end() ? 0 : int(it->second.servers.size());
}

// Counts requests until they are released, including those whose refresh is complete.
int SteamMatchmakingServers::GetOpenRequestCount()
{
    ServersState& state = GetServersState();
    std::lock_guard<std::mutex> guard(state.lock);
    return int(state.requests.size());
}

} // namespace GAME

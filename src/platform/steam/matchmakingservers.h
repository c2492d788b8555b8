#pragma once
#include "platform/steam/steamid.h"

#include <cstdint>
#include <string>

namespace GAME
{

// A server-list request in flight; 0 is never one.
using HServerListRequest = uint64_t;

// How a refresh of a server list ended.
enum EMatchMakingServerResponse : int32_t
{
    eServerResponded = 0,
    eServerFailedToRespond = 1,
    eNoServersListedOnMasterServer = 2,
};

// What a server-list request reports to: each server's answer, then the end of the refresh.
class ISteamMatchmakingServerListResponse
{
public:
    virtual void ServerResponded(HServerListRequest request, int server) = 0;
    virtual void ServerFailedToRespond(HServerListRequest request, int server) = 0;
    virtual void RefreshComplete(HServerListRequest request, EMatchMakingServerResponse response) = 0;

protected:
    ~ISteamMatchmakingServerListResponse() = default;
};

// A rules query in flight; -1 is never one.
using HServerQuery = int32_t;
constexpr HServerQuery HSERVERQUERY_INVALID = -1;

// One filter of a server-list request: "gamedir" keeps the servers of that game directory,
// "gametagsand" those whose tags hold every comma-separated tag of the value. Each field holds
// at most 255 characters and its terminator.
struct MatchMakingKeyValuePair_t
{
    MatchMakingKeyValuePair_t() = default;
    // Texts longer than a field are cut to fit.
    MatchMakingKeyValuePair_t(const char* key, const char* value);
    char m_szKey[256] = {};
    char m_szValue[256] = {};
};

// A listed server's details as the platform last heard them.
struct gameserveritem_t
{
    uint32_t ip = 0; // host order
    uint16_t queryPort = 0;
    uint16_t connectionPort = 0;
    int ping = 0;
    bool hadSuccessfulResponse = false;
    bool doNotRefresh = false;
    uint32_t appId = 0;
    int players = 0;
    int maxPlayers = 0;
    bool password = false;
    std::string gameDir;
    std::string map;
    std::string gameDescription;
    std::string serverName;
    std::string gameTags;
    CSteamID steamId;
};

// What a rules query reports to: each rule, then its end (failed, or complete).
class ISteamMatchmakingRulesResponse
{
public:
    virtual void RulesResponded(const char* rule, const char* value) = 0;
    virtual void RulesFailedToRespond() = 0;
    virtual void RulesRefreshComplete() = 0;

protected:
    ~ISteamMatchmakingRulesResponse() = default;
};

// The platform's server lists, answered by the stand-in from the game servers registered with
// it (see steamgameserver.h). The friends and history lists keep no record and list none.
class SteamMatchmakingServers
{
public:
    // Null while the platform is not running.
    static SteamMatchmakingServers* Get();

    // Start listing the servers of the application; the servers respond and the refresh ends at
    // the next run of the callbacks. 0 when the platform is not running or there is no response
    // object. `filters` points at an array of `count` filters, read at the call.
    HServerListRequest RequestLANServerList(uint32_t appId, ISteamMatchmakingServerListResponse* response);
    HServerListRequest RequestInternetServerList(uint32_t appId, MatchMakingKeyValuePair_t** filters,
                                                 uint32_t count,
                                                 ISteamMatchmakingServerListResponse* response);
    HServerListRequest RequestFriendsServerList(uint32_t appId, MatchMakingKeyValuePair_t** filters,
                                                uint32_t count,
                                                ISteamMatchmakingServerListResponse* response);
    HServerListRequest RequestHistoryServerList(uint32_t appId, MatchMakingKeyValuePair_t** filters,
                                                uint32_t count,
                                                ISteamMatchmakingServerListResponse* response);
    // The details of server `index` of the request; null for an unknown request or index. Valid
    // until the request is released.
    gameserveritem_t* GetServerDetails(HServerListRequest request, int index);
    // Asks the server at the address (host order) and query port for its rules; they arrive at
    // the next run of the callbacks. HSERVERQUERY_INVALID without a response object.
    HServerQuery ServerRules(uint32_t ip, uint16_t queryPort, ISteamMatchmakingRulesResponse* response);
    // The query reports nothing more.
    void CancelServerQuery(HServerQuery query);
    // Forgets the request: a refresh still running then reports nothing. Unknown handles are
    // ignored.
    void ReleaseRequest(HServerListRequest request);
    // Servers the request has listed so far; 0 for an unknown handle.
    int GetServerCount(HServerListRequest request);

    // The stand-in's own side: requests made and not yet released.
    static int GetOpenRequestCount();

    SteamMatchmakingServers(const SteamMatchmakingServers&) = delete;
    SteamMatchmakingServers& operator=(const SteamMatchmakingServers&) = delete;

private:
    SteamMatchmakingServers() = default;
};

} // namespace GAME

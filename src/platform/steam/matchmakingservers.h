#pragma once
#include <cstdint>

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

// The platform's server lists. So far only the LAN list, which the stand-in answers from the
// servers registered in this process: none until the game-server registry exists.
class SteamMatchmakingServers
{
public:
    // Null while the platform is not running.
    static SteamMatchmakingServers* Get();

    // Starts listing the LAN servers of the application; the refresh ends at the next run of
    // the callbacks. 0 when the platform is not running or there is no response object.
    HServerListRequest RequestLANServerList(uint32_t appId, ISteamMatchmakingServerListResponse* response);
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

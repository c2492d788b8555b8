#include "platform/steam/matchmakingservers.h"

#include "platform/steam/steamapi.h"
#include "platform/steam/steamstate.h"

#include <cstring>
#include <map>
#include <mutex>

namespace GAME
{

namespace
{

struct Request
{
    uint32_t appId;
    ISteamMatchmakingServerListResponse* response;
};

// Ends a refresh when the callbacks run, so that a response object always hears of it from the
// thread that runs them, never from inside the request call.
class RefreshCallback : public CCallbackBase
{
public:
    // Posted only by this file; the platform's own ids are all positive.
    static constexpr int kCallbackId = -1;
    void Run(const void* param, size_t size) override;
};

struct ServersState
{
    std::mutex lock;
    HServerListRequest lastRequest = 0;
    std::map<HServerListRequest, Request> requests;
    RefreshCallback refresh;
    bool registered = false;
};

ServersState& State()
{
    static ServersState state;
    return state;
}

void RefreshCallback::Run(const void* param, size_t size)
{
    HServerListRequest handle = 0;
    if (size != sizeof(handle))
    {
        return;
    }
    std::memcpy(&handle, param, sizeof(handle));
    ISteamMatchmakingServerListResponse* response = nullptr;
    {
        ServersState& state = State();
        std::lock_guard<std::mutex> guard(state.lock);
        const auto it = state.requests.find(handle);
        if (it == state.requests.end())
        {
            return;
        }
        response = it->second.response;
    }
    // The game-server registry answers here once it exists; until then no LAN server is listed.
    response->RefreshComplete(handle, eNoServersListedOnMasterServer);
}

} // namespace

SteamMatchmakingServers* SteamMatchmakingServers::Get()
{
    static SteamMatchmakingServers servers;
    return SteamAPI_IsRunning() ? &servers : nullptr;
}

HServerListRequest
SteamMatchmakingServers::RequestLANServerList(uint32_t appId, ISteamMatchmakingServerListResponse* response)
{
    if (response == nullptr || !SteamAPI_IsRunning())
    {
        return 0;
    }
    ServersState& state = State();
    HServerListRequest handle;
    {
        std::lock_guard<std::mutex> guard(state.lock);
        if (!state.registered)
        {
            SteamAPI_RegisterCallback(&state.refresh, RefreshCallback::kCallbackId);
            state.registered = true;
        }
        handle = ++state.lastRequest;
        state.requests[handle] = Request{appId, response};
    }
    steamstate::Post(RefreshCallback::kCallbackId, &handle, sizeof(handle));
    return handle;
}

void SteamMatchmakingServers::ReleaseRequest(HServerListRequest request)
{
    ServersState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.requests.erase(request);
}

int SteamMatchmakingServers::GetServerCount(HServerListRequest)
{
    return 0;
}

int SteamMatchmakingServers::GetOpenRequestCount()
{
    ServersState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    return int(state.requests.size());
}

} // namespace GAME

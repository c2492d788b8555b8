#pragma once
// The server-browser back-end of the game platform's game servers: lists the servers of this
// game's directory, asks each for its rules (which carry the game's description, players and
// host id) and hands an entry to the browser once its rules query has finished.
#include "engine/core/containers.h"
#include "online/networkserverbrowserimpl.h"
#include "platform/steam/matchmakingservers.h"

#include <memory>

namespace GAME
{

class SteamServerBrowser;

// One server's rules query; owns the entry until the browser takes it.
class SteamServerRulesQuery : public ISteamMatchmakingRulesResponse
{
public:
    SteamServerRulesQuery(SteamServerBrowser* browser, ServerInfo* server);
    ~SteamServerRulesQuery();
    SteamServerRulesQuery(const SteamServerRulesQuery&) = delete;
    SteamServerRulesQuery& operator=(const SteamServerRulesQuery&) = delete;

    void RulesResponded(const char* rule, const char* value) override;
    void RulesFailedToRespond() override;
    void RulesRefreshComplete() override;

    // Cancels the query while it runs.
    void Cancel();
    bool IsFinished() const { return mQuery == HSERVERQUERY_INVALID; }
    void SetQuery(HServerQuery query) { mQuery = query; }
    ServerInfo* GetServer() const { return mServer.get(); }
    // Hands the entry over; the query no longer frees it.
    ServerInfo* ReleaseServer();

private:
    SteamServerBrowser* mBrowser;
    HServerQuery mQuery = HSERVERQUERY_INVALID;
    std::unique_ptr<ServerInfo> mServer;
};

class SteamServerBrowser : public NetworkServerBrowserImpl, public ISteamMatchmakingServerListResponse
{
public:
    explicit SteamServerBrowser(NetworkServerBrowser* browser);
    ~SteamServerBrowser() override;

    void Update(int elapsedMs) override;
    // Keeps only servers whose tags hold "key=value"; texts too long for the field are cut.
    void AddFilter(const char* key, const char* value) override;
    bool UpdateServerList(ServerListType type) override;
    void ClearServerList() override;
    void CancelServerListUpdate() override;
    int GetServerCount() override;
    // Also while a rules query still runs.
    bool IsServerListUpdating() override;
    int QueryPublicIP() { return 0; }

    void ServerResponded(HServerListRequest request, int server) override;
    void ServerFailedToRespond(HServerListRequest, int) override {}
    void RefreshComplete(HServerListRequest request, EMatchMakingServerResponse response) override;

private:
    void ResetFilters();
    void ReleaseRequest();

    uint32_t mAppId = 0;
    bool mRefreshing = false;
    mem::vector<std::unique_ptr<SteamServerRulesQuery>> mCompletedQueries;
    mem::vector<std::unique_ptr<SteamServerRulesQuery>> mPendingQueries;
    HServerListRequest mRequest = 0;
    mem::vector<MatchMakingKeyValuePair_t> mFilters;
};

} // namespace GAME

#pragma once
// The internet server browser of the maker's matchmaking service: one list request over UDP, then
// one reply per server, each a zlib-compressed table of key/value texts that becomes an entry
// seen on infrastructure 1 (IP). A request ends on the end-of-list reply, when 10 seconds pass
// without a server reply, or at its deadline however long replies keep coming. Replies are read
// one datagram per frame. Anyone who can answer in the service's name can send as many as the
// link carries: an entry keeps no more of a text than a listing value holds, and the browser's
// bounds on entries a machine and in all hold for them as for the LAN's. Without the service's
// settings it sends nothing.
#include "engine/core/containers.h"
#include "net/ratelimitedlog.h"
#include "online/matchmakingservice.h"
#include "online/networkserverbrowserimpl.h"

#include <cstdint>
#include <string>

namespace GAME
{

class MatchmakingServerBrowser : public NetworkServerBrowserImpl
{
public:
    static constexpr int kReplyWaitMs = 10000;
    // Time for the longest list at one reply a frame, at a low frame rate.
    static constexpr int kRequestDeadlineMs = 30000;

    explicit MatchmakingServerBrowser(NetworkServerBrowser* browser);
    ~MatchmakingServerBrowser() override;

    // Refused (false) for the history list and while a request runs; true once sent, also
    // when sending failed.
    bool UpdateServerList(ServerListType type) override;
    // Appended to the next request as key=value, separated by a space.
    void AddFilter(const char* key, const char* value) override;
    void Update(int elapsedMs) override;
    void ClearServerList() override;
    void CancelServerListUpdate() override;
    int GetServerCount() override;
    bool IsServerListUpdating() override;
    // The service's own keys ("xn", "xq", "xr", "gameaddr", "xs", "xm"), then the shared ones.
    void HandleServerKeyValue(ServerInfo* server, const std::string& key, const std::string& value) override;
    // This machine's public IPv4 address (network byte order) as the service sees it; 0 without
    // a valid answer.
    unsigned QueryPublicIP();

    // Handles one datagram from the service as Update does.
    void HandleReply(const uint8_t* data, size_t size);

private:
    // A new socket connected to the service.
    void OpenSocket();

    MatchmakingSocket mSocket;
    bool mAwaitingReplies = false;
    uint32_t mRequestId = 0;
    int32_t mReplyCountdown = 0;
    int32_t mDeadlineCountdown = 0;
    mem::vector<uint8_t> mReceiveBuffer;
    mem::vector<ServerInfo*> mOwnEntries;
    mem::vector<uint8_t> mReplyBuffer;
    std::string mFilterText;
    RateLimitedLogs mRefusalLogs;
};

} // namespace GAME

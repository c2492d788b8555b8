#pragma once
// The internet server browser of the maker's matchmaking service: one list request over UDP, then
// one reply per server, each a zlib-compressed table of key/value texts that becomes an entry
// seen on infrastructure 1 (IP). A request ends on the end-of-list reply, or when 10 seconds pass
// without a server reply. Replies are read one datagram per frame, so a long list takes as many
// frames as it has games, whatever the frame rate. Anyone who can answer in the service's name can
// send as many as the link carries: an entry keeps no more of a text than a listing value holds, a
// request lists one game at each game address (a game with a platform id merges into its listing
// instead), and what it lists is bounded in entries and bytes by far more than the service's real
// list takes. A reply past those bounds lists nothing and does not renew the wait, so replies that
// never stop end the request all the same. Without the service's settings it sends nothing.
#include "engine/core/containers.h"
#include "engine/core/ratelimitedlog.h"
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
    // What one request lists at most: entries, the bytes one entry keeps (its record, texts and
    // players; a game of fifteen players with their items takes half), and those bytes in all
    // (4 KB a game; a game of two players with their items takes 3).
    static constexpr size_t kMaxListedServers = 4096;
    static constexpr size_t kMaxEntryBytes = 32 * 1024;
    static constexpr size_t kMaxListedBytes = 16 * 1024 * 1024;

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
    // The memory an entry holds, as the bounds above count it: its record, its texts at their
    // unit size and its players'.
    static size_t ListedBytes(const ServerInfo& entry);

private:
    // A new socket connected to the service.
    void OpenSocket();

    MatchmakingSocket mSocket;
    bool mAwaitingReplies = false;
    uint32_t mRequestId = 0;
    int32_t mReplyCountdown = 0;
    mem::vector<uint8_t> mReceiveBuffer;
    mem::vector<ServerInfo*> mOwnEntries;
    // What the entries handed over since the last ClearServerList take: the game addresses of
    // those without a platform id, and the bytes of all.
    mem::vector<std::string> mListedAddresses;
    size_t mListedBytes = 0;
    mem::vector<uint8_t> mReplyBuffer;
    std::string mFilterText;
    RateLimitedLogs mRefusalLogs;
};

} // namespace GAME

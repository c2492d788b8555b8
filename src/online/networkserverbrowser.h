#pragma once
// The games a client could join. In LAN mode the client connection manager feeds it the
// announcements that answer its LAN queries; in internet mode it drives the back-ends that fetch
// the lists of the internet services. The game program reads the list to show it and to pick a
// server.
//
// An announcement is outside bytes from anyone on the network: it is listed only when the
// address it names is the address it came from and its timestamp echoes one of our own recent
// queries, so no one can plant an entry (or an address to connect to) with a forged answer.
#include "engine/core/containers.h"
#include "engine/core/ratelimitedlog.h"
#include "net/networkaddress.h"
#include "online/networkserverbrowserimpl.h"
#include "online/serverinfo.h"

#include <cstdint>
#include <memory>

namespace GAME
{

class ServerAnnouncePacket;

enum NETWORK_BROWSING_MODE : int32_t
{
    kBrowsingNone = 0,
    kBrowsingLAN = 1,
    kBrowsingInternet = 2,
};

class NetworkServerBrowser
{
public:
    // Queries remembered for matching their answers, and how long an answer may take.
    static constexpr size_t kRecentQueryCount = 8;
    static constexpr int32_t kQueryAnswerWindowMs = 10000;
    // LAN games listed from one machine (one IP address), and in all: anyone on the LAN can
    // answer a query, as often as it likes. A newcomer past either bound takes the place of the
    // stalest game of its machine, or of the machines that hold the most, so a neighbour who
    // fills the list from a few machines cannot keep a genuine server out. The back-ends bound
    // what their services send where it arrives; the platform's list is the platform's.
    static constexpr size_t kMaxServersPerAddress = 4;
    static constexpr size_t kMaxAnnouncedServers = 256;
    // LAN games are never dropped for their age unless the game sets a timeout: the engine never
    // searches by itself, and a lobby open for minutes after one search still shows the games
    // that answered it. A game leaves once this many searches in a row that others answered have
    // had their answer windows without an answer from it: one answer lost on a busy network, or
    // a neighbour who answers every search, must not take a live game off the list.
    static constexpr int kDefaultServerListTimeoutMs = 2147483647;
    static constexpr size_t kMissedSearchesToLeave = 2;

    NetworkServerBrowser();
    // Clears the list and shuts the internet browser down.
    virtual ~NetworkServerBrowser();
    // The browser owns its entries and back-ends.
    NetworkServerBrowser(const NetworkServerBrowser&) = delete;
    NetworkServerBrowser& operator=(const NetworkServerBrowser&) = delete;

    void SetBrowsingMode(NETWORK_BROWSING_MODE mode) { mBrowsingMode = mode; }
    NETWORK_BROWSING_MODE GetBrowsingMode() const { return mBrowsingMode; }
    // LAN entries not heard from for longer than this are dropped (by default never).
    void SetServerListTimeout(int ms) { mServerListTimeout = ms; }
    int GetServerListTimeout() const { return mServerListTimeout; }

    // LAN browsing on; the client connection manager calls it when it initializes.
    void InitializeLANBrowser() { mLANEnabled = true; }
    // Adds the back-end of each internet service that can run (the platform's only when it
    // started); the internet-enabled flag, set by any back-end added.
    bool InitializeInternetBrowser();
    // A new back-end for the infrastructure (1 the matchmaking service, 2 the platform's game
    // servers) bound to this browser but not added to it; null when there is none.
    NetworkServerBrowserImpl* CreateImplementation(NetworkInfrastructureType type);
    // Takes the back-end and enables internet browsing.
    void AddImplementation(std::unique_ptr<NetworkServerBrowserImpl> implementation);
    // The LAN flag in LAN mode, the internet flag in internet mode, false otherwise.
    bool IsBrowserEnabled() const;

    // Internet mode: every back-end's update. LAN mode: drops the games that did not answer the
    // last kMissedSearchesToLeave searches that others answered, once the last one's answer
    // window has passed, and entries older than the timeout.
    void Update(int elapsedMs);
    // Takes ownership of the entry, seen on `infrastructure`, and lists it with that
    // infrastructure in its mask; true when it was listed or merged. An entry whose non-zero
    // Steam id is listed already is merged into that entry (infrastructure mask and ping) and
    // deleted; one of another mode's list type is deleted unlisted.
    bool AddServer(ServerInfo* server, NetworkInfrastructureType infrastructure);

    // The client connection manager's record of a LAN query it sent, stamped `timestamp`. A
    // query forgotten for a newer one takes no more answers: it is settled then, as Update
    // settles one whose answer window has passed.
    void RecordLANQuery(int32_t timestamp);
    // Lists or refreshes the game an announcement describes, as an entry of `listType`; `source`
    // is the address the datagram came from. False, with a log line (limited per kind) and
    // nothing changed, when the announced address is not the source's, the timestamp echoes none
    // of the recent queries. A new entry past the LAN bounds above takes the place of the stalest
    // one they choose.
    bool HandleServerAnnouncement(const ServerAnnouncePacket& announcement, const IPVNetworkAddress& source,
                                  uint32_t listType);

    // Internet mode only: passed to every back-end.
    void AddFilter(const char* key, const char* value);
    // Clears the list, then in internet mode starts every back-end's request: true when all
    // started. True in the other modes.
    bool UpdateServerList(ServerListType type);
    bool IsServerListUpdating();
    void CancelServerListUpdate();
    // Deletes every entry; in internet mode the back-ends forget theirs too.
    void ClearServerList();
    // Deletes a listed entry; the last entry takes its place. Nothing for an entry not listed.
    void RemoveServer(ServerInfo* server);

    // The first entry of the same family, address and port.
    bool IsInServerList(const IPVNetworkAddress& address) const;
    ServerInfo* GetServer(const IPVNetworkAddress& address) const;
    // -1 when the address is not listed.
    int GetPing(const IPVNetworkAddress& address) const;
    int GetTotalServerCount() const { return int(mServers.size()); }
    // Null past the end.
    ServerInfo* GetServer(unsigned index) const;

    // The router's public address; empty until a router gave one.
    const IPVNetworkAddress& GetMyPublicIP() const;
    void GetPlayerLevel(ServerInfo* server, int& level, int& range) const;

    // Clears the list and turns LAN browsing off.
    void ShutdownLANBrowser();
    // Clears the list, deletes the back-ends and turns internet browsing off.
    void ShutdownInternetBrowser();

private:
    struct RecentQuery
    {
        int32_t timestamp = 0;
        // Some game's answer to it was taken.
        bool answered = false;
    };

    // Whether the browsing mode lists entries of the list type.
    bool ListsType(uint32_t listType) const;
    // Marks the recent queries the timestamp echoes as answered; false when it echoes none that
    // is still within its answer window.
    bool TakeQueryAnswer(int32_t timestamp);
    // A query that takes no more answers: when some game answered it, the LAN games heard from
    // neither since it nor since the answered searches settled before it (kMissedSearchesToLeave
    // in all) are gone.
    void SettleQuery(const RecentQuery& query);
    // Drops what a new LAN game from the source's IP address needs dropped to stay within the
    // bounds.
    void MakeRoomForServerFrom(const IPVNetworkAddress& source);

    bool mLANEnabled = false;
    bool mInternetEnabled = false;
    NETWORK_BROWSING_MODE mBrowsingMode = kBrowsingNone;
    mem::vector<std::unique_ptr<ServerInfo>> mServers;
    int mServerListTimeout = kDefaultServerListTimeoutMs;
    mem::vector<std::unique_ptr<NetworkServerBrowserImpl>> mImplementations;
    // Oldest first.
    mem::vector<RecentQuery> mRecentQueries;
    // The timestamps of the last answered searches settled, oldest first, at most
    // kMissedSearchesToLeave.
    mem::vector<int32_t> mSettledAnswered;
    RateLimitedLogs mRefusalLogs;
};

} // namespace GAME

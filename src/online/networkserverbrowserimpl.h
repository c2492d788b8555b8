#pragma once
// A back-end of the server browser: fetches the games listed on one internet service and hands
// each finished entry to its browser's AddServer.
//
// Both services describe a game as listing values, pairs of short texts applied one by one with
// HandleServerKeyValue. Values come from anyone on the internet: integers are read like atoi
// (leading digits, 0 when there are none, clamped to 32 bits), a boolean is false only for the
// exact text "0", and a key made of a two-letter field and a decimal index names a player of the
// game. Player indices outside 0 to 63 are ignored, so no value can grow the player list past
// what a game holds, and a player's number list keeps no more numbers than one listing value
// carries, however often its key comes.
#include "net/gameinfo.h"
#include "online/serverinfo.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace GAME
{

class NetworkServerBrowser;

// A listing integer read as atoi reads it (leading space, a sign, the digits that follow; 0 when
// there are none), clamped to 32 bits where atoi's overflow is undefined.
int32_t ListingInt(std::string_view text);
// The listing keys both services share: applies one value to the entry; unknown keys change
// nothing.
void ApplyServerKeyValue(ServerInfo& server, const std::string& key, const std::string& value);

// The list a request asks for; the back-ends map them onto their service's lists.
enum ServerListType : int32_t
{
    kServerListInternet = 0,
    kServerListFriends = 1,
    kServerListHistory = 2,
};

class NetworkServerBrowserImpl
{
public:
    // Player keys name players 0 to kMaxListedPlayers - 1.
    static constexpr int32_t kMaxListedPlayers = 64;
    // A number takes at least two bytes of a listing value ("7:").
    static constexpr size_t kMaxListedNumbers = kMaxListingText / 2;

    explicit NetworkServerBrowserImpl(NetworkServerBrowser* browser) : mBrowser(browser) {}
    NetworkServerBrowserImpl(const NetworkServerBrowserImpl&) = delete;
    NetworkServerBrowserImpl& operator=(const NetworkServerBrowserImpl&) = delete;

    // ApplyServerKeyValue; a back-end whose service has keys of its own handles them first.
    virtual void HandleServerKeyValue(ServerInfo* server, const std::string& key, const std::string& value);
    // Closes the back-end's requests and sockets.
    virtual ~NetworkServerBrowserImpl();
    // Per-frame work: receives replies and hands finished entries to the browser's AddServer.
    virtual void Update(int elapsedMs) = 0;
    // Adds one filter to the next request.
    virtual void AddFilter(const char* key, const char* value) = 0;
    // Starts a request; false when the back-end refuses it.
    virtual bool UpdateServerList(ServerListType type) = 0;
    // Forgets the back-end's own record of listed entries (the browser owns the entries).
    virtual void ClearServerList() = 0;
    virtual void CancelServerListUpdate() = 0;
    virtual int GetServerCount() = 0;
    virtual bool IsServerListUpdating() = 0;

protected:
    NetworkServerBrowser* GetBrowser() const { return mBrowser; }

private:
    NetworkServerBrowser* mBrowser;
};

} // namespace GAME

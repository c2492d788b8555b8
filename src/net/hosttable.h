#pragma once
// The hosts of a game and the players banned from it. Every packet header carries a host id
// (0 to 14, four bits); the server is host 0 and joining clients take the smallest free id.
// A record's link state decides what passes: 0 nothing (a removed host), 1 system packets
// only (joined, not yet ready), 2 everything.
//
// A ban keeps the identity words the player sent and also the address (direct links) or
// platform id (platform links) it played from: the identity words are the client's own choice,
// so they alone cannot keep a player out. An empty identity is never recorded, since it would
// match every player who sends none. The list lives in memory only.
#include "engine/core/containers.h"
#include "net/networkaddress.h"
#include "platform/steam/steamid.h"

#include <cstdint>
#include <memory>

namespace GAME
{

class NetworkConnection;

enum HostLinkState : uint32_t
{
    kLinkStateNone = 0,
    kLinkStateConnected = 1,
    kLinkStateEnabled = 2,
};

struct HostRecord
{
    HostRecord() = default;
    // Deletes the connection when the record owns it.
    ~HostRecord();
    HostRecord(const HostRecord&) = delete;
    HostRecord& operator=(const HostRecord&) = delete;

    int32_t hostId = -1;
    // Never the same for two records of a table, though ids are used again: whoever made a
    // record tells it from a later one that took the same id.
    uint64_t serial = 0;
    NetworkConnection* connection = nullptr;
    // The server reads this host's packets only while it is set.
    bool connectionActive = true;
    bool ownsConnection = false;
    uint32_t linkState = kLinkStateNone;
    // Skipped by every lookup until the table purges it.
    bool removed = false;
    // The connect attempt that made the record; 0 for the server's own.
    uint32_t tag = 0;
    // Made by a handshake whose client has not verified yet: it holds no player place and ends
    // with its handshake.
    bool awaitingVerify = false;
    // The player's identity words; empty when none was given.
    mem::vector<uint32_t> uniqueId;
    // Entities the server removed for this host.
    mem::vector<uint32_t> removedEntities;
};

struct HostBan
{
    // Empty when the player gave none.
    mem::vector<uint32_t> uniqueId;
    // The IP address the player played from (any port); empty on other links.
    IPVNetworkAddress address;
    // The platform id the player played as; invalid on other links.
    CSteamID steamId;
};

class HostTable
{
public:
    static constexpr int32_t kMaxHostId = 14;
    static constexpr uint32_t kDefaultHostLimit = 4;

    HostTable() = default;
    virtual ~HostTable();
    HostTable(const HostTable&) = delete;
    HostTable& operator=(const HostTable&) = delete;

    // The new host id, or -1 when every place is held or every id is taken. Purges first.
    int32_t Insert(NetworkConnection* connection, bool ownsConnection, uint32_t tag);
    // Deletes every record with the id, removed or not.
    void Remove(int32_t hostId);
    // Lookups skip removed records; null when nothing matches.
    HostRecord* FindById(int32_t hostId) const;
    HostRecord* FindByTag(uint32_t tag) const;
    // A client (never host 0) on a direct link whose remote address has the address's family,
    // address and port.
    HostRecord* FindByAddress(const IPVNetworkAddress& address) const;
    // A host on a platform link whose remote platform id is the id.
    HostRecord* FindBySteamId(uint64_t steamId) const;
    // Reaches removed records too, until they are purged.
    void SetLinkState(int32_t hostId, uint32_t state);
    // 0 for a missing id.
    uint32_t GetLinkState(int32_t hostId) const;
    uint32_t CountActive() const;
    // The records that hold a player place: not removed, and not awaiting their verify. The
    // host limit bounds these.
    uint32_t CountPlaces() const;
    // Deletes every record marked removed.
    void Purge();
    // Deletes every record and forgets every ban.
    void Clear();

    // Bans the record's player: its identity when it gave one, and the address or platform id
    // of its connection. False when there was nothing to ban it by.
    bool Ban(const HostRecord& record);
    // The identity words match a ban exactly (same words, same order).
    bool IsBanned(const mem::vector<uint32_t>& uniqueId) const;
    // The IP address (whatever the port) or the platform id matches a ban.
    bool IsBanned(const NetworkAddress& from) const;
    const mem::vector<HostBan>& GetBanList() const { return mBans; }

    void SetHostLimit(uint32_t limit) { mHostLimit = limit; }
    uint32_t GetHostLimit() const { return mHostLimit; }
    // In the order of insertion, removed ones included.
    const mem::vector<std::unique_ptr<HostRecord>>& GetRecords() const { return mRecords; }

private:
    mem::vector<std::unique_ptr<HostRecord>> mRecords;
    mem::vector<HostBan> mBans;
    uint32_t mHostLimit = kDefaultHostLimit;
    uint64_t mLastSerial = 0;
};

} // namespace GAME

/*
 * Keeps the hosts of a session and the bans made from them. Insert gives a connection the lowest
 * free id, the Find methods look up records not marked removed, and Purge or Remove destroys
 * records, along with the connections they own. Pointers from the Find methods belong to the table
 * and last until their record is destroyed; inserting others does not move them. Bans are copies,
 * so they outlast the records they came from, until Clear.
 */
#include "net/hosttable.h"

#include "net/networkconnection.h"

#include <algorithm>

namespace GAME
{

HostRecord::~HostRecord()
{
    // A connection that is not owned must be deleted by its owner, and it may go on living after
    // the record.
    if (ownsConnection)
    {
        delete connection;
    }
}

HostTable::~HostTable()
{
    Clear();
}

int32_t HostTable::Insert(NetworkConnection* connection, bool ownsConnection, uint32_t tag)
{
    // Hosts awaiting verification take no place: with a limit of 4, three verified hosts and five
    // waiting ones still let another in. When -1 is returned no record took the connection, so it
    // stays the caller's.
    if (CountPlaces() >= mHostLimit)
    {
        return -1;
    }
    // Records marked removed still hold their ids, so they go before the search. This destroys
    // them, and pointers to them end here.
    Purge();
    // The lowest gap is taken: with 0, 1 and 3 in use the new host gets 2.
    int32_t id = 0;
    while (id <= kMaxHostId &&
           std::any_of(mRecords.begin(), mRecords.end(),
                       [id](const std::unique_ptr<HostRecord>& r) { return r->hostId == id; }))
    {
        ++id;
    }
    if (id > kMaxHostId)
    {
        return -1;
    }
    auto record = std::make_unique<HostRecord>();
    record->hostId = id;
    // Ids are reused but the serial moves on with each insertion, which tells a new holder of an
    // id from the previous one.
    record->serial = ++mLastSerial;
    record->connection = connection;
    record->ownsConnection = ownsConnection;
    record->tag = tag;
    if (connection != nullptr)
    {
        connection->SetPeerHostID(id);
    }
    mRecords.push_back(std::move(record));
    return id;
}

void HostTable::Remove(int32_t hostId)
{
    // Takes the record whether or not it is marked removed, and deletes an owned connection at
    // once.
    std::erase_if(mRecords, [hostId](const std::unique_ptr<HostRecord>& r) { return r->hostId == hostId; });
}

HostRecord* HostTable::FindById(int32_t hostId) const
{
    for (const std::unique_ptr<HostRecord>& record : mRecords)
    {
        if (!record->removed && record->hostId == hostId)
        {
            return record.get();
        }
    }
    return nullptr;
}

HostRecord* HostTable::FindByTag(uint32_t tag) const
{
    for (const std::unique_ptr<HostRecord>& record : mRecords)
    {
        if (!record->removed && record->tag == tag)
        {
            return record.get();
        }
    }
    return nullptr;
}

HostRecord* HostTable::FindByAddress(const IPVNetworkAddress& address) const
{
    for (const std::unique_ptr<HostRecord>& record : mRecords)
    {
        if (record->removed || record->hostId == 0 || record->connection == nullptr ||
            record->connection->GetInfrastructure() != kNetworkIP)
        {
            continue;
        }
        const NetworkAddress& remote = record->connection->GetRemoteAddress();
        // The address kind is tested first because the conversion is meant for IP addresses only.
        if (remote.GetNetworkIT() == kNetworkIP && IPVNetworkAddress::FromNetworkAddress(remote) == address)
        {
            return record.get();
        }
    }
    return nullptr;
}

HostRecord* HostTable::FindBySteamId(uint64_t steamId) const
{
    for (const std::unique_ptr<HostRecord>& record : mRecords)
    {
        if (record->removed || record->connection == nullptr ||
            record->connection->GetInfrastructure() != kNetworkSteam)
        {
            continue;
        }
        const NetworkAddress& remote = record->connection->GetRemoteAddress();
        // The cast is valid only once the address has said it is a Steam one, so the order of
        // these tests matters.
        if (remote.GetNetworkIT() == kNetworkSteam &&
            static_cast<const SteamNetworkAddress&>(remote).GetSteamID() == steamId)
        {
            return record.get();
        }
    }
    return nullptr;
}

// This reaches a record marked removed as well, though GetLinkState reports kLinkStateNone for it.
// An unknown id is ignored.
void HostTable::SetLinkState(int32_t hostId, uint32_t state)
{
    for (const std::unique_ptr<HostRecord>& record : mRecords)
    {
        if (record->hostId == hostId)
        {
            record->linkState = state;
            return;
        }
    }
}

uint32_t HostTable::GetLinkState(int32_t hostId) const
{
    const HostRecord* record = FindById(hostId);
    return record != nullptr ? record->linkState : kLinkStateNone;
}

uint32_t HostTable::CountActive() const
{
    // Includes hosts awaiting verification, which CountPlaces leaves out.
    return static_cast<uint32_t>(std::count_if(
        mRecords.begin(), mRecords.end(), [](const std::unique_ptr<HostRecord>& r) { return !r->removed; }));
}

uint32_t HostTable::CountPlaces() const
{
    return static_cast<uint32_t>(std::count_if(mRecords.begin(), mRecords.end(),
                                               [](const std::unique_ptr<HostRecord>& r)
                                               { return !r->removed && !r->awaitingVerify; }));
}

void HostTable::Purge()
{
    std::erase_if(mRecords, [](const std::unique_ptr<HostRecord>& r) { return r->removed; });
}

void HostTable::Clear()
{
    mRecords.clear();
    mBans.clear();
}

// Records every identity known for the host in one ban, and a match on one of them is enough
// later. The host's own record and connection are left as they are.
bool HostTable::Ban(const HostRecord& record)
{
    HostBan ban;
    ban.uniqueId = record.uniqueId;
    if (record.connection != nullptr)
    {
        const NetworkAddress& remote = record.connection->GetRemoteAddress();
        if (remote.GetNetworkIT() == kNetworkIP)
        {
            // The port changes from one connect attempt to the next; the address does not.
            ban.address = IPVNetworkAddress(IPVNetworkAddress::FromNetworkAddress(remote), 0);
        }
        else if (remote.GetNetworkIT() == kNetworkSteam)
        {
            ban.steamId = CSteamID(static_cast<const SteamNetworkAddress&>(remote).GetSteamID());
        }
    }
    // With no identity at all the ban could match nobody, so none is stored.
    if (ban.uniqueId.empty() && !ban.address.IsValid() && !ban.steamId.IsValid())
    {
        return false;
    }
    mBans.push_back(std::move(ban));
    return true;
}

bool HostTable::IsBanned(const mem::vector<uint32_t>& uniqueId) const
{
    // A ban made from an address alone has an empty unique id, so without this test every host
    // lacking an id would match it.
    if (uniqueId.empty())
    {
        return false;
    }
    return std::any_of(mBans.begin(), mBans.end(),
                       [&](const HostBan& ban) { return ban.uniqueId == uniqueId; });
}

bool HostTable::IsBanned(const NetworkAddress& from) const
{
    if (from.GetNetworkIT() == kNetworkIP)
    {
        const IPVNetworkAddress& address = IPVNetworkAddress::FromNetworkAddress(from);
        // Validity is checked on both sides, because a ban made from a Steam host or a bare unique
        // id carries no IP address to compare.
        return address.IsValid() &&
               std::any_of(mBans.begin(), mBans.end(),
                           [&](const HostBan& ban)
                           { return ban.address.IsValid() && ban.address.IsIPAddressEqual(address); });
    }
    if (from.GetNetworkIT() == kNetworkSteam)
    {
        const CSteamID id(static_cast<const SteamNetworkAddress&>(from).GetSteamID());
        return id.IsValid() &&
               std::any_of(mBans.begin(), mBans.end(),
                           [&](const HostBan& ban) { return ban.steamId.IsValid() && ban.steamId == id; });
    }
    return false;
}

} // namespace GAME

// The host table: ids by the smallest-free rule under the host limit, removed records hidden
// from lookups until purged, owned connections freed with their records, and bans that hold
// by identity, address or platform id.
#include "fixtures/enginefixture.h"
#include "fixtures/notepacket.h"
#include "fixtures/recordingsocket.h"
#include "net/hosttable.h"
#include "net/nettesthelpers.h"
#include "net/udpnetworkconnection.h"
#include "net/udpsocket.h"

#include <gtest/gtest.h>

#include <chrono>

#include <memory>
#include <vector>

using namespace GAME;

namespace
{

// Notes its own deletion, to show who frees a connection.
class WatchedConnection : public test::TestConnection
{
public:
    // The flag belongs to the caller and must outlive the connection, since the destructor writes
    // through this pointer.
    explicit WatchedConnection(bool* deleted) : mDeleted(deleted) {}
    ~WatchedConnection() override { *mDeleted = true; }

private:
    bool* mDeleted;
};

// A valid individual platform id with the account number.
uint64_t PlatformId(uint32_t account)
{
    // The casts to 64 bits come before the shifts because shifting a 32-bit value that far is
    // undefined. The account fills the low 32 bits and the fixed bits lie above it, so
    // PlatformId(77) and PlatformId(78) differ in the account alone.
    return (uint64_t(1) << 56) | (uint64_t(1) << 52) | (uint64_t(1) << 32) | account;
}

// Sets the flag and leaves the record in the table, unlike Remove, so tests can look at the time
// between a host's removal and its purge. An id that no record has changes nothing.
void MarkRemoved(HostTable& table, int32_t hostId)
{
    for (const std::unique_ptr<HostRecord>& record : table.GetRecords())
    {
        if (record->hostId == hostId)
        {
            record->removed = true;
        }
    }
}

} // namespace

TEST(HostTable, IdsAreTheSmallestFreeUnderTheLimit)
{
    HostTable table;
    EXPECT_EQ(table.Insert(nullptr, false, 0), 0) << "the server's own record";
    EXPECT_EQ(table.Insert(nullptr, false, 11), 1);
    EXPECT_EQ(table.Insert(nullptr, false, 12), 2);
    EXPECT_EQ(table.Insert(nullptr, false, 13), 3);
    // The server's own record counts towards the limit, so ids 0 to 3 fill it.
    EXPECT_EQ(table.Insert(nullptr, false, 14), -1) << "four hosts fill the default limit";

    // A disconnected host still counts until it is marked removed; its id comes back after, its
    // serial never does.
    const uint64_t serial = table.FindById(2)->serial;
    // The serial was copied out beforehand because the Insert below purges this record, and a
    // pointer to it would then dangle.
    MarkRemoved(table, 2);
    EXPECT_EQ(table.CountActive(), 3u);
    EXPECT_EQ(table.Insert(nullptr, false, 15), 2);
    EXPECT_EQ(table.GetRecords().size(), 4u) << "Insert purged the removed record";
    EXPECT_EQ(table.FindById(2)->tag, 15u);
    EXPECT_NE(table.FindById(2)->serial, serial);

    // Ids stop at 14 however high the limit.
    table.SetHostLimit(100);
    // Ids 0 to 3 are still held, so the loop fills the rest from 4 up. The Insert after it fails
    // for want of an id, as the limit of 100 is far from reached.
    for (int32_t expected = 4; expected <= HostTable::kMaxHostId; ++expected)
    {
        EXPECT_EQ(table.Insert(nullptr, false, 0), expected);
    }
    EXPECT_EQ(table.Insert(nullptr, false, 0), -1);

    // Remove takes effect at once, with no purge in between, and the gap it leaves in the middle
    // of the range is the next id given out.
    table.Remove(7);
    EXPECT_EQ(table.FindById(7), nullptr);
    EXPECT_EQ(table.Insert(nullptr, false, 0), 7);
}

TEST(HostTable, RecordsAwaitingTheirVerifyHoldNoPlace)
{
    HostTable table;
    table.SetHostLimit(2);
    ASSERT_EQ(table.Insert(nullptr, false, 0), 0);
    // Handshakes nobody verified: as many as there are ids, none of them a player.
    for (int32_t id = 1; id <= 5; ++id)
    {
        ASSERT_EQ(table.Insert(nullptr, false, uint32_t(id)), id);
        // The flag has to be set before the next Insert. With a limit of 2, the server and one
        // unflagged host would already fill the game, and id 2 would be refused.
        table.FindById(id)->awaitingVerify = true;
    }
    EXPECT_EQ(table.CountActive(), 6u);
    EXPECT_EQ(table.CountPlaces(), 1u);
    // One verifies and fills the game; then no new record is made.
    table.FindById(3)->awaitingVerify = false;
    // The server and host 3 make two places, which is the limit. Insert then refuses although id 6
    // is free; the four records still waiting play no part in that.
    EXPECT_EQ(table.CountPlaces(), 2u);
    EXPECT_EQ(table.Insert(nullptr, false, 6), -1);
}

TEST(HostTable, NewRecordsStartConnectedActiveAndWithoutLinkState)
{
    HostTable table;
    test::TestConnection connection;
    ASSERT_EQ(table.Insert(&connection, false, 42), 0);
    const HostRecord* record = table.FindById(0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->connection, &connection);
    EXPECT_TRUE(record->connectionActive);
    EXPECT_FALSE(record->ownsConnection);
    EXPECT_EQ(record->linkState, kLinkStateNone);
    EXPECT_FALSE(record->removed);
    EXPECT_EQ(record->tag, 42u);
    EXPECT_TRUE(record->uniqueId.empty());
    EXPECT_TRUE(record->removedEntities.empty());
}

TEST(HostTable, RemovedRecordsAreHiddenFromLookupsButNotFromSetLinkState)
{
    HostTable table;
    test::TestConnection server, udp;
    udp.SetRemote(test::Address("10.0.0.7", 42860));
    test::TestConnection steamLink(kNetworkSteam);
    // A platform host is looked up by the remote id of its socket, so the link needs a socket with
    // that id before FindBySteamId can match it.
    steamLink.AttachSocket(Socket::kSteam)->SetSteamRemote(PlatformId(77));
    ASSERT_EQ(table.Insert(&server, false, 0), 0);
    ASSERT_EQ(table.Insert(&udp, false, 5), 1);
    ASSERT_EQ(table.Insert(&steamLink, false, 6), 2);

    EXPECT_EQ(table.FindByTag(5), table.FindById(1));
    EXPECT_EQ(table.FindByAddress(test::Address("10.0.0.7", 42860)), table.FindById(1));
    EXPECT_EQ(table.FindByAddress(test::Address("10.0.0.7", 42861)), nullptr) << "the port matters";
    EXPECT_EQ(table.FindBySteamId(PlatformId(77)), table.FindById(2));
    EXPECT_EQ(table.FindBySteamId(PlatformId(78)), nullptr);

    // Both hosts get a state other than none first, so that reading none after the removal shows
    // the record is hidden and not merely untouched.
    table.SetLinkState(1, kLinkStateEnabled);
    table.SetLinkState(2, kLinkStateConnected);
    MarkRemoved(table, 1);
    MarkRemoved(table, 2);
    EXPECT_EQ(table.FindById(1), nullptr);
    EXPECT_EQ(table.FindByTag(5), nullptr);
    EXPECT_EQ(table.FindByAddress(test::Address("10.0.0.7", 42860)), nullptr);
    EXPECT_EQ(table.FindBySteamId(PlatformId(77)), nullptr);
    EXPECT_EQ(table.GetLinkState(1), kLinkStateNone) << "a removed host reads as missing";
    EXPECT_EQ(table.CountActive(), 1u);

    table.SetLinkState(1, kLinkStateConnected);
    // The record is read by its position because the lookups hide it now. Nothing has been purged
    // yet, so host 1 is still the second record.
    EXPECT_EQ(table.GetRecords()[1]->linkState, kLinkStateConnected);
    table.Purge();
    EXPECT_EQ(table.GetRecords().size(), 1u);
    // With the record gone, setting a state is ignored and creates no record.
    table.SetLinkState(1, kLinkStateEnabled);
    EXPECT_EQ(table.GetLinkState(1), kLinkStateNone);
}

TEST(HostTable, TheServersOwnRecordIsNeverFoundByAddress)
{
    HostTable table;
    test::TestConnection own;
    own.SetRemote(test::Address("127.0.0.1", 42805));
    ASSERT_EQ(table.Insert(&own, false, 0), 0);
    EXPECT_EQ(table.FindByAddress(test::Address("127.0.0.1", 42805)), nullptr);
}

TEST(HostTable, RecordsFreeOnlyTheConnectionsTheyOwn)
{
    // The flags are declared before the connections and the table, so they are still alive when
    // the destructors write to them.
    bool ownedGone = false, lentGone = false, clearedGone = false;
    auto* owned = new WatchedConnection(&ownedGone);
    WatchedConnection lent(&lentGone);
    {
        HostTable table;
        ASSERT_EQ(table.Insert(owned, true, 0), 0);
        ASSERT_EQ(table.Insert(&lent, false, 0), 1);
        ASSERT_EQ(table.Insert(new WatchedConnection(&clearedGone), true, 0), 2);
        // The table deletes this connection together with its record, so the pointer `owned` must
        // not be used from here on.
        table.Remove(0);
        EXPECT_TRUE(ownedGone);
        table.Remove(1);
        EXPECT_FALSE(lentGone);
        EXPECT_FALSE(clearedGone);
    }
    EXPECT_TRUE(clearedGone) << "the table's destruction frees what its records own";
}

TEST(HostTable, BansHoldByIdentityAddressOrPlatformId)
{
    HostTable table;
    test::TestConnection direct, platform(kNetworkSteam), anonymous;
    direct.SetRemote(test::Address("203.0.113.9", 42855));
    platform.AttachSocket(Socket::kSteam)->SetSteamRemote(PlatformId(500));
    ASSERT_EQ(table.Insert(&direct, false, 1), 0);
    ASSERT_EQ(table.Insert(&platform, false, 2), 1);
    ASSERT_EQ(table.Insert(&anonymous, false, 3), 2);
    // Host 0 alone gets an identity. Host 1 is banned with an empty one, which is what the empty
    // case below relies on.
    table.FindById(0)->uniqueId = {7, 8, 9};

    EXPECT_TRUE(table.Ban(*table.FindById(0)));
    EXPECT_TRUE(table.Ban(*table.FindById(1)));
    EXPECT_FALSE(table.Ban(*table.FindById(2))) << "nothing to ban an anonymous loopback host by";
    // The refused ban adds no entry.
    ASSERT_EQ(table.GetBanList().size(), 2u);

    const struct
    {
        const char* name;
        std::vector<uint32_t> identity;
        bool banned;
    } identities[] = {
        {"the same words", {7, 8, 9}, true},
        {"another order", {9, 8, 7}, false},
        {"a prefix", {7, 8}, false},
        {"longer", {7, 8, 9, 10}, false},
        {"empty: the platform player sent none, yet no one is banned by it", {}, false},
    };
    for (const auto& c : identities)
    {
        // The words are compared as a whole and in order. The copy is needed because IsBanned
        // takes the engine's own vector type.
        EXPECT_EQ(table.IsBanned(mem::vector<uint32_t>(c.identity.begin(), c.identity.end())), c.banned)
            << c.name;
    }

    EXPECT_TRUE(table.IsBanned(test::Address("203.0.113.9", 42870))) << "any port of the banned address";
    EXPECT_FALSE(table.IsBanned(test::Address("203.0.113.10", 42855)));
    EXPECT_FALSE(table.IsBanned(IPVNetworkAddress()));
    EXPECT_TRUE(table.IsBanned(SteamNetworkAddress(PlatformId(500), 3)));
    EXPECT_FALSE(table.IsBanned(SteamNetworkAddress(PlatformId(501), 3)));
    // The entry for host 0 was made without a platform id, and an address without one must not
    // match it.
    EXPECT_FALSE(table.IsBanned(SteamNetworkAddress(0, -1)));
    EXPECT_FALSE(table.IsBanned(LoopbackNetworkAddress()));

    // Clear drops the records and the ban list together.
    table.Clear();
    EXPECT_TRUE(table.GetRecords().empty());
    EXPECT_FALSE(table.IsBanned(mem::vector<uint32_t>{7, 8, 9}))
        << "the list lives no longer than the table's game";
}

// The packet readers decide by the sender which replicated entities a packet may create, so
// what arrives on a host's link must read as from that host, whoever the bytes claim to be.
TEST(HostTable, WhatArrivesOnAHostsLinkIsReadAsFromThatHost)
{
    test::CapturingEngine engine;
    test::GameCreator creator;
    engine.SetNetPacketCreator(&creator);
    const IPVNetworkAddress loopback(kAddressIPv4, "127.0.0.1", 0);
    HostTable table;
    for (int32_t id = 0; id < 3; ++id)
    {
        SCOPED_TRACE(id);
        auto* connection = new UdpNetworkConnection(kNetworkModeLAN);
        ASSERT_EQ(table.Insert(connection, true, uint32_t(id)), id);
        Socket& link = *connection->GetSocket();
        UdpSocket peer(kAddressIPv4, 1400);
        // Port 0 lets the system pick a free port, so both sockets must be bound before either can
        // connect to the other's local address.
        ASSERT_TRUE(link.Bind(loopback));
        ASSERT_TRUE(peer.Bind(loopback));
        // The link hears its peer alone.
        ASSERT_TRUE(connection->Connect(peer.GetLocalAddress()));
        ASSERT_TRUE(peer.Connect(link.GetLocalAddress()));
        test::NotePacket note(id, 3);
        // No host in this test has id 7, so a packet read as from `id` cannot owe that to the
        // sender's claim. The claim is set before the buffer is prepared so that it goes out with
        // the bytes.
        note.SetHostID(7);
        const uint32_t size = note.PrepareOutBuffer();
        ASSERT_GT(peer.Transmit(note.GetOutBuffer(), int32_t(size), 0, false), 0);
        std::unique_ptr<NetPacket> received;
        const auto deadline = std::chrono::steady_clock::now() + test::kTimeOut;
        while (!received && std::chrono::steady_clock::now() < deadline)
        {
            // Receive may return null while the datagram is still on its way, so it is polled
            // until the deadline.
            received.reset(link.Receive());
        }
        ASSERT_NE(received, nullptr);
        EXPECT_EQ(received->GetHeader().senderHostId, id);
        // The socket leaves it for the link to read once its signature holds: as from that host.
        auto* unread = dynamic_cast<UnreadPacket*>(received.get());
        ASSERT_NE(unread, nullptr);
        const std::unique_ptr<NetPacket> read = unread->Read();
        const auto* readNote = dynamic_cast<const test::NotePacket*>(read.get());
        ASSERT_NE(readNote, nullptr);
        EXPECT_EQ(readNote->readFrom, id);
    }
    // The creator is declared after the engine and destroyed before it, so the engine must let go
    // of it here.
    engine.SetNetPacketCreator(nullptr);
}

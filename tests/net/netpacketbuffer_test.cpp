// Packet headers and the two payload serialisers: exact wire bytes typed from the format, and
// reads that stop at the end of what arrived.
#include "engine/worldcoords.h"
#include "fixtures/wirebytes.h"
#include "net/netpacket.h"
#include "net/netpacketbuffer.h"
#include "net/nettesthelpers.h"
#include "net/spawnactorpacket.h"
#include "objects/objectmanager.h"
#include "objects/smartobjectid.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

using Bytes = std::vector<uint8_t>;

// Done finishes the packet and returns its full size, header included. The buffer must have been
// made over this same packet, because the bytes are copied from the packet's own out buffer.
Bytes Built(NetPacket& packet, NetPacketOutBuffer& out)
{
    const uint32_t size = out.Done(false);
    return Bytes(packet.GetOutBuffer(), packet.GetOutBuffer() + size);
}

// The expected 16-byte header with a zero sequence. Only the low byte of the size can be given, so
// a whole packet built with it must stay within 255 bytes.
Bytes HeaderOf(uint8_t size, uint8_t type, uint8_t flags)
{
    return {size, 0, type, flags, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
}

} // namespace

// Byte 3 packs two fields: the low four bits are the host id and 0x10 marks out of band. Host 0x13
// is therefore cut to 3, and host 15 out of band gives 0x1F. The sequence is little-endian, so
// 0x01020304 goes out as 4, 3, 2, 1.
TEST(NetPacketHeader, FieldsTakeTheirWireWidths)
{
    struct Row
    {
        int32_t hostId;
        bool outOfBand;
        int32_t sequence;
        Bytes expected;
    };
    const Row rows[] = {
        {0, false, 0, {16, 0, 33, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {0x13, false, 0, {16, 0, 33, 0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {15, true, 0x01020304, {16, 0, 33, 0x1F, 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Row& row : rows)
    {
        NetPacket packet(kSpawnActorPacket);
        packet.SetHostID(row.hostId);
        packet.GetHeader().outOfBand = row.outOfBand;
        packet.GetHeader().sequence = row.sequence;
        NetPacketOutBuffer out(packet);
        EXPECT_EQ(Built(packet, out), row.expected) << row.hostId;

        NetPacketHeader header;
        // Set before the bytes are parsed, and to a value that no row's host id takes on the wire
        // (0, 3 and 15), so mixing up the two ids would show.
        header.senderHostId = 2;
        NetPacketInBuffer in(header, row.expected.data(), int32_t(row.expected.size()));
        EXPECT_FALSE(in.HasFailed());
        EXPECT_EQ(header.size, 16);
        EXPECT_EQ(header.type, 33);
        EXPECT_EQ(header.hostId, row.hostId & 0x0F);
        EXPECT_EQ(header.outOfBand, row.outOfBand);
        EXPECT_EQ(header.sequence, row.sequence);
        EXPECT_EQ(in.GetSenderHostID(), 2) << "the wire does not change who sent it";
    }
}

TEST(NetPacketBuffer, ValuesAreWrittenInTheirEncodings)
{
    NetPacket packet(kSpawnActorPacket);
    NetPacketOutBuffer out(packet);
    const bool yes = true;
    out.Add(int32_t(-2));
    out.Add(&yes);
    out.AddRaw("");
    out.AddFileName("Records\\Creatures\\Ogre.DBR");
    // Without a region the coordinates are not sent: 1, 2, 3 become twelve zero bytes behind a
    // region of -1.
    const WorldVec3 nowhere(nullptr, Vec3(1, 2, 3));
    out.Add(&nowhere);
    SmartObjectId plain(nullptr);
    // An id takes five bytes: the number, little-endian, then a flag byte, which is zero here
    // because the id is not set to replicate.
    plain = 0x10000007u;
    out.Add(&plain);
    // The value, the flag, the empty raw text, the lowered name, no region and a zeroed
    // position, then the id.
    const std::string lowered = "records/creatures/ogre.dbr";
    using test::operator+;
    const Bytes payload = test::I32(-2) + Bytes{1} + test::Text("") + test::Text(lowered) + test::I32(-1) +
                          Bytes(12, 0) + Bytes{7, 0, 0, 0x10, 0};
    EXPECT_EQ(Built(packet, out), test::Concat(HeaderOf(uint8_t(16 + payload.size()), 33, 0), payload));

    // Read back: the null region leaves the target as it was.
    NetPacketHeader header;
    const Bytes wire = test::Concat(HeaderOf(uint8_t(16 + payload.size()), 33, 0), payload);
    NetPacketInBuffer in(header, wire.data(), int32_t(wire.size()));
    int32_t value = 0;
    bool flag = false;
    // Starts non-empty so that reading the empty text has to overwrite it.
    std::string empty = "x";
    std::string name;
    // The twelve position bytes are still consumed, or the id after them would be misread, yet the
    // target keeps its 9s.
    WorldVec3 target(nullptr, Vec3(9, 9, 9));
    SmartObjectId id(nullptr);
    in.Remove(&value);
    in.Remove(&flag);
    in.RemoveRaw(empty);
    in.RemoveRaw(name);
    in.Remove(&target);
    in.Remove(&id);
    EXPECT_FALSE(in.HasFailed());
    EXPECT_EQ(in.GetRemaining(), 0u);
    EXPECT_EQ(value, -2);
    EXPECT_TRUE(flag);
    EXPECT_EQ(empty, "");
    EXPECT_EQ(name, lowered);
    EXPECT_EQ(target.position, Vec3(9, 9, 9));
    EXPECT_EQ(id.GetId(), 0x10000007u);
    EXPECT_FALSE(id.ShouldReplicate());
    EXPECT_EQ(id.GetPendingObject(), nullptr);
}

// Each row gives only a payload; the loop puts a header with the true size before it, so the
// failure comes from reading the payload and not from the header.
TEST(NetPacketBuffer, ReadsStopAtTheEndOfWhatArrived)
{
    struct Row
    {
        const char* name;
        Bytes payload;
        std::function<void(NetPacketInBuffer&)> read;
    };
    const std::vector<Row> rows = {
        {"a word with three bytes left",
         {1, 2, 3},
         [](NetPacketInBuffer& in)
         {
             uint32_t value = 7;
             in.Remove(&value);
             EXPECT_EQ(value, 0u) << "a failed read yields zero";
         }},
        {"a text longer than the packet",
         {0xFF, 0, 0, 0, 'a'},
         [](NetPacketInBuffer& in)
         {
             // The length prefix says 255 and one byte follows. The old text is cleared, not kept.
             std::string text = "old";
             EXPECT_FALSE(in.RemoveRaw(text));
             EXPECT_EQ(text, "");
         }},
        {"a text above the limit",
         {0x01, 0x00, 0x01, 0x00},
         [](NetPacketInBuffer& in)
         {
             // The prefix is little-endian 0x00010001, which is 65537.
             std::string text;
             EXPECT_FALSE(in.RemoveRaw(text));
         }},
        {"a list longer than its ids could fill",
         {100, 0, 0, 0, 1, 0, 0, 0, 0},
         [](NetPacketInBuffer& in)
         {
             // A hundred ids of five bytes would need 500, and five arrive. Even the one complete
             // id is not kept, so a bad count leaves the list empty.
             SmartObjectIdList list(nullptr);
             in.Remove(list);
             EXPECT_EQ(list.Size(), 0u);
         }},
        {"a reference cut after its id",
         {1, 0, 0, 0},
         [](NetPacketInBuffer& in)
         {
             // Four of the five bytes arrive: the id is whole but its flag byte is missing, and
             // the flag ends up false.
             SmartObjectId id(nullptr);
             in.Remove(&id);
             EXPECT_FALSE(id.ShouldReplicate());
         }},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        const Bytes wire = test::Concat(HeaderOf(uint8_t(16 + row.payload.size()), 33, 0), row.payload);
        NetPacketHeader header;
        NetPacketInBuffer in(header, wire.data(), int32_t(wire.size()));
        row.read(in);
        EXPECT_TRUE(in.HasFailed());
        // Starts true, so the false checked below can only have been written by the failed read.
        bool after = true;
        in.Remove(&after);
        EXPECT_FALSE(after) << "every later read fails as well";
    }

    NetPacketHeader header;
    // Three bytes of a 16-byte header: the constructor parses the header itself, so the failure
    // shows before anything is read.
    const Bytes shortHeader = {16, 0, 33};
    NetPacketInBuffer in(header, shortHeader.data(), int32_t(shortHeader.size()));
    EXPECT_TRUE(in.HasFailed());
}

TEST(NetPacketBuffer, ListsKeepTheirOrderAndAppend)
{
    NetPacket packet(kSpawnActorPacket);
    SmartObjectIdList list(nullptr);
    list = mem::vector<uint32_t>{5, 6};
    list = mem::vector<uint32_t>{7, 8};
    EXPECT_EQ(list.Size(), 4u) << "assignment appends";
    // An index equal to the size, one past the last id, gives null.
    EXPECT_EQ(list[list.Size()], nullptr);
    NetPacketOutBuffer out(packet);
    out.Add(list);
    // A four-byte count, then five bytes for each id: 4 + 4 * 5 = 24, which makes a packet of 40
    // bytes.
    const Bytes payload = {4, 0, 0, 0, 5, 0, 0, 0, 0, 6, 0, 0, 0, 0, 7, 0, 0, 0, 0, 8, 0, 0, 0, 0};
    const Bytes wire = Built(packet, out);
    EXPECT_EQ(wire, test::Concat(HeaderOf(uint8_t(16 + payload.size()), 33, 0), payload));

    NetPacketHeader header;
    SmartObjectIdListNullable read(nullptr);
    // Already in the list before the read, to show that Remove appends to what is there and does
    // not replace it.
    read.AddId(1);
    NetPacketInBuffer in(header, wire.data(), int32_t(wire.size()));
    in.Remove(read);
    EXPECT_FALSE(in.HasFailed());
    EXPECT_EQ(read.GetIdList(), (mem::vector<uint32_t>{1, 5, 6, 7, 8}));
    // Index 4 is id 8, the last one off the wire, so ids added by reading also get the nullable
    // list's setting.
    EXPECT_TRUE(read[4]->IsNullAllowed());
}

TEST(SpawnActorPacket, DescribesItsActorAndAlwaysReplicates)
{
    SpawnActorPacket packet;
    EXPECT_FALSE(packet.actor.ShouldReplicate());
    packet.actor = 42u;
    // The header block, then the actor's line, as every packet describes itself.
    const std::string description = packet.GetPacketDescription(false);
    // Only the ending is compared, which leaves the header block's wording free to change.
    EXPECT_TRUE(description.ends_with("\r\n\r\nActor Object Id: 42\r\n")) << description;
    EXPECT_EQ(packet.GetPacketClass(), kPacketClassGame);
    // Without a live entity of the id the payload is the id and a zero byte.
    const uint32_t size = packet.PrepareOutBuffer();
    // PrepareOutBuffer turned this on; it was false after construction. The flag byte on the wire
    // is still zero, as no entity has id 42, so the size is 16 + 4 + 1 = 21.
    EXPECT_TRUE(packet.actor.ShouldReplicate());
    const Bytes expected = test::Concat(HeaderOf(21, 33, 0), {42, 0, 0, 0, 0});
    EXPECT_EQ(Bytes(packet.GetOutBuffer(), packet.GetOutBuffer() + size), expected);
    // Destroy is a static call on state this test does not own, which could otherwise outlast it.
    ObjectManager::Destroy();
}

// The value encodings beyond the landed ones: exact bytes typed out from the format, each read
// back by its reader, and record names as database indexes.
#include "engine/core/name.h"
#include "engine/engine.h"
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "fixtures/wirebytes.h"
#include "lib/databasewriter.h"
#include "net/netpacket.h"
#include "net/netpacketbuffer.h"
#include "net/networkaddress.h"
#include "net/networkindex.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <functional>
#include <string>
#include <vector>

using namespace GAME;
using test::Address127;

namespace
{

using Bytes = std::vector<uint8_t>;

// One value in its wire form. The payload leaves out the packet header, and the reading step makes
// its own checks because each value has its own type and result.
struct EncodingRow
{
    const char* name;
    // Null in the rows for cut values, whose bytes are put on the wire by hand.
    std::function<void(NetPacketOutBuffer&)> write;
    Bytes payload;
    std::function<void(NetPacketInBuffer&)> readAndCheck;
};

} // namespace

// Each row goes the full way: write, compare the payload with typed bytes, finish the packet, then
// read it back from the same buffer. Comparing the bytes as well catches a writer and a reader
// that share the same mistake.
TEST(NetPacketEncoding, EveryValueByItsBytes)
{
    const std::vector<EncodingRow> rows = {
        {"one byte",
         [](NetPacketOutBuffer& out)
         {
             const char c = 'x';
             out.Add(&c);
         },
         {'x'},
         [](NetPacketInBuffer& in)
         {
             char c = 0;
             in.Remove(&c);
             EXPECT_EQ(c, 'x');
         }},
        {"a bool reads any non-zero byte as true",
         [](NetPacketOutBuffer& out) { out.AddBytes("\x07", 1); },
         {7},
         [](NetPacketInBuffer& in)
         {
             // Starts as false, so the true can only come from the byte 7.
             bool b = false;
             in.Remove(&b);
             EXPECT_TRUE(b);
         }},
        {"a float",
         [](NetPacketOutBuffer& out) { out.Add(1.0f); },
         {0, 0, 0x80, 0x3F},
         [](NetPacketInBuffer& in)
         {
             float f = 0;
             in.Remove(&f);
             EXPECT_EQ(f, 1.0f);
         }},
        {"a name is its digest",
         [](NetPacketOutBuffer& out)
         {
             const Name n = Name::Create("a");
             out.Add(&n);
         },
         {0x2C, 0x29, 0x0C, 0xE4},
         [](NetPacketInBuffer& in)
         {
             Name n;
             in.Remove(&n);
             EXPECT_EQ(n, Name::Create("a"));
         }},
        {"16-bit unsigned: 0xFFFF widens to all ones",
         [](NetPacketOutBuffer& out) { out.Add16Bit(0x1FFFFu); },
         {0xFF, 0xFF},
         [](NetPacketInBuffer& in)
         {
             // Only the low 16 bits travel, so 0x1FFFF is sent as 0xFFFF, and the unsigned reader
             // turns exactly that value into 0xFFFFFFFF. A real 65535 can't be told apart from all
             // ones.
             uint32_t v = 0;
             in.Remove16Bit(&v);
             EXPECT_EQ(v, 0xFFFFFFFFu);
         }},
        {"16-bit unsigned: 0xFFFE stays",
         [](NetPacketOutBuffer& out) { out.Add16Bit(0xFFFEu); },
         {0xFE, 0xFF},
         [](NetPacketInBuffer& in)
         {
             // The neighbouring value is widened with zeros. Plain sign extension would satisfy
             // the row above but give 0xFFFFFFFE here.
             uint32_t v = 0;
             in.Remove16Bit(&v);
             EXPECT_EQ(v, 0x0000FFFEu);
         }},
        {"16-bit signed: sign-extended",
         [](NetPacketOutBuffer& out) { out.Add16Bit(int32_t(-2)); },
         {0xFE, 0xFF},
         [](NetPacketInBuffer& in)
         {
             // The same two bytes as in the row above: the signed type of the target picks the
             // overload that extends the sign.
             int32_t v = 0;
             in.Remove16Bit(&v);
             EXPECT_EQ(v, -2);
         }},
        {"16-bit signed: positive",
         [](NetPacketOutBuffer& out) { out.Add16Bit(int32_t(0x1234)); },
         {0x34, 0x12},
         [](NetPacketInBuffer& in)
         {
             int32_t v = 0;
             in.Remove16Bit(&v);
             EXPECT_EQ(v, 0x1234);
         }},
        {"a text through Add",
         [](NetPacketOutBuffer& out) { out.Add(std::string("ab")); },
         {2, 0, 0, 0, 'a', 'b'},
         [](NetPacketInBuffer& in)
         {
             // The old content must be replaced and not appended to.
             std::string s = "old";
             EXPECT_TRUE(in.Remove(&s));
             EXPECT_EQ(s, "ab");
         }},
        {"a wide text counts UTF-16 units",
         [](NetPacketOutBuffer& out) { out.Add(std::wstring(L"h\u00e9\U0001F600")); },
         {4, 0, 0, 0, 'h', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE},
         [](NetPacketInBuffer& in)
         {
             // U+1F600 lies beyond 16 bits and travels as the pair D83D DE00, so three characters
             // count as four units. The reader has to join the pair again.
             std::wstring s = L"old";
             EXPECT_TRUE(in.Remove(&s));
             EXPECT_EQ(s, L"h\u00e9\U0001F600");
         }},
        {"an empty wide text",
         [](NetPacketOutBuffer& out) { out.Add(std::wstring()); },
         {0, 0, 0, 0},
         [](NetPacketInBuffer& in)
         {
             std::wstring s = L"old";
             EXPECT_TRUE(in.Remove(&s));
             EXPECT_EQ(s, L"");
         }},
        {"an address is its 128 bytes",
         [](NetPacketOutBuffer& out)
         {
             // The constructor takes the port in network order, hence htons; ToString gives it in
             // host order.
             const IPVNetworkAddress a(kAddressIPv4, "127.0.0.1", htons(42805));
             out.Add(&a);
         },
         Address127(42805),
         [](NetPacketInBuffer& in)
         {
             IPVNetworkAddress a;
             in.Remove(&a);
             EXPECT_EQ(a.ToString(), "127.0.0.1:42805");
             EXPECT_EQ(a.GetNetworkIT(), kNetworkIP);
         }},
    };
    for (const EncodingRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        NetPacket packet(kChatPacket);
        NetPacketOutBuffer out(packet);
        row.write(out);
        // Compared before Done, while the payload can still be looked at apart from the header.
        EXPECT_EQ(out.GetPayload(), row.payload);
        const uint32_t size = out.Done(false);
        // The total includes the 16 header bytes. It must be right before the reader is given this
        // size, so a mismatch ends the test.
        ASSERT_EQ(size, 16 + row.payload.size());
        NetPacketHeader header;
        // Constructing the reader parses the header into the variable passed in, which is why its
        // type can be checked before any value is removed.
        NetPacketInBuffer in(header, packet.GetOutBuffer(), int32_t(size));
        EXPECT_EQ(header.type, kChatPacket);
        row.readAndCheck(in);
        EXPECT_FALSE(in.HasFailed());
        // A reader that takes too few bytes would still pass its own value check, but the next
        // value in a real packet would then start at the wrong place.
        EXPECT_EQ(in.GetRemaining(), 0u);
    }
}

// A failed read must do two things: mark the buffer as failed and leave no stale value in the
// target, which is why most targets start with something else.
TEST(NetPacketEncoding, CutValuesFailTheRead)
{
    const std::vector<EncodingRow> rows = {
        {"a 16-bit value with one byte",
         nullptr,
         {1},
         [](NetPacketInBuffer& in)
         {
             uint32_t v = 5;
             in.Remove16Bit(&v);
             EXPECT_EQ(v, 0u);
         }},
        {"a wide text longer than the packet",
         nullptr,
         {3, 0, 0, 0, 'a', 0, 'b', 0},
         [](NetPacketInBuffer& in)
         {
             // The count asks for three units, six bytes, and only four follow. The text ends up
             // empty, without the two units that are there.
             std::wstring s = L"x";
             EXPECT_FALSE(in.Remove(&s));
             EXPECT_EQ(s, L"");
         }},
        {"a wide text with a huge count",
         nullptr,
         {0xFF, 0xFF, 0xFF, 0xFF, 'a', 0},
         [](NetPacketInBuffer& in)
         {
             // 0xFFFFFFFF units need 8589934590 bytes, which doesn't fit in 32 bits, so the length
             // check must hold for a count whose doubling would wrap.
             std::wstring s;
             EXPECT_FALSE(in.Remove(&s));
         }},
        {"an address cut short", nullptr, Bytes(127, 0),
         [](NetPacketInBuffer& in)
         {
             // Starts as a valid address, so the check shows that the short read, 127 of 128
             // bytes, cleared it.
             IPVNetworkAddress a(kAddressIPv4, "1.2.3.4", 1);
             in.Remove(&a);
             EXPECT_FALSE(a.IsValid());
         }},
    };
    for (const EncodingRow& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A header typed by hand: the size in the first two bytes and the type in the third. The
        // size agrees with the bytes supplied, so the failure comes from the value and not from
        // the header. Only the low size byte is filled, which limits a payload here to 239 bytes.
        Bytes wire = {
            uint8_t(16 + row.payload.size()), 0, kChatPacket, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        wire.insert(wire.end(), row.payload.begin(), row.payload.end());
        NetPacketHeader header;
        NetPacketInBuffer in(header, wire.data(), int32_t(wire.size()));
        row.readAndCheck(in);
        EXPECT_TRUE(in.HasFailed());
    }
}

// The lookups take no engine argument, yet their results change once the engine loads a database,
// so the order of steps in this test matters.
TEST(NetworkIndex, RecordNamesByEitherSpelling)
{
    const auto folder = test::FreshFolder("networkindex");
    DatabaseWriter writer;
    writer.AddRecord("records/creatures/ogre.dbr").AddString("source", "x");
    ASSERT_TRUE(writer.WriteFile((folder / "map.arz").string()));
    Engine* engine = test::CreateGameEngine(folder);
    // Without a database nothing is found.
    EXPECT_EQ(StringToNetworkIndex("records/creatures/ogre.dbr"), 0xFFFFFFFFu);
    EXPECT_EQ(NetworkIndexToString(0), "");
    engine->LoadCustomMapDatabase((folder / "map.arz").string());

    const uint32_t index = StringToNetworkIndex("records/creatures/ogre.dbr");
    // 0xFFFFFFFF means not found; going on with it would make the cases below compare against the
    // wrong index.
    ASSERT_NE(index, 0xFFFFFFFFu);
    EXPECT_EQ(NetworkIndexToString(index), "records/creatures/ogre.dbr");
    // Case and the direction of slashes must not matter, even mixed within one name, while a name
    // that isn't in the database still gives the not-found value.
    const struct
    {
        const char* name;
        uint32_t expected;
    } cases[] = {
        {"Records\\Creatures\\Ogre.DBR", index},
        {"RECORDS/creatures\\ogre.dbr", index},
        {"records/creatures/troll.dbr", 0xFFFFFFFFu},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(StringToNetworkIndex(c.name), c.expected) << c.name;
    }
    // The largest positive and the most negative value of a signed 32-bit index, and the not-found
    // value itself, must all give an empty name.
    for (uint32_t bad : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu})
    {
        EXPECT_EQ(NetworkIndexToString(bad), "") << bad;
    }
    test::DestroyGameEngine(engine);
}

// Packet descriptions: the header block's exact text and offset index, every value kind's text
// and the bytes it covers, and a sub-packet's description merged with its offsets shifted.
#include "engine/math/abbox.h"
#include "engine/math/coords.h"
#include "engine/math/plane.h"
#include "engine/worldcoords.h"
#include "fixtures/enginefixture.h"
#include "net/netpacket.h"
#include "net/netpacketdescriber.h"
#include "objects/smartobjectid.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <charconv>
#include <functional>
#include <string>
#include <vector>

using namespace GAME;

namespace
{

// A finished description taken apart: the count, the index numbers and the lines.
struct Parsed
{
    // Counts the index integers, not the lines: each line has five, so the nine header lines give
    // 45, and a description without an index gives 0.
    int count = 0;
    std::vector<int> numbers;
    std::string lines;
};

// Reads the count first and then exactly that many integers, because the lines can hold commas of
// their own, as in "V: 1, -2, 0.25", so a search for the last comma would not find the end of the
// index. What follows the last counted comma is kept unparsed.
Parsed Parse(const std::string& text)
{
    Parsed parsed;
    size_t pos = 0;
    // Reads one integer at pos and moves pos past its comma, so the calls must follow the order of
    // the text. from_chars accepts a minus sign, which the -1 entries need. The checks are
    // EXPECTs, so a malformed number is reported with the whole text and parsing goes on.
    auto next = [&]
    {
        int value = 0;
        const auto [end, error] = std::from_chars(text.data() + pos, text.data() + text.size(), value);
        EXPECT_EQ(error, std::errc()) << text;
        EXPECT_EQ(*end, ',') << text;
        pos = size_t(end - text.data()) + 1;
        return value;
    };
    parsed.count = next();
    for (int i = 0; i < parsed.count; ++i)
    {
        parsed.numbers.push_back(next());
    }
    parsed.lines = text.substr(pos);
    return parsed;
}

// A heartbeat-shaped header: size 16, host 1, sequence 5.
class HeaderOnly : public NetPacket
{
public:
    HeaderOnly() : NetPacket(kHeartbeatPacket)
    {
        // Set by hand, since the describer tests do not prepare the packet for sending. The
        // expected texts and line lengths are typed for these values: a one-digit size would
        // shorten the PacketSize line from 20 characters to 19.
        GetHeader().size = 16;
        GetHeader().hostId = 1;
        GetHeader().sequence = 5;
    }
};

// Carries one i32 and describes it, as packet classes do.
class OneWord : public NetPacket
{
public:
    explicit OneWord(int32_t word) : NetPacket(kPingPacket), mWord(word) {}
    // Constructing the describer already puts the header block in, so one Describe call completes
    // the text. For 42 without an index the result is "0,", the nine header lines and "Word: 42".
    // The merge tests compare against this result.
    std::string GetPacketDescription(bool offsetIndex) const override
    {
        NetPacketDescriber describer(this, offsetIndex);
        describer.Describe("Word: ", mWord, 0);
        return describer.GetDescription();
    }

private:
    int32_t mWord;
};

// Every line ends in CRLF and one indentation level is four spaces; both count towards the line
// lengths in the index. The closing empty line is a line too and has a group of its own.
const std::string kHeaderLines = "PacketHeader:\r\n"
                                 "    PacketSize: 16\r\n"
                                 "    PacketType: HeartbeatPacket\r\n"
                                 "    HostID: 1\r\n"
                                 "    Sequence Number: 5\r\n"
                                 "    IsOutOfBand: false\r\n"
                                 "Auth0: 0\r\n"
                                 "Auth1: 0\r\n"
                                 "\r\n";

// The header block's groups, last line first: every value in wire order from offset 0.
const std::string kHeaderGroups = "2,-1,-1,-1,-1,"
                                  "10,25,21,10,7,"
                                  "10,21,17,10,7,"
                                  "24,17,16,24,17,"
                                  "24,16,12,24,21,"
                                  "15,12,8,15,12,"
                                  "33,8,4,33,16,"
                                  "20,4,0,20,16,"
                                  "15,-1,-1,-1,-1,";

} // namespace

// ---- The header block ----

TEST(NetPacketDescriber, HeaderBlockWithoutIndexIsCountZeroAndTheNineLines)
{
    // No Describe call is made, which shows that the constructor alone supplies the header block.
    // With no index the count is 0 and the lines follow its comma directly.
    HeaderOnly packet;
    NetPacketDescriber describer(&packet, false);
    EXPECT_EQ(describer.GetDescription(), "0," + kHeaderLines);
}

// A group is the line's length with its CRLF, the end and the start of its bytes, the length
// again, and the column where the value begins. "    HostID: 1" gives 15,12,8,15,12: 15
// characters, bytes 8 up to but not including 12, value at column 12. Lines without bytes hold -1
// in the last four places.
TEST(NetPacketDescriber, HeaderBlockIndexTiesEachValueToItsWireBytes)
{
    HeaderOnly packet;
    NetPacketDescriber describer(&packet, true);
    EXPECT_EQ(describer.GetDescription(), "45," + kHeaderGroups + kHeaderLines);
}

// GetDescription changes the describer's own text by putting the count in front, so it is not a
// plain getter: a second call returns "0,0,". Code that needs the text twice must keep the first
// result.
TEST(NetPacketDescriber, EachRequestPutsTheCountInFrontAgain)
{
    HeaderOnly packet;
    NetPacketDescriber describer(&packet, false);
    describer.GetDescription();
    EXPECT_EQ(describer.GetDescription(), "0,0," + kHeaderLines);
}

TEST(NetPacketDescriber, HeaderBlockShowsOutOfBandAndTheUnsignedFieldsAsSigned)
{
    HeaderOnly packet;
    packet.GetHeader().outOfBand = true;
    // The value goes into a four-byte field and must come out with its sign, as "-7" and not as
    // 4294967289.
    packet.GetHeader().authentication[0] = -7;
    // A type without a name must still give a line, with a fixed text in place of the name.
    packet.GetHeader().type = 15;
    NetPacketDescriber describer(&packet, false);
    const std::string text = describer.GetDescription();
    EXPECT_NE(text.find("    IsOutOfBand: true\r\n"), std::string::npos) << text;
    // The CRLF in front of the label pins Auth0 to the start of a line, so an indented Auth0 would
    // not match.
    EXPECT_NE(text.find("\r\nAuth0: -7\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("    PacketType: Unknown Packet Type\r\n"), std::string::npos) << text;
}

// ---- Value kinds: the line and the bytes it covers after the header block ----

TEST(NetPacketDescriber, EveryValueKindGivesItsTextAndCoversItsBytes)
{
    // One value kind: the call that describes it, the line it must add and the number of bytes
    // that line must claim.
    struct Row
    {
        const char* name;
        std::function<void(NetPacketDescriber&)> describe;
        std::string line;
        int bytes; // -1: the line covers no bytes
        // Set for the rows whose text depends on a running engine; the others must give their text
        // without one.
        bool withEngine;
    };
    in_addr loopback{};
    inet_pton(AF_INET, "127.0.0.1", &loopback);
    SmartObjectId id(nullptr);
    // The top bit is set, so the id prints as a negative number: 0xF0000001 is 4026531841, and
    // less 4294967296 that is -268435455.
    id = 0xF0000001u;
    Region region(nullptr, 7, "r", ABBox(), IntVec3(), RegionId());

    // Byte counts follow the encoding, not the printed text. A text is a four-byte length plus its
    // characters, so "abc" covers 7; a wide text has two bytes for each unit, so four letters
    // cover 4 + 8 = 12. Wide characters print as one byte each, with '?' for those that have no
    // such code. A world position is three floats and four bytes for its region, 16 in all, even
    // when the text only says that it cannot be deserialized.
    const std::vector<Row> rows = {
        // Integers print the signed value of their bits.
        {"u32 max", [](NetPacketDescriber& d) { d.Describe("V: ", uint32_t(4294967295u), 0); }, "V: -1\r\n",
         4, false},
        {"i32", [](NetPacketDescriber& d) { d.Describe("V: ", int32_t(-250), 0); }, "V: -250\r\n", 4, false},
        {"char 200", [](NetPacketDescriber& d) { d.Describe("V: ", char(200), 0); }, "V: -56\r\n", 1, false},
        {"float", [](NetPacketDescriber& d) { d.Describe("V: ", 1.5f, 0); }, "V: 1.5\r\n", 4, false},
        {"bool", [](NetPacketDescriber& d) { d.Describe("V: ", false, 0); }, "V: false\r\n", 1, false},
        // Texts cover their bytes and their length word; an empty one covers nothing.
        {"text", [](NetPacketDescriber& d) { d.Describe("V: ", std::string("abc"), 0); }, "V: abc\r\n", 7,
         false},
        {"literal", [](NetPacketDescriber& d) { d.Describe("V: ", "ab", 0); }, "V: ab\r\n", 6, false},
        {"empty text", [](NetPacketDescriber& d) { d.Describe("V: ", std::string(), 0); }, "V: \r\n", -1,
         false},
        {"wide text", [](NetPacketDescriber& d) { d.Describe("V: ", std::wstring(L"caf\u00e9"), 0); },
         "V: caf\xe9\r\n", 12, false},
        {"wide text without a code",
         [](NetPacketDescriber& d) { d.Describe("V: ", std::wstring(L"\u4e2d\u6587"), 0); }, "V: ??\r\n", 8,
         false},
        {"address", [&](NetPacketDescriber& d) { d.Describe("V: ", loopback, 0); }, "V: 127.0.0.1\r\n", 4,
         false},
        {"kind", [](NetPacketDescriber& d) { d.Describe("V: ", kPingPacket, 0); }, "V: PingPacket\r\n", 4,
         false},
        {"object id", [&](NetPacketDescriber& d) { d.Describe("V: ", id, 0); }, "V: -268435455\r\n", 4,
         false},
        {"vec3", [](NetPacketDescriber& d) { d.Describe("V: ", Vec3(1.0f, -2.0f, 0.25f), 0); },
         "V: 1, -2, 0.25\r\n", 12, false},
        {"plane", [](NetPacketDescriber& d) { d.Describe("V: ", Plane(Vec3(0.0f, 1.0f, 0.0f), -2.5f), 0); },
         "V: (0,1,0,-2.5)\r\n", 16, false},
        // A world position needs the engine to name its region.
        {"world position, no engine",
         [&](NetPacketDescriber& d) { d.Describe("V: ", WorldVec3(&region, Vec3(1.0f, 2.0f, 3.0f)), 0); },
         "V: WorldVec3 class cannot be deserialized.\r\n", 16, false},
        {"world position, no region", [](NetPacketDescriber& d) { d.Describe("V: ", WorldVec3(), 0); },
         "V: 0, 0, 0 Invalid Region\r\n", 16, true},
        {"world position",
         [&](NetPacketDescriber& d) { d.Describe("V: ", WorldVec3(&region, Vec3(1.0f, 2.0f, 3.0f)), 0); },
         "V: 1, 2, 3 Region 7\r\n", 16, true},
        {"world coords, no engine", [](NetPacketDescriber& d) { d.Describe("V: ", WorldCoords(), 0); },
         "V: WorldCoords class cannot be deserialized\r\n", 52, false},
        // Indentation and headings.
        {"level 2", [](NetPacketDescriber& d) { d.Describe("V: ", int32_t(3), 2); }, "        V: 3\r\n", 4,
         false},
        {"heading", [](NetPacketDescriber& d) { d.Heading("Key:", 1); }, "    Key:\r\n", -1, false},
    };

    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // Lives for one row only, so a row without an engine is not affected by the row before it.
        // It is declared ahead of the describer and so is destroyed after it.
        std::unique_ptr<test::CapturingEngine> engine;
        if (row.withEngine)
        {
            engine = std::make_unique<test::CapturingEngine>();
        }
        // A new packet and describer for each row make the value's bytes start at 25, right after
        // the header block.
        HeaderOnly packet;
        NetPacketDescriber describer(&packet, true);
        row.describe(describer);
        const Parsed parsed = Parse(describer.GetDescription());
        EXPECT_EQ(parsed.lines, kHeaderLines + row.line);
        ASSERT_EQ(parsed.count, 50);
        const int length = int(row.line.size());
        // The first ": " ends the label, so the value starts two characters later. The heading row
        // has no ": " and its result is meaningless, but that row takes the branch that ignores
        // it.
        const int column = int(row.line.find(": ") + 2);
        // The newest line's group stands first in the index, so the line under test is at the
        // front and not behind the header's groups.
        const std::vector<int> group(parsed.numbers.begin(), parsed.numbers.begin() + 5);
        if (row.bytes < 0)
        {
            EXPECT_EQ(group, (std::vector<int>{length, -1, -1, -1, -1}));
        }
        else
        {
            // For "V: abc" this is 8, 32, 25, 8, 3: eight characters with the CRLF, seven bytes
            // from 25, and the value at column 3. Indentation moves the column too: at level 2 it
            // is 11.
            EXPECT_EQ(group, (std::vector<int>{length, 25 + row.bytes, 25, length, column}));
        }
    }
}

// One Describe call adds five lines here, so the test checks that each line has its own group and
// that the bytes add up over all of them.
TEST(NetPacketDescriber, CoordsAreAHeadingAndFourVectorsOneLevelDeeper)
{
    test::CapturingEngine engine;
    Region region(nullptr, 2, "r", ABBox(), IntVec3(), RegionId());
    // The constructor takes the three axes first and the origin last, while the description prints
    // the origin first.
    const Coords coords(Vec3(1.0f, 0.0f, 0.0f), Vec3(0.0f, 1.0f, 0.0f), Vec3(0.0f, 0.0f, 1.0f),
                        Vec3(4.0f, 5.0f, 6.0f));

    struct Row
    {
        const char* name;
        std::function<void(NetPacketDescriber&)> describe;
        std::string lines;
        int bytes;
    };
    // Four vectors of 12 bytes make 48; world coords add four for the region, which makes 52. The
    // indentation level passed in applies to the heading, and the vectors stand one level below
    // it.
    const std::vector<Row> rows = {
        {"coords", [&](NetPacketDescriber& d) { d.Describe("Frame: ", coords, 1); },
         "    Frame: \r\n"
         "        Origin: 4, 5, 6\r\n"
         "        xAxis: 1, 0, 0\r\n"
         "        yAxis: 0, 1, 0\r\n"
         "        zAxis: 0, 0, 1\r\n",
         48},
        {"world coords",
         [&](NetPacketDescriber& d) { d.Describe("Frame: ", WorldCoords(&region, coords), 0); },
         "Frame: \r\n"
         "    Origin: 4, 5, 6 Region 2\r\n"
         "    xAxis: 1, 0, 0\r\n"
         "    yAxis: 0, 1, 0\r\n"
         "    zAxis: 0, 0, 1\r\n",
         52},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        HeaderOnly packet;
        NetPacketDescriber describer(&packet, true);
        row.describe(describer);
        // A value of known size after the frame shows how many bytes the frame took, since its
        // start offset is the frame's end.
        describer.Describe("After: ", int32_t(0), 0);
        const Parsed parsed = Parse(describer.GetDescription());
        EXPECT_EQ(parsed.lines, kHeaderLines + row.lines + "After: 0\r\n");
        ASSERT_EQ(parsed.count, 45 + 5 * 5 + 5);
        // The line after them starts where their bytes end.
        EXPECT_EQ(parsed.numbers[2], 25 + row.bytes);
        // The heading covers nothing.
        EXPECT_EQ(parsed.numbers[5 * 5 + 1], -1);
    }
}

// ---- Merging a sub-packet ----

TEST(NetPacketDescriber, MergedSubPacketKeepsItsGroupsShiftedToWhereItStands)
{
    HeaderOnly outer;
    const OneWord inner(42);
    NetPacketDescriber describer(&outer, true);
    describer.Describe("Before: ", int32_t(1), 0);
    describer.Describe(&inner, true);
    describer.Describe("After: ", int32_t(2), 0);
    const Parsed parsed = Parse(describer.GetDescription());

    // Lines: the outer header, its field, the inner header and field, then the outer's last.
    const std::string innerLines = Parse(inner.GetPacketDescription(false)).lines;
    // Parse has taken the count off the inner text, so this also checks that no second count is
    // left between the lines when the descriptions are merged with an index.
    EXPECT_EQ(parsed.lines, kHeaderLines + "Before: 1\r\n" + innerLines + "After: 2\r\n");
    ASSERT_EQ(parsed.count, 45 + 5 + 50 + 5);

    // The last line's group stands first: it starts after the outer header and field (29), the
    // inner header block (25) and the inner field (4).
    EXPECT_EQ(std::vector<int>(parsed.numbers.begin(), parsed.numbers.begin() + 5),
              (std::vector<int>{10, 62, 58, 10, 7}));
    // Then the inner block in its own order (its field first), every offset moved by 29.
    EXPECT_EQ(std::vector<int>(parsed.numbers.begin() + 5, parsed.numbers.begin() + 10),
              (std::vector<int>{10, 58, 54, 10, 6}));
    // This is the empty line that closes the inner header. Its -1 entries must not be shifted:
    // adding 29 would turn them into 28 and make the line claim bytes.
    EXPECT_EQ(std::vector<int>(parsed.numbers.begin() + 10, parsed.numbers.begin() + 15),
              (std::vector<int>{2, -1, -1, -1, -1}));
    // The inner PacketSize group, eighth of the inner header's nine, moves from 4,0 to 33,29. Its
    // length is 19 and not 20 because the inner packet's size prints as one digit.
    EXPECT_EQ(std::vector<int>(parsed.numbers.begin() + 45, parsed.numbers.begin() + 50),
              (std::vector<int>{19, 33, 29, 19, 16}));
    // Then the outer field and the outer header as they were.
    EXPECT_EQ(std::vector<int>(parsed.numbers.begin() + 55, parsed.numbers.begin() + 60),
              (std::vector<int>{11, 29, 25, 11, 8}));
    // The remaining 45 numbers are joined back into text, with a comma after each, to match the
    // form of kHeaderGroups. They must be unshifted, since the outer header still starts at byte
    // 0.
    std::string outerHeader;
    for (auto it = parsed.numbers.begin() + 60; it != parsed.numbers.end(); ++it)
    {
        outerHeader += std::to_string(*it) + ",";
    }
    EXPECT_EQ(outerHeader, kHeaderGroups);
}

// Without an index the inner description goes in unparsed, its own "0," included, so that count
// stands in the middle of the outer text. Only the outer count in front belongs to the whole.
TEST(NetPacketDescriber, MergedSubPacketWithoutIndexKeepsItsWholeText)
{
    HeaderOnly outer;
    const OneWord inner(42);
    NetPacketDescriber describer(&outer, false);
    describer.Describe(&inner, false);
    describer.Describe("After: ", int32_t(2), 0);
    EXPECT_EQ(describer.GetDescription(),
              "0," + kHeaderLines + inner.GetPacketDescription(false) + "After: 2\r\n");
}

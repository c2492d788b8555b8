/*
 * Builds the readable listing of a packet, one line a field, and on request a numeric index that
 * ties the values in it to byte ranges. The Describe overloads for values produce a text and a
 * byte count and end in InsertDescription, which adds the line and moves the running offset on, so
 * the order of the calls decides the offsets. The constructor lists the header first, another
 * packet's description can be merged in with its offsets shifted, and GetDescription, called last,
 * joins count, index and lines.
 */
#include "net/netpacketdescriber.h"

#include "engine/core/numbertext.h"
#include "engine/engine.h"
#include "engine/math/coords.h"
#include "engine/math/plane.h"
#include "engine/worldcoords.h"
#include "io/localizationmanager.h"
#include "net/netpacket.h"
#include "objects/smartobjectid.h"
#include "world/region.h"

#include <arpa/inet.h>
#include <charconv>

namespace GAME
{

namespace
{

// The wire forms the offsets count: a WorldVec3 is its region index and three floats.
constexpr int kWorldVec3Bytes = 16;
constexpr int kVec3Bytes = 12;
constexpr int kLengthBytes = 4;

std::string Vec3Text(const Vec3& value)
{
    return FloatToString(value.x) + ", " + FloatToString(value.y) + ", " + FloatToString(value.z);
}

// Reads one "number," from the front of text at pos; false when none stands there.
bool ReadIndexNumber(const std::string& text, size_t& pos, int32_t& value)
{
    const char* begin = text.data() + pos;
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(begin, end, value);
    // from_chars accepts a minus sign, which the -1 entries need. On failure pos stays put, so the
    // caller can still treat the text as plain lines; from "15,24," it takes 15 and moves pos on
    // by 3.
    if (error != std::errc() || next == end || *next != ',')
    {
        return false;
    }
    pos = size_t(next - text.data()) + 1;
    return true;
}

} // namespace

NetPacketDescriber::NetPacketDescriber(const NetPacket* packet, bool offsetIndex)
    : mPacket(packet), mOffsetIndex(offsetIndex)
{
    const NetPacketHeader& header = mPacket->GetHeader();
    Heading("PacketHeader:", 0);
    // The casts select the uint32_t overload. Together the header lines move the offset on by 25:
    // six values of four bytes and one flag byte.
    Describe("PacketSize: ", uint32_t(header.size), 1);
    Describe("PacketType: ", PACKET_TYPE(header.type), 1);
    Describe("HostID: ", uint32_t(header.hostId), 1);
    Describe("Sequence Number: ", uint32_t(header.sequence), 1);
    Describe("IsOutOfBand: ", header.outOfBand, 1);
    Describe("Auth0: ", uint32_t(header.authentication[0]), 0);
    Describe("Auth1: ", uint32_t(header.authentication[1]), 0);
    Heading("", 0);
}

void NetPacketDescriber::InsertDescription(std::string label, std::string valueText, int byteCount,
                                           int indent)
{
    const std::string indentation(size_t(indent > 0 ? indent : 0) * 4, ' ');
    const int32_t column = int32_t(indentation.size() + label.size());
    const size_t before = mLines.size();
    mLines += indentation;
    mLines += label;
    mLines += valueText;
    mLines += "\r\n";
    const int32_t length = int32_t(mLines.size() - before);

    int32_t start = -1;
    int32_t end = -1;
    int32_t secondLength = -1;
    int32_t valueColumn = -1;
    // An empty value text makes the line a heading: its four position numbers stay -1 and the
    // offset does not move, whatever byteCount says.
    if (!valueText.empty())
    {
        start = mOffset;
        end = start + byteCount;
        mOffset = end;
        secondLength = length;
        valueColumn = column;
    }
    if (mOffsetIndex)
    {
        std::string group;
        // With the offset at 20, indent 1, label "HostID: ", value "3" and 4 bytes, the line is 4
        // + 8 + 1 + 2 = 15 characters long, its line break included, and the group reads
        // 15,24,20,15,12. The Describe that merges a packet relies on this order, so the two must
        // change together.
        for (const int32_t number : {length, end, start, secondLength, valueColumn})
        {
            group += std::to_string(number);
            group += ',';
        }
        mGroups.push_back(std::move(group));
        mIndexCount += 5;
    }
}

void NetPacketDescriber::Heading(std::string label, int indent)
{
    InsertDescription(std::move(label), std::string(), 0, indent);
}

void NetPacketDescriber::Describe(std::string label, std::string value, int indent)
{
    // Taken before the moves below empty the value: "abc" counts 3 + 4 = 7 bytes.
    const int bytes = int(value.size()) + kLengthBytes;
    InsertDescription(std::move(label), std::move(value), bytes, indent);
}

void NetPacketDescriber::Describe(std::string label, const std::wstring& value, int indent)
{
    // The Windows-1252 form has one byte a character, and ToChar sizes its own result.
    InsertDescription(std::move(label), LocalizationManager::ToChar(value),
                      int(value.size()) * 2 + kLengthBytes, indent);
}

void NetPacketDescriber::Describe(std::string label, uint32_t value, int indent)
{
    // Printed as signed, so 0xFFFFFFFF shows as -1.
    InsertDescription(std::move(label), std::to_string(int32_t(value)), 4, indent);
}

void NetPacketDescriber::Describe(std::string label, char value, int indent)
{
    // The cast to signed char shows byte 0xFF as -1 even where plain char is unsigned.
    InsertDescription(std::move(label), std::to_string(int(static_cast<signed char>(value))), 1, indent);
}

void NetPacketDescriber::Describe(std::string label, float value, int indent)
{
    InsertDescription(std::move(label), FloatToString(value), 4, indent);
}

void NetPacketDescriber::Describe(std::string label, bool value, int indent)
{
    InsertDescription(std::move(label), value ? "true" : "false", 1, indent);
}

void NetPacketDescriber::Describe(std::string label, const in_addr& value, int indent)
{
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &value, text, sizeof text);
    InsertDescription(std::move(label), text, 4, indent);
}

void NetPacketDescriber::Describe(std::string label, PACKET_TYPE value, int indent)
{
    InsertDescription(std::move(label), GetPacketTypeAsText(value), 4, indent);
}

void NetPacketDescriber::Describe(std::string label, const SmartObjectId& value, int indent)
{
    Describe(std::move(label), value.GetId(), indent);
}

void NetPacketDescriber::Describe(std::string label, const Vec3& value, int indent)
{
    InsertDescription(std::move(label), Vec3Text(value), kVec3Bytes, indent);
}

void NetPacketDescriber::Describe(std::string label, const Plane& value, int indent)
{
    const std::string text = "(" + FloatToString(value.normal.x) + "," + FloatToString(value.normal.y) + "," +
                             FloatToString(value.normal.z) + "," + FloatToString(value.d) + ")";
    InsertDescription(std::move(label), text, 16, indent);
}

void NetPacketDescriber::Describe(std::string label, const WorldVec3& value, int indent)
{
    if (gEngine == nullptr)
    {
        // Counts the same 16 bytes as the full form, so later offsets do not depend on whether an
        // engine exists.
        InsertDescription(std::move(label), "WorldVec3 class cannot be deserialized.", kWorldVec3Bytes,
                          indent);
        return;
    }
    std::string text = Vec3Text(value.position);
    text += value.region != nullptr ? " Region " + std::to_string(value.region->GetWorldIndex())
                                    : " Invalid Region";
    InsertDescription(std::move(label), std::move(text), kWorldVec3Bytes, indent);
}

void NetPacketDescriber::Describe(std::string label, const Coords& value, int indent)
{
    Heading(std::move(label), indent);
    Describe("Origin: ", value.origin, indent + 1);
    Describe("xAxis: ", value.xAxis, indent + 1);
    Describe("yAxis: ", value.yAxis, indent + 1);
    Describe("zAxis: ", value.zAxis, indent + 1);
}

void NetPacketDescriber::Describe(std::string label, const WorldCoords& value, int indent)
{
    if (gEngine == nullptr)
    {
        // One line of 16 + 3 * 12 = 52 bytes, the same total that the four part lines below add up
        // to.
        InsertDescription(std::move(label), "WorldCoords class cannot be deserialized",
                          kWorldVec3Bytes + 3 * kVec3Bytes, indent);
        return;
    }
    Heading(std::move(label), indent);
    Describe("Origin: ", value.origin, indent + 1);
    Describe("xAxis: ", value.xAxis, indent + 1);
    Describe("yAxis: ", value.yAxis, indent + 1);
    Describe("zAxis: ", value.zAxis, indent + 1);
}

void NetPacketDescriber::Describe(const NetPacket* other, bool offsetIndex)
{
    const std::string text = other->GetPacketDescription(offsetIndex);
    size_t pos = 0;
    int32_t count = 0;
    // A text without a leading count, such as the base class's "Description Not Available", leaves
    // pos at 0 and is appended whole.
    if (offsetIndex && text.find(',') != std::string::npos && ReadIndexNumber(text, pos, count))
    {
        mIndexCount += count;
        // Fixed before the loop, because mOffset grows with the groups while the other packet's
        // offsets share one starting point.
        const int32_t base = mOffset;
        std::string block;
        int32_t read = 0;
        while (read < count)
        {
            int32_t group[5];
            // Read through a second position: pos moves only past a whole group, so a partial one
            // stays in the text and none of its unset numbers is used.
            size_t at = pos;
            bool whole = true;
            for (int32_t& number : group)
            {
                whole = whole && ReadIndexNumber(text, at, number);
            }
            if (!whole)
            {
                break;
            }
            pos = at;
            read += 5;
            for (int i = 1; i <= 2; ++i)
            {
                // Only end and start are offsets. With base 30 the group 15,24,20,15,12 becomes
                // 15,54,50,15,12, while a heading's -1 has to stay as the mark for no value.
                if (group[i] != -1)
                {
                    group[i] += base;
                }
            }
            // Adds the byte count of the merged line, 54 - 50 = 4 in that example; a heading adds
            // -1 - (-1) = 0.
            mOffset += group[1] - group[2];
            for (const int32_t number : group)
            {
                block += std::to_string(number);
                block += ',';
            }
        }
        // The block is read in the other's order (its last line first) and stands in front
        // of every group this describer already holds.
        mGroups.push_back(std::move(block));
    }
    mLines.append(text, pos, std::string::npos);
}

std::string NetPacketDescriber::GetDescription()
{
    // The count goes into mHead itself and stays there, so call this once, after the last line has
    // been described.
    mHead.insert(0, std::to_string(mIndexCount) + ",");
    std::string text = mHead;
    // The groups run from the last line to the first while the lines keep their order: for lines A
    // and B, B's group, A's group, then the text of A and B.
    for (auto group = mGroups.rbegin(); group != mGroups.rend(); ++group)
    {
        text += *group;
    }
    text += mLines;
    return text;
}

} // namespace GAME

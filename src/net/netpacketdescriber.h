#pragma once
// The text every packet gives of itself for diagnostics: one labelled line per value, after a
// block describing the header, and on request an offset index that ties each line to the
// bytes of the packet it describes.
//
// A line is four spaces per indentation level, the label (with its own ": "), the value text
// and "\r\n". The finished text is the index count, a comma, the index groups (the last
// line's first) and the lines. A group is five numbers, each followed by a comma: the line's
// length, the end and start offsets of its bytes, the line's length again and the column
// where the value starts; a line without value text has -1 in the last four and covers no
// bytes. Offsets count from the header block's first value; the header block covers 25.
#include "net/packettype.h"

#include <cstdint>
#include <netinet/in.h>
#include <string>
#include <utility>
#include <vector>

namespace GAME
{

class NetPacket;
class SmartObjectId;
struct Coords;
struct Plane;
struct Vec3;
struct WorldCoords;
struct WorldVec3;

class NetPacketDescriber
{
public:
    // Writes the header block from the packet's header fields.
    NetPacketDescriber(const NetPacket* packet, bool offsetIndex);

    // A line of the label alone; it covers no bytes.
    void Heading(std::string label, int indent);

    // An empty text covers no bytes; any other covers its length and the 4-byte length.
    void Describe(std::string label, std::string value, int indent);
    void Describe(std::string label, const char* value, int indent)
    {
        Describe(std::move(label), std::string(value), indent);
    }
    // Narrowed to Windows-1252; covers 2 bytes a character and the 4-byte count.
    void Describe(std::string label, const std::wstring& value, int indent);
    // Printed as the signed value of the same 32 bits.
    void Describe(std::string label, uint32_t value, int indent);
    void Describe(std::string label, int32_t value, int indent)
    {
        Describe(std::move(label), uint32_t(value), indent);
    }
    // The byte's signed value.
    void Describe(std::string label, char value, int indent);
    void Describe(std::string label, float value, int indent);
    void Describe(std::string label, bool value, int indent);
    // Dotted decimal.
    void Describe(std::string label, const in_addr& value, int indent);
    // The kind's name.
    void Describe(std::string label, PACKET_TYPE value, int indent);
    // The object id.
    void Describe(std::string label, const SmartObjectId& value, int indent);
    // "x, y, z".
    void Describe(std::string label, const Vec3& value, int indent);
    // "(x,y,z,d)".
    void Describe(std::string label, const Plane& value, int indent);
    // "x, y, z Region n", with the region's world index; covers the 16 bytes of its wire form.
    void Describe(std::string label, const WorldVec3& value, int indent);
    // A heading, then the origin and the three axes one level deeper.
    void Describe(std::string label, const Coords& value, int indent);
    void Describe(std::string label, const WorldCoords& value, int indent);

    // Adds the other packet's own description, its offset index (when asked for) shifted to
    // start where this description stands.
    void Describe(const NetPacket* other, bool offsetIndex);

    // The writer under every other: appends the line and, with the offset index, its group.
    void InsertDescription(std::string label, std::string valueText, int byteCount, int indent);

    // Puts the index count in front of the text and returns it all. The count is put in front
    // on every call, so a describer is asked once.
    std::string GetDescription();

private:
    const NetPacket* mPacket;
    // The index groups are kept apart from the lines only so that putting one in front of
    // the text is cheap: the text is mHead, the groups from the last to the first, then mLines.
    std::string mHead;
    std::vector<std::string> mGroups;
    std::string mLines;
    int32_t mOffset = 0;
    bool mOffsetIndex;
    int32_t mIndexCount = 0;
};

} // namespace GAME

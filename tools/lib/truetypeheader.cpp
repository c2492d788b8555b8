/*
 * Assembles font headers byte by byte in big-endian order, and patches single fields in an
 * existing font. The collection builder puts its own 16-byte header before the single-font one and
 * passes that size on as the base, because table offsets count from the start of the whole file.
 */
#include "lib/truetypeheader.h"

#include <cstdint>
#include <tuple>

namespace GAME
{

namespace
{

void PutBe16(std::string& out, uint32_t value)
{
    out += char(value >> 8 & 0xFF);
    out += char(value & 0xFF);
}

void PutBe32(std::string& out, uint32_t value)
{
    PutBe16(out, value >> 16);
    PutBe16(out, value & 0xFFFF);
}

} // namespace

std::string BuildTrueTypeNameHeader(const std::string& magic, const std::string& tag,
                                    const std::string& family, uint32_t base)
{
    constexpr uint32_t kNameTable = 12 + 16;
    // The length is given since the leading zero byte would otherwise end the literal at once.
    const std::string wide = std::string("\0A\0b", 4);
    std::string out = magic.substr(0, 4);
    PutBe16(out, 1); // one table
    PutBe16(out, 0);
    PutBe16(out, 0);
    PutBe16(out, 0);
    out += tag.substr(0, 4);
    PutBe32(out, 0);
    PutBe32(out, base + kNameTable);
    // 6 bytes of table header and two 12-byte records precede the strings, so the storage starts
    // at 30.
    PutBe32(out, uint32_t(6 + 24 + wide.size() + family.size()));
    // Name table: format 0, two records, storage after them.
    PutBe16(out, 0);
    PutBe16(out, 2);
    PutBe16(out, 6 + 24);
    for (const auto& [platform, length, offset] :
         {std::tuple<uint32_t, size_t, size_t>{3, wide.size(), 0}, {1, family.size(), wide.size()}})
    {
        PutBe16(out, platform);
        PutBe16(out, platform == 3 ? 1 : 0);
        PutBe16(out, platform == 3 ? 0x409 : 0);
        PutBe16(out, 1); // family name
        PutBe16(out, uint32_t(length));
        // Offsets count from the storage start: the wide name is at 0, the family right after it
        // at 4.
        PutBe16(out, uint32_t(offset));
    }
    return out + wide + family;
}

std::string BuildTrueTypeCollection(const std::string& family)
{
    // Tag 4, version 4, font count 4 and one font offset 4 make 16; the name table then lies at 16
    // + 28 = 44.
    constexpr uint32_t kFirstFont = 16;
    std::string out = "ttcf";
    PutBe16(out, 1);
    PutBe16(out, 0);
    PutBe32(out, 1);
    PutBe32(out, kFirstFont);
    return out + BuildTrueTypeNameHeader(std::string("\0\1\0\0", 4), "name", family, kFirstFont);
}

std::string PatchTrueTypeField(std::string font, const std::string& tag, uint32_t offset, uint16_t value)
{
    const auto be = [&font](size_t at, int bytes)
    {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i)
        {
            // The cast stops a byte of 0x80 or more from being sign-extended into the higher bits.
            v = v << 8 | uint8_t(font[at + size_t(i)]);
        }
        return v;
    };
    if (font.size() < 12 || tag.size() != 4)
    {
        return font;
    }
    const uint32_t tables = be(4, 2);
    // Stops at the first table record that does not fit whole in the font, whatever count the
    // header gives.
    for (uint32_t i = 0; i < tables && 12 + 16 * size_t(i + 1) <= font.size(); ++i)
    {
        const size_t record = 12 + 16 * size_t(i);
        const uint32_t start = be(record + 8, 4);
        const uint32_t length = be(record + 12, 4);
        if (font.compare(record, 4, tag) == 0 && offset + 2 <= length &&
            size_t(start) + offset + 2 <= font.size())
        {
            font[start + offset] = char(value >> 8);
            font[start + offset + 1] = char(value & 0xFF);
        }
    }
    return font;
}

} // namespace GAME

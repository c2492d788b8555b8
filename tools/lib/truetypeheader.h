#pragma once
// Writes the head of a TrueType/OpenType file as far as a family name: the 12-byte offset table
// with the given magic, one table record of the given tag, and a name table holding a UTF-16
// family name record (passed over by byte readers) followed by a single-byte one. No glyphs: a
// renderer refuses it, a name reader finds the family.
#include <cstdint>
#include <string>

namespace GAME
{

// magic is "\0\1\0\0" or "OTTO"; base is the data's offset within the file it will be put in.
std::string BuildTrueTypeNameHeader(const std::string& magic, const std::string& tag,
                                    const std::string& family, uint32_t base = 0);
// A "ttcf" collection of one font whose offset table is the header above.
std::string BuildTrueTypeCollection(const std::string& family);
// The font with the big-endian 16-bit field `offset` bytes into its table `tag` set to the value;
// as it was when it has no such table or the field lies past it. Checksums are left alone.
std::string PatchTrueTypeField(std::string font, const std::string& tag, uint32_t offset, uint16_t value);

} // namespace GAME

#pragma once
// The persistent identity of a region: kept with the region in the world file, stored in
// positions and portals to name their region, and the key of the world's region lookup.
#include <cstdint>

namespace GAME
{

class BinaryReader;
class BinaryWriter;
class ChunkedBinaryWriter;

// Four words, filled from a new GUID the same way as an entity's UniqueId. All four zero is
// the invalid identifier. Always stored word 0 first.
class RegionId
{
public:
    RegionId() = default;
    RegionId(uint32_t word0, uint32_t word1, uint32_t word2, uint32_t word3)
        : mWords{word0, word1, word2, word3}
    {
    }

    // Gives the identifier a new random value; false (words unchanged) only when the system
    // gives no random bytes.
    bool CreateUnique();
    bool IsInvalid() const { return (mWords[0] | mWords[1] | mWords[2] | mWords[3]) == 0; }
    // The word at 0 to 3 as a signed value; 0 for any other index.
    int GetData(int index) const;

    // Four little-endian words, word 0 first.
    void Read(BinaryReader& reader);
    void Write(BinaryWriter& writer) const;
    void Write(ChunkedBinaryWriter& writer) const;

    bool operator==(const RegionId& other) const;
    bool operator!=(const RegionId& other) const { return !(*this == other); }
    // Word by word, word 0 first, unsigned.
    bool operator<(const RegionId& other) const;

    uint32_t mWords[4] = {0, 0, 0, 0};
};

} // namespace GAME

#pragma once
// Saved states and packets the object tests type out word by word.
#include <cstdint>
#include <cstring>
#include <vector>

namespace GAME::test
{

// Appends a little-endian word.
inline void Word(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
    {
        out.push_back(uint8_t(value >> shift));
    }
}

inline void Float(std::vector<uint8_t>& out, float value)
{
    uint32_t bits;
    memcpy(&bits, &value, 4);
    Word(out, bits);
}

} // namespace GAME::test

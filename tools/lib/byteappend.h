#pragma once
// Appenders the format writers build their images with. Every stored form of the engine is
// little-endian.
#include "io/binarywriter.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace GAME
{

// Appends value as four little-endian bytes.
inline void AppendU32(std::string& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
    {
        out.push_back(char((value >> shift) & 0xFF));
    }
}

inline void AppendU32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
    {
        out.push_back(uint8_t(value >> shift));
    }
}

// Overwrites the four bytes at `at`, which must already exist, with value, little-endian.
inline void PutU32(std::string& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
    {
        out[at + size_t(i)] = char((value >> (8 * i)) & 0xFF);
    }
}

// Appends a value's bytes as they lie in memory.
template <class T> void AppendRaw(std::string& out, T value)
{
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

// What a binary writer holds, as a byte string.
inline std::string BytesOf(const BinaryWriter& writer)
{
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
}

} // namespace GAME

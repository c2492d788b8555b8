#pragma once
// Byte strings the world tests build their level and state images from.
#include "io/binarywriter.h"

#include <cstdint>
#include <initializer_list>
#include <string>

namespace GAME::test
{

// What a writer holds, as a string to append to or compare with.
inline std::string WriterBytes(const BinaryWriter& writer)
{
    return std::string(reinterpret_cast<const char*>(writer.GetBuffer()), writer.GetLength());
}

// Each word in the machine's (little-endian) byte order, one after the other.
inline std::string Words(std::initializer_list<uint32_t> words)
{
    std::string out;
    for (uint32_t word : words)
    {
        out.append(reinterpret_cast<const char*>(&word), 4);
    }
    return out;
}

} // namespace GAME::test

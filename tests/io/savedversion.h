#pragma once
// Versions of a save that say whether they were read whole: the writer's number, the version's
// number and the length up front, then bytes that follow from the three. A torn file (two
// versions' bytes in one, or one cut short) reads as no version.
#include <cstdint>
#include <cstring>
#include <string>

namespace GAME::test
{

inline std::string SavedVersion(uint32_t writer, uint32_t version, uint32_t length)
{
    std::string bytes(12 + length, '\0');
    const uint32_t header[3] = {writer, version, length};
    std::memcpy(bytes.data(), header, sizeof header);
    for (uint32_t i = 0; i < length; ++i)
    {
        bytes[12 + i] = char((writer * 31 + version * 7 + i) & 0xFF);
    }
    return bytes;
}

// True when the bytes are one whole version.
inline bool IsWholeVersion(const std::string& bytes)
{
    if (bytes.size() < 12)
    {
        return false;
    }
    uint32_t header[3];
    std::memcpy(header, bytes.data(), sizeof header);
    return header[2] == bytes.size() - 12 && bytes == SavedVersion(header[0], header[1], header[2]);
}

} // namespace GAME::test

#pragma once
// Helpers shared by the file tests: file writing beside the shared scratch folders and the
// engine that keeps the "Release" records the code under test logs.
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <string>

namespace GAME::test
{

inline void WriteBytes(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The values as bytes, each cut to its low eight bits.
inline std::string Bytes(std::initializer_list<int> values)
{
    std::string out;
    for (int v : values)
    {
        out.push_back(static_cast<char>(v));
    }
    return out;
}

// Puts the 32-bit value, in the machine's byte order, at offset `at`.
inline void SetWord(std::string& bytes, size_t at, uint32_t value)
{
    std::memcpy(&bytes[at], &value, 4);
}

} // namespace GAME::test

#pragma once
// What every seed writer does: takes the corpus folder from its one argument and writes each
// seed as one file of bytes.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fuzz
{

// The folder named by the one argument, made when missing; false on any other command line.
inline bool SeedFolder(int argc, char** argv, std::filesystem::path& dir)
{
    if (argc != 2)
    {
        return false;
    }
    dir = argv[1];
    std::filesystem::create_directories(dir);
    return true;
}

inline void SaveSeed(const std::filesystem::path& file, const std::vector<uint8_t>& bytes)
{
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

} // namespace fuzz

#pragma once
// What every seed writer does: takes the corpus folder from its one argument and writes each
// seed as one file of bytes.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <vector>

namespace GAME::fuzz
{

// The folder named by the one argument, made when missing; false on any other command line.
inline bool SeedFolder(int argc, char** argv, std::filesystem::path& dir)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return false;
    }
    dir = argv[1];
    std::filesystem::create_directories(dir);
    return true;
}

inline void SaveSeed(const std::filesystem::path& file, const void* data, size_t size)
{
    std::ofstream(file, std::ios::binary).write(static_cast<const char*>(data), std::streamsize(size));
}

inline void SaveSeed(const std::filesystem::path& file, const std::vector<uint8_t>& bytes)
{
    SaveSeed(file, bytes.data(), bytes.size());
}

inline void SaveSeed(const std::filesystem::path& file, std::string_view bytes)
{
    SaveSeed(file, bytes.data(), bytes.size());
}

// The whole work of a writer whose seeds are texts: each (file name, text) of `seeds` written into
// the folder its one argument names. The program's exit status.
template <class Seeds> int WriteTextSeeds(int argc, char** argv, const Seeds& seeds)
{
    std::filesystem::path dir;
    if (!SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    for (const auto& [name, text] : seeds)
    {
        SaveSeed(dir / name, std::string_view(text));
    }
    return 0;
}

} // namespace GAME::fuzz

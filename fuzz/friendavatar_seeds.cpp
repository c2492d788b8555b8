// Seeds for the avatar reader: a reported size followed by pixels, as the platform stand-in's
// friends carry them: matching, short, empty and oversized.
#include "seedfile.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!GAME::fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    auto write = [&dir](const std::string& name, uint32_t width, uint32_t height, size_t pixelBytes)
    {
        std::vector<uint8_t> bytes(8 + pixelBytes, 0x7F);
        for (int i = 0; i < 4; ++i)
        {
            bytes[size_t(i)] = uint8_t(width >> (8 * i));
            bytes[size_t(4 + i)] = uint8_t(height >> (8 * i));
        }
        GAME::fuzz::SaveSeed(dir / name, bytes);
    };
    write("small", 4, 4, 64);
    write("largest", 256, 256, 256 * 256 * 4);
    write("short", 4, 4, 60);
    write("nopixels", 0, 0, 0);
    write("oversized", 0xFFFFFFFFu, 0xFFFFFFFFu, 16);
    return 0;
}

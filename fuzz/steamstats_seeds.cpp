// Seeds for the platform stand-in's statistics file, written by its own writer.
#include "platform/steam/steamuserstats.h"
#include "seedfile.h"

#include <filesystem>
#include <fstream>
#include <string>

using namespace GAME;

int main(int argc, char** argv)
{
    std::filesystem::path dir;
    if (!fuzz::SeedFolder(argc, argv, dir))
    {
        return 2;
    }
    // The rows cover both maps empty, each filled alone and both filled, with a negative value,
    // the largest signed 32-bit value and a 127-character name among them.
    const struct
    {
        const char* name;
        SteamUserStats::Stats stats;
        SteamUserStats::Achievements achievements;
    } seeds[] = {
        {"empty", {}, {}},
        {"stats", {{"kills", 12}, {"deaths", -1}, {std::string(127, 'n'), 0x7FFFFFFF}}, {}},
        {"achievements", {}, {{"first_blood", true}, {"locked", false}}},
        {"both", {{"a", 1}}, {{"b", true}}},
    };
    for (const auto& seed : seeds)
    {
        const std::string bytes = SteamUserStats::WriteStatsFile(seed.stats, seed.achievements);
        // The byte count is passed, so a zero byte does not end the output, and binary mode stops
        // Windows from widening a byte of value 10.
        std::ofstream(dir / seed.name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    }
    return 0;
}

// Seeds for the platform stand-in's configuration file, written by its own writer.
#include "platform/steam/steamconfig.h"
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
    SteamConfiguration minimal;
    minimal.appId = 480;
    minimal.steamId = 0x0110000100000457ull;
    // Copied only once both ids are set, so the full seed shares them and differs just in the
    // fields assigned below.
    SteamConfiguration full = minimal;
    full.loggedOn = false;
    full.statsPath = "saves/stats file.sts";
    full.busPort = 27100;
    // Two peers, each with its own id and port, so the written list has more than one entry.
    full.peers = {{0x0110000100000458ull, 27101}, {0x0110000100000459ull, 27102}};
    const struct
    {
        const char* name;
        std::string text;
    } seeds[] = {
        {"minimal", SteamConfigurationFile::Write(minimal)},
        {"full", SteamConfigurationFile::Write(full)},
        {"commented", "# a tester\r\n\r\n" + SteamConfigurationFile::Write(full)},
    };
    for (const auto& seed : seeds)
    {
        // Binary mode keeps the line ends as built: on Windows, text mode would turn the commented
        // seed's "\r\n" into "\r\r\n".
        std::ofstream(dir / seed.name, std::ios::binary)
            .write(seed.text.data(), std::streamsize(seed.text.size()));
    }
    return 0;
}

// The platform stand-in's statistics file: any bytes through its reader. What it accepts must
// write back to exactly the bytes it read, since the layout has one spelling per content.
#include "platform/steam/steamuserstats.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SteamUserStats::Stats stats;
    SteamUserStats::Achievements achievements;
    std::string error;
    if (SteamUserStats::ReadStatsFile(data, size, &stats, &achievements, &error))
    {
        const std::string written = SteamUserStats::WriteStatsFile(stats, achievements);
        if (written != std::string(reinterpret_cast<const char*>(data), size))
        {
            std::abort();
        }
    }
    return 0;
}

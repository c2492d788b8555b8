// The platform stand-in's configuration file: any bytes through its reader. What it accepts
// must write out to a text that reads back to the same configuration.
#include "platform/steam/steamconfig.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SteamConfiguration read;
    std::string error;
    if (SteamConfigurationFile::Read(data, size, read, &error))
    {
        const std::string written = SteamConfigurationFile::Write(read);
        SteamConfiguration again;
        if (!SteamConfigurationFile::Read(written.data(), written.size(), again, &error) || !(again == read))
        {
            std::abort();
        }
    }
    return 0;
}

// A day-night block from outside bytes (sector settings carry it): it is read or refused, and
// whatever was read writes back.
#include "fx/daynightcycle.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"

#include <cstddef>
#include <cstdint>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
    {
        return 0;
    }
    BinaryReader reader(data, uint32_t(size));
    DayNightCycle cycle;
    cycle.SetDefault();
    cycle.Read(reader);
    BinaryWriter writer;
    cycle.Write(writer);
    return 0;
}

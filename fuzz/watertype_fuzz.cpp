// A water type record from outside bytes (the level's water data carries them): it is read or
// refused, and whatever was read writes back.
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "terrain/watertype.h"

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
    WaterType type;
    type.Load(reader);
    BinaryWriter writer;
    type.Save(writer);
    return 0;
}

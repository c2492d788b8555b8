// A water type record from outside bytes (the level's water data carries them): it is read or
// refused, and whatever was read writes back; a record it read whole writes one that reads back
// into a type that writes the same bytes.
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "samebytes.h"
#include "terrain/watertype.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
    {
        return 0;
    }
    BinaryReader reader(data, uint32_t(size));
    WaterType type;
    const bool read = type.Load(reader);
    BinaryWriter writer;
    type.Save(writer);
    WaterType reread;
    if (read && !fuzz::ReadsBackTheSame(
                    writer, [&reread](BinaryReader& r) { return reread.Load(r); },
                    [&reread](BinaryWriter& w) { reread.Save(w); }))
    {
        abort();
    }
    return 0;
}

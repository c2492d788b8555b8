// Stored positions and frames (save states, placements): any bytes, short or long, read
// without leaving the buffer, and what was read stores again as the same bytes.
#include "engine/worldcoords.h"
#include "engine/worldvec3.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 0x10000)
    {
        return 0;
    }
    BinaryReader reader(data, uint32_t(size));
    while (!reader.HasFailed() && reader.GetRemaining() > 0)
    {
        const uint32_t start = reader.GetOffset();
        WorldCoords coords;
        coords.Read(reader);
        if (reader.HasFailed())
        {
            break;
        }
        // No world is loaded, so no region is found; the nine axis floats and the position
        // come back bit for bit.
        BinaryWriter writer;
        coords.Write(writer);
        if (coords.origin.region != nullptr || writer.GetLength() != 64 ||
            std::memcmp(writer.GetBuffer(), data + start, 36 + 12) != 0)
        {
            abort();
        }
    }
    BinaryReader single(data, uint32_t(size));
    WorldVec3 value;
    value.Read(single);
    if (value.region != nullptr || single.HasFailed() != (size < 28))
    {
        abort();
    }
    return 0;
}

// A sector data file from outside bytes (a ".sd" beside a world file, or a map's chunk 24): it
// is read or refused, and whatever was read writes back and is let go.
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "world/sectordatamanager.h"

#include <cstddef>
#include <cstdint>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 24))
    {
        return 0;
    }
    SectorDataManager manager;
    BinaryReader reader(data, uint32_t(size));
    manager.Load(reader, "fuzz.sd");
    BinaryWriter writer;
    manager.Save(writer);
    manager.Unload();
    return 0;
}

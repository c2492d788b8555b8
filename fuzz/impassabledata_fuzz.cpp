// A level's impassable chunk from outside bytes: whatever the sizes and lengths claim, the load
// answers false or leaves a grid whose every cell can be asked for.
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "nav/impassabledata.h"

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
    ImpassableData impassable;
    if (!impassable.Load(reader))
    {
        return 0;
    }
    for (int z = -1; z <= impassable.GetDepth() && z < 64; ++z)
    {
        for (int x = -1; x <= impassable.GetWidth() && x < 64; ++x)
        {
            impassable.GetImpassable(x, z);
            impassable.GetInvisible(x, z);
            impassable.GetHeight(x, z);
        }
    }
    BinaryWriter writer;
    impassable.Save(writer);
    return 0;
}

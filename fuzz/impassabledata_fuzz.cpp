// A level's impassable chunk from outside bytes: whatever the sizes and lengths claim, the load
// answers false or leaves a grid whose every cell can be asked for. What loaded saves, reads back,
// and saves again to the same bytes: the reader keeps everything the writer wrote.
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "nav/impassabledata.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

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
    // Mirrors rewrite the grids in place, the transpose also swapping their sizes; every cell
    // must still be readable afterwards and the chunk must still read back.
    void (ImpassableData::*const mirrors[])() = {nullptr, &ImpassableData::MirrorX, &ImpassableData::MirrorZ,
                                                 &ImpassableData::MirrorXZ};
    for (auto mirror : mirrors)
    {
        if (mirror != nullptr)
        {
            (impassable.*mirror)();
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
    }
    BinaryWriter writer;
    impassable.Save(writer);
    BinaryReader again(writer.GetBuffer(), writer.GetLength());
    ImpassableData reloaded;
    if (!reloaded.Load(again))
    {
        __builtin_trap();
    }
    BinaryWriter rewritten;
    reloaded.Save(rewritten);
    if (rewritten.GetLength() != writer.GetLength() ||
        std::memcmp(rewritten.GetBuffer(), writer.GetBuffer(), writer.GetLength()) != 0)
    {
        __builtin_trap();
    }
    return 0;
}

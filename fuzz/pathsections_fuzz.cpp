// A region's pathing blob from outside bytes: the path finder's worker reads it, keeps the layers
// it can and builds their tiles, and removing it takes everything away again, without reading or
// writing outside what the blob holds.
#include "engine/math/intvec3.h"
#include "nav/navconfig.h"
#include "nav/pathfinder.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

using namespace GAME;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
    {
        return 0;
    }
    // One path finder for the run: its worker and mesh are costly to make.
    static PathFinder* paths = new PathFinder();
    int key = 0;
    // The region sits where the header's first tile says, so that headers anywhere in the world
    // pass the location check and reach the tile range; a place no region offset can name stays
    // at the origin and is refused there.
    IntVec3 offset(0, 0, 0);
    if (size >= 16)
    {
        int32_t first[2];
        std::memcpy(first, data + 8, sizeof first);
        const int64_t x = int64_t(first[0]) * NavConfig().tileSize;
        const int64_t z = int64_t(first[1]) * NavConfig().tileSize;
        if (x >= INT32_MIN && x <= INT32_MAX && z >= INT32_MIN && z <= INT32_MAX)
        {
            offset = IntVec3(int(x), 0, int(z));
        }
    }
    paths->AddData(&offset, data, int(size), "fuzz");
    paths->RemoveData(&key);
    paths->Update();
    while (!paths->IsWorkComplete())
    {
        paths->Update();
    }
    paths->Update();
    paths->RemoveData(data);
    while (!paths->IsWorkComplete())
    {
        paths->Update();
    }
    paths->Update();
    return 0;
}

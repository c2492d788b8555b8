// A region's pathing blob from outside bytes: the path finder's worker reads it, keeps the layers
// it can and builds their tiles, and removing it takes everything away again, without reading or
// writing outside what the blob holds.
#include "engine/math/intvec3.h"
#include "nav/pathfinder.h"

#include <cstddef>
#include <cstdint>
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
    const IntVec3 offset(0, 0, 0);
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

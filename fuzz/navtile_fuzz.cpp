// A navigation tile layer from outside bytes: the tile cache either refuses it or keeps it, and
// a kept layer rebuilds into navigation-mesh tiles, with and without an obstacle on it, without
// reading or writing outside what it holds.
#include "nav/navtilecache.h"

#include <recastnavigation/DetourAlloc.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace GAME;

namespace
{

void Drop(std::vector<NavTileChange>& changes)
{
    for (NavTileChange& change : changes)
    {
        dtFree(change.data);
    }
    changes.clear();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
    {
        return 0;
    }
    // The cache reads the header in place: give it the aligned copy the path finder keeps.
    std::vector<uint32_t> words((size + 3) / 4 + 1);
    std::memcpy(words.data(), data, size);
    auto* layer = reinterpret_cast<unsigned char*>(words.data());

    NavLinearAllocator allocator;
    NavPassThroughCompressor compressor;
    NavTileCache cache;
    NavTileCacheParams params;
    params.maxTiles = 16;
    if (dtStatusFailed(cache.Init(params, &allocator, &compressor)))
    {
        return 0;
    }
    uint32_t ref = 0;
    if (dtStatusFailed(cache.AddTile(layer, int(size), &ref)))
    {
        return 0;
    }
    std::vector<NavTileChange> changes;
    NavTileChange change;
    cache.BuildNavMeshTile(ref, change);
    dtFree(change.data);

    dtTileCacheLayerHeader header;
    std::memcpy(&header, layer, sizeof header);
    const Vec3 middle(header.bmin[0] + float(header.width) * params.cellSize * 0.5f, header.bmin[1],
                      header.bmin[2] + float(header.height) * params.cellSize * 0.5f);
    const Vec3 square[] = {middle + Vec3(-1.0f, 0.0f, -1.0f), middle + Vec3(-1.0f, 0.0f, 1.0f),
                           middle + Vec3(1.0f, 0.0f, 1.0f), middle + Vec3(1.0f, 0.0f, -1.0f)};
    uint32_t cylinder = 0;
    uint32_t box = 0;
    cache.AddObstacle(middle, 2.0f, 2.0f, &cylinder);
    cache.AddConvexObstacle(middle, square, 4, 2.0f, &box);
    cache.Update(0.0f, changes);
    Drop(changes);
    cache.RemoveObstacle(cylinder);
    cache.Update(0.0f, changes);
    Drop(changes);
    cache.BuildNavMeshTilesAt(header.tx, header.ty, changes);
    Drop(changes);
    cache.RemoveTile(ref);
    return 0;
}

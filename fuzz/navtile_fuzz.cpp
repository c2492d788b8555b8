// A navigation tile layer from outside bytes: the tile cache either refuses it or keeps it, and
// a kept layer rebuilds into navigation-mesh tiles, with and without an obstacle on it, without
// reading or writing outside what it holds. Every change it hands back names the layer's own
// tile and layer, also when the scratch memory runs out part way through a rebuild. Obstacles and
// tile searches of sizes and places near and past the float range (not a number, infinite, 3e38,
// 1e8, a float of the layer's own bytes) are refused when not numbers, taken when within the
// world, and rebuild or find only the layer itself.
#include "extremes.h"
#include "nav/navtilecache.h"

#include <recastnavigation/DetourAlloc.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace GAME;

namespace
{

// Scratch memory that ends at a budget below the block's own size, or that refuses one
// allocation of each rebuild by its number, as a block filled by a larger layer would.
class ShortAllocator : public NavLinearAllocator
{
public:
    ShortAllocator(uint32_t budget, uint32_t refuse) : mBudget(budget), mRefuse(refuse) {}
    void reset() override
    {
        NavLinearAllocator::reset();
        mCalls = 0;
    }
    void* alloc(size_t size) override
    {
        if (mCalls++ == mRefuse || size > mBudget || GetTop() > mBudget - size)
        {
            return nullptr;
        }
        return NavLinearAllocator::alloc(size);
    }

private:
    uint32_t mBudget;
    uint32_t mRefuse;
    uint32_t mCalls = 0;
};

// Hands the changes back, stopping the run at one that names another place.
void Check(std::vector<NavTileChange>& changes, const dtTileCacheLayerHeader& header)
{
    for (NavTileChange& change : changes)
    {
        if (change.tileX != header.tx || change.tileY != header.ty || change.layer != header.tlayer)
        {
            __builtin_trap();
        }
        dtFree(change.data);
    }
    changes.clear();
}

void Require(bool holds)
{
    if (!holds)
    {
        __builtin_trap();
    }
}

// A cylinder and a square sized by `a` and `b`, the square's corners `a` from the middle, and a
// search box of half extents `a` around it: refused when a value is not a number and taken when
// all lie within the world; what is taken rebuilds the layer alone. The search finds nothing but
// the layer, and finds it when the box reaches past where layers can lie.
void DriveExtremes(NavTileCache& cache, uint32_t ref, const dtTileCacheLayerHeader& header,
                   const Vec3& middle, float a, float b)
{
    const bool finite = std::isfinite(a) && std::isfinite(b);
    const auto inWorld = [](float v) { return std::fabs(v) <= 1e6f; };
    const bool small =
        inWorld(a) && inWorld(b) && inWorld(middle.x) && inWorld(middle.y) && inWorld(middle.z);
    const Vec3 square[] = {middle + Vec3(-a, 0.0f, -a), middle + Vec3(-a, 0.0f, a), middle + Vec3(a, 0.0f, a),
                           middle + Vec3(a, 0.0f, -a)};
    uint32_t added[2] = {};
    const dtStatus statuses[2] = {cache.AddObstacle(middle, a, b, &added[0]),
                                  cache.AddConvexObstacle(middle, square, 4, b, &added[1])};
    for (const dtStatus status : statuses)
    {
        Require(finite || dtStatusFailed(status));
        Require(!small || dtStatusSucceed(status));
    }
    std::vector<NavTileChange> changes;
    cache.Update(0.0f, changes);
    Check(changes, header);
    for (uint32_t obstacle : added)
    {
        cache.RemoveObstacle(obstacle);
    }
    cache.Update(0.0f, changes);
    Check(changes, header);

    const float lo[3] = {middle.x - a, middle.y - a, middle.z - a};
    const float hi[3] = {middle.x + a, middle.y + a, middle.z + a};
    uint32_t found[NavTileCache::kMaxTouched];
    int count = -1;
    cache.QueryTiles(lo, hi, found, &count, NavTileCache::kMaxTouched);
    Require(count == 0 || (count == 1 && found[0] == ref));
    // No layer lies beyond a million units: a box that far out each way holds it, when the tile
    // place its header names is one such bounds can have (the cache finds a layer by its place).
    const bool placed = std::abs(header.tx) <= 40000 && std::abs(header.ty) <= 40000;
    Require(count == 1 || !(a >= 2e6f) || !placed);
}

// Keeps the layer, rebuilds it alone, with two obstacles, without one and at its place, and with
// obstacles and searches of the picked extremes when they are given; the scratch high-water mark
// of the run.
uint32_t Drive(unsigned char* layer, size_t size, NavLinearAllocator& allocator,
               const fuzz::PickedExtremes* picked = nullptr)
{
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
    dtTileCacheLayerHeader header;
    std::memcpy(&header, layer, sizeof header);
    std::vector<NavTileChange> changes;
    NavTileChange change;
    if (dtStatusSucceed(cache.BuildNavMeshTile(ref, change)))
    {
        changes.push_back(change);
        Check(changes, header);
    }

    const Vec3 middle(header.bmin[0] + float(header.width) * params.cellSize * 0.5f, header.bmin[1],
                      header.bmin[2] + float(header.height) * params.cellSize * 0.5f);
    const Vec3 square[] = {middle + Vec3(-1.0f, 0.0f, -1.0f), middle + Vec3(-1.0f, 0.0f, 1.0f),
                           middle + Vec3(1.0f, 0.0f, 1.0f), middle + Vec3(1.0f, 0.0f, -1.0f)};
    uint32_t cylinder = 0;
    uint32_t box = 0;
    cache.AddObstacle(middle, 2.0f, 2.0f, &cylinder);
    cache.AddConvexObstacle(middle, square, 4, 2.0f, &box);
    cache.Update(0.0f, changes);
    Check(changes, header);
    cache.RemoveObstacle(cylinder);
    cache.Update(0.0f, changes);
    Check(changes, header);
    cache.BuildNavMeshTilesAt(header.tx, header.ty, changes);
    Check(changes, header);
    if (picked != nullptr)
    {
        DriveExtremes(cache, ref, header, middle, picked->first, picked->second);
        DriveExtremes(cache, ref, header, middle, picked->own, 2.0f);
    }
    cache.RemoveTile(ref);
    return allocator.GetHighWater();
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

    const fuzz::PickedExtremes picked = fuzz::PickExtremes(data, size);
    NavLinearAllocator allocator;
    const uint32_t needed = Drive(layer, size, allocator, &picked);
    if (needed > 16)
    {
        // Again with room for about half of what the rebuilds took, and with all the room but
        // one refused allocation, picked by the bytes so that the runs visit each in turn.
        ShortAllocator half(needed / 2, ~0u);
        Drive(layer, size, half);
        uint32_t hash = 2166136261u;
        for (size_t i = 0; i < size; ++i)
        {
            hash = (hash ^ data[i]) * 16777619u;
        }
        ShortAllocator refusing(NavLinearAllocator::kCapacity, hash % 32);
        Drive(layer, size, refusing);
    }
    return 0;
}

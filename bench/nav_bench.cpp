// Navigation tiles: one tile's layers from a bumpy ground with crates beside the raw Recast
// pipeline over the same triangles, the rebuild after one obstacle comes and goes beside
// Detour's own tile cache on the same layers, and the manager's path query beside Detour's
// path and straight-path searches on that tile.
#include "beside.h"
#include "engine/math/abbox.h"
#include "engine/math/intvec3.h"
#include "engine/math/obbox.h"
#include "lib/navground.h"
#include "nav/navmanager.h"
#include "nav/navtilebuilder.h"
#include "nav/navtilecache.h"
#include "nav/pathfinder.h"
#include "world/region.h"

#include <recastnavigation/DetourAlloc.h>
#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>
#include <recastnavigation/DetourTileCache.h>
#include <recastnavigation/DetourTileCacheBuilder.h>
#include <recastnavigation/Recast.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace GAME;

namespace
{

// A centre and half extents: x and z run from -1.75 to 33.75 and y from -10 to 10. That is the
// 32-unit tile at (0, 0) with 1.75 units more on each side, and it holds the whole ground.
const ABBox kTileBounds(Vec3(16.0f, 0.0f, 16.0f), Vec3(17.75f, 10.0f, 17.75f));

// A 34 x 34 ground of unit quads rolling by up to half a unit.
NavGround& Ground()
{
    // Built on the first call and kept for the rest of the run, so the mesh pointers taken from it
    // stay valid in every benchmark.
    static NavGround ground = []
    {
        NavGround made;
        // Starting at -1 and ending at 33 carries the ground one unit past the 32-unit tile on
        // each side, so the tile's edges are not the ground's edges.
        for (int z = -1; z < 33; ++z)
        {
            for (int x = -1; x < 33; ++x)
            {
                // One height per quad, taken at its lower x and z. Neighbours differ by at most
                // about 0.15 along x and 0.1 along z, well under the 0.8 climb used below, so the
                // steps alone do not cut the ground apart.
                made.AddQuad(float(x), float(z), float(x + 1), float(z + 1),
                             0.5f * std::sin(float(x) * 0.3f) * std::cos(float(z) * 0.2f));
            }
        }
        return made;
    }();
    return ground;
}

std::vector<OBBox> Crates()
{
    std::vector<OBBox> crates;
    for (int i = 0; i < 6; ++i)
    {
        OBBox crate;
        // The centres run from (4, 6) to (26.5, 21) in x and z. Crates 1 and 2, at (8.5, 9) and
        // (13, 12), sit across the straight line between the path ends below, so a path has to
        // bend around them.
        crate.center = Vec3(4.0f + 4.5f * float(i), 0.5f, 6.0f + 3.0f * float(i));
        crate.halfExtents = Vec3(1.0f, 1.0f, 1.0f);
        crates.push_back(crate);
    }
    return crates;
}

void BuildTileLayers(benchmark::State& state)
{
    // The builder, the mesh list and the crates are made before the loop, which leaves the build
    // and the release of its result as the timed work.
    NavTileBuilder builder;
    const std::vector<NavMesh*> meshes = {Ground().GetMesh()};
    const std::vector<OBBox> crates = Crates();
    for (auto _ : state)
    {
        uint8_t* data = nullptr;
        unsigned size = 0;
        builder.BuildTileLayers(0, 0, kTileBounds, meshes, crates, {}, data, size);
        benchmark::DoNotOptimize(data);
        // The build hands over an array that the caller owns, so it is released in every iteration
        // and the runs do not pile up memory.
        delete[] data;
    }
    Beside(state, "RawRecastTileLayers");
}
BENCHMARK(BuildTileLayers)->Unit(benchmark::kMillisecond);

// The same steps straight through Recast, without the carving and area marking of our own.
void RawRecastTileLayers(benchmark::State& state)
{
    NavTileBuilder configured;
    // The sizes come from a default builder, so both benchmarks use the same cells, border and
    // agent limits. A change to the builder's configuration reaches this one by itself.
    const rcConfig cfg = configured.GetConfig();
    NavGround& ground = Ground();
    const int triangles = int(ground.indices.size() / 3);
    std::vector<uint8_t> areas(size_t(triangles), 0);
    // Recast takes positions as three consecutive floats, so these named copies are passed by the
    // address of x and must outlive the calls.
    const Vec3 bmin = kTileBounds.GetMin();
    const Vec3 bmax = kTileBounds.GetMax();
    NavPassThroughCompressor compressor;
    rcContext context(false);
    for (auto _ : state)
    {
        rcHeightfield* field = rcAllocHeightfield();
        rcCreateHeightfield(&context, *field, cfg.width, cfg.height, &bmin.x, &bmax.x, cfg.cs, cfg.ch);
        // Recast's marking sets the walkable triangles and leaves the others as they were, so
        // without this reset the marks of the previous iteration would carry over.
        std::fill(areas.begin(), areas.end(), uint8_t(0));
        // A triangle counts as walkable when its slope is under 60 degrees, that is, when the y of
        // its unit normal is above 0.5.
        rcMarkWalkableTriangles(&context, 60.0f, &ground.vertices[0].x, int(ground.vertices.size()),
                                ground.indices.data(), triangles, areas.data());
        rcRasterizeTriangles(&context, &ground.vertices[0].x, int(ground.vertices.size()),
                             ground.indices.data(), areas.data(), triangles, *field, cfg.walkableClimb);
        // Spans with too little room above them lose their walkable mark here. This has to come
        // before the compact field is built, because that copies the marks.
        rcFilterWalkableLowHeightSpans(&context, cfg.walkableHeight, *field);
        rcCompactHeightfield* compact = rcAllocCompactHeightfield();
        rcBuildCompactHeightfield(&context, cfg.walkableHeight, cfg.walkableClimb, *field, *compact);
        // Shrinks the walkable area by the agent's radius in cells, so that a path for the agent's
        // centre keeps its body clear of edges.
        rcErodeWalkableArea(&context, cfg.walkableRadius, *compact);
        rcHeightfieldLayerSet* layers = rcAllocHeightfieldLayerSet();
        rcBuildHeightfieldLayers(&context, *compact, cfg.borderSize, cfg.walkableHeight, *layers);
        for (int i = 0; i < layers->nlayers; ++i)
        {
            const rcHeightfieldLayer& layer = layers->layers[i];
            // Zeroed first, so the tile coordinates stay (0, 0), the same tile the builder is
            // asked for. The sizes below go into single bytes, which limits a layer to 255 cells a
            // side.
            dtTileCacheLayerHeader header{};
            header.magic = DT_TILECACHE_MAGIC;
            header.version = DT_TILECACHE_VERSION;
            header.tlayer = i;
            std::memcpy(header.bmin, layer.bmin, sizeof header.bmin);
            std::memcpy(header.bmax, layer.bmax, sizeof header.bmax);
            header.width = uint8_t(layer.width);
            header.height = uint8_t(layer.height);
            header.maxx = uint8_t(layer.maxx);
            header.maxy = uint8_t(layer.maxy);
            header.hmax = uint16_t(layer.hmax);
            unsigned char* data = nullptr;
            int size = 0;
            dtBuildTileCacheLayer(&compressor, &header, layer.heights, layer.areas, layer.cons, &data, &size);
            benchmark::DoNotOptimize(data);
            // Detour allocated this buffer, so it goes back through dtFree and not delete[]; a
            // null pointer from a failed build is accepted there.
            dtFree(data);
        }
        rcFreeHeightfieldLayerSet(layers);
        rcFreeCompactHeightfield(compact);
        rcFreeHeightField(field);
    }
}
BENCHMARK(RawRecastTileLayers)->Unit(benchmark::kMillisecond);

// The one layer of the bench tile, kept aligned for the caches that read it in place.
std::vector<uint32_t> TileLayer()
{
    NavTileBuilder builder;
    uint8_t* data = nullptr;
    unsigned size = 0;
    builder.BuildTileLayers(0, 0, kTileBounds, {Ground().GetMesh()}, Crates(), {}, data, size);
    const auto layers = SplitNavLayers(data, size);
    // The layers are still read after this, so the code relies on the split having given them
    // their own bytes.
    delete[] data;
    // Rounds up to whole words: 4097 bytes take 1025 words, with three zero bytes at the end.
    // Callers pass the rounded size on. With no layers the result is empty, and the copy below is
    // skipped because there is no first layer to read.
    std::vector<uint32_t> words(layers.empty() ? 0 : (layers[0].size() + 3) / 4);
    if (!layers.empty())
    {
        std::memcpy(words.data(), layers[0].data(), layers[0].size());
    }
    return words;
}

// The middle of the 32-unit tile. With a radius of 1 the obstacle covers 15 to 17 on x and z, far
// from the borders, so no neighbouring tile is involved. It is a float array because Detour takes
// one.
const float kObstacle[3] = {16.0f, 0.0f, 16.0f};

void RebuildAfterObstacle(benchmark::State& state)
{
    // Declared before the cache so that it is destroyed after it: the cache reads these words in
    // place and also keeps using the allocator and the compressor.
    std::vector<uint32_t> layer = TileLayer();
    NavLinearAllocator allocator;
    NavPassThroughCompressor compressor;
    NavTileCache cache;
    cache.Init(NavTileCacheParams(), &allocator, &compressor);
    cache.AddTile(reinterpret_cast<unsigned char*>(layer.data()), int(layer.size() * 4), nullptr);
    auto mesh = MakeTileNavMesh();
    std::vector<NavTileChange> changes;
    for (auto _ : state)
    {
        uint32_t ref = 0;
        cache.AddObstacle(Vec3(kObstacle[0], kObstacle[1], kObstacle[2]), 1.0f, 2.0f, &ref);
        // The update puts its results in the list and the next call puts them into the mesh. The
        // list is reused, so it is emptied after each application.
        cache.Update(0.0f, changes);
        NavTileCache::ApplyTileChanges(*mesh, changes);
        changes.clear();
        // Taking the obstacle away again makes every iteration start from the same tile and frees
        // its place, so one iteration covers two rebuilds.
        cache.RemoveObstacle(ref);
        cache.Update(0.0f, changes);
        NavTileCache::ApplyTileChanges(*mesh, changes);
        changes.clear();
    }
    Beside(state, "DetourTileCacheObstacle");
}
BENCHMARK(RebuildAfterObstacle)->Unit(benchmark::kMillisecond);

void DetourTileCacheObstacle(benchmark::State& state)
{
    std::vector<uint32_t> layer = TileLayer();
    NavLinearAllocator allocator;
    NavPassThroughCompressor compressor;
    dtTileCache* cache = dtAllocTileCache();
    dtTileCacheParams params{};
    // Lengths are in world units here, not cells: 128 cells of 0.25 make a tile 32 units wide. The
    // origin stays at zero from the initialiser.
    params.cs = 0.25f;
    params.ch = 0.2f;
    params.width = 128;
    params.height = 128;
    params.walkableHeight = 2.0f;
    params.walkableRadius = 0.5f;
    params.walkableClimb = 0.8f;
    params.maxSimplificationError = 1.5f;
    params.maxTiles = 4096;
    params.maxObstacles = 128;
    cache->init(&params, &allocator, &compressor, nullptr);
    // Flags of 0 leave the buffer with the caller, so the cache will not free it and the vector
    // has to outlive the cache.
    cache->addTile(reinterpret_cast<unsigned char*>(layer.data()), int(layer.size() * 4), 0, nullptr);
    auto mesh = MakeTileNavMesh();
    for (auto _ : state)
    {
        dtObstacleRef ref = 0;
        cache->addObstacle(kObstacle, 1.0f, 2.0f, &ref);
        // Detour queues an obstacle request and rebuilds at most one tile per update, so it is
        // called until it reports that nothing is waiting. The removal below is queued the same
        // way and needs a loop of its own.
        for (bool done = false; !done;)
        {
            cache->update(0.0f, mesh.get(), &done);
        }
        cache->removeObstacle(ref);
        for (bool done = false; !done;)
        {
            cache->update(0.0f, mesh.get(), &done);
        }
    }
    // Released by hand while the mesh, the layer, the allocator and the compressor still exist,
    // since the cache holds pointers to the last three.
    dtFreeTileCache(cache);
}
BENCHMARK(DetourTileCacheObstacle)->Unit(benchmark::kMillisecond);

// The bench tile around its crates, built into `mesh`; the layer must outlive the cache.
struct PathTile
{
    // Members are destroyed in reverse order, so the cache goes first, while its layer, allocator
    // and compressor are still there. The cache points at these members, so a copied or moved tile
    // would still refer to the old object.
    std::vector<uint32_t> layer = TileLayer();
    NavLinearAllocator allocator;
    NavPassThroughCompressor compressor;
    NavTileCache cache;

    explicit PathTile(dtNavMesh& mesh)
    {
        cache.Init(NavTileCacheParams(), &allocator, &compressor);
        cache.AddTile(reinterpret_cast<unsigned char*>(layer.data()), int(layer.size() * 4), nullptr);
        std::vector<NavTileChange> changes;
        cache.BuildNavMeshTilesAt(0, 0, changes);
        NavTileCache::ApplyTileChanges(mesh, changes);
    }
};

// Both ends are at height 0 while the ground varies by up to half a unit, so a search has to look
// up and down to find the surface.
const Vec3 kPathFrom(1.0f, 0.0f, 1.0f);
const Vec3 kPathTo(30.0f, 0.0f, 30.0f);

void FindPath(benchmark::State& state)
{
    NavManager nav;
    // The tile goes straight into the manager's own mesh, without the path finder's loading of
    // region data.
    PathTile tile(*nav.GetPathFinder()->GetNavMesh());
    // With a region offset of zero, the region's coordinates match those of the tile, so both
    // benchmarks can use the same two points.
    Region region(nullptr, 0, "bench", kTileBounds, IntVec3(0, 0, 0), RegionId());
    const WorldVec3 from(&region, kPathFrom);
    const WorldVec3 to(&region, kPathTo);
    std::vector<WorldVec3> points;
    float length = 0.0f;
    for (auto _ : state)
    {
        points.clear();
        if (!nav.FindPath(from, to, 1.0f, nullptr, nullptr, &length, &points, nullptr, false))
        {
            state.SkipWithError("no path across the tile");
            // SkipWithError marks the run as failed but does not leave the loop, so the break is
            // needed.
            break;
        }
    }
    Beside(state, "RawFindPath");
}
BENCHMARK(FindPath)->Unit(benchmark::kMicrosecond);

void RawFindPath(benchmark::State& state)
{
    auto mesh = MakeTileNavMesh();
    PathTile tile(*mesh);
    dtNavMeshQuery query;
    query.init(mesh.get(), 2048);
    dtQueryFilter filter;
    // Half extents: the start is looked for in a box 0.1 wide and the end in one 2 wide, both
    // reaching 3 up and down, which covers the rolling ground.
    const float extents[] = {0.05f, 3.0f, 0.05f};
    const float endExtents[] = {1.0f, 3.0f, 1.0f};
    // The buffer sizes match the limits of 1024 polygons and 2048 corners passed below, with three
    // floats a corner; change them together.
    std::vector<dtPolyRef> polys(1024);
    std::vector<float> corners(2048 * 3);
    std::vector<unsigned char> flags(2048);
    for (auto _ : state)
    {
        dtPolyRef start = 0, end = 0;
        float sn[3], en[3];
        query.findNearestPoly(&kPathFrom.x, extents, &filter, &start, sn);
        query.findNearestPoly(&kPathTo.x, endExtents, &filter, &end, en);
        int n = 0, m = 0;
        query.findPath(start, end, &kPathFrom.x, &kPathTo.x, &filter, polys.data(), &n, 1024);
        // The first search gives the chain of polygons, and this one pulls a straight line through
        // it, from and to the points snapped onto the mesh rather than the raw ends.
        query.findStraightPath(sn, en, polys.data(), n, corners.data(), flags.data(), nullptr, &m, 2048, 0);
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(RawFindPath)->Unit(benchmark::kMicrosecond);

} // namespace

namespace
{

// The pathing blob of the bench tile, as a level carries it.
std::vector<uint8_t> RegionBlob()
{
    NavTileBuilder builder;
    void* data = nullptr;
    unsigned size = 0;
    builder.BuildPathingData(Vec3(0.0f, -1.0f, 0.0f), Vec3(32.0f, 10.0f, 32.0f), {Ground().GetMesh()},
                             Crates(), {}, {}, data, size);
    std::vector<uint8_t> blob(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    // Cast back to the byte type before the release, since deleting a void pointer is undefined.
    // The blob already has its own copy.
    delete[] static_cast<uint8_t*>(data);
    return blob;
}

// The layers of the blob's single tile record (after the header: a size, then sized layers),
// each handed to the cache in place; their references.
std::vector<uint32_t> AddLayers(NavTileCache& cache, uint8_t* bytes, size_t size)
{
    std::vector<uint32_t> refs;
    // Skips the header and the tile's size. With a header of H bytes and layers of 100 and 60, the
    // sizes are read at H+4 and H+108, and the walk stops at H+172, the end of the blob. The cache
    // keeps pointing into these bytes, so they must stay until its tiles are removed.
    size_t at = NavTileBuilder::kHeaderSize + 4;
    while (at + 4 <= size)
    {
        uint32_t layerSize = 0;
        std::memcpy(&layerSize, bytes + at, 4);
        uint32_t ref = 0;
        cache.AddTile(bytes + at + 4, int(layerSize), &ref);
        refs.push_back(ref);
        at += 4 + layerSize;
    }
    return refs;
}

void Settle(PathFinder& paths)
{
    paths.Update();
    while (!paths.IsWorkComplete())
    {
        paths.Update();
    }
    // The work may finish after the loop's last Update and before the check, so one more Update
    // takes in what was completed in between.
    paths.Update();
}

} // namespace

// A region's blob handed over until the main thread sees it loaded, then dropped again.
void AddDataToLoaded(benchmark::State& state)
{
    const std::vector<uint8_t> blob = RegionBlob();
    PathFinder paths;
    const IntVec3 offset(0, 0, 0);
    for (auto _ : state)
    {
        paths.AddData(&offset, blob.data(), int(blob.size()), "bench");
        Settle(paths);
        // The blob's address identifies the data to drop, so the vector must not be reallocated
        // between the two calls.
        paths.RemoveData(blob.data());
        Settle(paths);
    }
    Beside(state, "CopyAndAddPrebuiltTiles");
}
BENCHMARK(AddDataToLoaded)->Unit(benchmark::kMillisecond);

// The same work by hand on one thread: copy the blob, add its layers, build and apply the tile,
// then take it all away.
void CopyAndAddPrebuiltTiles(benchmark::State& state)
{
    const std::vector<uint8_t> blob = RegionBlob();
    NavLinearAllocator allocator;
    NavPassThroughCompressor compressor;
    NavTileCache cache;
    cache.Init(NavTileCacheParams(), &allocator, &compressor);
    auto mesh = MakeTileNavMesh();
    std::vector<NavTileChange> changes;
    for (auto _ : state)
    {
        // One word more than the whole words in the blob, so there is always room for a remainder:
        // 10 bytes take 3 words. Words rather than bytes give the aligned start the cache needs.
        std::vector<uint32_t> copy(blob.size() / 4 + 1);
        std::memcpy(copy.data(), blob.data(), blob.size());
        const std::vector<uint32_t> refs =
            AddLayers(cache, reinterpret_cast<uint8_t*>(copy.data()), blob.size());
        cache.BuildNavMeshTilesAt(0, 0, changes);
        NavTileCache::ApplyTileChanges(*mesh, changes);
        changes.clear();
        // The tiles must leave the cache before the iteration ends, because the copy they point
        // into is destroyed then.
        for (uint32_t ref : refs)
        {
            cache.RemoveTile(ref);
        }
        const dtMeshTile* tiles[64];
        const int count = static_cast<const dtNavMesh&>(*mesh).getTilesAt(0, 0, tiles, 64);
        for (int i = 0; i < count; ++i)
        {
            // Empties the tile's place in the mesh, so the next iteration adds to an empty mesh
            // again.
            mesh->removeTile(mesh->getTileRefAt(0, 0, tiles[i]->header->layer), nullptr, nullptr);
        }
    }
}
BENCHMARK(CopyAndAddPrebuiltTiles)->Unit(benchmark::kMillisecond);

// The frame's hitch while a region streams in: the longest main-thread Update between handing
// the blob over and its tiles being in the mesh (the worker builds meanwhile).
void LongestUpdateWhileARegionBuilds(benchmark::State& state)
{
    const std::vector<uint8_t> blob = RegionBlob();
    PathFinder paths;
    const IntVec3 offset(0, 0, 0);
    for (auto _ : state)
    {
        paths.AddData(&offset, blob.data(), int(blob.size()), "bench");
        double longest = 0.0;
        bool complete = false;
        while (!complete)
        {
            // Asked before the Update, so the last one timed starts after the work is complete and
            // includes taking in the finished tiles. Asked afterwards, the loop could end without
            // timing that one.
            complete = paths.IsWorkComplete();
            const auto start = std::chrono::steady_clock::now();
            paths.Update();
            longest = std::max(
                longest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        // The iteration counts as its longest single Update, in seconds: updates of 20, 350 and 15
        // microseconds give 350. The removal below is left out.
        state.SetIterationTime(longest);
        paths.RemoveData(blob.data());
        Settle(paths);
    }
    Beside(state, "AddBuiltTileToMesh");
}
BENCHMARK(LongestUpdateWhileARegionBuilds)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The main thread's share of the same work by hand: the built tile added to a Detour mesh.
void AddBuiltTileToMesh(benchmark::State& state)
{
    const std::vector<uint8_t> blob = RegionBlob();
    NavLinearAllocator allocator;
    NavPassThroughCompressor compressor;
    NavTileCache cache;
    cache.Init(NavTileCacheParams(), &allocator, &compressor);
    std::vector<uint32_t> copy(blob.size() / 4 + 1);
    std::memcpy(copy.data(), blob.data(), blob.size());
    AddLayers(cache, reinterpret_cast<uint8_t*>(copy.data()), blob.size());
    std::vector<NavTileChange> changes;
    cache.BuildNavMeshTilesAt(0, 0, changes);
    std::vector<std::vector<uint8_t>> tiles;
    for (NavTileChange& change : changes)
    {
        if (change.data != nullptr)
        {
            // Keeps a copy as the template for the loop and frees the original; changes without
            // data have no tile to add.
            tiles.emplace_back(change.data, change.data + change.dataSize);
            dtFree(change.data);
        }
    }
    auto mesh = MakeTileNavMesh();
    for (auto _ : state)
    {
        for (const std::vector<uint8_t>& tile : tiles)
        {
            // The mesh takes ownership of the buffer through the flag and writes its links into
            // it, so each addition needs a fresh copy from Detour's allocator. The copying is part
            // of the measured time.
            auto* data = static_cast<uint8_t*>(dtAlloc(tile.size(), DT_ALLOC_PERM));
            std::memcpy(data, tile.data(), tile.size());
            dtTileRef ref = 0;
            if (dtStatusFailed(mesh->addTile(data, int(tile.size()), DT_TILE_FREE_DATA, 0, &ref)))
            {
                // A failed addition leaves the buffer with the caller, so it is freed here.
                dtFree(data);
                continue;
            }
            // The removal makes room for the next addition and frees the buffer, but it is not
            // part of the measured work.
            state.PauseTiming();
            mesh->removeTile(ref, nullptr, nullptr);
            state.ResumeTiming();
        }
    }
}
BENCHMARK(AddBuiltTileToMesh)->Unit(benchmark::kMicrosecond);

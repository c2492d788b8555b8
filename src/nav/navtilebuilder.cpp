/*
 * Turns triangle meshes, boxes and marked areas into one block of Detour tile-cache layers, built
 * one square tile at a time. BuildPathingData gets the tiles from GetTileRange, has
 * BuildTileLayers build each one and packs the results behind a header. For a tile, BuildTile runs
 * the Recast steps in a fixed order: rasterise, filter, carve out the boxes, compact, number the
 * areas, erode, mark the given areas, split into layers. The working heightfields and the blobs
 * made so far are members, so a builder can run one build at a time. SetConfig sets the cell
 * counts and border these steps share and must not be called during a build.
 */
#include "nav/navtilebuilder.h"

#include "engine/core/log.h"
#include "engine/math/abbox.h"
#include "engine/math/obbox.h"
#include "engine/uncategorisedlog.h"
#include "nav/navalloc.h"
#include "nav/navmesh.h"
#include "nav/navtilecache.h"
#include "nav/navtilescratch.h"
#include "nav/pathfinder.h"

#include <recastnavigation/DetourAlloc.h>
#include <recastnavigation/DetourTileCacheBuilder.h>
#include <recastnavigation/RecastAlloc.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace GAME
{

namespace
{

static_assert(sizeof(Vec3) == 3 * sizeof(float), "Recast reads vertices as packed floats");

// Gives back false whatever it is passed, so that GetTileRange can log and refuse in one return
// statement.
bool RefuseBounds(const Vec3& lo, const Vec3& hi, const char* why)
{
    LogRelease(kLogError,
               "NavTileBuilder - Pathing bounds from (%g, %g, %g) to (%g, %g, %g) %s; nothing is built.",
               double(lo.x), double(lo.y), double(lo.z), double(hi.x), double(hi.y), double(hi.z), why);
    return false;
}

int LogAndFail(const char* message, int result)
{
    // The message goes through "%s" so that a percent sign in it is not read as a format.
    LogUncategorised(kLogError, "%s", message);
    return result;
}

// Writes four bytes and moves the caller's cursor past them. Nothing checks the end of the buffer:
// the caller must have counted these bytes in its size.
void PushWord(uint8_t*& cursor, uint32_t value)
{
    // Little-endian hosts only, as every stored form of the engine.
    std::memcpy(cursor, &value, sizeof value);
    cursor += sizeof value;
}

// Layer blobs are allocated by Detour and tile blobs by Pack with new[], so each list must be
// released with its own function. Swapping the two would hand memory to the wrong allocator.
void ReleaseLayer(uint8_t* data)
{
    dtFree(data);
}
void ReleaseArray(uint8_t* data)
{
    delete[] data;
}

// Packs the blobs as records of a u32 size and the bytes, after `header` bytes left to the caller.
uint8_t* Pack(const std::vector<std::pair<uint8_t*, unsigned>>& blobs, size_t header, size_t size)
{
    // `size` must be the header plus 4 bytes and the payload for each blob. Two blobs of 10 and 0
    // bytes with no header need 14 + 4 = 18. The caller owns the array and releases it with
    // delete[].
    uint8_t* data = new (std::nothrow) uint8_t[size];
    if (data == nullptr)
    {
        return nullptr;
    }
    uint8_t* cursor = data + header;
    for (const auto& [bytes, count] : blobs)
    {
        PushWord(cursor, count);
        // A tile without layers is a null pointer with size 0. Its size word is still written, so
        // records stay in step with the tiles.
        if (count != 0)
        {
            std::memcpy(cursor, bytes, count);
            cursor += count;
        }
    }
    return data;
}

// One index below 0 or past the last vertex disqualifies the whole mesh, since Recast uses the
// indices unchecked. The sign is tested first because the cast would turn -1 into a huge unsigned
// value.
bool ValidIndices(const NavMesh& mesh, uint32_t triangles)
{
    return std::all_of(mesh.indices, mesh.indices + size_t(triangles) * 3,
                       [&mesh](int32_t i) { return i >= 0 && uint32_t(i) < mesh.vertexCount; });
}

uint32_t TriangleCount(const NavMesh& mesh)
{
    if (mesh.vertices == nullptr || mesh.indices == nullptr || mesh.faceKinds == nullptr)
    {
        return 0;
    }
    // A triangle counts when it has both three indices and a face kind: 10 indices and 5 kinds
    // give min(3, 5) = 3. A mesh lacking one of its arrays counts as empty.
    return std::min(mesh.indexCount / 3, mesh.faceKindCount);
}

// Takes a span off the free list, first adding a pool when one or no span is left. The span's
// fields hold whatever was there before, so the caller must set them all. Null means out of
// memory, with the heightfield unchanged.
rcSpan* TakeSpan(rcHeightfield& heightfield)
{
    // The heightfield's own pools, as its rasteriser fills them, so freeing it frees these too.
    if (heightfield.freelist == nullptr || heightfield.freelist->next == nullptr)
    {
        auto* pool = static_cast<rcSpanPool*>(rcAlloc(sizeof(rcSpanPool), RC_ALLOC_PERM));
        if (pool == nullptr)
        {
            return nullptr;
        }
        pool->next = heightfield.pools;
        heightfield.pools = pool;
        rcSpan* free = heightfield.freelist;
        // Linked from the back so that items[0] comes out first, with a span still on the old free
        // list kept at the tail.
        for (int i = RC_SPANS_PER_POOL - 1; i >= 0; --i)
        {
            pool->items[i].next = free;
            free = &pool->items[i];
        }
        heightfield.freelist = free;
    }
    rcSpan* span = heightfield.freelist;
    heightfield.freelist = span->next;
    return span;
}

// The span must come from this heightfield's pools and be unlinked from its column already,
// because `next` is overwritten here.
void ReturnSpan(rcHeightfield& heightfield, rcSpan* span)
{
    span->next = heightfield.freelist;
    heightfield.freelist = span;
}

} // namespace

NavTileBuilder::NavTileBuilder()
{
    // Comes first so that it precedes every Recast and Detour allocation this builder makes.
    InstallNavAllocators();
    mCompressor = new NavPassThroughCompressor;
    SetConfig(NavConfig());
}

NavTileBuilder::~NavTileBuilder()
{
    ReleaseTile();
    ReleaseBlobs(mLayerBlobs, ReleaseLayer);
    ReleaseBlobs(mTileBlobs, ReleaseArray);
    delete[] mAreas;
    delete mCompressor;
}

// Converts world sizes to whole cells. Height and radius round to the nearest cell, while climb
// rounds down so that the agent is not credited with a higher step than it has: at a cell height
// of 0.25, a climb of 0.9 is 3.6, so 3 cells, and a height of 1.9 is 7.6, so 8.
void NavTileBuilder::SetConfig(const NavConfig& config)
{
    mTileSize = float(config.tileSize);
    mConfig = rcConfig{};
    mConfig.cs = config.cellSize;
    mConfig.ch = config.cellHeight;
    mConfig.walkableSlopeAngle = mSlopeAngle;
    mConfig.walkableHeight = int(config.agentHeight * (1.0f / mConfig.ch) + 0.5f);
    mConfig.walkableClimb = int(config.agentMaxClimb * (1.0f / mConfig.ch));
    mConfig.walkableRadius = int(config.agentRadius * (1.0f / mConfig.cs) + 0.5f);
    // The border must be wider than the radius: erosion eats inwards from the heightfield's rim
    // and has to stop before it reaches the tile proper. With cells of 0.25, a radius of 0.5 and a
    // tile of 32, the radius is 2 cells, the border 7, the tile 128 and the whole width 128 + 14 =
    // 142.
    mConfig.borderSize = mConfig.walkableRadius + 5;
    mConfig.tileSize = int(mTileSize * (1.0f / mConfig.cs) + 0.5f);
    mConfig.width = mConfig.tileSize + 2 * mConfig.borderSize;
    mConfig.height = mConfig.width;
    mConfig.maxEdgeLen = int(config.edgeMaxLen / mConfig.cs);
    mConfig.maxSimplificationError = config.edgeMaxError;
    // The configured sizes are sides of a square, the Recast fields areas in cells: a side of 8
    // becomes 64.
    mConfig.minRegionArea = int(config.regionMinSize * config.regionMinSize);
    mConfig.mergeRegionArea = int(config.regionMergeSize * config.regionMergeSize);
    mConfig.maxVertsPerPoly = config.vertsPerPoly;
    // Sampling distances under 0.9 cells become 0, which Recast takes as no detail sampling.
    mConfig.detailSampleDist = config.detailSampleDist >= 0.9f ? config.detailSampleDist * mConfig.cs : 0.0f;
    mConfig.detailSampleMaxError = config.detailSampleMaxError * mConfig.ch;
    mBorder = float(mConfig.borderSize) * mConfig.cs;
}

// Grows the flag array but does not keep its contents, so flags must be written after this call. A
// failed allocation sets the capacity to 0, and the next call tries again.
bool NavTileBuilder::ReserveAreas(uint32_t triangles)
{
    if (mAreaCapacity < triangles)
    {
        delete[] mAreas;
        mAreas = new (std::nothrow) uint8_t[triangles];
        mAreaCapacity = mAreas != nullptr ? triangles : 0;
    }
    return mAreas != nullptr;
}

void NavTileBuilder::ReleaseBlobs(std::vector<Blob>& blobs, void (*release)(uint8_t*))
{
    for (const Blob& blob : blobs)
    {
        release(blob.first);
    }
    blobs.clear();
}

// Can be called at any stage of a build, and twice: Recast's free functions accept null, and the
// pointers are cleared afterwards.
void NavTileBuilder::ReleaseTile()
{
    rcFreeHeightField(mHeightfield);
    rcFreeCompactHeightfield(mCompact);
    rcFreeHeightfieldLayerSet(mLayers);
    mHeightfield = nullptr;
    mCompact = nullptr;
    mLayers = nullptr;
}

bool NavTileBuilder::GetTileRange(const Vec3& worldMin, const Vec3& worldMax, NavTileRange& range) const
{
    // Reset before any check, so that refused bounds leave a default range and not the caller's
    // earlier one.
    range = NavTileRange();
    if (!worldMin.IsFinite() || !worldMax.IsFinite())
    {
        return RefuseBounds(worldMin, worldMax, "are not finite");
    }
    // The divisions in float, as the tile walk has always made them; what they give is held in
    // double until it is known to be a tile the path finder can hold, since a far box's quotient
    // overflows every integer. Tiles lie on the grid the mesh and the tile cache share, from the
    // world's origin: the first is the one holding the minimum, rounded down below 0 too, since
    // rounding toward 0 leaves out the ground from a negative minimum up to the next tile edge.
    const double firstX = std::floor(double(worldMin.x / mTileSize));
    // Tile y runs along world z. With tiles of 32, bounds from -1 to 64 give floor(-0.03) = -1 and
    // ceil(2) - 1 = 1, so tiles -1 to 1: a maximum lying exactly on an edge does not pull in the
    // tile beyond it.
    const double firstY = std::floor(double(worldMin.z / mTileSize));
    const double lastX = std::ceil(double(worldMax.x / mTileSize)) - 1.0;
    const double lastY = std::ceil(double(worldMax.z / mTileSize)) - 1.0;
    // Inverted bounds, or flat ones lying on a tile edge, cover no tile: at 32 to 32 the first is
    // 1 and the last 0. That is no error, and the range stays as reset.
    if (lastX < firstX || lastY < firstY)
    {
        return true;
    }
    // A layer's bounds are its tile's, which the tile cache takes only within its reach.
    const double reach = double(NavTileCache::kMaxLayerCoordinate);
    const double size = double(mTileSize);
    // The last tile is measured at its far edge, hence the + 1. Passing this test also makes the
    // conversions to int64_t below well defined.
    if (firstX * size < -reach || firstY * size < -reach || (lastX + 1.0) * size > reach ||
        (lastY + 1.0) * size > reach)
    {
        return RefuseBounds(worldMin, worldMax, "reach tiles past where the path finder holds any");
    }
    range.firstX = int64_t(firstX);
    range.firstY = int64_t(firstY);
    range.lastX = int64_t(lastX);
    range.lastY = int64_t(lastY);
    if (!range.HoldsAtMost(PathFinder::kMaxTiles))
    {
        char why[96];
        std::snprintf(
            why, sizeof why, "cover %lld tiles, more than the %d the path finder holds",
            static_cast<long long>((range.lastX - range.firstX + 1) * (range.lastY - range.firstY + 1)),
            PathFinder::kMaxTiles);
        range = NavTileRange();
        return RefuseBounds(worldMin, worldMax, why);
    }
    return true;
}

int NavTileBuilder::BuildPathingData(const Vec3& worldMin, const Vec3& worldMax,
                                     const std::vector<NavMesh*>& meshes, const std::vector<OBBox>& boxes,
                                     const std::vector<NavArea>& areas, const std::vector<NavPortal>&,
                                     void*& outData, unsigned& outSize)
{
    NavTileRange range;
    if (!GetTileRange(worldMin, worldMax, range))
    {
        return kTooLarge;
    }
    // One flag array serves the meshes in turn, so it is sized for the largest of them and not for
    // their sum.
    uint32_t maxTris = 0;
    for (const NavMesh* mesh : meshes)
    {
        maxTris = std::max(maxTris, mesh != nullptr ? TriangleCount(*mesh) : 0u);
    }
    if (maxTris == 0)
    {
        return kNothingBuilt;
    }
    if (!ReserveAreas(maxTris))
    {
        return LogAndFail("Out of memory when allocating face flags array!", kOutOfMemory);
    }

    // A partial last tile is built too (the range rounds the maximum up): truncating there would
    // drop the ground past the last whole tile, and all of a level smaller than one tile.
    const int firstX = int(range.firstX);
    const int firstY = int(range.firstY);
    const int lastX = int(range.lastX);
    const int lastY = int(range.lastY);
    const float bottom = worldMin.y - 10.0f;
    const float top = worldMax.y + 10.0f;
    size_t total = 0;
    for (int y = firstY; y <= lastY; ++y)
    {
        for (int x = firstX; x <= lastX; ++x)
        {
            // Each tile is widened by the border on all four sides, so neighbours overlap and see
            // the same ground along their shared edge. Tile 1 of size 32 with a border of 1.75
            // spans 30.25 to 65.75, which is 142 cells of 0.25 and must match the configured
            // width.
            const Vec3 lo(float(x) * mTileSize - mBorder, bottom, float(y) * mTileSize - mBorder);
            const Vec3 hi(float(x + 1) * mTileSize + mBorder, top, float(y + 1) * mTileSize + mBorder);
            uint8_t* tile = nullptr;
            unsigned size = 0;
            const int result = BuildTileLayers(x, y, ABBox((lo + hi) * 0.5f, (hi - lo) * 0.5f), meshes, boxes,
                                               areas, tile, size);
            // One failed tile gives up the whole build: the tiles finished so far are released and
            // the outputs are left as the caller had them.
            if (result != kSuccess)
            {
                ReleaseBlobs(mTileBlobs, ReleaseArray);
                return kNothingBuilt;
            }
            // Tiles without layers are added too, so record n belongs to the nth tile of the
            // range, row by row with x running fastest.
            mTileBlobs.emplace_back(tile, size);
            total += size;
        }
    }

    outSize = 0;
    // Every tile was built but none holds a layer: this is a success with a null block, which
    // callers must expect.
    if (total == 0)
    {
        ReleaseBlobs(mTileBlobs, ReleaseArray);
        outData = nullptr;
        return kSuccess;
    }
    // One size word for each tile plus the header: 2 x 3 tiles add 24 bytes of sizes. A total that
    // does not fit the 32-bit output size is treated as a failed allocation.
    total += 4 * mTileBlobs.size() + kHeaderSize;
    uint8_t* data = total <= UINT32_MAX ? Pack(mTileBlobs, kHeaderSize, total) : nullptr;
    ReleaseBlobs(mTileBlobs, ReleaseArray);
    if (data == nullptr)
    {
        return LogAndFail("Out of memory when allocating final buffer!", kOutOfMemory);
    }
    uint8_t* cursor = data;
    // These words fill the header space Pack skipped. Negative tile numbers are stored in two's
    // complement, so -1 is written as 0xFFFFFFFF and must be read back as signed.
    for (uint32_t value :
         {kMagic, kVersion, uint32_t(firstX), uint32_t(firstY), uint32_t(lastX), uint32_t(lastY)})
    {
        PushWord(cursor, value);
    }
    outData = data;
    outSize = unsigned(total);
    return kSuccess;
}

// Wraps BuildTile with the cleanup: the heightfields go as soon as it returns, whatever the
// result, and the layer blobs once they are packed. A tile without layers succeeds with null and
// size 0. Otherwise the caller owns the array.
int NavTileBuilder::BuildTileLayers(int tx, int ty, const ABBox& tileBounds,
                                    const std::vector<NavMesh*>& meshes, const std::vector<OBBox>& boxes,
                                    const std::vector<NavArea>& areas, uint8_t*& outData, unsigned& outSize)
{
    int result = BuildTile(tx, ty, tileBounds, meshes, boxes, areas);
    ReleaseTile();
    outData = nullptr;
    outSize = 0;
    size_t total = 0;
    for (const Blob& blob : mLayerBlobs)
    {
        total += 4 + size_t(blob.second);
    }
    if (result == kSuccess && total != 0)
    {
        outData = total <= UINT32_MAX ? Pack(mLayerBlobs, 0, total) : nullptr;
        outSize = outData != nullptr ? unsigned(total) : 0;
        if (outData == nullptr)
        {
            result = LogAndFail("Out of memory when allocating final tile buffer!", kOutOfMemory);
        }
    }
    ReleaseBlobs(mLayerBlobs, ReleaseLayer);
    return result;
}

// Leaves its heightfields and finished layers in members on every return, failures included, and
// relies on BuildTileLayers to release them. Calling it twice without that would leak the first
// set.
int NavTileBuilder::BuildTile(int tx, int ty, const ABBox& tileBounds, const std::vector<NavMesh*>& meshes,
                              const std::vector<OBBox>& boxes, const std::vector<NavArea>& areas)
{
    const rcConfig& cfg = mConfig;
    const Vec3 bmin = tileBounds.GetMin();
    const Vec3 bmax = tileBounds.GetMax();
    mHeightfield = rcAllocHeightfield();
    if (mHeightfield == nullptr)
    {
        return LogAndFail("Out of memory when allocating heightfield!", kOutOfMemory);
    }
    if (!rcCreateHeightfield(&mContext, *mHeightfield, cfg.width, cfg.height, &bmin.x, &bmax.x, cfg.cs,
                             cfg.ch))
    {
        return LogAndFail("Error creating heightfield!", kStepFailed);
    }

    for (const NavMesh* mesh : meshes)
    {
        const uint32_t triangles = mesh != nullptr ? TriangleCount(*mesh) : 0;
        // A null, empty or badly indexed mesh is passed over, and the others are still built.
        if (triangles == 0 || !ValidIndices(*mesh, triangles))
        {
            continue;
        }
        if (!ReserveAreas(triangles))
        {
            return LogAndFail("Out of memory when allocating face flags array!", kOutOfMemory);
        }
        for (uint32_t t = 0; t < triangles; ++t)
        {
            // Only faces that look up are ground; the winding tells which way a face looks.
            const int32_t* index = mesh->indices + size_t(t) * 3;
            const Vec3& a = mesh->vertices[index[0]];
            const Vec3& b = mesh->vertices[index[1]];
            const Vec3& c = mesh->vertices[index[2]];
            // The y part of the face normal. For a = (0,0,0), b = (0,0,1), c = (1,0,0) it is 1 x 1
            // - 0 = 1, so the face looks up; with b and c swapped it is -1. Vertical faces give 0.
            // The slope angle plays no part here. Faces that are not ground are still rasterised,
            // as solid spans nobody can stand on.
            const float up = (c.x - a.x) * (b.z - a.z) - (c.z - a.z) * (b.x - a.x);
            mAreas[t] = mesh->faceKinds[t] != 0 && up > 0.0f ? RC_WALKABLE_AREA : RC_NULL_AREA;
        }
        // The last argument is Recast's merge threshold: where spans merge with tops no further
        // apart than the climb, the walkable area wins over the null one.
        if (!rcRasterizeTriangles(&mContext, &mesh->vertices[0].x, int(mesh->vertexCount), mesh->indices,
                                  mAreas, int(triangles), *mHeightfield, cfg.walkableClimb))
        {
            return LogAndFail("Error rasterizing triangles!", kStepFailed);
        }
    }

    // Runs before the carving, so headroom is judged on the uncut geometry: ground under a low
    // ceiling stays unwalkable even if a box then removes that ceiling.
    rcFilterWalkableLowHeightSpans(&mContext, cfg.walkableHeight, *mHeightfield);
    for (const OBBox& box : boxes)
    {
        if (!CarveBox(*mHeightfield, box))
        {
            return LogAndFail("Out of memory when carving boxes!", kOutOfMemory);
        }
    }

    mCompact = rcAllocCompactHeightfield();
    if (mCompact == nullptr)
    {
        return LogAndFail("Out of memory when allocating compact heightfield!", kOutOfMemory);
    }
    if (!rcBuildCompactHeightfield(&mContext, cfg.walkableHeight, cfg.walkableClimb, *mHeightfield,
                                   *mCompact))
    {
        return LogAndFail("Error creating compact heightfield!", kStepFailed);
    }
    for (int z = 0; z < mCompact->height; ++z)
    {
        for (int x = 0; x < mCompact->width; ++x)
        {
            const rcCompactCell& cell = mCompact->cells[x + z * mCompact->width];
            // Numbers the ground 1 and 2 in a checkerboard. The tile cache does not join cells of
            // different areas into one region, so this bounds how far a region can spread. With
            // squares of 16 cells, cell (20, 5) gives (1 ^ 0) + 1 = 2 and cell (20, 20) gives 1.
            // Neither number is the null area, and null spans keep theirs.
            const uint8_t area = uint8_t((((x / kCheckerCells) ^ (z / kCheckerCells)) & 1) + 1);
            for (unsigned i = cell.index, end = cell.index + unsigned(cell.count); i < end; ++i)
            {
                if (mCompact->areas[i] != RC_NULL_AREA)
                {
                    mCompact->areas[i] = area;
                }
            }
        }
    }
    // Clears ground within the agent's radius of a wall or drop, so that what remains is where the
    // agent's centre may be.
    if (!rcErodeWalkableArea(&mContext, cfg.walkableRadius, *mCompact))
    {
        return LogAndFail("Error eroding walkable areas!", kStepFailed);
    }
    // Marked after the erosion and the checkerboard, so these ids replace the 1s and 2s. Recast
    // skips null spans here, so an outline cannot bring eroded ground back. Where outlines
    // overlap, the later one wins.
    for (const NavArea& area : areas)
    {
        if (!area.outline.empty())
        {
            rcMarkConvexPolyArea(&mContext, &area.outline[0].x, int(area.outline.size()), area.minHeight,
                                 area.maxHeight, uint8_t(area.areaId), *mCompact);
        }
    }

    mLayers = rcAllocHeightfieldLayerSet();
    if (mLayers == nullptr)
    {
        return LogAndFail("Out of memory when allocating heightfield layers!", kOutOfMemory);
    }
    // Separates floors lying above one another and strips the border, so a layer covers just its
    // own tile.
    if (!rcBuildHeightfieldLayers(&mContext, *mCompact, cfg.borderSize, cfg.walkableHeight, *mLayers))
    {
        return LogAndFail("Error building heightfield layers!", kStepFailed);
    }
    for (int i = 0; i < mLayers->nlayers; ++i)
    {
        const rcHeightfieldLayer& layer = mLayers->layers[i];
        dtTileCacheLayerHeader header{};
        header.magic = DT_TILECACHE_MAGIC;
        header.version = DT_TILECACHE_VERSION;
        header.tx = tx;
        header.ty = ty;
        header.tlayer = i;
        std::copy(layer.bmin, layer.bmin + 3, header.bmin);
        std::copy(layer.bmax, layer.bmax + 3, header.bmax);
        // The header has one byte for each of these, so a tile must stay within 255 cells a side.
        header.width = uint8_t(layer.width);
        header.height = uint8_t(layer.height);
        header.minx = uint8_t(layer.minx);
        header.maxx = uint8_t(layer.maxx);
        header.miny = uint8_t(layer.miny);
        header.maxy = uint8_t(layer.maxy);
        header.hmin = uint16_t(layer.hmin);
        header.hmax = uint16_t(layer.hmax);
        unsigned char* data = nullptr;
        int size = 0;
        if (dtStatusFailed(dtBuildTileCacheLayer(mCompressor, &header, layer.heights, layer.areas, layer.cons,
                                                 &data, &size)))
        {
            return LogAndFail("Error building tile layer!", kStepFailed);
        }
        mLayerBlobs.emplace_back(data, unsigned(size));
    }
    return kSuccess;
}

// Removes the solid inside a turned box from each column it covers. False means no span could be
// allocated; the columns cut until then stay cut, and BuildTile fails the tile.
bool NavTileBuilder::CarveBox(rcHeightfield& heightfield, const OBBox& box)
{
    const float cs = heightfield.cs;
    const float ch = heightfield.ch;
    const Vec3 origin(heightfield.bmin[0], heightfield.bmin[1], heightfield.bmin[2]);
    const Vec3 extent(heightfield.bmax[0] - origin.x, heightfield.bmax[1] - origin.y,
                      heightfield.bmax[2] - origin.z);
    const Vec3& e = box.halfExtents;
    // Half extents of the upright box around the turned one, taking the axes as unit vectors. A
    // box of half size 1 by 1 turned 45 degrees about y reaches 0.707 + 0.707 = 1.414 along x and
    // z.
    const Vec3 h(std::fabs(e.x * box.xAxis.x) + std::fabs(e.y * box.yAxis.x) + std::fabs(e.z * box.zAxis.x),
                 std::fabs(e.x * box.xAxis.y) + std::fabs(e.y * box.yAxis.y) + std::fabs(e.z * box.zAxis.y),
                 std::fabs(e.x * box.xAxis.z) + std::fabs(e.y * box.yAxis.z) + std::fabs(e.z * box.zAxis.z));
    const Vec3 c = box.center - origin;
    // Clamped to the heightfield before the conversion to int. A box wholly outside leaves x0 at
    // or past x1, or z0 at or past z1, and the loops do nothing.
    const int x0 = int(std::max(c.x - h.x, 0.0f) / cs);
    const int x1 = std::min(int(std::min(c.x + h.x, extent.x) / cs), heightfield.width);
    const int z0 = int(std::max(c.z - h.z, 0.0f) / cs);
    const int z1 = std::min(int(std::min(c.z + h.z, extent.z) / cs), heightfield.height);
    const int y0 = int(std::max(c.y - h.y, 0.0f) / ch);
    // Unlike x1 and z1 this end is inclusive. It is capped because a span stores its heights in a
    // narrow bit field.
    const int y1 = std::min(int(std::min(c.y + h.y, extent.y) / ch), RC_SPAN_MAX_HEIGHT);
    for (int z = z0; z < z1; ++z)
    {
        for (int x = x0; x < x1; ++x)
        {
            const float px = origin.x + (float(x) + 0.5f) * cs;
            const float pz = origin.z + (float(z) + 0.5f) * cs;
            int low = y0;
            // Samples the box along the column's centre line, one cell height at a time. A box is
            // convex, so the samples inside form a single run, and the search for its end can stop
            // at the first one outside.
            while (low <= y1 && !box.Contains(px, origin.y + float(low) * ch, pz))
            {
                ++low;
            }
            // The box misses the centre line or falls between two samples, so the column stays
            // whole.
            if (low > y1)
            {
                continue;
            }
            int high = low;
            while (high < y1 && box.Contains(px, origin.y + float(high + 1) * ch, pz))
            {
                ++high;
            }
            const unsigned M = unsigned(low);
            const unsigned m = unsigned(high);
            // Spans that only touch [M, m] keep their shape: cutting them would turn them inside out.
            rcSpan** link = &heightfield.spans[x + z * heightfield.width];
            // `link` points at the pointer that leads to the current span, so the first span of a
            // column can be removed like any other. Spans are sorted by height, which lets the
            // loop stop at the first one starting above m.
            while (rcSpan* span = *link)
            {
                if (span->smin > m)
                {
                    break;
                }
                // With M = 10 and m = 20, a span 12 to 18 goes, 5 to 30 becomes 5 to 10 and 20 to
                // 30, 5 to 15 becomes 5 to 10, and 15 to 30 becomes 20 to 30.
                if (span->smin >= M && span->smax <= m)
                {
                    *link = span->next;
                    ReturnSpan(heightfield, span);
                    continue;
                }
                if (span->smin < M && span->smax > m)
                {
                    rcSpan* upper = TakeSpan(heightfield);
                    if (upper == nullptr)
                    {
                        return false;
                    }
                    upper->smin = m;
                    upper->smax = span->smax;
                    upper->area = span->area;
                    upper->next = span->next;
                    // The lower part keeps its area as well, so the floor of the cut is walkable
                    // if the span's top was. `upper` copied the old top and successor above, so
                    // these two writes must come after.
                    span->smax = M;
                    span->next = upper;
                    // Steps past the new upper part, which already starts at m and needs no
                    // further cut.
                    link = &upper->next;
                    continue;
                }
                if (span->smin < M && span->smax > M)
                {
                    span->smax = M;
                }
                else if (span->smin >= M && span->smin < m && span->smax > m)
                {
                    span->smin = m;
                }
                link = &span->next;
            }
        }
    }
    return true;
}

} // namespace GAME

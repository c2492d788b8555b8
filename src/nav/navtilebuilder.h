#pragma once
// Compiles a level's navigation geometry into tile-cache layers ahead of time, so the game only
// stitches prepared layers at run time.
//
// The pathing blob (little-endian): "PTHD", version 1, the first and last tile x and y (int32
// each, inclusive; tile y runs along world z), then one record per tile, rows of y from first to
// last and x within each row: a u32 byte count and that many bytes of layer records, each a u32
// byte count and one "DTLR" tile-cache layer (header, then its heights, areas and connections).
// Tiles are counted in world units from the world's origin, so the first tile is the one holding
// the level's minimum, which may lie before its region's own tile.
#include "engine/math/vec3.h"
#include "nav/navconfig.h"

#include <recastnavigation/Recast.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace GAME
{

class NavMesh;
class NavPassThroughCompressor;
struct ABBox;
struct OBBox;

// A convex outline between two heights, marked with an area id.
struct NavArea
{
    std::vector<Vec3> outline;
    float minHeight = 0.0f;
    float maxHeight = 0.0f;
    int areaId = 0;
};

// A link between two regions' navigation; the tile build does not read it.
struct NavPortal
{
    Vec3 start;
    Vec3 end;
};

// A rectangle of tiles, first to last inclusive on each axis (tile y runs along world z), in 64
// bits so that neither a box far out nor a stored range overflows it while it is checked.
struct NavTileRange
{
    int64_t firstX = 0;
    int64_t firstY = 0;
    int64_t lastX = -1;
    int64_t lastY = -1;

    bool IsEmpty() const { return lastX < firstX || lastY < firstY; }
    // Not empty and of at most `maxTiles` tiles.
    bool HoldsAtMost(int64_t maxTiles) const
    {
        const int64_t across = lastX - firstX + 1;
        const int64_t deep = lastY - firstY + 1;
        return !IsEmpty() && across <= maxTiles && deep <= maxTiles && across * deep <= maxTiles;
    }
};

class NavTileBuilder
{
public:
    static constexpr uint32_t kMagic = 0x44485450u; // "PTHD"
    static constexpr uint32_t kVersion = 1;
    static constexpr unsigned kHeaderSize = 24;
    static constexpr float kTileSize = 32.0f;
    // Walkable ground alternates between two areas in blocks of this many cells, so that no
    // region of the tile cache, and no polygon, spans two blocks.
    static constexpr int kCheckerCells = 35;

    enum Result : int
    {
        kSuccess = 1,
        kOutOfMemory = 7,
        kNothingBuilt = 8,
        kStepFailed = 9,
        kTooLarge = 10, // the box's tiles are more, or lie farther out, than the path finder holds
    };

    NavTileBuilder();
    ~NavTileBuilder();
    NavTileBuilder(const NavTileBuilder&) = delete;
    NavTileBuilder& operator=(const NavTileBuilder&) = delete;

    void SetConfig(const NavConfig& config);
    const rcConfig& GetConfig() const { return mConfig; }

    // The tiles BuildPathingData walks for [worldMin, worldMax]: from the tile holding the minimum
    // (its x and z divided by the tile size, rounded down) to the tile holding the maximum (divided
    // and rounded up, less one); empty when the box is. False, with a log line, for a box the path
    // finder cannot hold: not finite, over more than PathFinder::kMaxTiles tiles, or with a tile
    // lying past NavTileCache::kMaxLayerCoordinate from the origin in x or z.
    bool GetTileRange(const Vec3& worldMin, const Vec3& worldMax, NavTileRange& range) const;
    // The tiles of [worldMin, worldMax] in x and z packed into one blob. On success `outData` is a
    // new uint8_t[] the caller deletes (null with size 0 when no tile has a layer); on failure
    // neither output is meaningful. A box GetTileRange refuses gives kTooLarge before any tile is
    // built. The portals are not read.
    int BuildPathingData(const Vec3& worldMin, const Vec3& worldMax, const std::vector<NavMesh*>& meshes,
                         const std::vector<OBBox>& boxes, const std::vector<NavArea>& areas,
                         const std::vector<NavPortal>& portals, void*& outData, unsigned& outSize);
    // One tile: its layer records (u32 size, then the layer) in a new uint8_t[], or null with
    // size 0 when the tile has no layer.
    int BuildTileLayers(int tx, int ty, const ABBox& tileBounds, const std::vector<NavMesh*>& meshes,
                        const std::vector<OBBox>& boxes, const std::vector<NavArea>& areas, uint8_t*& outData,
                        unsigned& outSize);

    // Removes the solid space of `box` from the heightfield, taking and returning spans through
    // its own pools; false when a split span could not be had.
    static bool CarveBox(rcHeightfield& heightfield, const OBBox& box);

private:
    using Blob = std::pair<uint8_t*, unsigned>;

    int BuildTile(int tx, int ty, const ABBox& tileBounds, const std::vector<NavMesh*>& meshes,
                  const std::vector<OBBox>& boxes, const std::vector<NavArea>& areas);
    void ReleaseTile();
    // The per-triangle area buffer only grows, and stays between builds.
    bool ReserveAreas(uint32_t triangles);
    static void ReleaseBlobs(std::vector<Blob>& blobs, void (*release)(uint8_t*));

    float mTileSize = kTileSize;
    float mBorder = 0.0f;
    rcConfig mConfig{};
    rcContext mContext{true};
    rcHeightfield* mHeightfield = nullptr;
    rcCompactHeightfield* mCompact = nullptr;
    rcHeightfieldLayerSet* mLayers = nullptr;
    NavPassThroughCompressor* mCompressor = nullptr;
    uint8_t* mAreas = nullptr;
    uint32_t mAreaCapacity = 0;
    float mSlopeAngle = 90.0f;
    std::vector<Blob> mTileBlobs;
    std::vector<Blob> mLayerBlobs;
};

} // namespace GAME

#pragma once
// Builds the navigation blob of a box of the world from triangle soups, solid boxes and marked
// areas: the box rasterised into columns of kCellSize and packed into one byte block.
//
// The blob (all little-endian): "NAVG", version 1, the box's minimum (three floats), the cell
// size (float), the width and the depth in cells (u32 each), then one kind byte per cell (row
// by row along x, rows along z: 0 nothing, 1 walkable, 2 blocked), then one float per cell, the
// height of its highest walkable surface (0 where there is none).
#include "engine/math/vec3.h"

#include <cstdint>
#include <vector>

namespace GAME
{

class NavMesh;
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

class NavTileBuilder
{
public:
    static constexpr uint32_t kMagic = 0x47564156u; // "NAVG"
    static constexpr uint32_t kVersion = 1;
    static constexpr float kCellSize = 0.5f;
    // Larger boxes would need tiles built one by one: the build refuses them.
    static constexpr uint64_t kMaxCells = 16u * 1024u * 1024u;
    static constexpr unsigned kHeaderSize = 32;

    enum Cell : uint8_t
    {
        kCellEmpty = 0,
        kCellWalkable = 1,
        kCellBlocked = 2,
    };

    enum Result : int
    {
        kSuccess = 1,
        kOutOfMemory = 7,
        kNothingBuilt = 8,
    };

    // Walkable triangles give their cells a surface; blocked triangles and the solid boxes
    // block the cells their footprint covers. The areas and portals are not read. On success
    // `outData` is a new byte block the caller frees with delete[] as uint8_t (or null with size
    // 0 when no cell was covered); on failure neither output is written.
    int BuildPathingData(const Vec3& worldMin, const Vec3& worldMax, const std::vector<NavMesh*>& meshes,
                         const std::vector<OBBox>& boxes, const std::vector<NavArea>& areas,
                         const std::vector<NavPortal>& portals, void*& outData, unsigned& outSize);
};

} // namespace GAME

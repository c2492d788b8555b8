#pragma once
// Builds the navigation blob of a box of the world from triangle soups, solid boxes and marked
// areas: the tiles of the box rasterised and packed into one byte block.
#include "engine/math/vec3.h"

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
    enum Result : int
    {
        kSuccess = 1,
        kOutOfMemory = 7,
        kNothingBuilt = 8,
    };

    // On success `outData` is a new byte block the caller owns (or null with size 0 when no
    // tile had a layer); on failure neither output is written.
    int BuildPathingData(const Vec3& worldMin, const Vec3& worldMax, const std::vector<NavMesh*>& meshes,
                         const std::vector<OBBox>& boxes, const std::vector<NavArea>& areas,
                         const std::vector<NavPortal>& portals, void*& outData, unsigned& outSize);
};

} // namespace GAME

#include "terrain/terrainrt.h"

#include "engine/uncategorisedlog.h"

namespace GAME
{

TerrainRT::TerrainRT(Region* region) : TerrainBase(kTerrainRunTime, region) {}

TerrainRT::~TerrainRT() = default;

void TerrainRT::GetIntersection(const Ray& ray, int x0, int z0, int x1, int z1, Intersection& out, int& cellX,
                                int& cellZ) const
{
    IntersectCells(ray, x0, z0, x1, z1, out, cellX, cellZ);
}

void TerrainRT::Unload()
{
    TerrainBase::Unload();
    mHeights.clear();
}

bool TerrainRT::Load(BinaryReader&, int)
{
    // The run-time form (heights, layer masks and layers) is read with the run-time terrain's
    // layers and render data.
    Unload();
    LogUncategorised(kLogError, "TerrainRT: run-time ground chunks are not read by this engine");
    return false;
}

bool TerrainRT::LoadRenderData()
{
    // The layers' textures and the map geometry are built with the run-time terrain's render
    // data; without them there is nothing to draw.
    return false;
}

} // namespace GAME

#include "terrain/terrain.h"

#include "engine/uncategorisedlog.h"

namespace GAME
{

Terrain::Terrain(Region* region) : TerrainBase(kTerrainEditable, region) {}

Terrain::~Terrain() = default;

void Terrain::New(unsigned cellsX, unsigned cellsZ)
{
    Unload();
    SetNumSamples(cellsX + 1, cellsZ + 1);
    mHeights.assign(size_t(cellsX + 1) * size_t(cellsZ + 1), 0.0f);
    // Offsets, visibility, passability, map geometry and the render interface join with the
    // editor's terrain editing.
    ConstructBlocks();
}

void Terrain::ProcessDirtyRects()
{
    // Height and layer edits mark dirty rectangles with the editor's terrain editing; a new
    // terrain has none.
}

void Terrain::GetIntersection(const Ray& ray, int x0, int z0, int x1, int z1, Intersection& out, int& cellX,
                              int& cellZ) const
{
    IntersectCells(ray, x0, z0, x1, z1, out, cellX, cellZ);
}

void Terrain::Unload()
{
    TerrainBase::Unload();
    mHeights.clear();
}

bool Terrain::Load(BinaryReader&, int)
{
    // The editor form of the ground chunk is read with the level file.
    LogUncategorised(kLogError, "Terrain: editor-form ground chunks are not read by this engine");
    return false;
}

} // namespace GAME

#include "terrain/terrain.h"

#include "engine/math/intvec3.h"
#include "engine/uncategorisedlog.h"
#include "nav/impassabledata.h"
#include "terrain/terraingeometry.h"

#include <algorithm>
#include <cmath>

namespace GAME
{

Terrain::Terrain(Region* region) : TerrainBase(kTerrainEditable, region) {}

Terrain::~Terrain() = default;

void Terrain::New(unsigned cellsX, unsigned cellsZ)
{
    Unload();
    SetNumSamples(cellsX + 1, cellsZ + 1);
    mHeights.assign(size_t(cellsX + 1) * size_t(cellsZ + 1), 0.0f);
    mCells.assign(size_t(cellsX) * size_t(cellsZ), 0);
    // Offsets, visibility, passability, map geometry and the render interface join with the
    // editor's terrain editing.
    ConstructBlocks();
}

void Terrain::SetHeight(unsigned x, unsigned z, float height)
{
    if (x < GetNumXSamples() && z < GetNumYSamples())
    {
        mHeights[size_t(z) * GetNumXSamples() + x] = height;
    }
}

bool Terrain::IsImpassable(unsigned x, unsigned z) const
{
    const unsigned cellsX = GetNumXSamples() - 1;
    return GetNumXSamples() == 0 || x >= cellsX || z >= GetNumYSamples() - 1 || mCells[z * cellsX + x] != 0;
}

void Terrain::SetPassable(unsigned x, unsigned z, unsigned char mode)
{
    const unsigned cellsX = GetNumXSamples() - 1;
    if (mode != 0 && GetNumXSamples() != 0 && x < cellsX && z < GetNumYSamples() - 1)
    {
        mCells[z * cellsX + x] = mode == 1 ? 0 : 1;
    }
}

void Terrain::SetImpassableData(const ImpassableData& data)
{
    if (!data.HasBeenLoadedOrPrimed() || GetNumXSamples() == 0 || GetNumYSamples() == 0)
    {
        return;
    }
    const unsigned cellsX = GetNumXSamples() - 1;
    for (unsigned z = 0; z + 1 < GetNumYSamples(); ++z)
    {
        for (unsigned x = 0; x < cellsX; ++x)
        {
            mCells[z * cellsX + x] = data.GetImpassable(int(x), int(z)) ? 1 : 0;
        }
    }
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
    mCells.clear();
}

bool Terrain::Load(BinaryReader&, int)
{
    // The editor form of the ground chunk is read with the level file.
    LogUncategorised(kLogError, "Terrain: editor-form ground chunks are not read by this engine");
    return false;
}

void Terrain::GeometryBusStop(const ABBox& box, mem::vector<GeometryBus::SimpleFace>& faces,
                              const IntVec3& offset) const
{
    TerrainGeometryFaces(*this, box, faces, offset);
}

void Terrain::GeometryBusStop(const ABBox& box, mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                              mem::vector<GeometryBusAdvanced::Face>& faces, const IntVec3& offset,
                              float) const
{
    TerrainGeometryMesh(*this, box, vertices, faces, offset);
}

} // namespace GAME

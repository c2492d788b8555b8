#pragma once
// The editable height-field ground: kind 0 of TerrainBase, made for a new level by New or read
// from a level's editor-form ground chunk.
#include "terrain/terrainbase.h"

#include <cstdint>
#include <vector>

namespace GAME
{

class ImpassableData;

class Terrain : public TerrainBase
{
public:
    explicit Terrain(Region* region);
    ~Terrain() override;

    // A flat grid of cellsX by cellsZ cells (one more sample each way), all heights 0, with its
    // blocks and object space.
    void New(unsigned cellsX, unsigned cellsZ);
    // Samples outside the grid are ignored.
    void SetHeight(unsigned x, unsigned z, float height);
    // The cell's impassable flag; true outside the cell grid.
    bool IsImpassable(unsigned x, unsigned z) const;
    // Mode 0 leaves the cell as it is, 1 makes it passable, any other value impassable; cells
    // outside the grid are ignored.
    void SetPassable(unsigned x, unsigned z, unsigned char mode);
    // Every cell takes the navigation grid's flag (impassable outside its grid); nothing when
    // the data was neither loaded nor primed.
    void SetImpassableData(const ImpassableData& data);
    // Rebuilds what the editor's changes left dirty; called by the level's post-load in the
    // editor.
    void ProcessDirtyRects();

    void GetIntersection(const Ray& ray, int x0, int z0, int x1, int z1, Intersection& out, int& cellX,
                         int& cellZ) const override;
    using TerrainBase::GetIntersection;
    void GeometryBusStop(const ABBox& box, mem::vector<GeometryBus::SimpleFace>& faces,
                         const IntVec3& offset) const override;
    void GeometryBusStop(const ABBox& box, mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                         mem::vector<GeometryBusAdvanced::Face>& faces, const IntVec3& offset,
                         float unused) const override;
    void Unload() override;
    bool Load(BinaryReader& reader, int levelVersion) override;
    bool LoadRenderData() override { return true; }
    float GetHeightInterpolated(float x, float z) const override { return InterpolateHeight(x, z); }
    float GetHeight(unsigned x, unsigned z) const override { return mHeights[z * GetNumXSamples() + x]; }
    Vec3 GetFastNormal(unsigned x, unsigned z) const override { return FastNormal(x, z); }
    Vec3 GetNormalInterpolated(float x, float z) const override { return InterpolateNormal(x, z); }

private:
    // Sample (x, z) at z * numXSamples + x.
    std::vector<float> mHeights;
    // Impassable flag per cell, (numXSamples - 1) by (numYSamples - 1), row by row.
    std::vector<uint8_t> mCells;
};

} // namespace GAME

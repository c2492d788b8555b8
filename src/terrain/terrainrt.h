#pragma once
// The height-field ground shipped levels use: kind 1 of TerrainBase, read from the run-time
// form of a level's ground chunk.
#include "terrain/terrainbase.h"

#include <vector>

namespace GAME
{

class TerrainRT : public TerrainBase
{
public:
    explicit TerrainRT(Region* region);
    ~TerrainRT() override;

    void GetIntersection(const Ray& ray, int x0, int z0, int x1, int z1, Intersection& out, int& cellX,
                         int& cellZ) const override;
    using TerrainBase::GetIntersection;
    void Unload() override;
    // Reads the run-time form; the level file's version is not used.
    bool Load(BinaryReader& reader, int levelVersion) override;
    bool LoadRenderData() override;
    float GetHeightInterpolated(float x, float z) const override { return InterpolateHeight(x, z); }
    float GetHeight(unsigned x, unsigned z) const override { return mHeights[z * GetNumXSamples() + x]; }
    Vec3 GetFastNormal(unsigned x, unsigned z) const override { return FastNormal(x, z); }
    Vec3 GetNormalInterpolated(float x, float z) const override { return InterpolateNormal(x, z); }

private:
    // Sample (x, z) at z * numXSamples + x.
    std::vector<float> mHeights;
};

} // namespace GAME

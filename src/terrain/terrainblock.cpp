#include "terrain/terrainblock.h"

#include "engine/engine.h"
#include "engine/math/ray.h"
#include "terrain/terrainbase.h"

#include <algorithm>
#include <limits>

namespace GAME
{

GAME_RTTI_DEFINE_ROOT(TerrainObject)
GAME_RTTI_DEFINE(TerrainBlock, TerrainObject)

TerrainObject::TerrainObject() : mLastUsedFrame(gEngine != nullptr ? int(gEngine->GetFrameCount()) : 0) {}

TerrainObject::~TerrainObject() = default;

void TerrainObject::GetIntersection(const Ray&, Intersection& out, PhysicsSurface, bool)
{
    out.distance = std::numeric_limits<float>::infinity();
}

TerrainBlock::TerrainBlock() = default;
TerrainBlock::~TerrainBlock() = default;

void TerrainBlock::Set(TerrainBase* terrain, unsigned blockX, unsigned blockZ, unsigned samplesX,
                       unsigned samplesZ)
{
    mTerrain = terrain;
    mBlockX = blockX;
    mBlockZ = blockZ;
    mSamplesX = samplesX;
    mSamplesZ = samplesZ;
}

void TerrainBlock::ComputeBounds(const TerrainBase* terrain)
{
    float low = std::numeric_limits<float>::infinity();
    float high = -low;
    for (unsigned z = 0; z < mSamplesZ; ++z)
    {
        for (unsigned x = 0; x < mSamplesX; ++x)
        {
            const float h = terrain->GetHeightInterpolated(float(9 * mBlockX + x), float(9 * mBlockZ + z));
            low = std::min(low, h);
            high = std::max(high, h);
        }
    }
    if (mSamplesX == 0 || mSamplesZ == 0)
    {
        low = high = 0.0f;
    }
    const float halfX = (float(mSamplesX) - 1.0f) * 0.5f;
    const float halfZ = (float(mSamplesZ) - 1.0f) * 0.5f;
    mBox = ABBox(Vec3(float(9 * mBlockX) + halfX, (high + low) * 0.5f, float(9 * mBlockZ) + halfZ),
                 Vec3(halfX, (high - low) * 0.5f, halfZ));
}

void TerrainBlock::GetIntersection(const Ray& ray, Intersection& out, PhysicsSurface, bool)
{
    out.distance = std::numeric_limits<float>::infinity();
    out.surface = kNoPhysicsSurface;
    if (mTerrain == nullptr || mSamplesX < 2 || mSamplesZ < 2 ||
        mBox.GetIntersection(ray) == std::numeric_limits<float>::infinity())
    {
        return;
    }
    int cellX = 0;
    int cellZ = 0;
    mTerrain->GetIntersection(ray, int(9 * mBlockX), int(9 * mBlockZ), int(9 * mBlockX + mSamplesX - 2),
                              int(9 * mBlockZ + mSamplesZ - 2), out, cellX, cellZ);
    if (out.distance == std::numeric_limits<float>::infinity())
    {
        return;
    }
    // The hit cell's topmost opaque layer names the surface once terrains carry texture layers.
    out.point = ray.origin + ray.direction * out.distance;
}

} // namespace GAME

#include "world/sectorlayers.h"

#include "engine/uncategorisedlog.h"

#include <new>

namespace GAME
{

namespace
{

// Sizes come from level files; a region is at most a few thousand units across.
constexpr int64_t kMaxCells = int64_t(1) << 26;

} // namespace

SectorLayers::SectorLayers() : mValueTables(kNumLayers) {}

SectorLayers::~SectorLayers()
{
    Destroy();
}

void SectorLayers::Initialize(int width, int height)
{
    Destroy();
    const int64_t cells = int64_t(width) * int64_t(height);
    if (width < 0 || height < 0 || cells > kMaxCells)
    {
        LogUncategorised(kLogError, "SectorLayers: refusing a grid of %d x %d cells", width, height);
        return;
    }
    for (auto& grid : mGrids)
    {
        grid.reset(new (std::nothrow) uint8_t[size_t(cells)]());
        if (grid == nullptr)
        {
            Destroy();
            return;
        }
    }
    mWidth = unsigned(width);
    mHeight = unsigned(height);
}

void SectorLayers::Destroy()
{
    for (auto& grid : mGrids)
    {
        grid.reset();
    }
    mWidth = 0;
    mHeight = 0;
}

bool SectorLayers::IsInitialized() const
{
    for (const auto& grid : mGrids)
    {
        if (grid == nullptr)
        {
            return false;
        }
    }
    return true;
}

void SectorLayers::SetHeightCallbacks(TerrainBase* terrain, GridBase* grid)
{
    mTerrain = terrain;
    mGrid = grid;
}

const uint8_t* SectorLayers::GetLayerCells(int layer) const
{
    if (layer < 0 || layer >= kNumLayers)
    {
        return nullptr;
    }
    return mGrids[layer].get();
}

} // namespace GAME

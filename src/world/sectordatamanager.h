#pragma once
#include <cstdint>

namespace GAME
{

// Per-sector settings of the loaded map, by layer; held by the engine.
class SectorDataManager
{
public:
    SectorDataManager() = default;
    SectorDataManager(const SectorDataManager&) = delete;
    SectorDataManager& operator=(const SectorDataManager&) = delete;

    uint32_t GetCurrentLayer() const { return mCurrentLayer; }
    bool HasData() const { return mHasData; }

private:
    uint32_t mCurrentLayer = 0;
    bool mHasData = false;
};

} // namespace GAME

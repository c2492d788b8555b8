#include "world/world.h"

#include "engine/engine.h"

namespace GAME
{

World::World() = default;

World::~World()
{
    Unload();
}

void World::PostLoadPass()
{
    CriticalSectionLock lock(mPostLoadLock);
    // The regions' post-load step runs here once regions load levels.
    mPostLoadList.clear();
}

void World::UpdateRegionUsage(Region*)
{
    // Each region's usage is refreshed here once regions carry it.
}

void World::Unload()
{
    {
        CriticalSectionLock lock(mPostLoadLock);
        mPostLoadList.clear();
    }
    // Regions are deleted here once the world loads them from map files.
    mRegions.clear();
    mQuestFiles.clear();
    mFileName.clear();
    mRegionsLoaded = false;
    mConnectivityBuilt = false;
}

void World::LogRegionStates() const
{
    if (gEngine != nullptr)
    {
        gEngine->Log(kLogNormal, gLogEngine, "World: %d regions", GetNumRegions());
    }
}

Region* World::GetRegion(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= mRegions.size())
    {
        return nullptr;
    }
    return mRegions[static_cast<size_t>(index)];
}

} // namespace GAME

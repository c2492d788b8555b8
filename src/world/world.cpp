#include "world/world.h"

#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "engine/math/intvec3.h"
#include "world/region.h"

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

void World::Update(const mem::vector<Sphere>& interest, const mem::vector<WorldFrustum>& views)
{
    ++mUpdateCount;
    mLastInterest = interest;
    mLastViews = views;
    // The regions near each sphere are found through the region grid and updated here once
    // regions load levels.
}

void World::UpdateRegionUsage(Region* region)
{
    ++mRegionUsageCount;
    mLastUsageRegion = region;
    // Each region's usage is refreshed here once regions carry it.
}

void World::PreDeviceReset()
{
    // The regions' levels release their device resources here once levels exist.
}

void World::PostDeviceReset()
{
    // The regions' levels recreate their device resources here once levels exist.
}

void World::GetEntitiesInFrustum(mem::vector<Entity*>&, const WorldFrustum&, bool, EntityListType, bool,
                                 bool) const
{
    // The loaded levels' entity trees are searched here once levels exist.
}

int World::AddRegion(const char* name, const IntVec3& offset, const ABBox& box, const RegionId& id)
{
    const int index = GetNumRegions();
    Region* region = new Region(this, index, name != nullptr ? name : "", box, offset, id);
    mRegions.push_back(region);
    return index;
}

void World::Unload()
{
    {
        CriticalSectionLock lock(mPostLoadLock);
        mPostLoadList.clear();
    }
    for (Region* region : mRegions)
    {
        delete region;
    }
    mRegions.clear();
    mLastViews.clear();
    mLastInterest.clear();
    mLastUsageRegion = nullptr;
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

int World::GetRegionIndex(const RegionId& id) const
{
    if (id.IsInvalid())
    {
        return -1;
    }
    const auto it = mRegionIndexById.find(id);
    return it != mRegionIndexById.end() ? it->second : -1;
}

Region* World::GetRegionById(const RegionId& id) const
{
    const int index = GetRegionIndex(id);
    return index >= 0 ? GetRegion(index) : nullptr;
}

void World::RegisterRegionId(const RegionId& id, int index)
{
    for (auto it = mRegionIndexById.begin(); it != mRegionIndexById.end(); ++it)
    {
        if (it->second == index)
        {
            mRegionIndexById.erase(it);
            break;
        }
    }
    mRegionIndexById[id] = index;
}

} // namespace GAME

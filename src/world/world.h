#pragma once
#include "engine/containers.h"
#include "engine/criticalsection.h"

#include <string>

namespace GAME
{

class Region;

// The loaded map: an ordered table of regions, each placed in world space and owning at most one
// level. The engine owns one world for its whole life.
class World
{
public:
    World();
    virtual ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // Finishes the levels that the level-loading thread has read.
    void PostLoadPass();
    // Refreshes the usage state of the regions; the region may be null.
    void UpdateRegionUsage(Region* region);
    // Unloads every region and its contents; the world stays usable.
    void Unload();
    // Diagnostic listing of the regions' states.
    void LogRegionStates() const;

    int GetNumRegions() const { return static_cast<int>(mRegions.size()); }
    // The region at that index, or null outside the table.
    Region* GetRegion(int index) const;
    const mem::vector<Region*>& GetRegions() const { return mRegions; }
    const std::string& GetFileName() const { return mFileName; }
    void SetFileName(const std::string& fileName) { mFileName = fileName; }
    bool RegionsLoaded() const { return mRegionsLoaded; }

private:
    bool mDebugStatistics = false;
    bool mShowConnections = false;
    bool mRegionsLoaded = false;
    bool mConnectivityBuilt = false;
    std::string mFileName;
    mem::vector<std::string> mQuestFiles;
    mem::vector<Region*> mRegions;
    mem::vector<Region*> mPostLoadList;
    CriticalSection mMapFileLock;
    CriticalSection mPostLoadLock;
};

} // namespace GAME

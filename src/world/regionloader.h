#pragma once
#include "engine/core/containers.h"
#include "engine/worldfrustum.h"

#include <cstdint>

namespace GAME
{

class Region;
class ResourceLoader;

// Lets the game wait behind a loading screen until a set of regions is really ready: levels
// loaded and post-loaded, navigation data present, the resources their contents asked for
// loaded, and the objects whose destruction was deferred gone. Call Update once a frame and
// poll GetIsDone. Resources are judged by loader markers: since a loaded resource may queue
// others, each region is pre-loaded and marked again each time its marker passes, six markers
// in all.
class RegionLoader
{
public:
    RegionLoader(ResourceLoader* loader, const mem::vector<Region*>& regions, bool renderData);
    // The regions that the frustum reaches, up to 30 units beyond it, with the engine's loader;
    // they are pre-loaded with the frustum itself.
    RegionLoader(const WorldFrustum& frustum, bool renderData);
    RegionLoader(const RegionLoader&) = delete;
    RegionLoader& operator=(const RegionLoader&) = delete;

    // Pre-loads with the frustum from now on.
    void SetFrustum(const WorldFrustum& frustum);
    // One step: started on the first call; once done, keeps the regions alive and pre-loading.
    void Update(int timeStep);
    bool GetIsDone() const { return mDone; }
    // Every region's level was ready at the last Update.
    bool GetAreLevelsLoaded() const { return mLevelsLoaded; }

protected:
    // Queues the regions' background loads, when the world's regions came from a map file.
    virtual void StartLoading(int timeStep);

private:
    struct Entry
    {
        Region* region = nullptr;
        bool done = false;
        // 0 until the first marker is placed.
        uint32_t marker = 0;
        int32_t markersLeft = 0;
    };

    void AddEntries(const mem::vector<Region*>& regions);
    bool IsReady(Region* region) const;
    void PreLoadRegion(Region* region);

    ResourceLoader* mLoader = nullptr;
    mem::vector<Entry> mEntries;
    WorldFrustum mFrustum;
    bool mHasFrustum = false;
    bool mRenderData = false;
    bool mDone = false;
    bool mLevelsLoaded = false;
    bool mStarted = false;
    bool mUsageSpread = false;
};

} // namespace GAME

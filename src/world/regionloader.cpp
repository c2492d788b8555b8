/*
 * Takes a set of regions from queued level loads to full readiness, one step per Update. A
 * constructor fills the entries, the first Update calls StartLoading, and each Update until the
 * end pre-loads the ready regions and moves their markers along. Once every entry is done, the
 * deferred object deletions must run out before the loader reports done. After that, Update only
 * keeps the marked regions in use. The entries hold plain pointers, so the regions must outlive
 * the loader.
 */
#include "world/regionloader.h"

#include "engine/core/singleton.h"
#include "engine/engine.h"
#include "io/resourceloader.h"
#include "nav/navmanager.h"
#include "objects/objectmanager.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

namespace GAME
{

namespace
{

// Markers placed after the first before a region counts as done.
constexpr int32_t kFurtherMarkers = 5;
// How far beyond the view the frustum form still takes regions.
constexpr float kSelectionMargin = 30.0f;

} // namespace

RegionLoader::RegionLoader(ResourceLoader* loader, const mem::vector<Region*>& regions, bool renderData)
    : mLoader(loader), mRenderData(renderData)
{
    AddEntries(regions);
}

// Without an engine or a world the set stays empty, and Update then has only the deferred
// deletions to wait for.
RegionLoader::RegionLoader(const WorldFrustum& frustum, bool renderData)
    : mLoader(gEngine != nullptr ? gEngine->GetResourceLoader() : nullptr), mFrustum(frustum),
      mHasFrustum(true), mRenderData(renderData)
{
    World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr;
    if (world == nullptr)
    {
        return;
    }
    // Regions just beyond the view are taken too; they pre-load with the view itself.
    Frustum wider = frustum.frustum;
    for (uint32_t i = 0; i < wider.GetNumPlanes(); ++i)
    {
        // Only this copy is widened. mFrustum keeps the planes of the view itself, and those are
        // what PreLoadRegion uses.
        wider.planes[i].d += kSelectionMargin;
    }
    mem::vector<Region*> regions;
    world->GetRegionsInFrustum(regions, frustum.region, wider, false);
    AddEntries(regions);
}

void RegionLoader::AddEntries(const mem::vector<Region*>& regions)
{
    mEntries.reserve(mEntries.size() + regions.size());
    for (Region* region : regions)
    {
        Entry entry;
        entry.region = region;
        mEntries.push_back(entry);
    }
}

void RegionLoader::SetFrustum(const WorldFrustum& frustum)
{
    mFrustum = frustum;
    mHasFrustum = true;
}

void RegionLoader::StartLoading(int)
{
    World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr;
    if (world == nullptr || !world->RegionsLoaded())
    {
        return;
    }
    for (Entry& entry : mEntries)
    {
        entry.region->BackgroundLoadLevel(mRenderData);
    }
}

bool RegionLoader::IsReady(Region* region) const
{
    if (region == nullptr || !region->IsLevelLoaded())
    {
        return false;
    }
    const Level* level = region->GetLevel(true);
    // The order matters: navigation data is asked for only once the level is known to be there and
    // loaded.
    return level != nullptr && level->IsLoaded() &&
           Singleton<NavManager>::Get()->GetPathFinder()->IsNavDataLoaded(level->GetNavigationData());
}

void RegionLoader::PreLoadRegion(Region* region)
{
    if (!mHasFrustum)
    {
        region->PreLoad(true, true);
        return;
    }
    // The frustum is expressed relative to each region in turn, so one world frustum serves all
    // entries.
    Frustum relative;
    mFrustum.GetRelativeFrustum(region, relative);
    region->PreLoadFrustums(&relative, 1, true);
}

void RegionLoader::Update(int timeStep)
{
    if (!mStarted)
    {
        StartLoading(timeStep);
        // Set whatever StartLoading did, so an override gets exactly one call.
        mStarted = true;
    }
    if (mDone)
    {
        World* world = gEngine != nullptr ? gEngine->GetWorld() : nullptr;
        if (!mUsageSpread && world != nullptr)
        {
            // The regions the loading screen did not keep go over the next frames, not in one.
            world->UnloadExtraRegions(true);
            mUsageSpread = true;
        }
        for (Entry& entry : mEntries)
        {
            if (entry.marker != 0)
            {
                PreLoadRegion(entry.region);
                entry.region->MarkAsUsedThisFrame();
            }
        }
        return;
    }
    bool levelsLoaded = true;
    bool allDone = true;
    for (Entry& entry : mEntries)
    {
        if (!IsReady(entry.region))
        {
            levelsLoaded = false;
        }
        else
        {
            // Comes before the marker test, so that whatever a newly loaded resource asked for is
            // queued ahead of the next marker.
            if (entry.marker != 0)
            {
                PreLoadRegion(entry.region);
            }
            if (!entry.done && mLoader != nullptr)
            {
                // The first ready pass places marker one with five left. Each marker that passes
                // places another, taking the count from 5 to 0, and when the sixth passes the
                // entry is done. At most one step is taken per Update, so a region needs at least
                // seven ready passes.
                if (entry.marker == 0)
                {
                    PreLoadRegion(entry.region);
                    entry.marker = mLoader->CreateMarker();
                    entry.markersLeft = kFurtherMarkers;
                }
                else if (mLoader->GetHasMarkerPast(entry.marker))
                {
                    if (entry.markersLeft > 0)
                    {
                        entry.marker = mLoader->CreateMarker();
                        --entry.markersLeft;
                    }
                    else
                    {
                        entry.done = true;
                    }
                }
            }
            // Keeps the region from ageing while the screen waits; a no-op while it loads.
            entry.region->GetLevel(false);
        }
        if (!entry.done)
        {
            allDone = false;
        }
    }
    mLevelsLoaded = levelsLoaded;
    if (!allDone)
    {
        return;
    }
    ObjectManager* objects = ObjectManager::Get();
    objects->DestroyPendingObjects(0);
    // While deleted objects remain, mDone stays false and the next Update tries again.
    if (objects->GetNumDeletedObjects() == 0)
    {
        mDone = true;
    }
}

} // namespace GAME

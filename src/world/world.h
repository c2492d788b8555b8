#pragma once
#include "engine/core/containers.h"
#include "engine/core/criticalsection.h"
#include "engine/math/sphere.h"
#include "engine/worldfrustum.h"
#include "engine/worldvec3.h"
#include "world/regionid.h"

#include <string>

namespace GAME
{

class Entity;
class Region;
struct WorldCoords;
struct ABBox;
struct IntVec3;

// Which entities a query returns: 2 only those that had their initial update, 3 only those
// that also belong to the level, any other value all of them.
enum EntityListType : int32_t
{
    kEntityListAll = 0,
    kEntityListLoadedOnly = 1,
    kEntityListInitialized = 2,
    kEntityListLevelOnly = 3,
};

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
    // The per-frame streaming step around the interest spheres and view frusta.
    void Update(const mem::vector<Sphere>& interest, const mem::vector<WorldFrustum>& views);
    // Refreshes the usage state of the regions; the region may be null.
    void UpdateRegionUsage(Region* region);
    // Release and recreate the world's device resources around a render-device reset.
    void PreDeviceReset();
    void PostDeviceReset();
    // Appends the entities of every loaded region that lie in the frustum.
    void GetEntitiesInFrustum(mem::vector<Entity*>& out, const WorldFrustum& frustum, bool useAlternateBox,
                              EntityListType type, bool neighboursOnly, bool throughPortals) const;
    // Appends a region with that name, offset, box and id (an all-zero id gets a new unique
    // one); returns its index. The world owns it.
    int AddRegion(const char* name, const IntVec3& offset, const ABBox& box, const RegionId& id);
    // Unloads every region and its contents; the world stays usable.
    void Unload();
    // Diagnostic listing of the regions' states.
    void LogRegionStates() const;

    // Places an entity that has no region yet in the region of the coords, running its
    // add-to-world hook; false when it could not be added.
    bool AddEntity(Entity* entity, const WorldCoords& coords, bool skipNetworkNotify);
    // Takes the entity out of its region's level for good; nothing when it has no region.
    void RemoveEntity(Entity* entity, bool notify);
    // Moves an entity, within its region or into another one (which may destroy it when that
    // region's level is not loaded).
    void SetCoords(Entity* entity, const WorldCoords& coords);

    // The squared distance between two positions, across regions through their offsets.
    static float GetDistanceSquared(const WorldVec3& a, const WorldVec3& b);

    int GetNumRegions() const { return static_cast<int>(mRegions.size()); }
    // The region at that index, or null outside the table.
    Region* GetRegion(int index) const;
    const mem::vector<Region*>& GetRegions() const { return mRegions; }
    // The index mapped to the id, or -1 (always for the all-zero id).
    int GetRegionIndex(const RegionId& id) const;
    // The region of the mapped index, or null; never a region outside the table.
    Region* GetRegionById(const RegionId& id) const;
    // Maps the id to `index`, first dropping the id that was mapped to that index.
    void RegisterRegionId(const RegionId& id, int index);
    const std::string& GetFileName() const { return mFileName; }
    void SetFileName(const std::string& fileName) { mFileName = fileName; }
    bool RegionsLoaded() const { return mRegionsLoaded; }
    // What the last Update was given, and how many updates ran: the frame's streaming input.
    unsigned int GetUpdateCount() const { return mUpdateCount; }
    const mem::vector<Sphere>& GetLastInterest() const { return mLastInterest; }
    const mem::vector<WorldFrustum>& GetLastViews() const { return mLastViews; }
    // The region last given to UpdateRegionUsage, and how many such calls ran.
    unsigned int GetRegionUsageCount() const { return mRegionUsageCount; }
    Region* GetLastUsageRegion() const { return mLastUsageRegion; }

private:
    // Whether the region is wanted this frame and within reach of a view; updates it when it is.
    void UpdateRegion(int timeStep, Region* region, const mem::vector<Sphere>& spheres,
                      const mem::vector<WorldFrustum>& views, mem::vector<Frustum>& scratch);

    bool mDebugStatistics = false;
    bool mShowConnections = false;
    bool mRegionsLoaded = false;
    bool mConnectivityBuilt = false;
    std::string mFileName;
    mem::vector<std::string> mQuestFiles;
    mem::vector<Region*> mRegions;
    // Kept across Unload: every region added later replaces the entry of its index, and an
    // entry past the table's end finds nothing.
    mem::map<RegionId, int32_t> mRegionIndexById;
    mem::vector<Region*> mPostLoadList;
    CriticalSection mMapFileLock;
    CriticalSection mPostLoadLock;
    unsigned int mUpdateCount = 0;
    unsigned int mRegionUsageCount = 0;
    Region* mLastUsageRegion = nullptr;
    mem::vector<Sphere> mLastInterest;
    mem::vector<WorldFrustum> mLastViews;
};

} // namespace GAME

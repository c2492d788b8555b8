#pragma once
#include "engine/core/containers.h"
#include "engine/core/criticalsection.h"
#include "engine/core/ratelimitedlog.h"
#include "engine/intersection.h"
#include "engine/math/abbox.h"
#include "engine/math/sphere.h"
#include "engine/worldcoords.h"
#include "engine/worldfrustum.h"
#include "engine/worldray.h"
#include "engine/worldvec3.h"
#include "io/filestamp.h"
#include "mesh/geometrybus.h"
#include "world/entitylisttype.h"
#include "world/levelleftout.h"
#include "world/regionid.h"

#include <limits>
#include <memory>
#include <string>

namespace GAME
{

class DecalType;
class File;
class FOWManager;
class MapChunkCallback;
class Entity;
class Level;
class Portal;
class Region;
class WorldFile;
class WorldRegionGrid;
class BinaryReader;
struct IntVec3;

// A predicate the entity queries keep an entity by.
using FilterFunction = bool (*)(const Entity*);

// The water's answer to a disturbance: 0 none, 2 a splash.
enum SplashType : int32_t
{
    kSplashNone = 0,
    kSplashSmall = 1,
    kSplashLarge = 2,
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

    // Reads a map file into the empty world: regions, spawn points, quest files and the game's
    // chunks; the file stays open for the regions' levels until Unload. False for a file that
    // does not open, is shorter than its header, or is no map of a version the flag admits; also
    // false for a world file that held regions the world could not take (refused or cut short),
    // whose other regions are then in place. Sector data that does not read in full does not
    // stop a world file's load: the records read stay, with a line naming the file. What a load
    // leaves out of files that hold it is remembered until the next Load or Unload.
    bool Load(const char* name, bool buildConnectivity, bool requireNewMap);
    // Reads the open map file; false only for a header that is no map.
    bool LoadMap();
    // Writes the world file to the file name (atomically: a failed write leaves the old file)
    // and the sector data beside it; false when either cannot be written, both images being
    // built and checked before either file is replaced. Refused, with a line naming what would
    // be lost and both files left as they were, when the file system would write either file
    // where a load left something out (whatever the name's spelling: files are compared, not
    // names), over a sector data file this world did not read that holds more records than
    // it, or does not read whole, or over one the sector data manager read only in part. Refused
    // too while the engine's sector data or instance groups are not this world's (below). A save
    // of the same files by another world, in this process or another, waits until this one has
    // replaced both, then weighs what it left.
    bool Save();
    // Whether the engine's one sector data manager, and its one instance group list, hold what
    // this world's load put there or its save wrote as its own, with whatever was edited since:
    // not what another world's load or unload left (which a world never loaded nor saved takes
    // for its own only while no world holds them).
    bool HoldsItsSectorData() const;
    bool HoldsItsInstanceGroups() const;
    // The sector data file beside a world file: its extension (from the last '.') becomes ".sd".
    static std::string GetSectorDataFileName(const std::string& worldFileName);
    // The system path that replaces the named file: through the engine's file system (false
    // when no source takes it), or the name itself without one.
    static bool GetWritePath(const std::string& name, std::string& path);
    // Drops the sector values no record knows from every loaded region's sector layers; nothing,
    // with a line, while the sector data the load read was not whole.
    void ValidateSectorLayers();
    // The type of the event sent whenever a world has been loaded.
    static constexpr unsigned kEventWorldLoaded = 4;
    // "MAP" and a version above GetOldMapFileVersionNumber (requireNewMap) or above 4.
    static bool IsValidMapFile(const char* header, bool requireNewMap);
    static bool IsValidWorldFile(const char* header);
    // The newest map version that requireNewMap refuses.
    static char GetOldMapFileVersionNumber() { return 5; }
    // Forwards to the engine, which keeps the handlers of the game's map chunks.
    bool InstallMapChunkCallback(MapChunkCallback* callback);
    // The open map file, held by the caller until UnlockMapFile (any thread; others wait). Null,
    // not held (no UnlockMapFile), for a world without a map file and for a thread that
    // already holds it.
    File* LockMapFile();
    void UnlockMapFile();

    unsigned GetNumQuestFiles() const { return unsigned(mQuestFiles.size()); }
    // An empty name for an index outside the list.
    const std::string& GetQuestFile(unsigned index) const;
    void SetNumQuestFiles(unsigned count) { mQuestFiles.resize(count); }
    // Nothing for an index outside the list.
    void SetQuestFile(unsigned index, const std::string& name);
    void RemoveAllQuestFiles() { mQuestFiles.clear(); }
    // Ignored for coords without a region; otherwise the only spawn point.
    void SetPlayerSpawnPoint(const WorldCoords& coords);
    // Point n modulo their number; coords without a region when there is none.
    WorldCoords GetPlayerSpawnPoint(unsigned n) const;
    unsigned GetNumPlayerSpawnPoints() const { return unsigned(mPlayerSpawnPoints.size()); }
    // The union of the regions' boxes in world space, as the map reader left it.
    const ABBox& GetWorldBounds() const { return mWorldBounds; }

    // Finishes the levels that the level-loading thread has read, one post-load stage per level
    // and call. The stages run under the post-load lock, so Entity::OnAddToLevel must not force
    // a region's load nor take a region's lock; OnAddToWorld runs after the lock is released.
    void PostLoadPass();
    // The per-frame streaming step: the regions near the interest spheres (centres in absolute
    // world coordinates; a radius of 0 or below is inert) are loaded and updated as the view
    // frusta reach them. The first view is the main one. Nothing without spheres or views.
    void Update(const mem::vector<Sphere>& interest, const mem::vector<WorldFrustum>& views);
    // Ages every region by one unused frame; the argument is ignored.
    void UpdateRegionUsage(Region* region);
    // Every region that is not used from now on unloads within the next frames: all at once
    // after their own limits, or spread at random over up to 600 frames.
    void UnloadExtraRegions(bool randomize);

    // What the streaming step asks of a region this frame: keep it alive and load it in the
    // background (preload, within 30 units of a view), load and update it now (update, within
    // 10), and whether its render data is wanted (within 20 of the main view) or needed at once
    // (inside the main view).
    struct RegionStreaming
    {
        bool preload = false;
        bool update = false;
        bool backgroundRenderData = false;
        bool requireRenderData = false;
        bool operator==(const RegionStreaming&) const = default;
    };
    // The decision for one region; false when the region is not to be updated. `scratch` gets
    // one frustum per view: the view in the region's frame, pushed out by 10.
    static bool DecideRegionStreaming(const Region& region, const mem::vector<Sphere>& spheres,
                                      const mem::vector<WorldFrustum>& views, mem::vector<Frustum>& scratch,
                                      RegionStreaming& out);

    // Replaces the region grid with one over the world bounds (computed again from the table),
    // at least one cell, listing every region of the table.
    void CreateWorldGrid();
    // Null until CreateWorldGrid; a region removed later leaves it, one added later is not in it,
    // and a region whose level has loaded is listed for the box it took from the level (the grid
    // made again over the new bounds when that box reaches past it).
    const WorldRegionGrid* GetRegionGrid() const { return mRegionGrid.get(); }
    // Statistics lines of the streaming step, each frame, on the engine's statistics text.
    void EnableDebugging(bool enable) { mDebugStatistics = enable; }
    // Release and recreate the world's device resources around a render-device reset.
    void PreDeviceReset();
    void PostDeviceReset();
    // After a change of render generation: every terrain ground reloads what it chose for the
    // old generation (its layers' bump maps).
    void ReloadGenerationDependentData();
    // The frustum expressed in a frame moved by delta: the same normals, each distance lowered
    // by the normal's dot product with delta.
    static void ShiftFrustum(const Frustum& in, const Vec3& delta, Frustum& out);
    // Nothing to do: each level's navigation data is rebuilt on its own.
    void InvalidateAllPathing() {}
    // Appends a region with that name, offset, box and id (an all-zero id gets a new unique
    // one); returns its index. The world owns it.
    int AddRegion(const char* name, const IntVec3& offset, const ABBox& box, const RegionId& id);
    // Unloads every region and its contents; the world stays usable.
    void Unload();
    // Logs the loaded regions with their unused-frame counters.
    void LogRegionStates() const;

    // Places an entity that has no region yet in the region of the coords, running its
    // add-to-world hook; false when it could not be added.
    bool AddEntity(Entity* entity, const WorldCoords& coords, bool skipNetworkNotify);
    // Takes the entity out of its region's level for good; nothing when it has no region.
    void RemoveEntity(Entity* entity, bool notify);
    // Moves an entity, within its region or into another one (which may destroy it when that
    // region's level is not loaded).
    void SetCoords(Entity* entity, const WorldCoords& coords);

    // Registers the entity with its region's level for network updates; nothing without a region.
    void AddEntityToNetworkList(Entity* entity);
    void RemoveEntityFromNetworkList(Entity* entity);

    // Appends a region and loads its level at once; -1, with the region gone again, when the
    // level cannot be loaded.
    int AddRegion(const char* name, const IntVec3& offset);
    // Appends a region for an existing level (editor); returns its index.
    int AddRegion(Level* level, const IntVec3& offset);
    // Removes and deletes the region; later regions move down one index, and neither the id
    // map, the region grid, any neighbour list nor any portal keeps the removed region. Nothing
    // for an index outside the table.
    void RemoveRegion(int index);
    // -1 when the region is not in the table.
    int GetRegionIndex(const Region* region) const;
    // The region's name (its level file's); null, and nothing set, for an index outside the table.
    const char* GetRegionName(int index) const;
    void SetRegionName(int index, const char* name);
    // The world index of the level's region, -1 without one.
    int GetLevelRegion(const Level* level) const;
    // The region's level (marking the region used); null outside the table or while loading.
    Level* GetRegionLevel(int index) const;
    // The region's level, loaded on the calling thread first when needed; null outside the
    // table or when it cannot be loaded.
    Level* GuaranteedGetRegionLevel(int index) const;
    // The region whose level this is takes the level's box.
    void UpdateRegionBoundingBox(const Level* level);
    void UnloadLevel(int index, bool saveState);
    // Unloads every region's level that is not being loaded.
    void UnloadAllRegions();
    void DestroyAllEntities();

    // The level of the region is made and waits for its main-thread post-load; any thread.
    void AddRegionToPostLoadList(Region* region);
    void RemoveRegionFromPostLoadList(Region* region);
    // Keeps the list of loaded regions in the order they became loaded, and lists a region that
    // became loaded in the region grid by its level's box, which the region takes here; main
    // thread only; null is ignored.
    void SetRegionLoaded(const Region* region, bool loaded);
    unsigned GetNumLevelsLoading() const;
    unsigned GetNumLevelsLoaded() const { return unsigned(mLoadedRegions.size()); }
    const mem::vector<Region*>& GetLoadedRegions() const { return mLoadedRegions; }

    // Every region's neighbour list, from the whole table.
    void BuildConnectivity();
    bool IsConnectivityBuilt() const { return mConnectivityBuilt; }
    // True when b is reachable from a in at most maxDepth neighbour steps (a itself always).
    bool AreRegionsConnected(const Region* a, const Region* b, int maxDepth) const;
    // Inserts the region and every region within maxDepth + 1 neighbour steps.
    void GetConnectedRegionSet(const Region* region, mem::set<Region*>& out, int maxDepth) const;
    void ShowConnections(bool show) { mShowConnections = show; }

    // Spatial questions, each asked in one region's frame and answered region by region. The
    // region queries walk the whole table in index order; the region grid narrows them.
    // Nothing for a null origin.
    void GetRegionsInFrustum(mem::vector<Region*>& out, Region* origin, const Frustum& frustum,
                             bool connectedOnly) const;
    void GetLoadedRegionsInFrustum(mem::vector<const Region*>& out, Region* origin, const Frustum& frustum,
                                   bool neighboursOnly) const;
    // Touching boxes count.
    void GetRegionsInBox(mem::vector<Region*>& out, Region* origin, const ABBox& box) const;
    // The sphere in world coordinates.
    void GetRegionsInSphere(mem::vector<Region*>& out, const Sphere& worldSphere) const;
    // The first region whose box holds the point (faces included); a null origin takes the
    // point as each region's own.
    Region* GetRegionContainingPoint(Region* origin, const Vec3& point) const;
    Region* GetRegionContainingXZ(Region* origin, float x, float z) const;
    Region* GetRegionContainingPoint(const IntVec3& worldPoint) const;
    // The index of the region whose ground the ray meets first (the lower index on a tie); -1.
    int PickRegion(const WorldRay& ray) const;

    // Entity queries append to `out` (the cone query replaces it). The list type filters each
    // level's contribution.
    void GetEntities(mem::vector<Entity*>& out, EntityListType type) const;
    void GetEntities(mem::vector<Entity*>& out, FilterFunction filter, EntityListType type) const;
    void GetEntitiesInSphere(mem::vector<Entity*>& out, Region* origin, const Sphere& sphere,
                             bool useAlternateBox, EntityListType type) const;
    // With forceLoad, each region's level is loaded on the calling thread when it is not.
    void GetEntitiesInBox(mem::vector<Entity*>& out, const ABBox& box, Region* origin, bool forceLoad,
                          bool useAlternateBox, EntityListType type) const;
    // The loaded regions in the frustum; through portals (unless neighboursOnly) into the regions
    // beyond them. Results are not filtered by the list type; kEntityListLoadedOnly looks
    // through a portal only into a loaded region.
    void GetEntitiesInFrustum(mem::vector<Entity*>& out, const WorldFrustum& frustum, bool useAlternateBox,
                              EntityListType type, bool neighboursOnly, bool throughPortals) const;
    // The non-static entities in the cone (unit direction, full angle in radians) within range,
    // nearest to the axis first.
    void GetEntitiesInCone(mem::vector<Entity*>& out, const WorldVec3& apex, const Vec3& direction,
                           float angle, float range, bool useAlternateBox, EntityListType type) const;

    // Ray queries over the loaded regions whose box the ray meets.
    void GetIntersection(const WorldRay& ray, WorldIntersection& hit, PhysicsSurface surface, bool noEntities,
                         float maxDistance, bool flag) const;
    // The first region in list order with a hit decides, not the nearest hit overall.
    Entity* PickEntity(const WorldRay& ray) const;
    Entity* PickEntity(const WorldRay& ray, FilterFunction filter) const;
    void PickEntities(const WorldRay& ray, mem::vector<Entity*>& out) const;
    void GetEntitiesAroundRay(const WorldRay& ray, mem::vector<Entity*>& out, bool useAlternateBox,
                              float maxDistance, float margin) const;
    void GetAllIntersections(const WorldRay& ray, mem::vector<Entity*>& out, bool useAlternateBox,
                             float maxDistance) const;
    // Only entities block the line of sight; true for a ray without region.
    bool CheckLOS(const WorldRay& ray, float maxDistance) const;
    // The surface within 1 below the entity's position (100 for none).
    PhysicsSurface GetSurfaceTypeBelow(Entity* entity) const;
    // The highest ground over (x, z) of the origin's frame, forcing the regions there to load;
    // kNoTerrainHeight without origin or region, -infinity when none has a ground.
    static constexpr float kNoTerrainHeight = -9999999.0f;
    float GetHighestTerrainHeight(Region* origin, float x, float z) const;
    // Drops the point onto the floor below it (within 2.5 above it): the ground, water, or a
    // pathable actor of its region or of a neighbour near it. False and unchanged when nothing
    // is below, when it has no region, or its region's level is missing or being made.
    bool PutOnFloor(WorldVec3& point) const;
    // The height of the floor nearest the point (first below, then above, within 2.5);
    // -infinity over empty space.
    float GetNearestFloorHeight(const WorldVec3& point) const;

    // The nearest portal the ray meets, in the first loaded region (list order) that has one;
    // distance is set to it (+infinity when none).
    Portal* TraceRayAgainstPortals(const WorldRay& ray, float& distance, bool ignoreFacing) const;

    // Grass and water disturbances over every loaded level the shape reaches; one ripple at most.
    void CreatePointDisturbance(const WorldVec3& position, float radius, float strength, bool flag,
                                SplashType splash);
    void CreateDirectionalDisturbance(const WorldVec3& position, const Vec3& direction, float radius,
                                      float strength, bool flag, SplashType splash);
    void CreateDirectionalWind(const WorldVec3& position, const Vec3& direction, float radius, float strength,
                               bool flag, SplashType splash);
    // One point disturbance per whole unit of the segment's length; none below 1.
    void CreateLineDisturbance(const WorldVec3& from, const WorldVec3& to, float strength, SplashType splash);
    // Lays a decal in the post-loaded level of the coords' region while detail objects are on.
    void PlaceDecal(const WorldCoords& coords, const DecalType* type, unsigned flags);
    // The same after dropping the coords onto the floor (left as they are when there is none).
    void PlaceDecalOnGround(const WorldCoords& coords, const DecalType* type, unsigned flags);

    // The collision geometry inside the box (origin's frame) of every region it reaches, and
    // with withActors of the actors in it, in the origin's frame: the navigation build's input.
    void GeometryBusStop(const ABBox& box, mem::vector<GeometryBus::SimpleFace>& faces, Region* origin,
                         bool withActors);
    void GeometryBusStop(Region* origin, const ABBox& box, mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                         mem::vector<GeometryBusAdvanced::Face>& faces, bool withActors, float minNormalY);

    // Squared distance between two positions: by the offsets, or through a portal of a's region
    // joined to b's when that is shorter; +infinity when either has no region.
    static float GetDistanceSquared(const WorldVec3& a, const WorldVec3& b);
    static float GetDistance(const WorldVec3& a, const WorldVec3& b);
    // The vector from `from` to `to`, through a joining portal when that is shorter; not
    // normalised. The plain position difference when either has no region.
    static Vec3 GetDirection(const WorldVec3& from, const WorldVec3& to);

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
    // What the last Update was given: the frame's streaming input.
    const mem::vector<Sphere>& GetLastInterest() const { return mLastInterest; }
    const mem::vector<WorldFrustum>& GetLastViews() const { return mLastViews; }
    // The region last given to UpdateRegionUsage, and how many such calls ran.
    unsigned int GetRegionUsageCount() const { return mRegionUsageCount; }
    Region* GetLastUsageRegion() const { return mLastUsageRegion; }

    // The most recent point disturbances and decal requests (at most kRequestHistory of each),
    // for tools and diagnostics; the effects themselves reach the levels at once.
    static constexpr size_t kRequestHistory = 64;
    struct PointDisturbanceRequest
    {
        WorldVec3 position;
        float radius;
        float strength;
        bool flag;
        SplashType splash;
    };
    struct DecalRequest
    {
        WorldCoords coords;
        const DecalType* type;
        unsigned flags;
    };
    const mem::vector<PointDisturbanceRequest>& GetPendingDisturbances() const
    {
        return mPendingDisturbances;
    }
    const mem::vector<DecalRequest>& GetPendingDecals() const { return mPendingDecals; }
    // Empties both histories.
    void ClearPendingRequests();

    // Scales the blur of the sun's shadows; 1.5 until a map or tool sets it.
    float GetShadowSoftness() const { return mShadowSoftness; }
    void SetShadowSoftness(float softness) { mShadowSoftness = softness; }

    // The store of the regions' saved fog-of-war grids, owned by the world.
    FOWManager& GetFOWManager() { return *mFOWManager; }
    // True (in fog) where the position's region has no fog of war, or its fog covers the point.
    bool IsInFog(const WorldVec3& position);
    // Reveals the fog around the position in every region within the visible range, in both
    // of each region's grids. A move of less than one unit in x and in z since the last call
    // that did work changes nothing.
    void AddFOWVisibility(const WorldVec3& position, int amount);
    // Stores and releases the fog of every region whose level is not loaded.
    void UnloadFOWForMapClose();
    void ReleaseMinimapImages();
    // How long RebuildMapData waits for a level and its navigation data.
    void SetMapDataTimeout(unsigned milliseconds) { mMapDataTimeout = milliseconds; }
    unsigned GetMapDataTimeout() const { return mMapDataTimeout; }
    static constexpr unsigned kDefaultMapDataTimeout = 60000;

protected:
    // Looks through the nearest facing portal of the region the ray starts in and keeps the
    // far level's hit in `hit` when it is nearer.
    void GetIntersectionThroughPortals(Region* region, const Ray& ray, WorldIntersection& hit,
                                       PhysicsSurface surface, bool flag) const;

private:
    // Readers of the map's chunks, over the reader of the chunk area.
    // `recordRegions` gets the table index of each record's region, -1 for a refused record.
    void ReadMapRegions(BinaryReader& reader, int8_t version, mem::vector<int>& recordRegions);
    void ReadMapQuestFiles(BinaryReader& reader);
    // Reads the sector data beside it (none is fine; what does not read is left out with a
    // line), then the open world file, whose system path is `path`, into regions, quest files,
    // icons and groups, and closes it.
    bool LoadWorldFile(File* file, const std::string& path);
    // Records that the load left `what` out of the file at the system path `path`, with a line
    // naming it.
    void LeaveOut(const std::string& what, const std::string& path);
    // Whether writing the sector data file at `path`, which this world did not read, would lose
    // records: it holds one the world's records do not answer by kind and id, or bytes that do
    // not read whole. Logs why. With `held` (the file is the one this world read or wrote, changed
    // since), also whenever it holds anything but what was read or written there.
    bool WouldLoseUnreadSectorData(const std::string& name, const std::string& path, bool held) const;
    // Whether writing the world file at `path`, which this world neither read nor wrote, would
    // lose what it holds: a map, bytes that do not read, or a region, quest file, region icon,
    // instance group or kept bytes (unknown chunks, an old file's comment and extra blocks) this
    // world does not have, each of the world's standing for one of the file's. Logs why. With
    // `held`, as for the sector data.
    bool WouldLoseUnreadWorldFile(const std::string& path, bool held) const;
    // Makes what the shared managers hold this world's: `fill` for a load about to fill them,
    // otherwise (a save) only what no world holds.
    void ClaimSharedData(bool fill);
    // What of the file's region icons and instance groups the save would not write back; empty
    // when nothing.
    std::string WhatIconsAndGroupsWouldLose(const WorldFile& held) const;
    void ComputeWorldBounds();
    // Lists the region in the grid's cells of its box as it is now, when there is a grid.
    void RelistInGrid(Region* region);
    // The first region whose box holds the point given in the origin's frame: among the grid's
    // candidates at the point when there is a grid, else over the table.
    Region* FindContainingRegion(const Region* origin, const Vec3& point, bool xzOnly) const;
    void PostStatistics(const mem::vector<WorldFrustum>& views);
    // Whether the region is wanted this frame and within reach of a view; updates it when it is.
    void UpdateRegion(int timeStep, Region* region, const mem::vector<Sphere>& spheres,
                      const mem::vector<WorldFrustum>& views, mem::vector<Frustum>& scratch);

    bool mDebugStatistics = false;
    bool mShowConnections = false;
    bool mRegionsLoaded = false;
    bool mConnectivityBuilt = false;
    std::string mFileName;
    // What the last load left out of its files, each with the system path of the file that
    // holds it: a save writing either file there would write less than the file holds.
    struct LeftOut
    {
        std::string what;
        std::string path;
    };
    mem::vector<LeftOut> mLeftOut;
    // The system path of the sector data file the world's records were read from, or last
    // written to; empty when they came from none (a map, a world built in the editor, a load
    // that failed before it or found no file there) or from another copy than the file a save
    // writes (an archive's).
    std::string mSectorDataPath;
    // The system path of the world file the load read, or the save last wrote; empty for a
    // world built in memory or read from another copy than the file a save writes (an
    // archive's). A save weighs any other file before writing over it.
    std::string mWorldFilePath;
    // The claims (SectorDataManager::Claim, InstanceGroupManager::Claim) this world's load or
    // save made on the shared managers; 0 before either.
    uint64_t mSectorDataClaim = 0;
    uint64_t mInstanceGroupsClaim = 0;
    // The two files as they were when read or written: rewritten since (another tool, another
    // process), either is saved over only while it holds what was read or written there (its
    // times alone changed), or nothing, and neither when the weigh of a file never read refuses.
    FileStamp mWorldFileStamp;
    FileStamp mSectorDataStamp;
    // The content the load read from the world file at mWorldFilePath, kept across the saves
    // there: a file another puts back as it was read undoes nothing of theirs when saved over.
    FileStamp mWorldFileRead;
    // The sector data the load read was not whole: records painted in the levels may be missing.
    bool mSectorDataLeftOut = false;
    // The world file loaded had no sector data file beside it: the levels may name its records.
    bool mSectorDataMissing = false;
    // What the world file held that this engine does not read (WorldFile::GetOtherChunks):
    // written back as it was, after the chunks the world writes.
    mem::vector<CarriedChunk> mCarriedChunks;
    mem::vector<std::string> mQuestFiles;
    std::unique_ptr<WorldRegionGrid> mRegionGrid;
    // Scratch of Update, empty between frames.
    mem::hash_set<Region*> mCandidates;
    mem::vector<Region*> mRegions;
    // Kept across Unload: every region added later replaces the entry of its index, and an
    // entry past the table's end finds nothing.
    mem::map<RegionId, int32_t> mRegionIndexById;
    mem::vector<Region*> mLoadedRegions;
    mem::vector<WorldCoords> mPlayerSpawnPoints;
    ABBox mWorldBounds;
    // The open map file, and whether a thread holds it through LockMapFile.
    File* mMapFile = nullptr;
    bool mMapFileInUse = false;
    // Guarded by the post-load lock.
    mem::vector<Region*> mPostLoadList;
    CriticalSection mMapFileLock;
    CriticalSection mPostLoadLock;
    unsigned int mRegionUsageCount = 0;
    Region* mLastUsageRegion = nullptr;
    // The refused moves' lines of SetCoords.
    RateLimitedLog mPlacementLog;
    mem::vector<Sphere> mLastInterest;
    mem::vector<WorldFrustum> mLastViews;
    mem::vector<PointDisturbanceRequest> mPendingDisturbances;
    mem::vector<DecalRequest> mPendingDecals;
    std::unique_ptr<FOWManager> mFOWManager;
    float mShadowSoftness = 1.5f;
    // World position of the last AddFOWVisibility that did work.
    Vec3 mLastFOWPosition{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::infinity()};
    unsigned mMapDataTimeout = kDefaultMapDataTimeout;
};

} // namespace GAME

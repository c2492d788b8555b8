#pragma once
#include "engine/core/containers.h"
#include "engine/core/criticalsection.h"
#include "engine/math/abbox.h"
#include "engine/math/color.h"
#include "engine/math/coords.h"
#include "engine/math/intvec3.h"
#include "mesh/geometrybus.h"
#include "world/entitylisttype.h"
#include "world/levelleftout.h"
#include "world/regionid.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace GAME
{

class BinaryReader;
class BinaryWriter;
class ChunkedBinaryWriter;
class Entity;
class FogOfWar;
class GraphicsScene;
class LevelLoadingThread;
class Level;
class Portal;
class RenderTexture;
class Skybox;
class UniqueId;
class World;
struct WorldCoords;
struct WorldFrustum;
struct Frustum;
struct Ray;
struct Sphere;
struct WorldVec3;

// One streamed piece of the world. Positions are kept relative to a region, which knows where
// it lies by a whole-unit offset from the world origin; values are carried between regions by
// the integer difference of the offsets.
class Region
{
public:
    // The world's region at `index`. An all-zero id gets a new unique one; the world, when
    // given, maps the id to `index`. The map-file offset and size locate the region's level
    // inside the world's map file (offset 0: the level has its own file).
    Region(World* world, int index, const std::string& name, const ABBox& box, const IntVec3& offset,
           const RegionId& id, unsigned mapFileOffset = 0, unsigned mapFileSize = 0);
    // A stand-alone region without a world, with a new id and at once its own loaded level.
    explicit Region(const ABBox& box);
    virtual ~Region();
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;

    // How far from its region's origin, on any axis, anything of the region lies: every point of a
    // valid region box, every position and frame axis the world's readers take, every entity
    // placed in a level or saved with it. Every box that world and map files held before the
    // bound was one (a centre within 32,768, half extents within 8,192) lies inside it, and it is
    // far inside the float range: sums and differences of such values, and boxes merged around
    // them, cannot overflow.
    static constexpr float kMaxCoordinate = 40960.0f;
    // Half extents not negative, and every point of the box within kMaxCoordinate.
    static bool IsValidBox(const ABBox& box);
    // Each component within kMaxCoordinate (and so finite).
    static bool IsValidPosition(const Vec3& position);
    // The axes and the origin valid positions.
    static bool IsValidCoords(const Coords& coords);
    // The part of the box that lies within kMaxCoordinate, a valid box; false, with `fitted` left
    // as it was, for a box with a value that is not a number or a negative half extent, or one
    // that lies wholly outside.
    static bool FitBox(const ABBox& box, ABBox& fitted);

    const RegionId& GetId() const { return mId; }
    // Replaces the id; the world's id map is not told (the caller registers it when it should).
    void SetId(const RegionId& id) { mId = id; }
    // A new unique id, not registered with the world either.
    void CreateUniqueId() { mId.CreateUnique(); }
    int GetWorldIndex() const { return mWorldIndex; }
    // Null for a stand-alone region.
    World* GetWorld() const { return mWorld; }
    const std::string& GetName() const { return mName; }
    void SetName(const std::string& name) { mName = name; }
    const IntVec3& GetOffsetFromWorld() const { return mOffsetFromWorld; }
    void SetOffsetFromWorld(const IntVec3& offset) { mOffsetFromWorld = offset; }
    // Record names of the region's zone, shrine and sky. The zone and shrine names are kept
    // normalised (forward slashes, lower case), as record names are looked up.
    const std::string& GetZoneRecord() const { return mZoneRecord; }
    void SetZoneRecord(const std::string& record);
    // The zone's key colour from the zone manager (made on first use), alpha 1; opaque black for
    // a zone it has no data for.
    Color GetTintColor() const;
    const std::string& GetShrineRecord() const { return mShrineRecord; }
    void SetShrineRecord(const std::string& record);
    const std::string& GetSkyboxRecord() const { return mSkyboxRecord; }
    // Keeps the name as given and makes the sky from it again at once.
    void SetSkyboxRecord(const std::string& record);
    // Made from the sky record when render data is first loaded; null without a record.
    Skybox* GetSkybox() const { return mSkybox.get(); }
    // Drops the sky and makes it again from the record at once.
    void RecreateSkybox();
    // Where the level lies inside the world's map file; offset 0: in its own file.
    unsigned GetMapFileLevelOffset() const { return mMapFileOffset; }
    unsigned GetMapFileLevelSize() const { return mMapFileSize; }
    // Set by the world when a region before this one leaves the table.
    void SetWorldIndex(int index) { mWorldIndex = index; }
    // The region's box in its own frame; replaced by the level's box whenever a level is set.
    const ABBox& GetBoundingBox() const { return mBoundingBox; }
    // The region's box carried into world space by its offset.
    ABBox GetWorldBox() const
    {
        return ABBox(mBoundingBox.center + Vec3(float(mOffsetFromWorld.x), float(mOffsetFromWorld.y),
                                                float(mOffsetFromWorld.z)),
                     mBoundingBox.halfExtents);
    }
    // Places the box directly (tools, and worlds built in code); a level set later replaces it.
    // Held to the world's bound, as every box the region takes (TakeBox).
    void SetBoundingBox(const ABBox& box) { TakeBox(box); }
    // The level's own box while there is a level, else the region's; the region's while a load or
    // an unload holds the level. Taken under the region's lock, so a copy.
    ABBox GetStaticBoundingBox() const;
    // The region's box becomes the level's, when there is a level (held to the world's bound).
    void UpdateBoundingBox();

    // The level, unguarded.
    Level* GetLevelPtr() const { return mLevel; }
    // The level, or null while none is available or it is being unloaded; unless peeking, the
    // region counts as used.
    Level* GetLevel(bool peek);
    // From the start of UnloadLevel until its level is gone.
    bool IsUnloading() const { return mUnloading; }
    // The level, loaded first when it is not; null when it cannot be had.
    Level* GuaranteedGetLevel(bool renderData);
    // The level is available and has finished its post-load step.
    bool IsLevelLoaded() const;
    // A background load request is queued or running.
    bool IsLevelLoading() const { return mQueuedForLoad; }
    // A level exists and is not being made.
    bool IsLoadingFinished() const { return mLevel != nullptr && !mLevelLoading; }
    // Updated in the engine's current frame.
    bool IsUpdating() const;
    void MarkAsUsedThisFrame() { mFramesNotUpdated = 0; }
    // True when the level has a grid ground (the region lies underground).
    bool IsUnderground();
    // Takes the level (deleting the current one) and its box, and gives the region a new id.
    void SetLevel(Level* level);
    unsigned GetFramesNotUpdated() const { return mFramesNotUpdated; }
    // Lets the region unload after the rest of its unused frames: a random share of them, or
    // all but one.
    void PrepareUnload(bool random);
    // Ages a loaded region by one unused frame and unloads it past its limit (600 to 622
    // frames by index). A level lock held elsewhere only postpones the unload.
    void UpdateUsage(Region* unused);
    // Loads the level (or its render data) on the calling thread and post-loads it; true when
    // the level is there. A level that exists is not waited for: one still being read in the
    // background shows as absent until that load ends, and one read there is post-loaded by the
    // world's next pass.
    bool LoadLevel(bool renderData, bool flag);
    // Asks the level-loading thread for the level, or for its render data; nothing when that
    // is there or already asked for.
    void BackgroundLoadLevel(bool renderData);
    // Returns once no background load of the region is queued or running.
    void WaitForLoadingToFinish() const;
    // The file the next load reads: the editor's temporary copy after a saving unload, else
    // the region's own level file.
    std::string GetLoadFileName() const;
    // Unloads the level. With saveState the state is kept for the next load: in the editor as
    // a temporary level file, elsewhere (unless a networked client) as the entities' state in
    // memory; nothing is kept of a level unloaded in place or part way through its unload, so
    // that the next load reads its file. discardSavedState forgets what an earlier unload kept.
    void UnloadLevel(bool saveState, bool discardSavedState);
    // Finishes the level's post-load; true when it is done (also without a world).
    bool PostLoadLevel(bool incremental);
    void PostLoadEntities();
    // Destroys every entity of the level.
    void DestroyLevelEntities();
    // The level asks a slice of its entities (or all) to request their resources.
    void PreLoad(bool renderData, bool all);
    void PreLoadFrustums(const Frustum* frusta, unsigned count, bool all);
    void PreDeviceReset();
    void PostDeviceReset();
    // The ground reloads what it chose for the old render generation.
    void ReloadGenerationDependentData();
    // The region's own update: its level within the region's enclosing frustum.
    void Update(int deltaTime);
    // Updates the level with the frusta (already in this region's frame) once per engine frame.
    void Update(int deltaTime, const Frustum* frusta, unsigned count, bool preload, bool update,
                bool backgroundRenderData, bool requireRenderData);

    // Adds the region's sky (to a main scene whose camera target lies here, at the camera) and
    // its level's content seen through the frustum, which is in this region's frame. Nothing at
    // all while a load of the region is queued or running. The coords are not used.
    void AddToScene(GraphicsScene& scene, const Coords& coords, const Frustum& frustum,
                    const WorldFrustum* worldFrustum);

    // Places an entity in this region's level: false for null, coords of another region, or a
    // level that is not loaded (the entity is destroyed when it asks for that).
    bool AddEntity(Entity* entity, const WorldCoords& coords, bool skipNetworkNotify, bool callOnAddToWorld);
    // Takes the entity out of the level; without a loaded level its coords only lose the region.
    void RemoveEntity(Entity* entity, bool leavingWorld);

    // Identity rotation with origin (this offset - other offset): carries points from this
    // region's frame into the other's. Identity for a null region.
    Coords GetRelativeTransformation(const Region* other) const;
    // The point in this region's frame; (0, 0, 0) when it has no region.
    Vec3 GetRelativePosition(const WorldVec3& p) const;
    // Six inward planes bounding the region's box.
    void GetEnclosingFrustum(Frustum& out) const;

    // Portals, in creation order. The region does not own them beyond its list: whoever
    // creates one destroys it through DestroyPortal.
    Portal* CreatePortal();
    void DestroyPortal(Portal* portal);
    // Null for an index outside the list.
    Portal* GetPortal(int index) const;
    // The first portal in list order with that id, or null.
    Portal* GetPortal(const UniqueId& id) const;
    int GetNumPortals() const { return static_cast<int>(mPortals.size()); }
    // The nearest open portal hit below `distance`, which is lowered to it; null when none.
    Portal* TraceSegmentAgainstPortals(const Ray& ray, float& distance, bool ignoreFacing) const;

    // Appends every other region whose box lies within 2 units of this one on all three axes.
    // The list is not cleared first.
    void BuildRegionConnectivity(const mem::vector<Region*>& all);
    // Drops every occurrence of the region from the neighbour list.
    void RemoveConnectedRegion(const Region* region);
    // True for this region itself and for its listed neighbours.
    bool IsNeighbor(const Region* other) const;
    const mem::vector<Region*>& GetConnectedRegions() const { return mConnectedRegions; }

    // The regions in the frustum (in this region's frame), through the world when there is one.
    void GetRegionsInFrustum(mem::vector<Region*>& out, const Frustum& frustum);
    // The entities in the frustum: through the world's query when there is one.
    void GetEntitiesInFrustum(mem::vector<Entity*>& out, const Frustum& frustum, bool useAlternateBox,
                              EntityListType type, bool throughPortals);
    // This level's entities in the frustum and, through its open portals, those beyond; never
    // straight back into cameFrom. exact asks for the clipping test.
    void GetEntitiesInFrustum(mem::vector<Entity*>& out, const Frustum& frustum, bool useAlternateBox,
                              const Region* cameFrom, EntityListType type, bool exact, bool throughPortals);
    void GetEntitiesInSphere(mem::vector<Entity*>& out, const Sphere& sphere, bool useAlternateBox,
                             EntityListType type);

    // The ground's collision geometry inside the box, which is given in the target region's
    // frame; the geometry comes back in that frame too.
    void GeometryBusStop(const ABBox& box, mem::vector<GeometryBus::SimpleFace>& faces, Region* target);
    void GeometryBusStop(Region* target, const ABBox& box, mem::vector<GeometryBusAdvanced::Vertex>& vertices,
                         mem::vector<GeometryBusAdvanced::Face>& faces, float minNormalY);

    // The region's fog of war, loaded from the world's store (or made fresh for the region's
    // box) on first use; the second grid, of the same size, is made on request and never stored.
    FogOfWar* GetFogOfWar(bool second);
    // True where the fog covers the point, and everywhere without a fog of war.
    bool IsInFog(const WorldVec3& position);
    // Stores the fog of war under the region's name and deletes it; the next use loads it again.
    void UnloadFOW();

    // The region's record of the world file: name, box, offset, id, zone, shrine and sky records.
    void Save(ChunkedBinaryWriter& writer) const;
    // The icon record: header word, width, height, byte count (i32) and, when positive, the
    // icon's image bytes.
    void SaveRegionIcon(ChunkedBinaryWriter& writer) const;
    // Reads one icon record, replacing the icon; a record of no bytes keeps no icon data. False,
    // logged, for a record that runs past the reader's end (what it held of it is dropped).
    bool LoadRegionIcon(BinaryReader& reader);
    // Reads past one icon record, of a region the world did not make; false as LoadRegionIcon.
    static bool SkipRegionIcon(BinaryReader& reader, const char* fileName);
    // The icon's image bytes (a TGA file), null without any.
    const char* GetIconData() const { return mIconData.empty() ? nullptr : mIconData.data(); }
    int GetIconDataSize() const { return int(mIconData.size()); }
    uint32_t GetIconHeader() const { return mIconHeader; }
    uint32_t GetIconWidth() const { return mIconWidth; }
    uint32_t GetIconHeight() const { return mIconHeight; }
    // Replaces the icon (tools; a zero header word for an icon the region never had) and makes
    // its texture.
    void SetIcon(uint32_t header, uint32_t width, uint32_t height, const char* data, unsigned size);
    // The icon's texture; null until icon bytes have been given and while there is no device.
    RenderTexture* GetIcon() const { return mIcon; }

    // Where the region's minimap image lies in the world's map file; size 0: it has none.
    void SetMinimapData(unsigned offset, unsigned size);
    unsigned GetMinimapOffset() const { return mMinimapOffset; }
    unsigned GetMinimapSize() const { return mMinimapSize; }
    // The minimap texture; with create, read from the map file first when there is none. Null
    // without an image, or when its range does not lie inside the map file.
    RenderTexture* GetMinimapImage(bool create);
    void ReleaseMinimapImage();

    // Redraws the icon and writes the large map image beside the level's name (".tga" in place
    // of its four-character extension) through the engine's file system, from this region's
    // level and its overlapping neighbours'. Main thread only; false when the level (and its
    // navigation data) did not come within the world's map-data time-out, or the map image
    // could not be written.
    bool RebuildMapData();
    // The file name RebuildMapData writes the map image to.
    static std::string GetMapImageFileName(const std::string& regionName);

private:
    friend class LevelLoadingThread;
    // The box becomes the region's, held to the world's bound with a line when it reaches past
    // it (a level's box grows with what stands in it, a tool's may be anything); a box that
    // cannot be held (FitBox) leaves the region's as it was, with a line.
    void TakeBox(const ABBox& box);
    // The load body of both the background and the forced load, under the level lock.
    bool InternalLoadLevel(bool renderData, bool flag);
    // Reads the level file, or the editor's temporary copy of it.
    bool LoadLevelFile(bool flag);
    // Reads the level's bytes out of the world's map file; false when its range lies outside.
    bool LoadLevelFromMapFile();
    // The editor's temporary copy of the level, in the process's private folder.
    std::string GetTempLevelFileName() const;
    bool SaveTempLevel();
    bool SaveLevelState();
    void CreateSkybox();
    void DestroySkybox();
    void LoadFOW();
    void SaveFOW();
    // A fresh grid over the region's box; null when the box cannot size one.
    FogOfWar* NewFogOfWar() const;
    // Reads the minimap's bytes out of the world's map file into its texture.
    void LoadMinimapFromMapFile();
    // Decodes image-file bytes into a region-image texture replacing `texture`; null when there
    // is no device.
    static void MakeImageTexture(const void* bytes, unsigned size, RenderTexture*& texture);
    static void ReleaseTexture(RenderTexture*& texture);
    // Waits (running the navigation manager) until the level and its navigation data are
    // there; false when the world's time-out passes first.
    bool WaitForLevelAndNavigation();
    void GatherEntitiesInFrustum(mem::vector<Entity*>& out, const Frustum& frustum, bool useAlternateBox,
                                 const Region* cameFrom, EntityListType type, bool exact, bool throughPortals,
                                 int portalSteps);
    // Deletes the level after unloading it and takes the region off the world's lists.
    void DestroyLevel();
    // Loaded, and no load of its render data asked for or running.
    bool IsLevelUpdatable() const;
    // Whether a level the loading thread has finished holds its render data; main thread only.
    bool HasFinishedLevelWithRenderData() const;

    // Guards the level pointer; recursive, so UpdateUsage may hold it while unloading.
    mutable CriticalSection mLevelLock;
    // The owning world; null for a stand-alone region.
    World* mWorld = nullptr;
    RegionId mId;
    unsigned mMapFileOffset = 0;
    unsigned mMapFileSize = 0;
    int mWorldIndex = 0;
    IntVec3 mOffsetFromWorld;
    std::string mName;
    std::string mZoneRecord;
    std::string mShrineRecord;
    std::string mSkyboxRecord;
    ABBox mBoundingBox;
    // Set by the level-loading thread under the level lock; the main thread's availability checks
    // read it without the lock.
    std::atomic<Level*> mLevel{nullptr};
    // Read across threads without the lock.
    std::atomic<unsigned> mFramesNotUpdated{0};
    std::atomic<bool> mLevelLoading{false};
    std::atomic<bool> mRenderDataLoading{false};
    std::atomic<bool> mQueuedForLoad{false};
    std::atomic<bool> mUnloading{false};
    // The last unload kept the level's state for the next load.
    bool mSavedState = false;
    bool mLoadedFromMapFile = false;
    // The entities' state kept at the last unload, outside the editor.
    BinaryWriter* mSavedStateWriter = nullptr;
    // What the load of the level in the editor's temporary file had left out of the level's own
    // file, handed to the level read back from it.
    LevelLeftOut mTempLevelLeftOut;
    std::unique_ptr<Skybox> mSkybox;
    bool mSkyboxCreated = false;
    unsigned mLastUpdateFrame = 0xFFFFFFFFu;
    mem::vector<Portal*> mPortals;
    mem::vector<Region*> mConnectedRegions;
    // Guards the fog of war; taken after the level lock when both are held.
    CriticalSection mFogLock;
    FogOfWar* mFogOfWar = nullptr;
    FogOfWar* mSecondFogOfWar = nullptr;
    unsigned mMinimapOffset = 0;
    unsigned mMinimapSize = 0;
    // Never holds the image's bytes: they are read from the map file each time it is made.
    RenderTexture* mMinimapImage = nullptr;
    // The icon's bytes are kept for the world file; its texture is made from them.
    uint32_t mIconHeader = 0;
    uint32_t mIconWidth = 0;
    uint32_t mIconHeight = 0;
    mem::vector<char> mIconData;
    RenderTexture* mIcon = nullptr;
};

// What to add to a point of `from`'s frame to express it in `to`'s frame; nothing when either is
// missing.
inline Vec3 OffsetBetweenRegions(const Region* from, const Region* to)
{
    return from != nullptr && to != nullptr
               ? OffsetDifference(from->GetOffsetFromWorld(), to->GetOffsetFromWorld())
               : Vec3();
}

} // namespace GAME

#pragma once
// The content of one region: its ground, its navigation blob and every entity placed in it,
// kept in a loose quadtree. The level never owns its entities (the object manager does); it
// tells each one when it joins, moves in or leaves. Long work is staged: post-load and unload
// run one stage per call when asked to be incremental.
#include "engine/core/containers.h"
#include "engine/core/ratelimitedlog.h"
#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "engine/math/vec2.h"
#include "world/gridregion.h"
#include "world/gridtree.h"
#include "world/levelleftout.h"
#include "world/sectorlayers.h"
#include "world/world.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME
{

class Actor;
class BinaryReader;
class BinaryWriter;
class StringTable;
class DecalSet;
class Entity;
class GridBase;
class Region;
class GraphicsMTRenderer;
class GraphicsPrimitiveDrawer;
class GraphicsScene;
class Terrain;
class TerrainBase;
class Water;
struct Coords;
struct Frustum;
struct Intersection;
struct Ray;
struct Sphere;
struct WorldFrustum;

class Level
{
public:
    explicit Level(Region* region);
    // Does not unload: owners call Unload first.
    virtual ~Level();
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    // A flat editor terrain of width by height cells, loaded, with render data and post-loaded
    // at once; whatever the level held is unloaded first.
    void NewTerrain(unsigned width, unsigned height);
    // A cell grid of w by h by d cells (a plain or a random grid region), loaded, with render
    // data and post-loaded at once; an unknown type leaves the level empty after its unload. A
    // size GridRegion::CheckSize refuses leaves the level as it was.
    void NewGrid(int w, int h, int d, GridType type);
    // A new grid size; entities rise with the floors added on top, and the sector layers and
    // the region's box follow. Nothing without a grid or for a size GridRegion::CheckSize refuses.
    void ResizeGrid(int w, int h, int d);
    // Sizes the sector layers to the ground again when they no longer match it.
    void ResizeSectorLayers();
    // Replaces any water with a new one sized to the ground in samples: the terrain's cells, else
    // the grid box's extent, else nothing.
    Water* NewWater();
    // An empty space of the given horizontal half sizes around the origin, loaded at once.
    // Entities already placed move into the new tree. Half sizes whose tree would reach past the
    // world's bound (Region::kMaxCoordinate) are held to it with a line, and ones that are not
    // numbers or negative taken as 0.
    void NewSpace(const Vec2& halfSize);
    // Reads a level file through the engine's file system; false when it does not open or its
    // image does not read, and a file that is there but did not load is then not saved over.
    bool Load(const char* name, bool skipSavedState, bool ignoreUniqueIds);
    // Reads a level file image. Entities whose state comes from saved game data are left out
    // with `skipSavedState`; the file's unique ids are left unapplied with `ignoreUniqueIds`.
    // A grid, water or sector-layer block that does not read, what follows a cut and entity
    // records no entity can be made of (outside the editor's stand-ins) are left out with a line
    // naming them, and the rest loads; a terrain that does not read fails it. What the load
    // passes over (unknown chunks and grounds, navigation chunks after the first) and a run-time
    // terrain's block are kept for a save to write back. Entities and ids the two flags leave
    // out are remembered without a line, as the file still holds them.
    bool Load(const void* data, int size, bool skipSavedState, bool ignoreUniqueIds);
    // What a load left out of the file it read by name, and that file: a save over it would lose
    // what was left out. A level read back from a copy of its own (the editor's temporary file)
    // takes its original's file and what its load left out, added to what the reading of the
    // copy left out, so that the copy does not pass for the whole file.
    LevelLeftOut GetLeftOut() const { return {mLeftOut, mLoadedName, mLoadedPath, mReadPath, mReadStamp}; }
    void SetLeftOut(const LevelLeftOut& leftOut);
    // Writes the level file atomically where the engine's file system writes `name` (where a
    // load by that name reads it; a system path beginning with '/' is written as it is);
    // `runTimeTerrain` stores an editor terrain in its run-time form. False when any write fails
    // (the old file then stays), and, with a line naming what would be lost, over the file this
    // level was loaded from, under any spelling, when its load left something out or the level
    // has been unloaded since (or is being unloaded). Over a file it neither read nor last wrote
    // (the file beside a map its level was read from), false with such a line when the file holds
    // what the save would not write back (see WouldLoseHeld); a missing or empty file is written.
    // Over the one it read or last wrote, changed by another writer since, false with a line
    // unless it holds the bytes read or written there again (its times alone changed), or none.
    bool Save(const char* name, bool runTimeTerrain);
    // Whether writing the level image `image` over a file holding `held` would lose what the file
    // holds: more entity records than the image, an entity the image holds no record of (a record
    // of its id, or one of its record name and coordinates without an id, as a save drops the ids
    // no group holds; for an entity stored without an id, one of its name and coordinates), a
    // chunk with content of a kind the image has none with content of, a chunk of a kind this
    // reader does not know, a ground of a kind it does not know or a navigation blob after the
    // first, that the image does not carry as it is, impassable data the image does not carry as
    // it is or as `ground` (the editable ground the image was saved with) fills its cells, or
    // bytes that do not read as a level file; `lost` then names what. Each chunk of the image
    // keeps one of the file's at most. With `waterCarried` (the image's water is the block its
    // level read, which no render device read), only a water block of the same bytes keeps the
    // file's. An empty file loses nothing.
    static bool WouldLoseHeld(const void* held, size_t heldSize, const void* image, size_t imageSize,
                              std::string& lost, const Terrain* ground = nullptr, bool waterCarried = false);
    // Writes the level file's image into the writer; false when an entity's data or the image
    // could not be written whole. An entity past the world's bound (Region::kMaxCoordinate),
    // which the reader would leave out, is not written (a line names it). The stored box is held
    // to the bound.
    bool Save(BinaryWriter& writer, bool runTimeTerrain);
    // Writes the state of the entities that keep theirs across unloads; false for null or a writer
    // that failed. An entity past the world's bound is left out (a line names it).
    bool SaveState(BinaryWriter* writer);
    // Creates or matches the entities of saved state; false at the first that cannot be made.
    bool RestoreState(const void* data, unsigned size);

    // The staged post-load; true once it has finished. Entities are told OnAddToLevel here and
    // queued for PostLoadEntities, which tells them OnAddToWorld.
    bool PostLoad(bool incremental);
    void PostLoadEntities();
    // The staged unload; true once the level is no longer loaded.
    bool Unload(bool incremental);
    // Every entity's unload hook; the entities stay.
    void UnloadEntities();
    // Removes and destroys up to `max` entities (all for a negative `max`); true when `max` is
    // negative or the level held none, so callers with a positive `max` repeat until true.
    bool DestroyAllEntities(int max);
    // The terrain's and then the water's physics.
    void CreatePhysics();
    void DestroyPhysics();
    // Once: the terrain's render data; always true.
    bool LoadRenderData();
    void PreDeviceReset();
    void ReloadGenerationDependentData();
    // Re-applies every entity's coordinates, composed through its parent when attached.
    void PostDeviceReset();

    bool IsLoaded() const { return mLoaded; }
    // Between the start of an unload and its end: the level may hold only part of what it held.
    bool IsUnloading() const { return mUnloadStarted; }
    bool HasLoadedRenderData() const { return mRenderDataLoaded; }
    bool GetPostLoadCalled() const { return mPostLoadDone; }
    bool IsUnderground() const { return mGrid != nullptr; }
    Region* GetRegion() const { return mRegion; }
    GridBase* GetGrid() const { return mGrid; }
    TerrainBase* GetTerrain() const { return mTerrain; }
    Water* GetWater() const { return mWater; }
    DecalSet& GetDecalSet() { return *mDecalSet; }
    // The terrain when it is the editor's kind, else null.
    Terrain* GetEditableTerrain() const;
    GridTree* GetEntityTree() const { return mTree; }
    SectorLayers& GetSectorLayers() { return mSectorLayers; }
    const uint8_t* GetNavigationData() const
    {
        return mNavigationData.empty() ? nullptr : mNavigationData.data();
    }
    unsigned GetNavigationDataSize() const { return unsigned(mNavigationData.size()); }
    // Takes a copy of the level's navigation blob (from its file or a path-mesh build).
    void SetNavigationData(const void* data, unsigned size);
    const ABBox& GetStaticBoundingBox() const { return mBoundingBox; }
    // The terrain's box raised by 20 at the top, else the grid's, else the tree root's, else a
    // box of half size 100 around the origin.
    ABBox GetBoundingBox() const;

    // Places the entity at coords of this level's region and tells it; false for null and for
    // coords that are not placeable (the entity is then left as it was).
    bool AddEntity(Entity* entity, const Coords& coords);
    // Coords within the world's bound (Region::IsValidCoords); else false, with a line naming
    // the entity through `log` (game code may push an entity past the bound every update), since
    // no reader would take it back from a save.
    static bool IsPlaceable(const Entity& entity, const Coords& coords, RateLimitedLog& log);
    // Tells the entity (and, leaving the world, that too), then forgets it and clears its region.
    // Null is ignored here and by MoveEntity.
    void RemoveEntity(Entity* entity, bool leavingWorld);
    // Moves the entity within the level, re-places it in the tree and tells it; coords that are
    // not placeable leave it where it was.
    void MoveEntity(Entity* entity, const Coords& coords);
    bool HasEntity(const Entity& entity) const;
    int GetNumEntities() const { return mEntityCount; }

    // The gatherers append; the list type filters only the appended part, keeping its order.
    void GetEntities(mem::vector<Entity*>& out, EntityListType type) const;
    void GetEntities(mem::vector<Entity*>& out, FilterFunction filter, EntityListType type) const;
    void GetEntitiesInSphere(mem::vector<Entity*>& out, const Sphere& sphere, bool useAltBox,
                             EntityListType type) const;
    void GetEntitiesInBox(mem::vector<Entity*>& out, const ABBox& box, bool useAltBox,
                          EntityListType type) const;
    // Each entity once over all frusta; the list type is not applied.
    void GetEntitiesInFrustum(mem::vector<Entity*>& out, const Frustum* frusta, unsigned count,
                              bool useAltBox, EntityListType type, bool exact);

    // Ray queries; the picks find nothing while the level is not loaded.
    Entity* PickEntity(const Ray& ray);
    Entity* PickEntity(const Ray& ray, FilterFunction filter);
    void PickEntities(const Ray& ray, mem::vector<Entity*>& out, bool useAltBox);
    void GetAllIntersections(const Ray& ray, mem::vector<Entity*>& out, bool useAltBox, float maxDistance);
    void GetEntitiesAroundRay(const Ray& ray, mem::vector<Entity*>& out, bool useAltBox, float maxDistance,
                              float margin);
    bool CheckLOS(const Ray& ray, float distance);
    // Ground first (a terrain's objects, which start the record afresh, else the grid), then
    // the nearest entity when `hitEntity` is given; a nearer water surface replaces the record
    // and clears the entity.
    void GetIntersection(const Ray& ray, Intersection& inOut, PhysicsSurface surface, Entity** hitEntity,
                         float maxDistance, const Entity* exclude, bool flag);

    // The terrain under (x, z): 0 without a terrain; a grid ground is flat, no ground has no
    // normal.
    float GetGroundHeight(float x, float z) const;
    Vec3 GetGroundNormal(float x, float z) const;

    // Entities registered for network updates, each once. Players are logged as they join.
    void AddEntityToNetworkList(Entity* entity);
    void RemoveEntityFromNetworkList(Entity* entity);
    bool IsInNetworkList(Entity* entity) const;

    // The per-frame update: the ground, then every entity in the frusta that is in the world.
    void Update(int ms, const Frustum* frusta, unsigned count);
    // Asks one round-robin slice of the entities (or all) to request their resources.
    void PreLoad(bool renderData, bool all);
    // The region loader's pre-load of a view: the ground's resources for the frusta, and the
    // entities in them (a slice, or all) asked to request theirs; those inside the first are
    // stamped as seen in this frame.
    void PreLoadFrustums(const Frustum* frusta, unsigned count, bool all);
    // The entities in the view frustum that pass the engine's render filter, then the ground.
    void AddToScene(GraphicsScene& scene, const Frustum& view, const WorldFrustum* transparencyFrustum);
    // The water's reflection planes seen through the frustum (in the level's region frame).
    void AddReflectionPlanes(GraphicsMTRenderer& renderer, const Frustum& view);
    // Every in-world entity that shows on the map, updated by 10 ms for the map image.
    void UpdateMinimapEntities();
    // A static, path-occluding actor with a physics mesh, whose geometry the navigation build
    // gathers; registered once.
    void RegisterPathableActor(Actor* actor);
    // The actor leaves the list (it leaves the level or stops occluding).
    void UnregisterPathableActor(Actor* actor);
    const mem::vector<Actor*>& GetPathableActors() const { return mPathableActors; }
    // The nearest hit of a downward ray (in this level's region frame) on the pathable actors'
    // physics meshes, or `maxDistance` when none is nearer; a hit at 0 or less ends the search.
    // Actors are rejected by their box before the ray is carried into their frame.
    float GetPathableActorIntersection(const Ray& ray, float maxDistance, bool unused) const;
    // Each pathable actor's box in red, in its region (its parent's when attached).
    void RenderPathableActors();
    // The path finder's drawing of this region, then the navigation manager's debug text as a
    // statistics line; the drawer and coordinates are not needed.
    void RenderPathMeshes(GraphicsPrimitiveDrawer& drawer, const Coords& coords);
    // Rebuilds the level's navigation blob from its ground, the grounds of the regions within 4
    // of its box (loaded for the build and unloaded again when they were not loaded before) and
    // its static path-blocking entities, and hands it to the navigation manager. Always true:
    // sources that give nothing are left out, and no geometry leaves the level without a blob.
    bool CreatePathMesh();

private:
    void UpdateEntities(int ms, const Frustum* frusta, unsigned count);
    void UpdateEntity(Entity* entity, int ms);
    void RunPostLoadStage(int stage);
    void RunUnloadStage(int& stage);
    // Frees the ground, water and grid read from a file and what the file carried for a save.
    void DropFileData();
    // Into the tree (when there is one), counted; nobody is told.
    void InsertEntity(Entity* entity);
    // The entities chunk after its name table: records create entities, placed in the tree;
    // `created` receives them by record position (null where none was made).
    void ReadEntityRecords(BinaryReader& reader, const std::vector<std::string>& names, bool skipSavedState,
                           bool ignoreUniqueIds, mem::vector<Entity*>& created);
    // The record count and a record per entity the editor saves, in the given order.
    void WriteEntityRecords(BinaryWriter& writer, const mem::vector<Entity*>& entities,
                            const StringTable& names);
    // The entity of one record, or null when the record is dropped; `placeholder` tells a stand-in
    // for a missing record.
    Entity* CreateRecordEntity(const char* name, bool skipSavedState, bool& placeholder);
    // Records that the load left `what` out of the image it read, with a line naming it.
    void LeaveOut(const char* what);
    // The same without the line, for what the load was asked to leave out.
    void RememberLeftOut(const char* what);
    // A tree, replacing any (its entities move over).
    void MakeTree(const Vec2& center, const Vec2& halfSize);

    Region* mRegion;
    GridTree* mTree = nullptr;
    ABBox mBoundingBox;
    TerrainBase* mTerrain = nullptr;
    GridBase* mGrid = nullptr;
    Water* mWater = nullptr;
    std::unique_ptr<DecalSet> mDecalSet;
    bool mLoaded = false;
    std::atomic<bool> mRenderDataLoaded = false;
    int mEntityCount = 0;
    int mPreLoadCursor = 0;
    bool mPostLoadDone = false;
    mem::vector<Entity*> mNetworkUpdateList;
    unsigned mNetworkCounterSeen = 0;
    bool mPostLoadStarted = false;
    int mPostLoadStage = 0;
    mem::vector<Entity*> mPostLoadEntities;
    bool mUnloadStarted = false;
    int mUnloadStage = 0;
    SectorLayers mSectorLayers;
    std::vector<uint8_t> mNavigationData;
    // The run-time terrain's block as its file held it, written back by a save; empty for any
    // other ground.
    std::vector<uint8_t> mRunTimeGround;
    // What the load read past: chunks of identifiers it does not know and navigation chunks after
    // the first, in file order, and a ground chunk of a kind it does not know. A save writes them
    // back (the ground only while the level has none of its own).
    mem::vector<CarriedChunk> mCarriedChunks;
    std::vector<uint8_t> mCarriedGround;
    // The water block as the file held it, for a water that could not read it (no render
    // device): written back in place of the empty water's own.
    std::vector<uint8_t> mCarriedWater;
    // The refused placements' lines of AddEntity and MoveEntity (main thread).
    RateLimitedLog mPlacementLog;
    // What the last load left out of its image, and the file it was read from by name (its name
    // and the system path a save would replace): a save over that file would lose it.
    mem::vector<std::string> mLeftOut;
    std::string mLoadedName;
    std::string mLoadedPath;
    // mLoadedPath when the load read the file there; empty when it read another copy under the
    // name (an archive's entry): the file a save would replace was then not read.
    std::string mReadPath;
    // The system path the last save by name wrote, until the next load: what it holds is this
    // level's own, so a save over it again reads nothing first.
    std::string mWrittenPath;
    // The read and the written file as they were then, with the bytes read or written: one
    // another writer has changed since, unless it holds those bytes again, is not saved over.
    FileStamp mReadStamp;
    FileStamp mWrittenStamp;
    std::vector<bool> mInsideBits;
    // Scratch list of the per-frame passes, emptied at the end of each.
    mem::vector<Entity*> mGatherList;
    mem::vector<Actor*> mPathableActors;
    mem::hash_set<const Actor*> mPathableActorSet;
};

} // namespace GAME

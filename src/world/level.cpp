/*
 * Holds what stands in one region: terrain or grid ground, water, decals, sector layers and a tree
 * of the placed entities. Entities enter through AddEntity and leave through RemoveEntity, and the
 * queries, updates, pre-loading and drawing all gather from the tree first and then act on the
 * gathered list. PostLoad and Unload run numbered stages, in one call or one step per call, with
 * the progress kept in members. Unload destroys the entities, while the destructor merely unlinks
 * them. mGatherList is scratch space shared by updating, pre-loading and drawing, so these must
 * not overlap on one level.
 */
#include "world/level.h"

#include "engine/core/log.h"
#include "engine/engine.h"
#include "engine/intersection.h"
#include "engine/math/frustum.h"
#include "engine/math/ray.h"
#include "engine/math/sphere.h"
#include "engine/uncategorisedlog.h"
#include "engine/worldcoords.h"
#include "engine/worldfrustum.h"
#include "fx/decalset.h"
#include "nav/navmanager.h"
#include "net/connectionmanager.h"
#include "net/networkcontrollerbase.h"
#include "net/networkentitylist.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"
#include "terrain/terrain.h"
#include "terrain/water.h"
#include "world/gridregion.h"
#include "world/gridregionrandom.h"
#include "world/region.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace GAME
{

namespace
{

// Must match the switch in RunPostLoadStage: stages 0 to 2 do the work and the last one marks the
// level done.
constexpr int kPostLoadStages = 4;
// The value the last unload step leaves in the stage counter; RunUnloadStage has cases 0 and 1 and
// its default.
constexpr int kUnloadStages = 3;
// Entities destroyed per unload step, which bounds the work of one incremental call.
constexpr int kUnloadSlice = 8;
// PreLoad and PreLoadFrustums spread their entities over this many and the next constant's number
// of calls, unless told to do all at once.
constexpr int kPreLoadSlices = 180;
constexpr int kFrustumPreLoadSlices = 300;
// Half-extent change above which an updated entity is re-placed in the tree.
constexpr float kReplaceThreshold = 1.0f;
constexpr float kNoLimit = std::numeric_limits<float>::infinity();

// Keeps the entities of [first, end) that the list type admits, in order.
void FilterEntities(mem::vector<Entity*>& list, size_t first, EntityListType type)
{
    // The other list types admit everything, so the list is left alone.
    if (type != kEntityListInitialized && type != kEntityListLevelOnly)
    {
        return;
    }
    const auto keep = [type](const Entity* entity) {
        return entity->HasDoneInitialUpdate() && (type != kEntityListLevelOnly || entity->GetIsPartOfLevel());
    };
    // Entries before first belong to the caller and are not tested. With first 2 in a list of 5,
    // entries 2 to 4 alone can be dropped.
    list.erase(std::stable_partition(list.begin() + std::ptrdiff_t(first), list.end(), keep), list.end());
}

// An exact, case-sensitive match on the two player records. It decides which entities are logged
// when they join the network list; name must not be null.
bool IsPlayerRecord(const char* name)
{
    return std::strcmp(name, "records/creatures/pc/femalepc01.dbr") == 0 ||
           std::strcmp(name, "records/creatures/pc/malepc01.dbr") == 0;
}

// The active connection manager when this engine is a network client, else null.
ConnectionManager* ClientConnection()
{
    if (gEngine == nullptr || !gEngine->IsNetworkClient())
    {
        return nullptr;
    }
    return gEngine->GetNetworkConnectionManager();
}

} // namespace

// The decal set is made here and not in a load step, so Update and AddToScene use it without a
// null test, even on a level that has nothing loaded.
Level::Level(Region* region)
    : mRegion(region), mBoundingBox(Vec3(), Vec3(128.0f, 128.0f, 128.0f)),
      mDecalSet(std::make_unique<DecalSet>(region))
{
}

Level::~Level()
{
    // Owners unload first; entities still placed must not keep links into the freed tree.
    if (mTree != nullptr)
    {
        mem::vector<Entity*> entities;
        mTree->GetAllReserved(entities);
        for (Entity* entity : entities)
        {
            // Unlinks the entity from its node but does not destroy it: the level does not own it
            // at this point.
            mTree->Remove(entity->GetSpaceNode(), entity);
        }
    }
    delete mTree;
    delete mGrid;
    delete mTerrain;
    delete mWater;
}

// Replaces the tree and carries the placed entities over, so a level can change its bounds without
// losing them. The new tree is built before the old one is deleted, because the entities move
// directly from one to the other.
void Level::MakeTree(const Vec2& center, const Vec2& halfSize)
{
    GridTree* tree = new GridTree(center, halfSize);
    if (mTree != nullptr)
    {
        mem::vector<Entity*> entities;
        mTree->GetAllReserved(entities);
        for (Entity* entity : entities)
        {
            // An entity holds one link to its tree node, so it must leave the old node before it
            // is inserted and gets a new one.
            mTree->Remove(entity->GetSpaceNode(), entity);
            tree->Insert(tree->GetRoot(), entity);
        }
        // The count is taken over whole because the level keeps it itself, as InsertEntity does
        // next to its own Insert.
        tree->SetItemCount(mTree->GetItemCount());
        delete mTree;
    }
    mTree = tree;
}

// Starts the level anew with an editable terrain. The unload comes first, since it deletes the old
// ground and tree and clears the loaded flags set at the end.
void Level::NewTerrain(unsigned width, unsigned height)
{
    Unload(false);
    // The tree is square and takes the longer side. For 100 by 60 both half sizes are 50, around
    // the centre (50, 30).
    const float half = float(std::max(width, height)) * 0.5f;
    MakeTree(Vec2(float(width) * 0.5f, float(height) * 0.5f), Vec2(half, half));
    Terrain* terrain = new Terrain(mRegion);
    terrain->New(width, height);
    mTerrain = terrain;
    mSectorLayers.SetHeightCallbacks(mTerrain, mGrid);
    // Width and height count samples, which lie at the cell corners: 129 samples span 128 cells.
    mSectorLayers.Initialize(int(width) - 1, int(height) - 1);
    mLoaded = true;
    mRenderDataLoaded = true;
    // Nothing was read from a file, so PostLoad has nothing to do and returns at once.
    mPostLoadDone = true;
}

void Level::NewGrid(int w, int h, int d, GridType type)
{
    // A size no grid may have leaves the level as it is (the grid counts negative sizes as 0).
    const bool known = type == kGridTypeRegion || type == kGridTypeRandom;
    if (known && !GridRegion::CheckSize(std::max(w, 0), std::max(h, 0), std::max(d, 0), "Level grid"))
    {
        return;
    }
    // The size was checked before this point because the unload cannot be undone. An unknown type
    // is not checked and ends below with the level unloaded.
    Unload(false);
    if (type == kGridTypeRegion)
    {
        mGrid = new GridRegion(mRegion);
    }
    else if (type == kGridTypeRandom)
    {
        mGrid = new GridRegionRandom(mRegion);
    }
    else
    {
        return;
    }
    mGrid->Resize(w, h, d);
    mSectorLayers.SetHeightCallbacks(mTerrain, mGrid);
    mSectorLayers.Initialize(w, d);
    const float half = float(std::max(w, d)) * 0.5f;
    MakeTree(Vec2(float(w) * 0.5f, float(d) * 0.5f), Vec2(half, half));
    mLoaded = true;
    mRenderDataLoaded = true;
    mPostLoadDone = true;
}

void Level::ResizeGrid(int w, int h, int d)
{
    if (mGrid == nullptr ||
        !GridRegion::CheckSize(std::max(w, 0), std::max(h, 0), std::max(d, 0), "Level grid"))
    {
        return;
    }
    // Read before the resize, which overwrites it; the rise of the entities is worked out from the
    // difference.
    const int oldHeight = mGrid->GetHeightInCells();
    mGrid->Resize(w, h, d);
    if (mRegion != nullptr)
    {
        // The region keeps its own box, which has to follow the new grid size.
        mRegion->UpdateBoundingBox();
    }
    const Vec3 cell = mGrid->GetCellSize();
    // Entities are lifted when a grid of this kind grows in height. A lower or equal height leaves
    // them where they are.
    if (IsA<GridRegion>(mGrid) && oldHeight < h && mTree != nullptr)
    {
        // The old floors now lie under the new ones: everything standing on them rises.
        const float rise = float(int(float(h - oldHeight) * cell.y));
        // The entities are copied out first, as moving them changes the tree that would otherwise
        // be walked. With a cell height of 4, growing from 2 to 5 cells lifts each by 12.
        mem::vector<Entity*> entities;
        mTree->GetAllReserved(entities);
        World* world = mRegion != nullptr ? mRegion->GetWorld() : nullptr;
        for (Entity* entity : entities)
        {
            WorldCoords coords = entity->GetCoords();
            coords.origin.position.y += rise;
            if (world != nullptr)
            {
                // With a world the move goes through it; MoveEntity below serves a level whose
                // region has none.
                world->SetCoords(entity, coords);
            }
            else
            {
                MoveEntity(entity, coords.GetRegionCoords());
            }
        }
    }
    mSectorLayers.Destroy();
    mSectorLayers.Initialize(int(float(w) * cell.x), int(float(d) * cell.z));
}

// Brings the layers in line with the current ground, terrain before grid. A level with neither
// keeps its layers as they are.
void Level::ResizeSectorLayers()
{
    int width = 0;
    int height = 0;
    if (mTerrain != nullptr)
    {
        // One less than the sample count, as NewTerrain sizes them.
        width = int(mTerrain->GetNumXSamples()) - 1;
        height = int(mTerrain->GetNumYSamples()) - 1;
    }
    else if (mGrid != nullptr)
    {
        // Cells times the cell size, as ResizeGrid sizes them (the sizes in units already
        // carry the cell size once).
        const Vec3 cell = mGrid->GetCellSize();
        width = int(float(mGrid->GetWidthInCells()) * cell.x);
        height = int(float(mGrid->GetDepthInCells()) * cell.z);
    }
    else
    {
        return;
    }
    // Matching layers are kept, so a call without a size change does not throw them away.
    if (mSectorLayers.GetWidth() != unsigned(width) || mSectorLayers.GetHeight() != unsigned(height))
    {
        mSectorLayers.Destroy();
        mSectorLayers.Initialize(width, height);
    }
}

// Replaces the water and sizes it to the ground. With neither terrain nor grid the size is 0 by 0.
// The level owns the result; the pointer returned is for the caller to edit.
Water* Level::NewWater()
{
    mCarriedWater.clear();
    delete mWater;
    mWater = new Water(mRegion);
    unsigned width = 0;
    unsigned height = 0;
    if (mTerrain != nullptr)
    {
        width = mTerrain->GetNumXSamples() - 1;
        height = mTerrain->GetNumYSamples() - 1;
    }
    else if (mGrid != nullptr)
    {
        const ABBox box = mGrid->GetBoundingBox();
        // Half extents doubled give the full side, cut to whole units: 32.25 becomes 64.5 and then
        // 64.
        width = unsigned(box.halfExtents.x * 2.0f);
        height = unsigned(box.halfExtents.z * 2.0f);
    }
    mWater->Initialize(width, height, mTerrain, mGrid);
    return mWater;
}

void Level::NewSpace(const Vec2& halfSize)
{
    // The tree's box, and so the region's, spans the half sizes times the tree's looseness.
    const float largest = Region::kMaxCoordinate / GridTree::kLooseness;
    // A negative half size becomes 0, and so does NaN, because it fails the comparison with 0. A
    // larger one is cut to the limit.
    const auto held = [largest](float half) { return half >= 0.0f ? std::min(half, largest) : 0.0f; };
    const Vec2 size(held(halfSize.x), held(halfSize.y));
    // Written as a negated equality so that NaN, which equals nothing, is reported as well. A
    // request of (-5, 10), with 10 under the limit, is logged and made (0, 10).
    if (!(size.x == halfSize.x && size.y == halfSize.y))
    {
        LogRelease(kLogWarning,
                   "Level: a space of half sizes (%g, %g) is made (%g, %g), within the world's bound",
                   double(halfSize.x), double(halfSize.y), double(size.x), double(size.y));
    }
    // Centred on the region's origin, unlike the terrain and grid trees, which start at it.
    // Entities already placed are carried over. mPostLoadDone is not set here, so PostLoad still
    // runs its stages.
    MakeTree(Vec2(0.0f, 0.0f), size);
    mLoaded = true;
    mRenderDataLoaded = true;
}

// Returns true once the stages are done. Called incrementally on a fresh level it returns false
// three times and true on the fourth call. A full call after two incremental ones resumes with
// stage 2, so no stage runs twice.
bool Level::PostLoad(bool incremental)
{
    if (mPostLoadDone)
    {
        return true;
    }
    if (!mPostLoadStarted)
    {
        mPostLoadStarted = true;
        mPostLoadStage = 0;
        if (!incremental)
        {
            for (int stage = 0; stage < kPostLoadStages; ++stage)
            {
                RunPostLoadStage(stage);
            }
            return true;
        }
    }
    if (incremental)
    {
        // The counter moves on before the stage runs, so the next call takes the following stage
        // whatever this one did.
        RunPostLoadStage(mPostLoadStage++);
        return mPostLoadDone;
    }
    for (int stage = mPostLoadStage; !mPostLoadDone && stage < kPostLoadStages; ++stage)
    {
        RunPostLoadStage(stage);
    }
    return true;
}

void Level::RunPostLoadStage(int stage)
{
    switch (stage)
    {
    case 0:
        if (mGrid != nullptr)
        {
            mGrid->PostLoad();
        }
        break;
    case 1:
        if (mTree != nullptr)
        {
            // OnAddToLevel runs under the world's post-load lock: it must not force a region's
            // load nor take a region's lock.
            const size_t first = mPostLoadEntities.size();
            mTree->GetAllReserved(mPostLoadEntities);
            for (size_t i = first; i < mPostLoadEntities.size(); ++i)
            {
                mPostLoadEntities[i]->OnAddToLevel(this);
            }
        }
        break;
    // Terrain edits are worked through in the editor alone, and only for an editable terrain.
    case 2:
        if (Terrain* terrain = GetEditableTerrain();
            terrain != nullptr && gEngine != nullptr && gEngine->IsEditorMode())
        {
            terrain->ProcessDirtyRects();
        }
        break;
    default:
        mPostLoadDone = true;
        break;
    }
}

void Level::PostLoadEntities()
{
    // A hook may add entities to this level; they are told by AddEntity themselves.
    mem::vector<Entity*> entities;
    // The swap empties the member first, so what the hooks queue meanwhile goes into a fresh list
    // and does not disturb this loop.
    entities.swap(mPostLoadEntities);
    for (Entity* entity : entities)
    {
        entity->OnAddToWorld();
    }
}

// Returns true when nothing is loaded any more. An incremental call does one step; a full call
// repeats steps until mLoaded drops, also when it takes over from an unfinished incremental
// unload. With 20 entities the incremental way takes six calls: 8, 8 and 4 destroyed, one that
// finds none, the navigation data, the rest.
bool Level::Unload(bool incremental)
{
    if (!mLoaded)
    {
        return true;
    }
    if (!mUnloadStarted)
    {
        mUnloadStarted = true;
        mUnloadStage = 0;
        if (!incremental)
        {
            int stage = 0;
            while (mLoaded)
            {
                RunUnloadStage(stage);
            }
            return true;
        }
    }
    if (incremental)
    {
        // The member is passed by reference, so the step itself decides whether the next call
        // repeats it or moves on.
        RunUnloadStage(mUnloadStage);
        return !mLoaded;
    }
    int stage = mUnloadStage;
    while (mLoaded)
    {
        RunUnloadStage(stage);
    }
    return true;
}

// Entities go first, while the tree, ground and navigation data they may use still exist. The
// stage advances through the reference, and mLoaded drops in the last step, which ends the loops
// in Unload.
void Level::RunUnloadStage(int& stage)
{
    switch (stage)
    {
    case 0:
        // Repeats until the tree is found empty, so entities added by a removal hook are caught as
        // well.
        if (DestroyAllEntities(kUnloadSlice))
        {
            ++stage;
        }
        break;
    case 1:
        // The manager is told only when this level has navigation data. That must happen before
        // the clear, which would make the test fail.
        if (!mNavigationData.empty())
        {
            Singleton<NavManager>::Get()->RemoveData(mRegion);
        }
        mNavigationData.clear();
        // clear keeps the vector's capacity; this asks for the memory to be given back.
        mNavigationData.shrink_to_fit();
        ++stage;
        break;
    default:
        delete mTree;
        mTree = nullptr;
        DropFileData();
        // The callbacks point at the terrain and grid just deleted, so they must be cleared with
        // them.
        mSectorLayers.SetHeightCallbacks(nullptr, nullptr);
        mLoaded = false;
        mRenderDataLoaded = false;
        mEntityCount = 0;
        // Lets the next unload, after a new load, start from stage 0 again.
        mUnloadStarted = false;
        stage = kUnloadStages;
        break;
    }
}

// The pointers are nulled because the rest of the class reads null as having no such part, and a
// second call then deletes nothing.
void Level::DropFileData()
{
    delete mGrid;
    mGrid = nullptr;
    delete mTerrain;
    mTerrain = nullptr;
    delete mWater;
    mWater = nullptr;
    mRunTimeGround.clear();
    mCarriedChunks.clear();
    mCarriedGround.clear();
    mCarriedWater.clear();
}

// Tells the entities but leaves them in the tree; DestroyAllEntities is what removes them.
void Level::UnloadEntities()
{
    if (mTree == nullptr)
    {
        return;
    }
    mem::vector<Entity*> entities;
    mTree->GetAllReserved(entities);
    for (Entity* entity : entities)
    {
        entity->OnUnload();
    }
    mPathableActors.clear();
    // The list and the set hold the same actors and must be emptied together, or a later
    // registration would be refused as a duplicate.
    mPathableActorSet.clear();
}

// Destroys at most max entities, or all for a negative max. With a limit, true means the tree was
// found empty: destroying the last few still returns false, and the next call reports the end.
bool Level::DestroyAllEntities(int max)
{
    if (mTree == nullptr)
    {
        return true;
    }
    // A copy of the list, because RemoveEntity takes entries out of the tree during the loop.
    mem::vector<Entity*> entities;
    mTree->GetAllReserved(entities);
    if (entities.empty())
    {
        return true;
    }
    const size_t count = max < 0 ? entities.size() : std::min(entities.size(), size_t(max));
    ConnectionManager* client = ClientConnection();
    ObjectManager* objects = ObjectManager::Get();
    for (size_t i = 0; i < count; ++i)
    {
        Entity* entity = entities[i];
        if (client != nullptr)
        {
            if (NetworkEntityList* list = client->GetNetworkEntityList();
                list != nullptr && list->DoesEntityExistOnAnyClient(entity))
            {
                list->RemoveEntityFromAllClients(entity);
            }
        }
        // The entity must be out of the tree, and have had its removal hooks, before the object is
        // destroyed; otherwise the tree would keep a pointer to freed memory.
        RemoveEntity(entity, true);
        objects->DestroyObjectEx(entity, nullptr, 0);
    }
    return max < 0;
}

void Level::CreatePhysics()
{
    if (mTerrain != nullptr)
    {
        mTerrain->CreatePhysics();
    }
    if (mWater != nullptr)
    {
        mWater->CreatePhysics();
    }
}

void Level::DestroyPhysics()
{
    if (mTerrain != nullptr)
    {
        mTerrain->DestroyPhysics();
    }
    if (mWater != nullptr)
    {
        mWater->DestroyPhysics();
    }
}

bool Level::LoadRenderData()
{
    // The terrain loads its render data once; the flag makes later calls do nothing until an
    // unload clears it. The result is true in every case.
    if (!mRenderDataLoaded && mTerrain != nullptr)
    {
        mTerrain->LoadRenderData();
    }
    mRenderDataLoaded = true;
    return true;
}

void Level::ReloadGenerationDependentData()
{
    if (mTerrain != nullptr)
    {
        mTerrain->ReloadGenerationDependentData();
    }
}

void Level::PreDeviceReset()
{
    if (mTerrain != nullptr)
    {
        mTerrain->PreDeviceReset();
    }
    if (mWater != nullptr)
    {
        mWater->PreDeviceReset();
    }
}

void Level::PostDeviceReset()
{
    if (mTerrain != nullptr)
    {
        mTerrain->PostDeviceReset();
    }
    if (mWater != nullptr)
    {
        mWater->PostDeviceReset();
    }
    if (mTree == nullptr)
    {
        return;
    }
    mem::vector<Entity*> entities;
    mTree->GetAllReserved(entities);
    for (Entity* entity : entities)
    {
        // GetCoords composes an attached entity's frame through its parent.
        entity->SetCoords(entity->GetCoords());
    }
}

// Copies the bytes, so the caller keeps its buffer. Null data stores nothing, whatever size says.
void Level::SetNavigationData(const void* data, unsigned size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    mNavigationData.assign(bytes, bytes + (bytes != nullptr ? size : 0u));
}

Terrain* Level::GetEditableTerrain() const
{
    // The type tag is checked before the cast, so other terrain kinds give null instead of a
    // wrongly typed pointer.
    return mTerrain != nullptr && mTerrain->GetTerainType() == TerrainBase::kTerrainEditable
               ? static_cast<Terrain*>(mTerrain)
               : nullptr;
}

// Takes the first part present: terrain, grid, tree. A level with none of them reports a default
// box, so callers get a usable size before loading.
ABBox Level::GetBoundingBox() const
{
    if (mTerrain != nullptr)
    {
        ABBox box = mTerrain->GetBoundingBox();
        box.center.y += 10.0f;
        // Raising centre and half height alike keeps the floor and lifts the top by 20: a terrain
        // from 0 to 6 has centre 3 and half 3, which become 13 and 13, a box from 0 to 26.
        box.halfExtents.y += 10.0f;
        return box;
    }
    if (mGrid != nullptr)
    {
        return mGrid->GetBoundingBox();
    }
    if (mTree != nullptr)
    {
        return mTree->GetRoot()->box;
    }
    return ABBox(Vec3(), Vec3(100.0f, 100.0f, 100.0f));
}

bool Level::IsPlaceable(const Entity& entity, const Coords& coords, RateLimitedLog& log)
{
    if (Region::IsValidCoords(coords))
    {
        return true;
    }
    const Vec3& at = coords.origin;
    log.Write(kLogWarning,
              "Entity '%s' (id %u) at (%g, %g, %g): its coordinates are not finite or lie beyond %g of its "
              "region's origin; it is not placed there",
              entity.GetObjectName(), entity.GetObjectId(), double(at.x), double(at.y), double(at.z),
              double(Region::kMaxCoordinate));
    return false;
}

// False, with nothing changed, for null or coordinates out of range. The coordinates and box are
// set before the insertion because the tree files the entity by its box, and the hook runs last so
// that it finds the entity in place.
bool Level::AddEntity(Entity* entity, const Coords& coords)
{
    if (entity == nullptr || !IsPlaceable(*entity, coords, mPlacementLog))
    {
        return false;
    }
    entity->SetCoords(WorldCoords(mRegion, coords));
    entity->UpdateBoundingBox();
    InsertEntity(entity);
    entity->OnAddToLevel(this);
    return true;
}

// The tree's item count and the level's own count are raised here by hand, and RemoveEntity lowers
// both.
void Level::InsertEntity(Entity* entity)
{
    if (mTree != nullptr)
    {
        mTree->Insert(mTree->GetRoot(), entity);
        mTree->SetItemCount(mTree->GetItemCount() + 1);
    }
    ++mEntityCount;
}

// The hooks run while the entity still has its place and coordinates, so they can use them.
// leavingWorld tells a final departure from a move to another level, where the world hook must not
// run.
void Level::RemoveEntity(Entity* entity, bool leavingWorld)
{
    if (entity == nullptr)
    {
        return;
    }
    entity->OnRemoveFromLevel(this);
    if (leavingWorld)
    {
        entity->OnRemoveFromWorld();
    }
    // An entity of another level keeps its place there.
    if (HasEntity(*entity))
    {
        mTree->Remove(entity->GetSpaceNode(), entity);
        mTree->SetItemCount(mTree->GetItemCount() - 1);
        --mEntityCount;
    }
    // A pathable actor has left its list in OnRemoveFromLevel.
    entity->SetCoords(WorldCoords());
}

// Bad coordinates are logged and the entity stays where it was. The box is refreshed before
// UpdateItem, which files the entity by it.
void Level::MoveEntity(Entity* entity, const Coords& coords)
{
    if (entity == nullptr || !IsPlaceable(*entity, coords, mPlacementLog))
    {
        return;
    }
    entity->SetCoords(WorldCoords(mRegion, coords));
    entity->UpdateBoundingBox();
    if (mTree != nullptr)
    {
        mTree->UpdateItem(entity);
    }
    entity->OnMoveInLevel(this);
}

bool Level::HasEntity(const Entity& entity) const
{
    // Every node of this level's tree is reachable from its root.
    const GridTreeNode<Entity>* node = entity.GetSpaceNode();
    // An entity without a node is in no tree, so it belongs to no level.
    if (mTree == nullptr || node == nullptr)
    {
        return false;
    }
    // The cost is the depth of the tree, not the number of entities.
    while (node->parent != nullptr)
    {
        node = node->parent;
    }
    return node == mTree->GetRoot();
}

void Level::GetEntities(mem::vector<Entity*>& out, EntityListType type) const
{
    if (mTree == nullptr)
    {
        return;
    }
    // Results are appended, and what the caller already had in the list must not be filtered.
    const size_t first = out.size();
    mTree->GetAllReserved(out);
    FilterEntities(out, first, type);
}

void Level::GetEntities(mem::vector<Entity*>& out, FilterFunction filter, EntityListType type) const
{
    if (mTree == nullptr)
    {
        return;
    }
    const size_t first = out.size();
    mTree->GetAllReserved(out);
    if (filter != nullptr)
    {
        // The caller's filter sees the entities before the list type is applied, so it may be
        // handed some that have not had their first update.
        out.erase(std::remove_if(out.begin() + std::ptrdiff_t(first), out.end(),
                                 [filter](const Entity* entity) { return !filter(entity); }),
                  out.end());
    }
    FilterEntities(out, first, type);
}

void Level::GetEntitiesInSphere(mem::vector<Entity*>& out, const Sphere& sphere, bool useAltBox,
                                EntityListType type) const
{
    if (mTree == nullptr)
    {
        return;
    }
    const size_t first = out.size();
    mTree->GetInSphere(mTree->GetRoot(), out, sphere, kGridTreeStraddles, GridTree::kAllPlanes, useAltBox);
    FilterEntities(out, first, type);
}

void Level::GetEntitiesInBox(mem::vector<Entity*>& out, const ABBox& box, bool useAltBox,
                             EntityListType type) const
{
    if (mTree == nullptr)
    {
        return;
    }
    const size_t first = out.size();
    mTree->GetInBox(mTree->GetRoot(), out, box, kGridTreeStraddles, GridTree::kAllPlanes, useAltBox);
    FilterEntities(out, first, type);
}

void Level::GetEntitiesInFrustum(mem::vector<Entity*>& out, const Frustum* frusta, unsigned count,
                                 bool useAltBox, EntityListType, bool exact)
{
    if (mTree != nullptr)
    {
        mTree->GetInFrustums(out, frusta, count, useAltBox, exact, nullptr);
    }
}

// Nothing is picked in a level that is not loaded, even if it already has a tree.
Entity* Level::PickEntity(const Ray& ray)
{
    if (!mLoaded || mTree == nullptr)
    {
        return nullptr;
    }
    Intersection best;
    return mTree->GetIntersection(mTree->GetRoot(), ray, best, kNoPhysicsSurface, kNoLimit, nullptr, false);
}

Entity* Level::PickEntity(const Ray& ray, FilterFunction filter)
{
    if (!mLoaded || mTree == nullptr)
    {
        return nullptr;
    }
    Intersection best;
    return mTree->PickFiltered(mTree->GetRoot(), ray, best, filter, kNoPhysicsSurface);
}

void Level::PickEntities(const Ray& ray, mem::vector<Entity*>& out, bool useAltBox)
{
    GetAllIntersections(ray, out, useAltBox, kNoLimit);
}

void Level::GetAllIntersections(const Ray& ray, mem::vector<Entity*>& out, bool useAltBox, float maxDistance)
{
    if (mTree != nullptr)
    {
        mTree->GetAllIntersections(mTree->GetRoot(), ray, out, useAltBox, maxDistance);
    }
}

void Level::GetEntitiesAroundRay(const Ray& ray, mem::vector<Entity*>& out, bool useAltBox, float maxDistance,
                                 float margin)
{
    if (mTree != nullptr)
    {
        mTree->GetEntitiesAroundRay(mTree->GetRoot(), ray, out, useAltBox, maxDistance, margin);
    }
}

bool Level::CheckLOS(const Ray& ray, float distance)
{
    // Without a tree nothing can block the view, so the line counts as clear.
    return mTree == nullptr || mTree->CheckLOS(mTree->GetRoot(), ray, distance);
}

// Tests the ground, then the entities, then the water, narrowing inOut to the hit to report. A
// caller that passes no hitEntity has the entities left out altogether.
void Level::GetIntersection(const Ray& ray, Intersection& inOut, PhysicsSurface surface, Entity** hitEntity,
                            float maxDistance, const Entity* exclude, bool flag)
{
    if (mTerrain != nullptr)
    {
        inOut = Intersection();
        if (const TerrainBase::ObjectSpace* objects = mTerrain->GetObjectSpace())
        {
            objects->GetIntersection(objects->GetRoot(), ray, inOut, surface, maxDistance, nullptr, flag);
        }
    }
    else if (mGrid != nullptr)
    {
        mGrid->GetIntersection(ray, inOut, surface, maxDistance);
    }
    if (mTree != nullptr && hitEntity != nullptr)
    {
        *hitEntity =
            mTree->GetIntersection(mTree->GetRoot(), ray, inOut, surface, maxDistance, exclude, flag);
    }
    Intersection water;
    // Water wins only when strictly nearer. Water at 12 replaces an entity hit at 15 and clears
    // hitEntity, since the hit is no longer an entity's; at equal distance the earlier hit stands.
    if (mWater != nullptr && mWater->GetIntersection(ray, water, surface, maxDistance) &&
        water.distance < inOut.distance)
    {
        inOut = water;
        if (hitEntity != nullptr)
        {
            *hitEntity = nullptr;
        }
    }
}

float Level::GetGroundHeight(float x, float z) const
{
    // A level without terrain, grids included, reports height 0.
    return mTerrain != nullptr ? mTerrain->GetHeightInterpolated(x, z) : 0.0f;
}

Vec3 Level::GetGroundNormal(float x, float z) const
{
    if (mTerrain != nullptr)
    {
        return mTerrain->GetNormalInterpolated(x, z);
    }
    // A grid's floor counts as level, so its normal points straight up; without any ground the
    // default vector is returned.
    return mGrid != nullptr ? Vec3(0.0f, 1.0f, 0.0f) : Vec3();
}

void Level::AddEntityToNetworkList(Entity* entity)
{
    if (entity == nullptr)
    {
        return;
    }
    const bool player = IsPlayerRecord(entity->GetObjectName());
    // An entity is listed once, which lets RemoveEntityFromNetworkList stop at the first match.
    // Repeats are logged for players and ignored quietly for others.
    if (IsInNetworkList(entity))
    {
        if (player)
        {
            LogUncategorised(kLogWarning, "Level: Player %d added to NetworkUpdateList more than once!.",
                             int(entity->GetObjectId()));
        }
        return;
    }
    mNetworkUpdateList.push_back(entity);
    if (player)
    {
        LogUncategorised(kLogWarning, "Level: Player %d added to NetworkUpdateList.",
                         int(entity->GetObjectId()));
    }
}

void Level::RemoveEntityFromNetworkList(Entity* entity)
{
    const auto found = std::find(mNetworkUpdateList.begin(), mNetworkUpdateList.end(), entity);
    if (found != mNetworkUpdateList.end())
    {
        mNetworkUpdateList.erase(found);
    }
}

bool Level::IsInNetworkList(Entity* entity) const
{
    return std::find(mNetworkUpdateList.begin(), mNetworkUpdateList.end(), entity) !=
           mNetworkUpdateList.end();
}

// Ground and water advance before the entities, and decals after them. Waves and ripples need time
// to have passed, so a step of 0 leaves them still.
void Level::Update(int ms, const Frustum* frusta, unsigned count)
{
    if (mTerrain != nullptr)
    {
        mTerrain->Update(frusta, count, ms);
    }
    if (mGrid != nullptr)
    {
        mGrid->Update(frusta, count, ms);
    }
    if (mWater != nullptr && ms > 0)
    {
        mWater->UpdateWaveSets(ms);
        mWater->GetRipples().Update(ms);
    }
    UpdateEntities(ms, frusta, count);
    mDecalSet->Update(ms);
}

void Level::UpdateEntities(int ms, const Frustum* frusta, unsigned count)
{
    if (ms < 1 || mTree == nullptr)
    {
        return;
    }
    // The entities in view are gathered before any is updated, so an update that moves one in the
    // tree does not upset the loop.
    mTree->GetInFrustums(mGatherList, frusta, count, false, false, nullptr);
    ConnectionManager* client = ClientConnection();
    const int localHost = client != nullptr ? client->GetLocalHostID() : 0;
    for (Entity* entity : mGatherList)
    {
        // An update earlier in this loop may have taken this one out of the world.
        if (!entity->IsInWorld())
        {
            continue;
        }
        if (client != nullptr && entity->ShouldServerSpawn(localHost))
        {
            // Updated below from the network update list once the server has spoken for it.
            entity->mNetworkUpdateMark = 1;
            continue;
        }
        UpdateEntity(entity, ms);
    }
    if (client != nullptr)
    {
        for (Entity* entity : mNetworkUpdateList)
        {
            // The mark outlasts this call: an entity once in view is updated here even after it
            // leaves the view, until a later network frame clears the mark.
            if (entity->mNetworkUpdateMark != 0)
            {
                UpdateEntity(entity, ms);
            }
        }
        // A non-null client means gEngine was set, as ClientConnection checks it.
        NetworkControllerBase* controller = gEngine->GetNetworkController();
        const unsigned counter = controller != nullptr ? controller->GetNetworkFrameCounter() : 0;
        // Marks are cleaned up once per network frame. If 7 was seen last, counter 8 triggers it,
        // and further calls at 8 do not.
        if (counter > mNetworkCounterSeen)
        {
            mem::vector<Entity*> spawned;
            spawned.reserve(mGatherList.size() / 2);
            for (Entity* entity : mGatherList)
            {
                if (entity->ShouldServerSpawn(localHost))
                {
                    spawned.push_back(entity);
                }
            }
            // Sorted by address just to allow the binary search below; the order has no other
            // meaning.
            std::sort(spawned.begin(), spawned.end());
            for (Entity* entity : mNetworkUpdateList)
            {
                if (entity->mNetworkUpdateMark != 0 &&
                    !std::binary_search(spawned.begin(), spawned.end(), entity))
                {
                    // No longer in view, so it stops being updated from the network list until it
                    // is gathered and marked again.
                    entity->mNetworkUpdateMark = 0;
                }
            }
            mNetworkCounterSeen = counter;
        }
    }
    mGatherList.clear();
}

// Updates one entity and files it anew in the tree when its box changed size. A half extent going
// from 2 to 2.9 is left alone, while 2 to 3.5 is filed again; the threshold spares the tree work
// for small animation changes.
void Level::UpdateEntity(Entity* entity, int ms)
{
    if (!entity->IsInWorld())
    {
        return;
    }
    const Vec3 before = entity->GetRegionBoundingBox(false).halfExtents;
    entity->Update(ms);
    // The update may have taken the entity out of its tree, and then there is nothing to file
    // again.
    if (entity->GetSpaceNode() == nullptr)
    {
        return;
    }
    const Vec3 after = entity->GetRegionBoundingBox(false).halfExtents;
    bool changed = false;
    for (int axis = 0; axis < 3; ++axis)
    {
        changed = changed || std::fabs(after[axis] - before[axis]) > kReplaceThreshold;
    }
    if (!changed)
    {
        return;
    }
    // The update may have moved the entity to another region, so the level is looked up afresh,
    // through the parent for an attached one. Using this level's tree could file the entity in the
    // wrong one.
    const Entity* root = entity->GetParent() != nullptr ? entity->GetParent() : entity;
    Region* region = root->GetCoords().GetRegion();
    Level* level = region != nullptr ? region->GetLevel(false) : nullptr;
    if (level != nullptr && level->mTree != nullptr)
    {
        level->mTree->UpdateItem(entity);
    }
}

// Pre-loads the ground at once and the entities in slices, so that repeated calls spread the cost.
// Being marked for the render pre-load is not sliced: it happens to all of them in each call with
// renderData.
void Level::PreLoad(bool renderData, bool all)
{
    if (mTerrain != nullptr)
    {
        mTerrain->PreLoad(renderData);
    }
    if (mGrid != nullptr)
    {
        mGrid->PreLoad(renderData);
    }
    if (mTree == nullptr)
    {
        return;
    }
    mTree->GetAllReserved(mGatherList);
    const int n = int(mGatherList.size());
    if (n > 0)
    {
        // With 400 entities and the cursor at 5, numbers 5, 185 and 365 are loaded in this call.
        // The modulo keeps a small level busy: with 100 entities and the cursor at 130, number 30
        // is loaded.
        const int slice = mPreLoadCursor % n;
        for (int i = 0; i < n; ++i)
        {
            Entity* entity = mGatherList[size_t(i)];
            if (entity == nullptr)
            {
                continue;
            }
            if (renderData)
            {
                entity->SetInRenderPreLoadFrustum();
            }
            if (all || i % kPreLoadSlices == slice)
            {
                entity->PreLoad(renderData);
            }
        }
        if (!all)
        {
            mPreLoadCursor = (mPreLoadCursor + 1) % kPreLoadSlices;
        }
    }
    // GetAllReserved appends, so entries left behind would be handled again by the next user of
    // the list.
    mGatherList.clear();
}

// Like PreLoad, but for the entities the tree gathers for the frusta. Each comes with a bit that
// tells whether to load its render data too.
void Level::PreLoadFrustums(const Frustum* frusta, unsigned count, bool all)
{
    if (mTerrain != nullptr)
    {
        mTerrain->PreLoadFrustums(frusta, count);
    }
    if (mWater != nullptr)
    {
        mWater->PreLoadFrustums(frusta, count);
    }
    if (mGrid != nullptr)
    {
        mGrid->PreLoadFrustums(frusta, count);
    }
    if (mTree == nullptr)
    {
        return;
    }
    mTree->GetInFrustums(mGatherList, frusta, count, false, false, &mInsideBits);
    const int n = int(mGatherList.size());
    // Bits and entities are matched by index, so unequal lengths mean the pairing cannot be
    // trusted and no entity is handled.
    if (n > 0 && mInsideBits.size() == mGatherList.size())
    {
        // With 650 entities and the cursor at 10, numbers 10, 310 and 610 are loaded. The cursor
        // is the one PreLoad uses.
        const int slice = mPreLoadCursor % n;
        // The region loader pre-loads the view a loading screen is about to show: what lies in it
        // counts as seen in this frame.
        const unsigned frame = gEngine != nullptr ? gEngine->GetFrameCount() : 0;
        for (int i = 0; i < n; ++i)
        {
            Entity* entity = mGatherList[size_t(i)];
            if (entity == nullptr)
            {
                continue;
            }
            const bool inside = mInsideBits[size_t(i)];
            if (inside)
            {
                entity->SetInRenderPreLoadFrustum();
                entity->mLastVisibleFrame = frame;
            }
            if (all || i % kFrustumPreLoadSlices == slice)
            {
                entity->PreLoad(inside);
            }
        }
        if (!all)
        {
            mPreLoadCursor = (mPreLoadCursor + 1) % kFrustumPreLoadSlices;
        }
    }
    mGatherList.clear();
    mInsideBits.clear();
}

// Draws the entities in view, then the ground, water and decals. A null transparencyFrustum means
// no entity has its transparency set and the grid is told so by a null pointer.
void Level::AddToScene(GraphicsScene& scene, const Frustum& view, const WorldFrustum* transparencyFrustum)
{
    Frustum relative;
    if (transparencyFrustum != nullptr)
    {
        // Brought into this region's frame once, since the entities and the grid test against it
        // in local coordinates.
        transparencyFrustum->GetRelativeFrustum(mRegion, relative);
    }
    // A view without planes bounds nothing, so no entities are gathered for it; terrain, grid and
    // water are still handed the view and decide for themselves.
    if (mTree != nullptr && view.GetNumPlanes() > 0)
    {
        mTree->GetInFrustum(mTree->GetRoot(), mGatherList, view, kGridTreeStraddles, GridTree::kAllPlanes,
                            false);
    }
    const FilterFunction filter = gEngine != nullptr ? gEngine->GetEntityRenderFilter() : nullptr;
    for (Entity* entity : mGatherList)
    {
        // Without a filter set in the engine, all gathered entities are drawn.
        if (filter != nullptr && !filter(entity))
        {
            continue;
        }
        if (transparencyFrustum != nullptr)
        {
            entity->SetTransparency(relative);
        }
        entity->AddToScene(scene, &view);
    }
    mGatherList.clear();
    if (mTerrain != nullptr)
    {
        mTerrain->AddToScene(scene, view);
    }
    if (mGrid != nullptr)
    {
        mGrid->AddToScene(scene, view, transparencyFrustum != nullptr ? &relative : nullptr);
    }
    if (mWater != nullptr)
    {
        mWater->AddToScene(scene, view);
    }
    mDecalSet->AddToScene(scene, view);
}

void Level::AddReflectionPlanes(GraphicsMTRenderer& renderer, const Frustum& view)
{
    if (mWater != nullptr)
    {
        mWater->AddReflectionPlanes(renderer, mRegion, view);
    }
}

// Gives the entities shown on the minimap a small fixed step of 10 ms, wherever they stand and
// without a view test. Update is called directly, so a changed box is not filed again in the tree
// here.
void Level::UpdateMinimapEntities()
{
    if (mTree == nullptr)
    {
        return;
    }
    mem::vector<Entity*> entities;
    mTree->GetAllReserved(entities);
    for (Entity* entity : entities)
    {
        if (entity->IsInWorld() && entity->IncludeInMinimap())
        {
            entity->Update(10);
        }
    }
}

// The set answers whether the actor is known and the vector keeps the list; both must change
// together. Null and repeated registrations do nothing.
void Level::RegisterPathableActor(Actor* actor)
{
    if (actor != nullptr && mPathableActorSet.insert(actor).second)
    {
        mPathableActors.push_back(actor);
    }
}

// An actor that was not registered is left out by the set, so the search below is certain to find
// its entry and the list is not empty.
void Level::UnregisterPathableActor(Actor* actor)
{
    if (mPathableActorSet.erase(actor) == 0)
    {
        return;
    }
    // Order does not matter to the build: the last takes the leaver's place.
    auto found = std::find(mPathableActors.begin(), mPathableActors.end(), actor);
    *found = mPathableActors.back();
    // From a, b, c, d, removing b copies d over it and drops the last, leaving a, d, c. Removing
    // the last one copies it onto itself first, which is harmless.
    mPathableActors.pop_back();
}

} // namespace GAME

/*
 * Streams the regions of a world around points of interest and camera views, and keeps the table
 * that owns them. Update takes candidate regions from the grid if one exists, else from the whole
 * table; DecideRegionStreaming judges their boxes and UpdateRegion passes the verdict on. A region
 * on the lock-guarded post-load list waits for PostLoadPass, which finishes its level, records it
 * as loaded and relists it in the grid by its new box. An index is a position in mRegions, so a
 * removal renumbers later regions and the id map. Unload waits for running loads before it deletes
 * anything.
 */
#include "world/world.h"

#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "engine/math/frustum.h"
#include "engine/math/intvec3.h"
#include "engine/uncategorisedlog.h"
#include "fx/fowmanager.h"
#include "io/filesource.h"
#include "net/connectionmanager.h"
#include "net/networkcontrollerbase.h"
#include "net/networkentitylist.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"
#include "render/graphicsnoisegen.h"
#include "world/instancegroupmanager.h"
#include "world/level.h"
#include "world/portal.h"
#include "world/region.h"
#include "world/worldregiongrid.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace GAME
{

namespace
{

// How far beyond a view a region is updated, has its render data wanted, and is kept alive.
constexpr float kViewMargin = 10.0f;
// This and the preload margin are measured from the unexpanded view. DecideRegionStreaming has
// already pushed the planes out by kViewMargin, so it passes only the differences: 20 - 10 = 10
// here and 30 - 10 = 20 for preloading.
constexpr float kRenderDataMargin = 20.0f;
constexpr float kPreloadMargin = 30.0f;
// Past this many cells a side the cells grow instead, so that a region as large as the world
// lists itself in at most this many squared cells.
constexpr uint32_t kMaxGridCells = 1024;

// Toward zero, with what a 32-bit position cannot hold clamped first (and no number as 0).
int64_t TruncateToInt64(float value)
{
    // std::clamp would hand a NaN through unchanged, and converting that to an integer is
    // undefined.
    if (std::isnan(value))
    {
        return 0;
    }
    // The clamp is done in doubles because a float cannot hold INT32_MAX: it would round up to
    // 2147483648.
    return int64_t(std::clamp(double(value), double(INT32_MIN), double(INT32_MAX)));
}

// In 64 bits: whole-unit offsets far apart overflow 32. Saturates rather than wraps.
uint64_t SquaredDistance(int64_t dx, int64_t dy, int64_t dz)
{
    uint64_t sum = 0;
    for (const int64_t d : {dx, dy, dz})
    {
        // A difference of two 32-bit positions is at most 2^32 - 1, whose square still fits 64
        // bits. So only the sum below can overflow, not the product.
        const uint64_t magnitude = uint64_t(d < 0 ? -d : d);
        const uint64_t square = magnitude * magnitude;
        // The room left is checked before adding, since an unsigned sum would wrap and make a very
        // distant region sort as a near one.
        sum = sum > UINT64_MAX - square ? UINT64_MAX : sum + square;
    }
    return sum;
}

} // namespace

World::World() : mFOWManager(std::make_unique<FOWManager>()) {}

World::~World()
{
    Unload();
}

// Splits the list in two: regions with more waiting to do are kept for the next pass, the rest
// leave it and get PostLoadEntities. With A still loading, B posting well and C's PostLoad
// failing, the list becomes A, C and only B is finished.
void World::PostLoadPass()
{
    mem::vector<Region*> finished;
    {
        // The lock is held across Level::PostLoad and SetRegionLoaded as well, so another thread
        // adding or removing a region waits until the whole walk is done.
        CriticalSectionLock lock(mPostLoadLock);
        size_t kept = 0;
        for (Region* region : mPostLoadList)
        {
            // A region still being loaded is treated as having no level.
            Level* level = region->IsLoadingFinished() ? region->GetLevelPtr() : nullptr;
            // A region without a usable level stays listed. One whose level has had its PostLoad
            // already skips the block below and goes straight to the finished ones.
            bool keep = level == nullptr;
            if (level != nullptr && !level->GetPostLoadCalled())
            {
                if (!level->PostLoad(true))
                {
                    // A failed PostLoad is tried again on the next pass.
                    keep = true;
                }
                else if (region->GetWorld() != nullptr)
                {
                    region->GetWorld()->SetRegionLoaded(region, true);
                }
                else
                {
                    LogUncategorised(kLogError, "Region::PostLoadLevel failed because of invalid world.");
                }
            }
            if (keep)
            {
                // Compacts in place: kept never runs ahead of the element being read, so no entry
                // is overwritten before it has been seen.
                mPostLoadList[kept++] = region;
            }
            else
            {
                finished.push_back(region);
            }
        }
        mPostLoadList.resize(kept);
    }
    // Runs after the lock is released and from a separate list, so the entities' work neither
    // blocks threads that want the post-load list nor disturbs the walk over it.
    for (Region* region : finished)
    {
        region->PostLoadEntities();
    }
}

void World::AddRegionToPostLoadList(Region* region)
{
    CriticalSectionLock lock(mPostLoadLock);
    mPostLoadList.push_back(region);
}

// Takes out every occurrence, because AddRegionToPostLoadList does not look for duplicates.
void World::RemoveRegionFromPostLoadList(Region* region)
{
    CriticalSectionLock lock(mPostLoadLock);
    mPostLoadList.erase(std::remove(mPostLoadList.begin(), mPostLoadList.end(), region), mPostLoadList.end());
}

// Keeps mLoadedRegions free of duplicates: adding a listed region or removing an unlisted one
// leaves the list as it is. A repeated call with loaded set still refreshes the box and the grid.
// The iterator is taken before that refresh, so nothing the refresh calls may change
// mLoadedRegions.
void World::SetRegionLoaded(const Region* region, bool loaded)
{
    if (region == nullptr)
    {
        return;
    }
    const auto found = std::find(mLoadedRegions.begin(), mLoadedRegions.end(), region);
    if (loaded)
    {
        // The region takes its level's box here, on the thread that reads every region's box,
        // and the grid lists it by that box.
        Region* posted = const_cast<Region*>(region);
        // The box comes first, since RelistInGrid reads it to choose the cells.
        posted->UpdateBoundingBox();
        RelistInGrid(posted);
    }
    if (loaded && found == mLoadedRegions.end())
    {
        mLoadedRegions.push_back(const_cast<Region*>(region));
    }
    else if (!loaded && found != mLoadedRegions.end())
    {
        mLoadedRegions.erase(found);
    }
}

unsigned World::GetNumLevelsLoading() const
{
    return unsigned(std::count_if(mRegions.begin(), mRegions.end(),
                                  [](const Region* region) { return region->IsLevelLoading(); }));
}

void World::BuildConnectivity()
{
    for (Region* region : mRegions)
    {
        if (region != nullptr)
        {
            // Each region is matched against the whole table, so the regions to be connected must
            // be in it before this runs.
            region->BuildRegionConnectivity(mRegions);
        }
    }
    mConnectivityBuilt = true;
}

namespace
{

// Breadth-first over the neighbour lists from `start`, at most maxDepth steps past its own
// neighbours; true as soon as a frontier holds the target (when there is one).
bool SearchConnections(const Region* start, const Region* target, int maxDepth, mem::set<Region*>& visited)
{
    // The first frontier is the direct neighbours, and each round tests the frontier before
    // widening it. In a chain A-B-C, a maxDepth of 1 finds B from A but not C, though C is already
    // in the visited set; finding C takes 2. With 0 nothing is tested and only the neighbours are
    // collected.
    mem::vector<Region*> frontier = start->GetConnectedRegions();
    visited.insert(frontier.begin(), frontier.end());
    mem::vector<Region*> next;
    for (int depth = 0; depth < maxDepth; ++depth)
    {
        if (target != nullptr && std::find(frontier.begin(), frontier.end(), target) != frontier.end())
        {
            return true;
        }
        next.clear();
        for (const Region* region : frontier)
        {
            for (Region* neighbour : region->GetConnectedRegions())
            {
                // Only a region not seen before enters the next frontier, so loops in the
                // connections cannot keep the search going.
                if (visited.insert(neighbour).second)
                {
                    next.push_back(neighbour);
                }
            }
        }
        if (next.empty())
        {
            return false;
        }
        frontier.swap(next);
    }
    return false;
}

} // namespace

// A region is connected to itself at any depth. Any other target needs a maxDepth of at least 1,
// even a direct neighbour, because SearchConnections tests nothing at 0.
bool World::AreRegionsConnected(const Region* a, const Region* b, int maxDepth) const
{
    if (a == nullptr || b == nullptr)
    {
        return false;
    }
    if (a == b)
    {
        return true;
    }
    mem::set<Region*> visited;
    return SearchConnections(a, b, maxDepth, visited);
}

void World::GetConnectedRegionSet(const Region* region, mem::set<Region*>& out, int maxDepth) const
{
    if (region == nullptr)
    {
        return;
    }
    // The region itself goes in first, so that a link back to it does not expand it again.
    // Whatever else the caller left in the set counts as visited too, and the search does not go
    // on through it unless it is a direct neighbour.
    out.insert(const_cast<Region*>(region));
    SearchConnections(region, nullptr, maxDepth, out);
}

// Chooses which regions to look at in one of three ways, then lets UpdateRegion judge each: the
// grid's candidates when there is a grid, the whole table sorted by distance in the editor, and
// otherwise the table in its own order.
void World::Update(const mem::vector<Sphere>& interest, const mem::vector<WorldFrustum>& views)
{
    mLastInterest = interest;
    mLastViews = views;
    if (mDebugStatistics)
    {
        PostStatistics(views);
    }
    const int timeStep = gEngine != nullptr ? gEngine->GetUpdateTime() : 0;
    // One buffer serves all regions in turn; DecideRegionStreaming refills it for each.
    mem::vector<Frustum> scratch(views.size());
    if (mRegionGrid != nullptr)
    {
        for (const Sphere& sphere : interest)
        {
            // The square around the sphere seen from above: a centre of 100 and a radius of 30
            // give an edge at 70 and a side of 60, so it ends at 130. This only narrows the
            // choice, as the real box is tested against the sphere later.
            const Rect square(sphere.center.x - sphere.radius, sphere.center.z - sphere.radius,
                              sphere.radius * 2.0f, sphere.radius * 2.0f);
            mRegionGrid->CollectRegions(square, mCandidates);
        }
        for (Region* region : mCandidates)
        {
            UpdateRegion(timeStep, region, interest, views, scratch);
        }
        mCandidates.clear();
        return;
    }
    if (gEngine != nullptr && gEngine->IsEditorMode() && !interest.empty())
    {
        // Nearest first, so that the editor's forced loads start where the user looks.
        const Vec3& centre = interest.front().center;
        const int64_t cx = TruncateToInt64(centre.x);
        const int64_t cy = TruncateToInt64(centre.y);
        const int64_t cz = TruncateToInt64(centre.z);
        mem::vector<std::pair<uint64_t, Region*>> order;
        order.reserve(mRegions.size());
        for (Region* region : mRegions)
        {
            const IntVec3& offset = region->GetOffsetFromWorld();
            order.emplace_back(SquaredDistance(offset.x - cx, offset.y - cy, offset.z - cz), region);
        }
        // Stable, so regions at equal distances keep their table order and the load order does not
        // change from frame to frame.
        std::stable_sort(order.begin(), order.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& entry : order)
        {
            UpdateRegion(timeStep, entry.second, interest, views, scratch);
        }
        return;
    }
    // A region added while unloading one ahead of it does not shift the walk: go by a copy.
    const mem::vector<Region*> regions = mRegions;
    for (Region* region : regions)
    {
        UpdateRegion(timeStep, region, interest, views, scratch);
    }
}

void World::PostStatistics(const mem::vector<WorldFrustum>& views)
{
    if (gEngine == nullptr)
    {
        return;
    }
    if (!views.empty() && views.front().region != nullptr)
    {
        const Region* current = views.front().region;
        std::string line = "^bCurrent region " + current->GetName();
        if (mShowConnections)
        {
            for (const Region* neighbour : current->GetConnectedRegions())
            {
                line += " -> " + neighbour->GetName();
            }
        }
        // The line goes in as an argument, not as the format, so a percent sign in a region's name
        // is printed as it is.
        gEngine->AddStatisticText("%s", line.c_str());
    }
    for (Region* region : mLoadedRegions)
    {
        if (region->IsLevelLoading())
        {
            continue;
        }
        if (const Level* level = region->GetLevel(true))
        {
            // The prefix tells whether the level has its render data, and the number is how many
            // frames the region has gone without an update.
            gEngine->AddStatisticText(level->HasLoadedRenderData() ? "HRD: %s (%i)" : "---: %s (%i)",
                                      region->GetName().c_str(), int(region->GetFramesNotUpdated()));
        }
    }
}

// Answers whether the region is to be updated at all and fills out with how far. It must touch a
// sphere of interest and lie within the preload margin of some view. As a side effect, scratch is
// left holding the views in this region's frame, which UpdateRegion then hands on.
bool World::DecideRegionStreaming(const Region& region, const mem::vector<Sphere>& spheres,
                                  const mem::vector<WorldFrustum>& views, mem::vector<Frustum>& scratch,
                                  RegionStreaming& out)
{
    out = RegionStreaming();
    scratch.resize(views.size());
    // Each view in this region's frame, pushed out by 10.
    for (size_t i = 0; i < views.size(); ++i)
    {
        // The vector that takes a point from the view's frame to this region's. A view without a
        // region is taken to be in this region's frame already.
        const Vec3 delta =
            views[i].region != nullptr
                ? OffsetDifference(views[i].region->GetOffsetFromWorld(), region.GetOffsetFromWorld())
                : Vec3();
        const uint32_t count = views[i].frustum.GetNumPlanes();
        scratch[i].numPlanes = count;
        for (uint32_t p = 0; p < count; ++p)
        {
            const Plane& plane = views[i].frustum.planes[p];
            // Shifts the plane by delta and then moves it outward. With a normal of (1, 0, 0), a d
            // of -5 and a delta of 60 in x, the view's edge at x = 5 becomes 65 here; d becomes -5
            // - 60 + 10 = -55, so the edge lies at 55, ten units further out.
            scratch[i].planes[p] = Plane(plane.normal, plane.d - Dot(plane.normal, delta) + kViewMargin);
        }
    }
    // Two boxes for two frames: the region's own for the shifted views, the world one for the
    // spheres, whose centres are world positions.
    const ABBox& box = region.GetBoundingBox();
    const ABBox worldBox = region.GetWorldBox();
    const bool wanted = std::any_of(spheres.begin(), spheres.end(),
                                    [&worldBox](const Sphere& sphere)
                                    { return sphere.radius > 0.0f && worldBox.IntersectsSphere(sphere); });
    // Without a view nothing is streamed, even inside a sphere of interest. A sphere with a radius
    // of 0 wants nothing either.
    if (!wanted || views.empty())
    {
        return false;
    }
    for (size_t l = 0; l < scratch.size(); ++l)
    {
        // Once one view has passed the preload test it is not repeated: later views can then only
        // add the update flag.
        if (!out.preload && !box.IntersectsFrustum(scratch[l], kPreloadMargin - kViewMargin))
        {
            continue;
        }
        out.preload = true;
        // Only the first view asks for render data. A region that just a later view can see is
        // preloaded and updated, but gets neither render flag here.
        if (l == 0 && box.IntersectsFrustum(scratch[0], kRenderDataMargin - kViewMargin))
        {
            out.backgroundRenderData = true;
            // The negative margin takes back the push of 10, so render data is required only when
            // the box meets the view itself, while within 20 units it is merely wanted in the
            // background.
            out.requireRenderData = box.IntersectsFrustum(scratch[0], -kViewMargin);
        }
        if (box.IntersectsFrustum(scratch[l]))
        {
            out.update = true;
            // No later view could change anything: preload and update are both set, and the render
            // flags depend on view 0 alone.
            break;
        }
    }
    return out.preload;
}

void World::UpdateRegion(int timeStep, Region* region, const mem::vector<Sphere>& spheres,
                         const mem::vector<WorldFrustum>& views, mem::vector<Frustum>& scratch)
{
    RegionStreaming streaming;
    if (region == nullptr || !DecideRegionStreaming(*region, spheres, views, scratch, streaming))
    {
        return;
    }
    // The frusta passed here are the ones DecideRegionStreaming has just moved into this region's
    // frame, so the two calls must stay paired per region.
    region->Update(timeStep, scratch.data(), unsigned(scratch.size()), streaming.preload, streaming.update,
                   streaming.backgroundRenderData, streaming.requireRenderData);
}

// Rebuilds the grid from the current boxes of all regions. A box that changes afterwards is not
// noticed by the grid and has to be listed anew through RelistInGrid.
void World::CreateWorldGrid()
{
    mRegionGrid.reset();
    ComputeWorldBounds();
    const ABBox& bounds = mWorldBounds;
    // The rectangle lies on the ground plane: its y and height carry the world's z.
    const Rect rectangle(bounds.center.x - bounds.halfExtents.x, bounds.center.z - bounds.halfExtents.z,
                         bounds.halfExtents.x * 2.0f, bounds.halfExtents.z * 2.0f);
    // One cell per 64 units along the longer side, and at least one so that a small world
    // still streams through its grid.
    const double cells = std::max(rectangle.width, rectangle.height) * 0.015625;
    // A longer side of 1000 gives 15.6, cut to 15 cells; 30 gives 1; 100000 would give 1562 and is
    // held at 1024, which makes each cell about 98 units wide.
    const uint32_t count = cells >= 1.0 ? uint32_t(std::min(cells, double(kMaxGridCells))) : 1u;
    mRegionGrid = std::make_unique<WorldRegionGrid>(rectangle, count);
    for (Region* region : mRegions)
    {
        if (region != nullptr)
        {
            mRegionGrid->Insert(region->GetWorldBox(), region);
        }
    }
}

void World::RelistInGrid(Region* region)
{
    // Without a grid there is nothing to correct, since CreateWorldGrid reads the boxes as they
    // are when it runs.
    if (mRegionGrid == nullptr)
    {
        return;
    }
    const ABBox box = region->GetWorldBox();
    const Rect& grid = mRegionGrid->GetRectangle();
    // In doubles: the edges of boxes far out are compared without rounding.
    const double x = box.center.x;
    const double z = box.center.z;
    const double hx = box.halfExtents.x;
    const double hz = box.halfExtents.z;
    // The box must lie wholly inside the grid. With a grid from 0 to 640, a box centred at 600
    // with a half extent of 64 reaches 664 and causes a rebuild, which finds the region only if it
    // is in mRegions.
    if (x - hx >= double(grid.x) && x + hx <= double(grid.x) + double(grid.width) &&
        z - hz >= double(grid.y) && z + hz <= double(grid.y) + double(grid.height))
    {
        // The old listing goes first, or the region would stay in the cells of its former box as
        // well.
        mRegionGrid->Remove(region);
        mRegionGrid->Insert(box, region);
        return;
    }
    // Past the grid's edge the region would be listed in the edge cells alone, and found nowhere
    // beyond them.
    CreateWorldGrid();
}

// Only for an entity that is in no region yet; one that already has a region is moved with
// SetCoords instead.
bool World::AddEntity(Entity* entity, const WorldCoords& coords, bool skipNetworkNotify)
{
    Region* region = coords.GetRegion();
    if (entity == nullptr || region == nullptr || entity->GetRegion() != nullptr)
    {
        return false;
    }
    return region->AddEntity(entity, coords, skipNetworkNotify, true);
}

void World::RemoveEntity(Entity* entity, bool notify)
{
    Region* region = entity != nullptr ? entity->GetRegion() : nullptr;
    if (region == nullptr)
    {
        return;
    }
    ConnectionManager* connection = gEngine != nullptr ? gEngine->GetNetworkConnectionManager() : nullptr;
    if (notify && connection != nullptr)
    {
        if (NetworkEntityList* list = connection->GetNetworkEntityList())
        {
            // The clients are told while the entity still belongs to its region; the region lets
            // go of it only afterwards.
            list->RemoveEntityFromAllClients(entity);
        }
    }
    region->RemoveEntity(entity, true);
}

// Moves an entity within its region or into another one. Within a region the level just moves it.
// Across regions it leaves the old level's network list and tree and enters the new ones. An
// entity marked for deletion on entering an unloaded level is destroyed when the target is not
// loaded.
void World::SetCoords(Entity* entity, const WorldCoords& coords)
{
    Region* from = entity != nullptr ? entity->GetRegion() : nullptr;
    Region* to = coords.GetRegion();
    // Judged before the entity leaves the level it is in: refused by the new one, it would be
    // in none.
    if (from == nullptr || to == nullptr ||
        !Level::IsPlaceable(*entity, coords.GetRegionCoords(), mPlacementLog))
    {
        return;
    }
    const bool deleteOnUnloaded = entity->DeleteOnEnteringUnloadedLevel();
    // An entity that must survive needs its target level now. If none can be had, it returns
    // before anything has changed and the entity stays where it was.
    if (!deleteOnUnloaded && to->GuaranteedGetLevel(false) == nullptr)
    {
        return;
    }
    // Membership of the network list belongs to a level, so it is remembered here and restored in
    // the new level at the end.
    bool inNetworkList = false;
    if (from != to)
    {
        if (Level* level = from->GetLevel(false))
        {
            inNetworkList = level->IsInNetworkList(entity);
            if (inNetworkList)
            {
                level->RemoveEntityFromNetworkList(entity);
            }
            level->RemoveEntity(entity, false);
        }
    }
    if (!to->IsLevelLoaded() && deleteOnUnloaded)
    {
        if (gEngine != nullptr)
        {
            gEngine->Log(kLogWarning, gLogEngine, "Entity '%s' tried to move into an unloaded level.",
                         entity->GetObjectName());
        }
        // From here on the entity is taken apart in order: physics, network bookkeeping, its own
        // notice of leaving the world, then destruction. The network steps need its object id, so
        // they come while it still exists.
        entity->SetPhysicsSimulation(kPhysicsNone);
        if (gEngine != nullptr && gEngine->IsNetworkServer())
        {
            if (NetworkEntityList* list = gEngine->GetNetworkConnectionManager()->GetNetworkEntityList())
            {
                list->RemoveEntity(int(entity->GetObjectId() >> 28), entity);
            }
            if (NetworkControllerBase* controller = gEngine->GetNetworkController())
            {
                controller->OnEntityRemoved(entity->GetObjectId());
            }
        }
        entity->OnRemoveFromWorld();
        // The entity is gone after this, so a caller must not count on its pointer after SetCoords
        // when DeleteOnEnteringUnloadedLevel holds.
        ObjectManager::Get()->DestroyObjectEx(entity, nullptr, 0);
        return;
    }
    Level* level = to->GuaranteedGetLevel(false);
    if (level == nullptr)
    {
        return;
    }
    if (from == to)
    {
        // The level stays the same, so the network list needs no change.
        level->MoveEntity(entity, coords.GetRegionCoords());
        return;
    }
    // Straight into the new level's tree: the entity is told OnAddToLevel, not OnAddToWorld.
    level->AddEntity(entity, coords.GetRegionCoords());
    if (inNetworkList)
    {
        level->AddEntityToNetworkList(entity);
    }
}

// Does nothing for an entity outside any region or in a region that is still loading or has no
// level. Its counterpart below logs an error for a missing level instead.
void World::AddEntityToNetworkList(Entity* entity)
{
    Region* region = entity != nullptr ? entity->GetRegion() : nullptr;
    if (region == nullptr || region->IsLevelLoading())
    {
        return;
    }
    if (Level* level = region->GetLevel(false))
    {
        level->AddEntityToNetworkList(entity);
    }
}

void World::RemoveEntityFromNetworkList(Entity* entity)
{
    Region* region = entity != nullptr ? entity->GetRegion() : nullptr;
    if (region == nullptr)
    {
        return;
    }
    if (Level* level = region->GetLevel(true))
    {
        level->RemoveEntityFromNetworkList(entity);
        return;
    }
    LogUncategorised(kLogError, "Attempt to remove entity from NetworkList on NULL level (%s, id: %d).",
                     entity->GetObjectName(), int(entity->GetObjectId()));
}

void World::UnloadExtraRegions(bool randomize)
{
    for (Region* region : mRegions)
    {
        region->PrepareUnload(randomize);
    }
}

void World::UpdateRegionUsage(Region* region)
{
    ++mRegionUsageCount;
    mLastUsageRegion = region;
    // A region unloading here leaves the loaded list: walk a copy.
    const mem::vector<Region*> regions = mRegions;
    for (Region* each : regions)
    {
        each->UpdateUsage(region);
    }
}

void World::PreDeviceReset()
{
    // Asked first, so that a device reset does not call for the generator when there is none.
    if (Singleton<GraphicsNoiseGen>::HasInstantiated())
    {
        Singleton<GraphicsNoiseGen>::Get()->PreDeviceReset();
    }
    for (Region* region : mRegions)
    {
        region->PreDeviceReset();
    }
}

void World::PostDeviceReset()
{
    if (Singleton<GraphicsNoiseGen>::HasInstantiated())
    {
        Singleton<GraphicsNoiseGen>::Get()->PostDeviceReset();
    }
    for (Region* region : mRegions)
    {
        region->PostDeviceReset();
    }
}

void World::ReloadGenerationDependentData()
{
    for (Region* region : mRegions)
    {
        region->ReloadGenerationDependentData();
    }
}

// The same shift DecideRegionStreaming makes, without the margin. A normal of (0, 1, 0) with a d
// of 3 bounds y at -3; a delta of 5 in y gives 3 - 5 = -2, which bounds it at 2. Normals are
// unchanged because frames differ only by an offset.
void World::ShiftFrustum(const Frustum& in, const Vec3& delta, Frustum& out)
{
    const uint32_t count = in.GetNumPlanes();
    out.numPlanes = count;
    for (uint32_t i = 0; i < count; ++i)
    {
        const Plane& plane = in.planes[i];
        out.planes[i] = Plane(plane.normal, plane.d - Dot(plane.normal, delta));
    }
}

// Null means that the index names no region, which keeps it apart from a region with an empty
// name.
const char* World::GetRegionName(int index) const
{
    const Region* region = GetRegion(index);
    return region != nullptr ? region->GetName().c_str() : nullptr;
}

void World::SetRegionName(int index, const char* name)
{
    if (Region* region = GetRegion(index))
    {
        region->SetName(name != nullptr ? name : "");
    }
}

int World::AddRegion(const char* name, const IntVec3& offset, const ABBox& box, const RegionId& id)
{
    // The size before the push is the slot the region is about to take, so its stored index and
    // its position agree from the start.
    const int index = GetNumRegions();
    Region* region = new Region(this, index, name != nullptr ? name : "", box, offset, id);
    mRegions.push_back(region);
    return index;
}

int World::AddRegion(const char* name, const IntVec3& offset)
{
    const int index = AddRegion(name, offset, ABBox(), RegionId());
    Region* region = mRegions[size_t(index)];
    if (region->LoadLevel(false, true))
    {
        return index;
    }
    LogUncategorised(kLogError, "Couldn't load %s\n", region->GetName().c_str());
    // The region was appended last, so taking it out again leaves every other index as it was.
    RemoveRegion(index);
    return -1;
}

int World::AddRegion(Level* level, const IntVec3& offset)
{
    // A null level is accepted: the region then starts with a default box.
    const ABBox box =
        level != nullptr ? level->GetBoundingBox() : ABBox(Vec3(), Vec3(100.0f, 100.0f, 100.0f));
    const int index = GetNumRegions();
    Region* region = new Region(this, index, "Unnamed", box, offset, RegionId());
    mRegions.push_back(region);
    region->SetLevel(level);
    return index;
}

// Takes the region out of everything that refers to it before deleting it: the loaded list, its
// neighbours, their portals, the grid, the id map and the table. The indexes of later regions drop
// by one, so an index held by a caller has to be looked up again.
void World::RemoveRegion(int index)
{
    Region* region = GetRegion(index);
    if (region == nullptr)
    {
        return;
    }
    // A load still running would go on using the region after it had been deleted.
    region->WaitForLoadingToFinish();
    SetRegionLoaded(region, false);
    // Every occurrence: a neighbour listed twice must not stay behind as a dangling pointer. The
    // portals' cached partners and the grid forget it too; a portal then finds its partner by id,
    // which no longer names it.
    for (Region* other : mRegions)
    {
        other->RemoveConnectedRegion(region);
        for (int i = 0; i < other->GetNumPortals(); ++i)
        {
            if (Portal* portal = other->GetPortal(i))
            {
                portal->ForgetConnectedRegion(region);
            }
        }
    }
    if (mRegionGrid != nullptr)
    {
        mRegionGrid->Remove(region);
    }
    // The id map follows the table: the removed index goes, later indexes move down by one.
    for (auto it = mRegionIndexById.begin(); it != mRegionIndexById.end();)
    {
        // Removing index 2 from a map of a to 1, b to 2 and c to 3 leaves a at 1 and c at 2. The
        // erase returns the next entry, so the loop must not advance again.
        if (it->second == index)
        {
            it = mRegionIndexById.erase(it);
            continue;
        }
        if (it->second > index)
        {
            --it->second;
        }
        ++it;
    }
    mRegions.erase(mRegions.begin() + index);
    delete region;
    // Only the regions behind the gap have moved; this brings their stored index, which
    // GetLevelRegion relies on, back in line with their position.
    for (size_t i = size_t(index); i < mRegions.size(); ++i)
    {
        mRegions[i]->SetWorldIndex(int(i));
    }
}

// Compares pointers without following them, so asking about a region that is not in this table
// simply gives -1.
int World::GetRegionIndex(const Region* region) const
{
    const auto found = std::find(mRegions.begin(), mRegions.end(), region);
    return found != mRegions.end() ? int(found - mRegions.begin()) : -1;
}

int World::GetLevelRegion(const Level* level) const
{
    return level != nullptr && level->GetRegion() != nullptr ? level->GetRegion()->GetWorldIndex() : -1;
}

Level* World::GetRegionLevel(int index) const
{
    Region* region = GetRegion(index);
    return region != nullptr ? region->GetLevel(false) : nullptr;
}

Level* World::GuaranteedGetRegionLevel(int index) const
{
    Region* region = GetRegion(index);
    return region != nullptr ? region->GuaranteedGetLevel(false) : nullptr;
}

void World::UpdateRegionBoundingBox(const Level* level)
{
    for (Region* region : mRegions)
    {
        // Regions without a level hold a null pointer too, so a null argument has to be ruled out
        // or it would match the first of them.
        if (level != nullptr && region->GetLevelPtr() == level)
        {
            region->UpdateBoundingBox();
            return;
        }
    }
}

void World::UnloadLevel(int index, bool saveState)
{
    if (Region* region = GetRegion(index))
    {
        region->UnloadLevel(saveState, false);
    }
}

// Only the levels are unloaded; the regions themselves stay in the table with their indexes.
void World::UnloadAllRegions()
{
    for (Region* region : mRegions)
    {
        if (Level* level = region->GetLevel(true))
        {
            level->Unload(false);
        }
    }
}

void World::DestroyAllEntities()
{
    for (Region* region : mRegions)
    {
        region->DestroyLevelEntities();
    }
}

// Returns the world to its empty state; the destructor calls it too, so it has to work on a world
// that is already empty. Loads are waited for first, then the entities go while all regions still
// exist, then the regions, and the shared data last.
void World::Unload()
{
    for (const Region* region : mRegions)
    {
        region->WaitForLoadingToFinish();
    }
    mQuestFiles.clear();
    mPlayerSpawnPoints.clear();
    DestroyAllEntities();
    // Each region's destructor takes it off the loaded and post-load lists.
    for (Region* region : mRegions)
    {
        delete region;
    }
    mRegions.clear();
    {
        CriticalSectionLock lock(mPostLoadLock);
        mPostLoadList.clear();
    }
    mLoadedRegions.clear();
    mLastViews.clear();
    mLastInterest.clear();
    mLastUsageRegion = nullptr;
    mQuestFiles.clear();
    mFileName.clear();
    mLeftOut.clear();
    mSectorDataPath.clear();
    mWorldFilePath.clear();
    mWorldFileRead = FileStamp();
    mSectorDataLeftOut = false;
    mSectorDataMissing = false;
    mCarriedChunks.clear();
    mRegionsLoaded = false;
    mConnectivityBuilt = false;
    mRegionGrid.reset();
    mWorldBounds = ABBox();
    // Records another world's load put in the one manager are that world's to unload.
    if (gEngine != nullptr && HoldsItsSectorData())
    {
        gEngine->GetSectorDataManager().Unload();
    }
    // The groups stay in the list, but no longer as this world's.
    InstanceGroupManager::Disown(mInstanceGroupsClaim);
    mSectorDataClaim = 0;
    mInstanceGroupsClaim = 0;
    if (mMapFile != nullptr)
    {
        CriticalSectionLock lock(mMapFileLock);
        // The file's own source closes it: the engine may already be past its file system.
        mMapFile->GetSource()->CloseFile(mMapFile);
        mMapFile = nullptr;
    }
}

// The sector data manager is shared between worlds; the data is this world's only while the
// manager's owner equals the claim this world took. Without an engine there is no manager to
// disagree, and the answer is true.
bool World::HoldsItsSectorData() const
{
    return gEngine == nullptr || gEngine->GetSectorDataManager().GetOwner() == mSectorDataClaim;
}

bool World::HoldsItsInstanceGroups() const
{
    return InstanceGroupManager::Get()->GetOwner() == mInstanceGroupsClaim;
}

// With fill set, new claims are taken even if this world has some already, because it is about to
// put its own data there. Otherwise a claim is taken only where there is none, which 0 stands for.
void World::ClaimSharedData(bool fill)
{
    if (gEngine != nullptr && (fill || mSectorDataClaim == 0))
    {
        mSectorDataClaim = gEngine->GetSectorDataManager().Claim();
    }
    if (fill || mInstanceGroupsClaim == 0)
    {
        mInstanceGroupsClaim = InstanceGroupManager::Get()->Claim();
    }
}

void World::LogRegionStates() const
{
    LogUncategorised(kLogNormal, "--- Region States");
    unsigned index = 0;
    for (const Region* region : mLoadedRegions)
    {
        LogUncategorised(kLogNormal, "%u: %s (%u)", index++, region->GetName().c_str(),
                         region->GetFramesNotUpdated());
    }
    LogUncategorised(kLogNormal, "%u/%u Regions Loaded", unsigned(mLoadedRegions.size()),
                     unsigned(mRegions.size()));
}

Region* World::GetRegion(int index) const
{
    // Every lookup by index comes through this check, so the -1 of a failed search can be passed
    // on and gives null.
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

// Keeps at most one id per index, which is why the search may stop at the first match. With a at 0
// and b at 1, registering b for 0 drops a and moves b to 0, leaving index 1 without an id.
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

void World::ClearPendingRequests()
{
    mPendingDisturbances.clear();
    mPendingDecals.clear();
}

} // namespace GAME

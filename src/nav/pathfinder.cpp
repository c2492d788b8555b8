/*
 * Runs the navigation store on two threads. Callers queue commands, and one worker executes them
 * in order against the tile cache, leaving its results as pending mesh changes and section
 * updates. Update, on the main thread, applies both, queues a commit after obstacle changes and
 * wakes the worker; a request's effect therefore shows only after a later Update, or once
 * FinishWork has drained the queue. mWorkLock guards the queue and its sequence numbers,
 * mNavMeshLock the pending changes and mesh edits, mSectionLock the sections and their updates.
 * The debug drawing at the end reads the mesh and the main thread's own obstacle copies.
 */
#include "nav/pathfinder.h"

#include "engine/core/log.h"
#include "engine/engine.h"
#include "engine/math/obbox.h"
#include "engine/uncategorisedlog.h"
#include "io/binaryreader.h"
#include "nav/navalloc.h"
#include "nav/navpolysearch.h"
#include "nav/navtilebuilder.h"
#include "nav/navtilecache.h"
#include "render/graphicsengine.h"
#include "ui/debugrendermanager.h"
#include "world/level.h"
#include "world/region.h"

#include <recastnavigation/DetourAlloc.h>
#include <recastnavigation/DetourTileCacheBuilder.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace GAME
{

namespace
{

// Built on the calling thread, run and then deleted by the worker. The bytes are copied up front,
// so the load does not depend on the caller keeping them; the key is only compared, never read
// through. Execute moves the copy on into the section, so a command can run only once.
class AddSectionCommand : public PathFinderCommand
{
public:
    AddSectionCommand(PathFinder* owner, const void* key, const IntVec3& offset, const void* data,
                      unsigned size, const std::string& name)
        : PathFinderCommand(owner), mKey(key), mOffset(offset), mSize(size), mName(name)
    {
        // Also an empty blob gets its (empty) copy: a section update without one is a removal,
        // and the key would never settle.
        if (data != nullptr)
        {
            mData.reset(new uint8_t[size]);
            std::memcpy(mData.get(), data, size);
        }
    }
    void Execute() override { mOwner->AddSection(mKey, mOffset, std::move(mData), mSize, mName); }
    std::string GetDescription() const override { return "ADDSECTION: " + mName; }

private:
    const void* mKey;
    IntVec3 mOffset;
    std::unique_ptr<uint8_t[]> mData;
    unsigned mSize;
    std::string mName;
};

// Carries just the key: which state of the section is the newest is looked up when the command
// runs, after all commands queued before it.
class RemoveSectionCommand : public PathFinderCommand
{
public:
    RemoveSectionCommand(PathFinder* owner, const void* key) : PathFinderCommand(owner), mKey(key) {}
    void Execute() override { mOwner->RemoveSection(mKey); }
    std::string GetDescription() const override { return "REMOVE"; }

private:
    const void* mKey;
};

class AddObstacleCommand : public PathFinderCommand
{
public:
    AddObstacleCommand(PathFinder* owner, const NavObstacleDesc& desc) : PathFinderCommand(owner), mDesc(desc)
    {
    }
    void Execute() override { mOwner->AddObstacleNow(mDesc); }
    std::string GetDescription() const override { return "ADDOBSTACLE"; }

private:
    NavObstacleDesc mDesc;
};

class RemoveObstacleCommand : public PathFinderCommand
{
public:
    RemoveObstacleCommand(PathFinder* owner, unsigned id) : PathFinderCommand(owner), mId(id) {}
    void Execute() override { mOwner->RemoveObstacleNow(mId); }
    std::string GetDescription() const override { return "REMOVEOBSTACLE"; }

private:
    unsigned mId;
};

// Adding and removing obstacles only leaves requests in the tile cache. This command makes the
// cache process them, so a whole batch shares one rebuilding pass.
class CommitObstaclesCommand : public PathFinderCommand
{
public:
    explicit CommitObstaclesCommand(PathFinder* owner) : PathFinderCommand(owner) {}
    void Execute() override { mOwner->CommitObstacles(); }
    std::string GetDescription() const override { return "COMMITOBSTACLES"; }
};

} // namespace

void PathFinderThread::Run()
{
    mOwner->ThreadCallback(mStop);
}

PathFinder::PathFinder(const NavConfig& config)
{
    // Detour allocates through the hooks from here on.
    InstallNavAllocators();
    mTileSize = float(config.tileSize);
    for (int area = 0; area < DT_MAX_AREAS; ++area)
    {
        mFilter.setAreaCost(area, 1.0f);
    }
    // Detour accepts a polygon that has at least one included flag and no excluded one, so a
    // polygon whose flags are 0 is still left out.
    mFilter.setIncludeFlags(0xffff);
    mFilter.setExcludeFlags(0);

    mAllocator = std::make_unique<NavLinearAllocator>();
    mCompressor = std::make_unique<NavPassThroughCompressor>();
    mTileCache = std::make_unique<NavTileCache>();
    NavTileCacheParams params;
    params.cellSize = config.cellSize;
    params.cellHeight = config.cellHeight;
    // Rounded instead of cut off: 32 / 0.2 should give 160 cells, and a float quotient a hair
    // below that would otherwise become 159.
    params.width = params.height = int(mTileSize / config.cellSize + 0.5f);
    params.walkableHeight = config.agentHeight;
    params.walkableRadius = config.agentRadius;
    params.walkableClimb = config.agentMaxClimb;
    params.maxSimplificationError = config.edgeMaxError;
    params.maxTiles = kMaxTiles;
    mTileCache->Init(params, mAllocator.get(), mCompressor.get());

    mNavMesh = dtAllocNavMesh();
    // The origin stays zero, as in the tile cache's parameters, and the tile size is the same.
    // Both have to agree, or rebuilt tiles would lie at the wrong places. With tiles of 32 units,
    // tile 3 covers 96 to 128 on its axis.
    dtNavMeshParams meshParams{};
    meshParams.tileWidth = mTileSize;
    meshParams.tileHeight = mTileSize;
    meshParams.maxTiles = kMaxTiles;
    meshParams.maxPolys = 1024;
    mNavMesh->init(&meshParams);
    mQuery = dtAllocNavMeshQuery();
    mQuery->init(mNavMesh, kQueryNodes);

    // Started last, because the worker's loop uses the cache and the mesh set up above.
    mThread = std::make_unique<PathFinderThread>(this);
    mThread->SetName("PathFindingThread");
    mThread->Start();
}

PathFinder::~PathFinder()
{
    // The worker has to be gone before anything it uses is freed. From then on this thread is the
    // only user, which is why the clean-up below takes no locks.
    mThread->GetStopEvent().SetSignaled();
    mThread->WaitForExit();
    mThread.reset();
    for (PathFinderCommand* command : mWorkQueue)
    {
        delete command;
    }
    // The mesh takes over tile data only when a change is applied, so changes still waiting own
    // theirs. Removals carry null, which dtFree ignores.
    for (NavTileChange& change : mPendingChanges)
    {
        dtFree(change.data);
    }
    // The query holds a pointer to the mesh and therefore goes first.
    dtFreeNavMeshQuery(mQuery);
    dtFreeNavMesh(mNavMesh);
    // The cache borrows its allocator, its compressor and the layer bytes inside the sections, so
    // it is destroyed here while those members still exist.
    mTileCache.reset();
}

// Neither pointer is owned. Update holds the query lock while it edits the mesh, so the lock has
// to live as long as it is set here.
void PathFinder::SetAgentHandler(AgentHandler* handler, CriticalSection* queryLock)
{
    mAgentHandler = handler;
    mQueryLock = queryLock;
}

// The caller holds mWorkLock. Numbering and appending under one lock keep the numbers in queue
// order, so IsWorkComplete needs to compare only the last finished number with the last issued
// one. The worker is not signalled here; Update does that.
void PathFinder::Queue(PathFinderCommand* command)
{
    command->sequence = ++mIssuedSequence;
    mWorkQueue.push_back(command);
}

// The data's address doubles as the section's key, so RemoveData and the queries need that same
// address. A null offset pointer stands for the zero offset, and a negative size counts as 0. The
// blob is copied before the lock is taken, so a large copy does not hold up the worker.
void PathFinder::AddData(const IntVec3* regionOffset, const void* data, int size,
                         const std::string& regionName)
{
    const IntVec3 offset = regionOffset != nullptr ? *regionOffset : IntVec3();
    auto* command = new AddSectionCommand(this, data, offset, data, unsigned(std::max(size, 0)), regionName);
    CriticalSectionLock lock("PathFinder::AddData", mWorkLock);
    Queue(command);
}

void PathFinder::RemoveData(const void* key)
{
    auto* command = new RemoveSectionCommand(this, key);
    CriticalSectionLock lock("PathFinder::RemoveData", mWorkLock);
    Queue(command);
}

// A null key counts as loaded, so a caller waiting for a level without navigation data is not kept
// waiting. For other keys true means settled, which includes a blob that was refused;
// HasNavMeshTiles tells the two apart.
bool PathFinder::IsNavDataLoaded(const void* key) const
{
    if (key == nullptr)
    {
        return true;
    }
    CriticalSectionLock lock(mSectionLock);
    return mSections.count(key) != 0;
}

bool PathFinder::HasNavMeshTiles(const void* key) const
{
    CriticalSectionLock lock(mSectionLock);
    const auto found = mSections.find(key);
    return key != nullptr && found != mSections.end() && found->second.loaded;
}

// Counts settled sections, including refused blobs that gave no tile; GetNumSectionsWithTiles
// leaves those out.
unsigned PathFinder::GetNumSectionsLoaded() const
{
    CriticalSectionLock lock(mSectionLock);
    return unsigned(mSections.size());
}

unsigned PathFinder::GetNumSectionsWithTiles() const
{
    CriticalSectionLock lock(mSectionLock);
    return unsigned(std::count_if(mSections.begin(), mSections.end(),
                                  [](const auto& section) { return section.second.loaded; }));
}

// Heights below 3 are raised to 3, and the cylinder reaches from half a height below the position
// to one height above it. A height of 2 at y = 10 becomes h = 3: the bottom lies at 8.5, the
// stored height is 4.5 and the top is at 13.
unsigned PathFinder::AddObstacle(const Vec3& worldPosition, float radius, float height)
{
    NavObstacleDesc desc;
    const float h = std::max(height, 3.0f);
    desc.position = Vec3(worldPosition.x, worldPosition.y - h / 2.0f, worldPosition.z);
    desc.radius = radius;
    desc.height = 1.5f * h;
    return QueueObstacle(desc);
}

unsigned PathFinder::AddObstacle(const OBBox& box)
{
    NavObstacleDesc desc;
    const Vec3& e = box.halfExtents;
    // Half the box's extent along world y: each half extent counts by how far its axis points up
    // or down, so a tilted box is covered too.
    const float hy =
        std::fabs(e.x * box.xAxis.y) + std::fabs(e.y * box.yAxis.y) + std::fabs(e.z * box.zAxis.y);
    const Vec3 x = box.xAxis * e.x;
    const Vec3 y = box.yAxis * e.y;
    const Vec3 z = box.zAxis * e.z;
    const Vec3& c = box.center;
    // The volume keeps the box's top and reaches one more half height below its bottom. With the
    // centre at y = 10 and hy = 1 the box spans 9 to 11 and the obstacle 8 to 11, hence the height
    // of 3 * hy.
    const float bottom = c.y - 2.0f * hy;
    desc.position = Vec3(c.x, bottom, c.z);
    // The order walks around the footprint instead of crossing it. For an upright, axis-aligned
    // box with half extents 2 in x and 1 in z, the corners relative to the centre are (-2, -1),
    // (2, -1), (2, 1) and (-2, 1). Their heights are dropped for the common bottom.
    const Vec3 corners[4] = {c - x - y - z, c + x - y - z, c + x + y + z, c - x + y + z};
    for (int i = 0; i < 4; ++i)
    {
        desc.vertices[i] = Vec3(corners[i].x, bottom, corners[i].z);
    }
    desc.vertexCount = 4;
    desc.height = 3.0f * hy;
    return QueueObstacle(desc);
}

// Takes the description by value because it fills in the id. The id is returned before the worker
// has seen the obstacle, and 0 reports a refusal.
unsigned PathFinder::QueueObstacle(NavObstacleDesc desc)
{
    // The worker would find no place for it in the tile cache: refused here, where the caller
    // learns of it, before it takes an id.
    if (!mTileCache->CanHoldObstacle(desc.position, desc.radius, desc.height, desc.vertices,
                                     desc.vertexCount))
    {
        LogRelease(
            kLogError,
            "NavManager - Obstacle at (%g, %g, %g) of radius %g and height %g refused: not a number, or "
            "reaching beyond the world",
            double(desc.position.x), double(desc.position.y), double(desc.position.z), double(desc.radius),
            double(desc.height));
        return 0;
    }
    desc.id = ++mNextObstacleId;
    auto* command = new AddObstacleCommand(this, desc);
    // The main thread's own copy waits here until the next Update, so GetObstacle does not find a
    // new obstacle before then. The worker never touches this list, which is why it is filled
    // outside the lock.
    mQueuedDescs.push_back(desc);
    CriticalSectionLock lock("PathFinder::AddObstacle", mWorkLock);
    Queue(command);
    mObstaclesDirty = true;
    return desc.id;
}

// An id that is not known changes nothing: the worker's lookup finds no entry and the main
// thread's erase has nothing to erase. A commit is queued all the same.
void PathFinder::RemoveObstacle(unsigned id)
{
    auto* command = new RemoveObstacleCommand(this, id);
    NavObstacleDesc removal;
    removal.id = id;
    removal.vertexCount = -1; // marks a removal in the main thread's view
    mQueuedDescs.push_back(removal);
    CriticalSectionLock lock("PathFinder::RemoveObstacle", mWorkLock);
    Queue(command);
    mObstaclesDirty = true;
}

// Answers from the main thread's copy as of the last Update. The pointer leads into that map, so
// it should not be kept across an Update, which may erase or overwrite the entry.
const NavObstacleDesc* PathFinder::GetObstacle(unsigned id) const
{
    auto found = mObstacleDescs.find(id);
    return found != mObstacleDescs.end() ? &found->second : nullptr;
}

void PathFinder::Update()
{
    {
        // The mesh, section and work locks are taken one after the other, never inside each other.
        // RemoveSection on the worker takes mNavMeshLock while holding mSectionLock, so nesting
        // them the other way round here could deadlock.
        CriticalSectionLock lock("PathFinder::Update", mNavMeshLock);
        if (!mPendingChanges.empty())
        {
            // The query lock is taken inside mNavMeshLock. Code that holds the query lock must
            // therefore not wait for mNavMeshLock, or the two threads could block each other.
            if (mQueryLock != nullptr)
            {
                CriticalSectionLock queries("PathFinder::Update", *mQueryLock);
                NavTileCache::ApplyTileChanges(*mNavMesh, mPendingChanges);
            }
            else
            {
                NavTileCache::ApplyTileChanges(*mNavMesh, mPendingChanges);
            }
            mPendingChanges.clear();
            if (mHighlightRegion != nullptr)
            {
                // The outlines are copies of tile vertices and go stale as soon as tiles are
                // added, replaced or removed.
                RebuildHighlightOutlines();
            }
        }
    }
    {
        CriticalSectionLock lock("PathFinder::Update", mSectionLock);
        // Applied in the order the worker appended them, so a key loaded, removed and loaded again
        // ends with its last section. Replacing or erasing an entry frees the old blob; that can
        // wait until here because the worker takes the old layers out of the cache before it
        // appends the removal.
        for (auto& [key, section] : mSectionUpdates)
        {
            if (section.data != nullptr)
            {
                // A key loaded again replaces its section; the worker removed the old one's tiles.
                mSections[key] = std::move(section);
            }
            else
            {
                mSections.erase(key);
            }
        }
        mSectionUpdates.clear();
    }
    {
        CriticalSectionLock lock("PathFinder::Update", mWorkLock);
        // The worker may already have taken the batch's last obstacle, woken by an earlier
        // update: the commit goes in even when nothing else is queued.
        if (mObstaclesDirty)
        {
            Queue(new CommitObstaclesCommand(this));
            mObstaclesDirty = false;
        }
        if (!mWorkQueue.empty())
        {
            mWorkEvent.SetSignaled();
        }
    }
    // Replayed in call order: an obstacle added and removed between two updates leaves no entry
    // behind.
    for (const NavObstacleDesc& desc : mQueuedDescs)
    {
        if (desc.vertexCount < 0)
        {
            mObstacleDescs.erase(desc.id);
        }
        else
        {
            mObstacleDescs[desc.id] = desc;
        }
    }
    mQueuedDescs.clear();
    mPathsRequested = 0;
}

// An empty queue alone is not enough. The last command may still be running, which the sequence
// numbers show, and obstacle changes may still lack their commit, which only the next Update
// queues.
bool PathFinder::IsWorkComplete() const
{
    CriticalSectionLock lock(mWorkLock);
    return mWorkQueue.empty() && mCompletedSequence >= mIssuedSequence && !mObstaclesDirty;
}

// Blocks the caller until the worker has caught up. The first Update queues a commit that may be
// due and wakes the worker; those in the loop apply what has been handed over so far and signal
// again while anything is queued.
void PathFinder::FinishWork()
{
    Update();
    while (!IsWorkComplete())
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        Update();
    }
    // The last command's tiles and sections are handed over by one more step.
    Update();
}

// The worker's loop. Each turn takes at most one command and runs it outside mWorkLock, so the
// main thread can go on queueing during a long build.
void PathFinder::ThreadCallback(Event& stop)
{
    Event* events[2] = {&stop, &mWorkEvent};
    bool stopping = false;
    for (;;)
    {
        Event::WaitForAny(events, 2);
        // Latched, so that a stop once seen holds for all later turns.
        stopping = stopping || stop.GetSignaled();
        PathFinderCommand* command = nullptr;
        {
            CriticalSectionLock lock("PathFinder::ThreadCallback", mWorkLock);
            if (!mWorkQueue.empty())
            {
                command = mWorkQueue.front();
                mWorkQueue.pop_front();
            }
            else
            {
                // Reset under the lock that Update holds while it checks the queue and signals. A
                // command is thus either seen by the test above or signalled after this reset, and
                // no wake-up is lost.
                mWorkEvent.Reset();
                // The loop ends only on a turn that finds the queue empty, so commands queued
                // before the stop are still run.
                if (stopping)
                {
                    return;
                }
            }
        }
        if (command != nullptr)
        {
            command->Execute();
            CriticalSectionLock lock("PathFinder::ThreadCallback", mWorkLock);
            // Set only after Execute: the queue is already empty while the last command runs, and
            // IsWorkComplete must not report that as done. The number is read before the command
            // is deleted.
            mCompletedSequence = command->sequence;
            delete command;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

namespace
{

// Calls visit(bytes, count) for each record of a run of records that are each a u32 byte count
// and that many bytes; false, after visiting the records before it, at one running past the end.
template <typename Visit> bool ForEachRecord(const uint8_t* data, unsigned size, Visit&& visit)
{
    unsigned at = 0;
    while (at < size)
    {
        // The first test keeps size - at - 4 from wrapping below zero. In a run of 10 bytes, a
        // first record with count 6 just fits (6 > 10 - 0 - 4 is false) and ends the run, while
        // count 7 fails. Two spare bytes after a record fail as well. An empty run is valid and
        // visits nothing.
        if (size - at < 4 || LoadU32(data + at) > size - at - 4)
        {
            return false;
        }
        const uint32_t count = LoadU32(data + at);
        visit(data + at + 4, count);
        at += 4 + count;
    }
    return true;
}

// The tile range a blob's header stores (header size checked by the caller).
NavTileRange StoredTileRange(const uint8_t* blob)
{
    NavTileRange range;
    // The cast brings back negative tile numbers: a tile at -1 is stored as 0xffffffff.
    range.firstX = int32_t(LoadU32(blob + 8));
    range.firstY = int32_t(LoadU32(blob + 12));
    range.lastX = int32_t(LoadU32(blob + 16));
    range.lastY = int32_t(LoadU32(blob + 20));
    return range;
}

// A refusal of a blob's bytes (its header, a layer, a tile): to the uncategorised log, which
// writes nothing, and to the log files. A blob is read when its region's level loads or a path
// mesh is built, not each frame.
template <typename... Args> void LogRefusal(const char* format, Args... args)
{
    LogUncategorised(kLogError, format, args...);
    LogRelease(kLogError, format, args...);
}

// Whether tile `tile` holds a point within Region::kMaxCoordinate of a region's origin at
// `origin` along one axis; in double, as a stored tile is any int32.
bool IsTileWithinReach(int origin, int64_t tile, float tileSize)
{
    const double reach = double(Region::kMaxCoordinate);
    const double size = double(tileSize);
    // Rounding down on both sides gives the tiles that hold the two end points, also below zero.
    // With a reach of 100, tiles of 32 and an origin at 64, the ends -36 and 164 give tiles -2 to
    // 5.
    return double(tile) >= std::floor((double(origin) - reach) / size) &&
           double(tile) <= std::floor((double(origin) + reach) / size);
}

} // namespace

bool PathFinder::IsWithinRegionReach(const IntVec3& regionOffset, const NavTileRange& tiles) const
{
    // The tile grid lies in the XZ plane, so a tile's y is held against the offset's z. Only the
    // first tile of the range is tested.
    return IsTileWithinReach(regionOffset.x, tiles.firstX, mTileSize) &&
           IsTileWithinReach(regionOffset.z, tiles.firstY, mTileSize);
}

bool PathFinder::ReadHeader(const uint8_t* blob, unsigned size, const IntVec3& offset,
                            const std::string& name, NavTileRange& range) const
{
    // Has to come first, as the fields below are read without further size checks. An empty blob
    // ends here without a log line, and AddSection still settles its key.
    if (blob == nullptr || size < NavTileBuilder::kHeaderSize)
    {
        return false;
    }
    if (LoadU32(blob) != NavTileBuilder::kMagic)
    {
        LogRefusal("NavManager - Pathing data for '%s' is invalid!", name.c_str());
        return false;
    }
    if (LoadU32(blob + 4) != NavTileBuilder::kVersion)
    {
        LogRefusal("NavManager - Pathing data for '%s' is old version (%u)! (Current version is %u)",
                   name.c_str(), LoadU32(blob + 4), NavTileBuilder::kVersion);
        return false;
    }
    range = StoredTileRange(blob);
    // The builder starts a blob at the tile holding its level's minimum, which lies anywhere
    // within the region's bound of its origin, before the origin's own tile too: a first tile
    // farther out belongs to no region here. Every blob whose first tile is the origin's (its
    // offset divided by the tile size, truncated), as stored levels hold, lies within.
    if (!IsWithinRegionReach(offset, range))
    {
        LogRefusal("NavManager - Pathing data for '%s' has an invalid location!", name.c_str());
        return false;
    }
    // The stored range sizes the tile list and bounds the building loop: one out of order or
    // wider than the mesh can hold is refused like any other bad header.
    if (!range.HoldsAtMost(kMaxTiles))
    {
        LogRelease(kLogError, "NavManager - Pathing data for '%s' has an invalid tile range!", name.c_str());
        return false;
    }
    return true;
}

// A dry run over both levels, the tiles in the blob and the layers in each tile, that keeps
// nothing. Because it passes before AddSection walks the same bytes again, that second walk can
// ignore ForEachRecord's result. Expects a blob that ReadHeader accepted, since the header's size
// is subtracted unchecked.
bool PathFinder::CheckRecords(const uint8_t* blob, unsigned size, const std::string& name)
{
    bool layersFit = true;
    const bool tilesFit = ForEachRecord(
        blob + NavTileBuilder::kHeaderSize, size - NavTileBuilder::kHeaderSize,
        [&layersFit](const uint8_t* tile, uint32_t count)
        { layersFit = layersFit && ForEachRecord(tile, count, [](const uint8_t*, uint32_t) {}); });
    if (!tilesFit)
    {
        LogRelease(kLogError, "NavManager - Pathing data for '%s' has a tile running past its end",
                   name.c_str());
    }
    else if (!layersFit)
    {
        LogRelease(kLogError, "NavManager - Pathing data for '%s' has a layer running past its tile",
                   name.c_str());
    }
    return tilesFit && layersFit;
}

void PathFinder::AddLayers(const uint8_t* data, unsigned size, const NavTileRange& range, NavSection& section,
                           const std::string& name)
{
    ForEachRecord(data, size,
                  [&](const uint8_t* bytes, uint32_t layerSize)
                  {
                      // Only the places of the stored range are built and, on removal, cleared: a layer
                      // elsewhere would give the mesh tiles (once an obstacle rebuilds it) that outlive it.
                      dtTileCacheLayerHeader header{};
                      // A record too short for a header has no place to test; it goes on to
                      // AddTile, whose size check refuses it. The header is copied out because the
                      // record may lie at an unaligned address.
                      if (layerSize >= sizeof header)
                      {
                          std::memcpy(&header, bytes, sizeof header);
                          if (header.tx < range.firstX || header.tx > range.lastX ||
                              header.ty < range.firstY || header.ty > range.lastY)
                          {
                              LogRelease(
                                  kLogError,
                                  "NavManager - Pathing data for '%s' has a layer outside its tile range",
                                  name.c_str());
                              return;
                          }
                      }
                      // The section's copy outlives the layer's place in the cache; the cache reads the layer
                      // in place, so one at an unaligned place in the blob gets an aligned copy.
                      uint8_t* layer = const_cast<uint8_t*>(bytes);
                      if (reinterpret_cast<uintptr_t>(layer) % alignof(uint32_t) != 0)
                      {
                          // Rounds up to whole words and adds one, so even an empty layer gets a
                          // real allocation: 10 bytes give 13 / 4 + 1 = 4 words. Words are used
                          // because their allocation has the alignment tested for above.
                          section.alignedLayers.emplace_back(new uint32_t[(layerSize + 3) / 4 + 1]);
                          std::memcpy(section.alignedLayers.back().get(), layer, layerSize);
                          layer = reinterpret_cast<uint8_t*>(section.alignedLayers.back().get());
                      }
                      uint32_t ref = 0;
                      // A refused layer does not stop the others. Only accepted ones are listed,
                      // since this list is what gets taken out of the cache again.
                      if (dtStatusSucceed(mTileCache->AddTile(layer, int(layerSize), &ref)))
                      {
                          section.layers.push_back(ref);
                      }
                      else
                      {
                          LogRefusal("NavManager - Failed to add pathing data for '%s'!", name.c_str());
                      }
                  });
}

// Runs on the worker. Whatever becomes of the blob, an update for the key is appended at the end,
// so a caller polling IsNavDataLoaded gets its answer for refused blobs too.
void PathFinder::AddSection(const void* key, const IntVec3& offset, std::unique_ptr<uint8_t[]> data,
                            unsigned size, const std::string& name)
{
    NavSection section;
    // The section owns the bytes before any layer enters the cache, which reads them in place.
    // Moving the section later moves only the owning pointer, so the addresses the cache holds
    // stay valid.
    section.data = std::move(data);
    // A key loaded again replaces its section: the old layers and tiles go first.
    RemoveSection(key);
    const uint8_t* blob = section.data.get();
    NavTileRange range;
    // Records that run past their ends refuse the whole blob, before any layer reaches the cache.
    const bool readable = ReadHeader(blob, size, offset, name, range) && CheckRecords(blob, size, name);
    unsigned results = 0;
    bool meshTiles = false;
    if (readable)
    {
        section.layers.reserve(32);
        ForEachRecord(blob + NavTileBuilder::kHeaderSize, size - NavTileBuilder::kHeaderSize,
                      [&](const uint8_t* tile, uint32_t count)
                      { AddLayers(tile, count, range, section, name); });
        // ReadHeader has bounded the range, so the product stays within kMaxTiles: tiles 2 to 3 in
        // x and 3 to 3 in y give 2 * 1 = 2 places.
        section.builtTiles.reserve(
            size_t((range.lastX - range.firstX + 1) * (range.lastY - range.firstY + 1)));
        // Held over the whole loop, so an Update on the main thread sees either none or all of
        // this blob's tiles. It also means that Update waits while the tiles are built. The lock
        // is released before mSectionLock is taken below.
        CriticalSectionLock lock("PathFinder::AddSection", mNavMeshLock);
        std::vector<NavTileChange> changes;
        // Counted in 64 bits: a range ending at the largest int32 would overflow a 32-bit counter
        // on its last increment.
        for (int64_t tileY = range.firstY; tileY <= range.lastY; ++tileY)
        {
            for (int64_t tileX = range.firstX; tileX <= range.lastX; ++tileX)
            {
                const int x = int(tileX);
                const int y = int(tileY);
                changes.clear();
                if (dtStatusFailed(mTileCache->BuildNavMeshTilesAt(x, y, changes)))
                {
                    LogRefusal("Failed to build nav mesh tile at %i, %i!", x, y);
                    // The place stays empty: the layers built before the failure go too. Its
                    // layers stay in the cache, where an obstacle's rebuild may yet give it tiles,
                    // so the section's removal clears it too.
                    for (NavTileChange& change : changes)
                    {
                        dtFree(change.data);
                    }
                    section.builtTiles.push_back(IntVec3(x, 0, y));
                    continue;
                }
                for (NavTileChange& change : changes)
                {
                    if (change.data != nullptr)
                    {
                        // The copy takes over the data pointer. Clearing the local list frees
                        // nothing, so each buffer keeps exactly one owner.
                        mPendingChanges.push_back(change);
                        meshTiles = true;
                    }
                }
                if (!changes.empty())
                {
                    // Noted even when none of the changes has data, because a later obstacle
                    // rebuild may give the place tiles that the section's removal has to find.
                    section.builtTiles.push_back(IntVec3(x, 0, y));
                    mTileCount += unsigned(changes.size());
                    results += unsigned(changes.size());
                }
            }
        }
    }
    // A blob that gave the mesh no tile is refused whole: it settles without tiles (HasNavMeshTiles
    // false), and the layers it gave the cache would only take places from others.
    section.loaded = meshTiles;
    if (!section.loaded)
    {
        // Takes back what this blob added to the count. No pending change needs withdrawing, as
        // none of its changes carried data.
        mTileCount -= results;
        section.builtTiles.clear();
        // The layers leave the cache before the aligned copies they may lie in are freed. The blob
        // itself is kept: an update without data would be read as a removal of the key.
        for (uint32_t ref : section.layers)
        {
            mTileCache->RemoveTile(ref);
        }
        section.layers.clear();
        section.alignedLayers.clear();
        if (readable)
        {
            LogRelease(kLogError, "NavManager - Pathing data for '%s' gives no tile; it is not loaded.",
                       name.c_str());
        }
    }
    CriticalSectionLock lock("PathFinder::AddSection", mSectionLock);
    mSectionUpdates.emplace_back(key, std::move(section));
}

// Runs on the worker, for RemoveData and ahead of each load. The section itself stays where it is:
// its layers leave the cache and its mesh tiles are queued for removal, while the entry and its
// bytes go in the main thread's next Update. A key without a section returns without appending
// anything.
void PathFinder::RemoveSection(const void* key)
{
    CriticalSectionLock lock("PathFinder::RemoveSection", mSectionLock);
    // The newest state of the key: a pending update, else the loaded section.
    NavSection* section = nullptr;
    // Searched from the back, as the last update for a key decides its state. If that is a
    // removal, the pointer stays null and the earlier updates are not looked at.
    for (auto it = mSectionUpdates.rbegin(); it != mSectionUpdates.rend(); ++it)
    {
        if (it->first == key)
        {
            section = it->second.data != nullptr ? &it->second : nullptr;
            break;
        }
    }
    bool pending = section != nullptr;
    if (!pending)
    {
        auto found = mSections.find(key);
        if (found == mSections.end())
        {
            return;
        }
        // The main thread's map may still hold a section whose removal is already pending. Its
        // layers and tiles have been dealt with, so a second pass would queue the same work twice.
        bool removedSince = false;
        for (const auto& update : mSectionUpdates)
        {
            removedSince = removedSince || (update.first == key && update.second.data == nullptr);
        }
        if (removedSince)
        {
            return;
        }
        section = &found->second;
    }
    for (uint32_t ref : section->layers)
    {
        mTileCache->RemoveTile(ref);
    }
    section->layers.clear();
    {
        CriticalSectionLock meshLock("PathFinder::RemoveSection", mNavMeshLock);
        for (const IntVec3& at : section->builtTiles)
        {
            const dtMeshTile* tiles[64];
            const int count = mNavMesh->getTilesAt(at.x, at.z, tiles, 64);
            for (int i = 0; i < count; ++i)
            {
                // Without data a change only clears its place, one change for each layer found
                // there. The mesh itself stays untouched until Update applies them.
                NavTileChange change;
                change.tileX = at.x;
                change.tileY = at.z;
                change.layer = tiles[i]->header->layer;
                mPendingChanges.push_back(change);
                // Tiles an obstacle's rebuild gave a place its load left empty were never counted.
                if (mTileCount > 0)
                {
                    --mTileCount;
                }
            }
        }
    }
    section->builtTiles.clear();
    // An empty section marks the removal. This has to stay the last step: `section` may point into
    // mSectionUpdates, and appending can move its elements.
    mSectionUpdates.emplace_back(key, NavSection());
}

// Only asks the cache for the obstacle; the layers are rebuilt by the batch's commit. A vertex
// count above 0 picks the polygon, otherwise the cylinder is used. A refused obstacle gets no
// entry, so removing it later finds nothing to do.
void PathFinder::AddObstacleNow(const NavObstacleDesc& desc)
{
    uint32_t ref = 0;
    const dtStatus status =
        desc.vertexCount > 0
            ? mTileCache->AddConvexObstacle(desc.position, desc.vertices, desc.vertexCount, desc.height, &ref)
            : mTileCache->AddObstacle(desc.position, desc.radius, desc.height, &ref);
    if (dtStatusSucceed(status))
    {
        mObstacles[desc.id] = ref;
    }
}

void PathFinder::RemoveObstacleNow(unsigned id)
{
    auto found = mObstacles.find(id);
    if (found != mObstacles.end())
    {
        mTileCache->RemoveObstacle(found->second);
        mObstacles.erase(found);
    }
}

void PathFinder::CommitObstacles()
{
    // The rebuild runs without mNavMeshLock, which is taken only to hand over the results, so the
    // main thread is not held up by it. The data pointers pass to the pending list with the
    // copies.
    std::vector<NavTileChange> changes;
    mTileCache->Update(0.0f, changes);
    if (!changes.empty())
    {
        CriticalSectionLock lock("PathFinder::CommitObstacles", mNavMeshLock);
        mPendingChanges.insert(mPendingChanges.end(), changes.begin(), changes.end());
    }
}

// Appends the region's ground triangles to `out` in world coordinates, three points each and
// without clearing it first. It may block, because FinishWork runs before the mesh is read.
void PathFinder::VisualizeNavData(Region* region, mem::vector<Vec3>& out)
{
    const Level* level = region != nullptr ? region->GetLevelPtr() : nullptr;
    const void* key = level != nullptr ? level->GetNavigationData() : nullptr;
    if (key == nullptr)
    {
        return;
    }
    // Waits while work is queued; once drained, a key that never arrived gives nothing.
    FinishWork();
    if (!IsNavDataLoaded(key))
    {
        return;
    }
    ForEachRegionTile(
        region,
        [&out](const dtMeshTile* tile)
        {
            for (int p = 0; p < tile->header->polyCount; ++p)
            {
                const dtPoly& poly = tile->polys[p];
                if (poly.getType() != DT_POLYTYPE_GROUND)
                {
                    continue;
                }
                const dtPolyDetail& detail = tile->detailMeshes[p];
                for (unsigned j = 0; j < detail.triCount; ++j)
                {
                    const unsigned char* tri = &tile->detailTris[(detail.triBase + j) * 4];
                    // Swapping the last two corners reverses the winding of each triangle.
                    const int order[3] = {0, 2, 1};
                    for (int k : order)
                    {
                        // Indices below the polygon's vertex count name its own vertices, the
                        // others its extra detail vertices. With 4 vertices and a vertBase of 10,
                        // index 2 is the polygon's third vertex and index 5 is detail vertex 10 +
                        // 5 - 4 = 11.
                        const float* v =
                            tri[k] < poly.vertCount
                                ? &tile->verts[poly.verts[tri[k]] * 3]
                                : &tile->detailVerts[(detail.vertBase + tri[k] - poly.vertCount) * 3];
                        out.push_back(Vec3(v[0], v[1], v[2]));
                    }
                }
            }
        });
}

void PathFinder::ForEachRegionTile(Region* region, const std::function<void(const dtMeshTile*)>& visit) const
{
    // The places the level's blob holds, as its header gives them: the builder starts a blob at the
    // tile holding the level's minimum, rounded down, which may lie before the region's offset and
    // anywhere within the region's reach of it.
    const Level* level = region->GetLevelPtr();
    const uint8_t* blob = level != nullptr ? level->GetNavigationData() : nullptr;
    // These are the level's own bytes, not the section's checked copy, so size, magic, version and
    // range are tested again before the range steers a loop.
    if (blob == nullptr || level->GetNavigationDataSize() < NavTileBuilder::kHeaderSize ||
        LoadU32(blob) != NavTileBuilder::kMagic || LoadU32(blob + 4) != NavTileBuilder::kVersion)
    {
        return;
    }
    const NavTileRange range = StoredTileRange(blob);
    if (!range.HoldsAtMost(kMaxTiles))
    {
        return;
    }
    for (int64_t y = range.firstY; y <= range.lastY; ++y)
    {
        for (int64_t x = range.firstX; x <= range.lastX; ++x)
        {
            const dtMeshTile* tiles[64];
            const int count = static_cast<const dtNavMesh*>(mNavMesh)->getTilesAt(int(x), int(y), tiles, 64);
            for (int t = 0; t < count; ++t)
            {
                visit(tiles[t]);
            }
        }
    }
}

namespace
{

// Each edge of the polygon as a pair of points (i - 1 to i, then last to first), moved by `shift`.
void AppendPolyOutline(const dtMeshTile* tile, const dtPoly& poly, const Vec3& shift, mem::vector<Vec3>& out)
{
    for (int i = 0; i < poly.vertCount; ++i)
    {
        // The first pair is the closing edge: a triangle gives the pairs 2-0, 0-1 and 1-2.
        const float* a = &tile->verts[poly.verts[i == 0 ? poly.vertCount - 1 : i - 1] * 3];
        const float* b = &tile->verts[poly.verts[i] * 3];
        out.push_back(Vec3(a[0], a[1], a[2]) + shift);
        out.push_back(Vec3(b[0], b[1], b[2]) + shift);
    }
}

const GraphicsShader2* DebugLineShader()
{
    const GraphicsEngine* graphics = gEngine != nullptr ? gEngine->GetGraphicsEngine() : nullptr;
    return graphics != nullptr ? graphics->GetBasicShader() : nullptr;
}

void RenderSegments(Region* region, const mem::vector<Vec3>& points, const Color& color)
{
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    const GraphicsShader2* shader = DebugLineShader();
    // Comparing i + 1 with the size draws nothing for an empty list and skips a point left without
    // a partner.
    for (size_t i = 0; i + 1 < points.size(); i += 2)
    {
        debug->RenderLine(region, points[i], points[i + 1], color, shader);
    }
}

} // namespace

// Caches the outlines in region coordinates, so that DebugRender need not walk the tiles each
// time. Called when the highlighted region changes and after Update has changed the mesh. Without
// a region or navigation data the lists are left empty.
void PathFinder::RebuildHighlightOutlines()
{
    mHighlightFlagged.clear();
    mHighlightOther.clear();
    const Level* level = mHighlightRegion != nullptr ? mHighlightRegion->GetLevelPtr() : nullptr;
    if (level == nullptr || level->GetNavigationData() == nullptr)
    {
        return;
    }
    // Mesh vertices are in world coordinates, while the lines are drawn relative to the region.
    const Vec3 shift = -ToVec3(mHighlightRegion->GetOffsetFromWorld());
    ForEachRegionTile(mHighlightRegion,
                      [this, &shift](const dtMeshTile* tile)
                      {
                          for (int p = 0; p < tile->header->polyCount; ++p)
                          {
                              const dtPoly& poly = tile->polys[p];
                              AppendPolyOutline(tile, poly, shift,
                                                (poly.flags & 1) != 0 ? mHighlightFlagged : mHighlightOther);
                          }
                      });
}

// Outlines the polygon nearest to the position in the given colour, then up to 256 polygons around
// it in blue. The search box reaches 5 units each way: around (100, 2, 50) it spans x 95 to 105, y
// -3 to 7 and z 45 to 55. Without a region, coordinates stay in world space.
void PathFinder::DebugHighlightPoly(const WorldVec3& position, const Color& color)
{
    Region* region = position.GetRegion();
    const Vec3 world = position.GetWorldPosition();
    const Vec3 shift = region != nullptr ? -ToVec3(region->GetOffsetFromWorld()) : Vec3();
    const float halfExtents[3] = {5.0f, 5.0f, 5.0f};
    dtPolyRef found = 0;
    float nearest[3];
    if (dtStatusFailed(FindNearestMeshPoly(*mQuery, &world.x, halfExtents, mFilter, &found, nearest)) ||
        found == 0)
    {
        return;
    }
    const auto outline = [this, &shift](dtPolyRef ref, mem::vector<Vec3>& out)
    {
        const dtMeshTile* tile = nullptr;
        const dtPoly* poly = nullptr;
        // A reference whose tile has since been replaced no longer resolves and adds no lines.
        if (dtStatusSucceed(mNavMesh->getTileAndPolyByRef(ref, &tile, &poly)))
        {
            AppendPolyOutline(tile, *poly, shift, out);
        }
    };
    mem::vector<Vec3> points;
    outline(found, points);
    RenderSegments(region, points, color);
    constexpr int kMaxNearby = 256;
    dtPolyRef nearby[kMaxNearby];
    int count = 0;
    QueryMeshPolygons(*mQuery, &world.x, halfExtents, mFilter, nearby, &count, kMaxNearby);
    points.clear();
    for (int i = 0; i < count; ++i)
    {
        outline(nearby[i], points);
    }
    RenderSegments(region, points, Color(0.0f, 0.0f, 1.0f, 1.0f));
}

void PathFinder::DebugRender(Region* region)
{
    if (gEngine != nullptr && !gEngine->IsEditorMode())
    {
        unsigned queued = 0;
        {
            // The lock covers only the reading of the size, so the worker is not held up while the
            // text lines are added.
            CriticalSectionLock lock(mWorkLock);
            queued = unsigned(mWorkQueue.size());
        }
        gEngine->AddStatisticText("Pathing data loaded for %i regions", int(GetNumSectionsLoaded()));
        gEngine->AddStatisticText("%u total pathing tiles in memory", mTileCount.load());
        gEngine->AddStatisticText("%u static obstacles", unsigned(mObstacleDescs.size()));
        gEngine->AddStatisticText("%u point blocks", unsigned(mBlockedPoints.size()));
        gEngine->AddStatisticText("%u navmesh updates in work queue", queued);
        gEngine->AddStatisticText("%u Paths Requested this Frame", mPathsRequested);
    }

    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    const Vec3 shift = region != nullptr ? -ToVec3(region->GetOffsetFromWorld()) : Vec3();
    for (const NavBlockedPoint& point : mBlockedPoints)
    {
        debug->RenderCircleXZ(region, Vec3(point.x, point.y, point.z) + shift, point.radius,
                              Color(1.0f, 0.5f, 0.0f, 1.0f));
    }
    // The outlines are rebuilt only when another region is asked for; changes to the mesh are
    // covered by Update. A null region empties them.
    if (region != mHighlightRegion)
    {
        mHighlightRegion = region;
        RebuildHighlightOutlines();
    }
    if (mHighlightRegion != nullptr)
    {
        RenderSegments(region, mHighlightFlagged, Color(1.0f, 1.0f, 1.0f, 1.0f));
        RenderSegments(region, mHighlightOther, Color(0.5f, 0.5f, 0.5f, 1.0f));
    }
    // The main thread's copy of each obstacle: the tile cache's own records belong to the worker.
    const Color red(1.0f, 0.0f, 0.0f, 1.0f);
    const GraphicsShader2* shader = DebugLineShader();
    for (const auto& [id, desc] : mObstacleDescs)
    {
        // Shows the stored volume, including the extra depth AddObstacle gave it, so it reaches
        // below the shape the caller passed in.
        const Vec3 base = desc.position + shift;
        // Removal markers with their negative count never get into this map, so what is not 0 here
        // is a polygon.
        if (desc.vertexCount == 0)
        {
            debug->RenderCylinder(region, base, Vec3(0.0f, 1.0f, 0.0f), desc.radius, desc.height, red);
            continue;
        }
        const Vec3 up(0.0f, desc.height, 0.0f);
        // `previous` trails i by one and starts at the last vertex, so four vertices give the
        // sides 3-0, 0-1, 1-2 and 2-3. Each side draws its bottom, its top and only the upright at
        // its end, so each corner gets one upright.
        for (int i = 0, previous = desc.vertexCount - 1; i < desc.vertexCount; previous = i++)
        {
            const Vec3 a(desc.vertices[previous].x + shift.x, base.y, desc.vertices[previous].z + shift.z);
            const Vec3 b(desc.vertices[i].x + shift.x, base.y, desc.vertices[i].z + shift.z);
            debug->RenderLine(region, a, b, red, shader);
            debug->RenderLine(region, a + up, b + up, red, shader);
            debug->RenderLine(region, b, b + up, red, shader);
        }
    }
}

} // namespace GAME

#pragma once
// The run-time navigation of the streamed world: one Detour mesh that the tiles of every loaded
// region join, the tile cache that keeps their layers and the dynamic obstacles on them, and the
// worker ("PathFindingThread") that does all the slow work. The worker never touches the mesh:
// it leaves tile changes that the main thread's Update applies, so queries on the main thread
// and the agent handler's locked queries never see a half-changed mesh.
#include "engine/core/containers.h"
#include "engine/core/criticalsection.h"
#include "engine/core/event.h"
#include "engine/core/workerthread.h"
#include "engine/math/intvec3.h"
#include "engine/math/vec3.h"
#include "engine/worldvec3.h"
#include "nav/navconfig.h"
#include "nav/navtilescratch.h"

#include <recastnavigation/DetourNavMesh.h>
#include <recastnavigation/DetourNavMeshQuery.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class dtNavMesh;
class dtNavMeshQuery;
struct dtMeshTile;

namespace GAME
{

class AgentHandler;
struct Color;
class NavTileCache;
class PathFinder;
class Region;
struct NavTileRange;
struct OBBox;

// An integer region offset as a float vector.
inline Vec3 ToVec3(const IntVec3& v)
{
    return Vec3(float(v.x), float(v.y), float(v.z));
}

// An obstacle as the tile cache takes it: a cylinder (no vertices) or a convex footprint in x and
// z, standing on `position` (its bottom) with the given height.
struct NavObstacleDesc
{
    static constexpr int kMaxVertices = 8;
    unsigned id = 0;
    Vec3 position;
    Vec3 vertices[kMaxVertices];
    int vertexCount = 0;
    float radius = 0.0f;
    float height = 0.0f;
};

// A point handed out by a point request, kept so that later requests stay clear of it (world
// space; only x, z and the radius block).
struct NavBlockedPoint
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float radius = 0.0f;
};

// One region's blob as the worker read it: the blob, the layers it gave the tile cache and the
// places of the tiles built from them. A refused blob keeps neither layers nor places and has no
// tiles (`loaded` false), yet its section is kept: the key is loaded, as refused.
struct NavSection
{
    std::unique_ptr<uint8_t[]> data;
    bool loaded = false;
    mem::vector<uint32_t> layers;
    mem::vector<IntVec3> builtTiles; // places holding its layers: (tile x, 0, tile y)
    // Layers that sat at unaligned places in the blob, copied for the tile cache to borrow.
    mem::vector<std::unique_ptr<uint32_t[]>> alignedLayers;
};

// A unit of the worker's work, queued by the main thread.
class PathFinderCommand
{
public:
    explicit PathFinderCommand(PathFinder* owner) : mOwner(owner) {}
    virtual ~PathFinderCommand() = default;
    virtual void Execute() = 0;
    virtual std::string GetDescription() const = 0;

    unsigned sequence = 0;

protected:
    PathFinder* mOwner;
};

class PathFinderThread : public WorkerThread
{
public:
    explicit PathFinderThread(PathFinder* owner) : mOwner(owner) {}
    void Run() override;
    Event& GetStopEvent() { return mStop; }

private:
    PathFinder* mOwner;
    Event mStop{false};
};

class PathFinder
{
public:
    static constexpr int kMaxPathPolys = 1024;
    static constexpr int kMaxCorners = 2048;
    static constexpr int kQueryNodes = 2048;
    static constexpr int kMaxTiles = 4096;

    explicit PathFinder(const NavConfig& config = NavConfig());
    virtual ~PathFinder();
    PathFinder(const PathFinder&) = delete;
    PathFinder& operator=(const PathFinder&) = delete;

    // The agent handler whose query lock Update takes while it changes the mesh; not owned.
    void SetAgentHandler(AgentHandler* handler, CriticalSection* queryLock);
    AgentHandler* GetAgentHandler() const { return mAgentHandler; }

    // Queues a region's blob, copied now, to be read and built on the worker. `data` is the key.
    void AddData(const IntVec3* regionOffset, const void* data, int size, const std::string& regionName);
    void RemoveData(const void* key);
    // True for a null key, else once Update has made visible what the worker made of the key's
    // blob, whether it built tiles from it or refused it: what a wait for a region's pathing
    // waits on, so that a region whose pathing is refused still finishes loading.
    bool IsNavDataLoaded(const void* key) const;
    // True once Update has made the key's section visible with at least one navigation-mesh tile
    // built from it; never for a null key or a blob the worker refused (a bad header or record,
    // or no tile at all).
    bool HasNavMeshTiles(const void* key) const;
    // The sections IsNavDataLoaded answers true for, those whose blob was refused included.
    unsigned GetNumSectionsLoaded() const;
    // The sections HasNavMeshTiles answers true for.
    unsigned GetNumSectionsWithTiles() const;
    // Whether a blob of `tiles` may be the pathing of a region at `regionOffset`: its first tile
    // holds a point within Region::kMaxCoordinate of the region's origin in x and in z, as the
    // first tile of every level within the region's bound does. Blobs refused otherwise.
    bool IsWithinRegionReach(const IntVec3& regionOffset, const NavTileRange& tiles) const;

    // A cylinder at a world position; heights below 3 are raised to 3. Returns the new id at once,
    // or 0 with a log line for an obstacle the tile cache cannot hold (a value that is not a
    // number, or one reaching beyond the world).
    unsigned AddObstacle(const Vec3& worldPosition, float radius, float height);
    // The box's four horizontal corners with its vertical range; returns as the cylinder's does.
    unsigned AddObstacle(const OBBox& worldBox);
    void RemoveObstacle(unsigned id);
    // The main thread's step: applies the worker's tile changes and sections, appends one
    // obstacle commit to a queued batch and wakes the worker.
    void Update();
    // Nothing queued, nothing running and no obstacle change waiting for its commit.
    bool IsWorkComplete() const;
    // Runs Update until the queued work is complete and its results are visible (main thread).
    void FinishWork();

    // The obstacle of that id as the main thread queued it, once an Update has passed, or null.
    const NavObstacleDesc* GetObstacle(unsigned id) const;
    unsigned GetNumObstacles() const { return unsigned(mObstacleDescs.size()); }

    // The region's navigation-mesh triangles in world space (three points each); waits while
    // work is queued, and is empty for a region whose data gave no tile once the queue drained.
    void VisualizeNavData(Region* region, mem::vector<Vec3>& out);
    // Statistics lines (outside the editor), blocked points, highlight outlines and obstacles.
    void DebugRender(Region* region);
    // Outlines the polygon under the position in `color`, and the polygons within 5 units of it
    // in blue; nothing off the mesh.
    void DebugHighlightPoly(const WorldVec3& position, const Color& color);

    // For the point and path queries of the main thread.
    dtNavMesh* GetNavMesh() { return mNavMesh; }
    dtNavMeshQuery* GetQuery() { return mQuery; }
    const dtQueryFilter& GetFilter() const { return mFilter; }
    const Vec3& GetQueryHalfExtents() const { return mQueryHalfExtents; }
    float GetTileSize() const { return mTileSize; }
    mem::vector<NavBlockedPoint>& GetBlockedPoints() { return mBlockedPoints; }
    dtPolyRef* GetPolygonBuffer() { return mPolygons; }
    float* GetCornerBuffer() { return mCorners; }
    unsigned char* GetCornerFlags() { return mCornerFlags; }
    void CountPathRequest() { ++mPathsRequested; }
    unsigned GetTileCount() const { return mTileCount.load(); }

    // The worker's side; each runs as a command's Execute.
    void AddSection(const void* key, const IntVec3& offset, std::unique_ptr<uint8_t[]> data, unsigned size,
                    const std::string& name);
    void RemoveSection(const void* key);
    void AddObstacleNow(const NavObstacleDesc& desc);
    void RemoveObstacleNow(unsigned id);
    void CommitObstacles();
    void ThreadCallback(Event& stop);

private:
    void Queue(PathFinderCommand* command);
    // Gives the obstacle its id and queues it; 0 for one the tile cache cannot hold.
    unsigned QueueObstacle(NavObstacleDesc desc);
    // Each navigation-mesh tile at the places the region's level's pathing blob holds.
    void ForEachRegionTile(Region* region, const std::function<void(const dtMeshTile*)>& visit) const;
    // The edges of the highlight region's polygons, walkable (flag bit 0) and other, in its frame.
    void RebuildHighlightOutlines();
    // Whether the blob's header is one the path finder takes for a region at `offset` (logging
    // why not), and its stored tile range.
    bool ReadHeader(const uint8_t* blob, unsigned size, const IntVec3& offset, const std::string& name,
                    NavTileRange& range) const;
    // Whether every tile record, and every layer record within it, ends inside the blob.
    static bool CheckRecords(const uint8_t* blob, unsigned size, const std::string& name);
    // Layer records of one tile record, each handed to the tile cache when it stands within the
    // blob's tile range.
    void AddLayers(const uint8_t* data, unsigned size, const NavTileRange& range, NavSection& section,
                   const std::string& name);

    AgentHandler* mAgentHandler = nullptr;
    CriticalSection* mQueryLock = nullptr;
    dtNavMesh* mNavMesh = nullptr;
    dtNavMeshQuery* mQuery = nullptr;
    dtQueryFilter mFilter;
    std::unique_ptr<NavTileCache> mTileCache;
    std::unique_ptr<NavLinearAllocator> mAllocator;
    std::unique_ptr<NavPassThroughCompressor> mCompressor;

    mem::hash_map<const void*, NavSection> mSections;
    std::vector<std::pair<const void*, NavSection>> mSectionUpdates;
    mutable CriticalSection mSectionLock;

    mem::hash_map<unsigned, uint32_t> mObstacles;            // id to tile-cache reference (worker)
    mem::hash_map<unsigned, NavObstacleDesc> mObstacleDescs; // main thread's view
    mem::vector<NavObstacleDesc> mQueuedDescs;
    unsigned mNextObstacleId = 0;
    std::atomic<unsigned> mTileCount{0}; // written by the worker, shown by the main thread
    dtPolyRef mPolygons[kMaxPathPolys] = {};
    float mCorners[kMaxCorners * 3] = {};
    unsigned char mCornerFlags[kMaxCorners] = {};
    float mTileSize = 32.0f;
    Vec3 mQueryHalfExtents{0.05f, 3.0f, 0.05f};
    mem::vector<NavBlockedPoint> mBlockedPoints;

    CriticalSection mNavMeshLock;
    std::vector<NavTileChange> mPendingChanges;

    std::unique_ptr<PathFinderThread> mThread;
    std::deque<PathFinderCommand*> mWorkQueue;
    Event mWorkEvent{false};
    mutable CriticalSection mWorkLock;
    unsigned mIssuedSequence = 0;
    unsigned mCompletedSequence = 0;
    bool mObstaclesDirty = false;

    Region* mHighlightRegion = nullptr;
    mem::vector<Vec3> mHighlightFlagged;
    mem::vector<Vec3> mHighlightOther;
    unsigned mPathsRequested = 0;
};

} // namespace GAME

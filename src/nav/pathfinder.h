#pragma once
// The run-time navigation of the streamed world. This first version keeps the dynamic
// obstacles: ids are issued at once on the calling thread and the additions and removals are
// queued, then applied by Update; building them into navigation tiles comes with the tile cache.
#include "engine/core/containers.h"
#include "engine/core/criticalsection.h"
#include "engine/math/vec3.h"

#include <cstdint>

namespace GAME
{

class Region;
struct OBBox;

// An obstacle as the tile cache takes it: a cylinder (no vertices) or a convex footprint of four
// corners in x and z, standing on `position` with the given height.
struct NavObstacleDesc
{
    unsigned id = 0;
    Vec3 position;
    Vec3 vertices[4];
    int vertexCount = 0;
    float radius = 0.0f;
    float height = 0.0f;
};

class PathFinder
{
public:
    PathFinder() = default;
    virtual ~PathFinder() = default;
    PathFinder(const PathFinder&) = delete;
    PathFinder& operator=(const PathFinder&) = delete;

    // A cylinder at a world position; heights below 3 are raised to 3. Returns the new id.
    unsigned AddObstacle(const Vec3& worldPosition, float radius, float height);
    // The box's four horizontal corners with its vertical range. Returns the new id.
    unsigned AddObstacle(const OBBox& worldBox);
    // Queues the removal; an id that is not held is ignored when the queue is applied.
    void RemoveObstacle(unsigned id);
    // Applies the queued obstacle changes in order.
    void Update();

    // The applied obstacle of that id, or null.
    const NavObstacleDesc* GetObstacle(unsigned id) const;
    unsigned GetNumObstacles() const { return unsigned(mObstacles.size()); }

    // The navigation data of a loaded level, by its key (the level's data block). Building its
    // tiles comes with the tile cache; here the set answers which data is loaded.
    void AddNavData(const void* key);
    void RemoveNavData(const void* key);
    // True for a null key or a key in the loaded set.
    bool IsNavDataLoaded(const void* key) const;

    // The path finder's statistics lines (outside the editor); the drawings of its data for the
    // region join with the debug render manager's shapes.
    void DebugRender(Region* region);

private:
    struct Command
    {
        bool add;
        NavObstacleDesc desc;
    };

    unsigned Queue(const NavObstacleDesc& desc);

    mutable CriticalSection mWorkLock;
    mem::vector<Command> mCommands;
    mem::hash_map<unsigned, NavObstacleDesc> mObstacles;
    unsigned mNextObstacleId = 0;
    mem::set<const void*> mLoadedNavData;
};

} // namespace GAME

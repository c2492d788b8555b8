#pragma once
#include "engine/core/singleton.h"
#include "nav/navagenthandler.h"
#include "nav/navtilebuilder.h"
#include "nav/pathfinder.h"

#include "engine/worldvec3.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace GAME
{

class Entity;
class Region;
struct Color;
struct OBBox;
struct Sphere;

// The answer of a point query.
enum NavResult
{
    kNavFound = 1,
    kNavNotFound = 2,      // not found, or the search failed
    kNavStartNotFound = 3, // the start point is not on the mesh
};

// The front door of navigation; reached through Singleton<NavManager>.
class NavManager
{
public:
    NavManager();
    virtual ~NavManager() = default;
    NavManager(const NavManager&) = delete;
    NavManager& operator=(const NavManager&) = delete;

    // The build and agent settings the builders were made with.
    const NavConfig& GetConfig() const { return mConfig; }
    void SetDefaultConfig();

    // The path finder's and the crowd's per-frame work.
    void Update(int ms);
    // Outside the editor, runs the path finder's updates until its queued work has finished.
    void Cleanup();
    int GetUpdateTime() const { return mUpdateTime; }

    // A cylinder obstacle around the entity's world position, sized by its extents (at least
    // 0.5) plus the margin; returns the obstacle id, 0 for none (no entity or no region, or a
    // size or place the path finder refuses). An actor's cylinder is scaled by the length of its
    // scale and is as high as the actor.
    unsigned AddDynamicObstacle(const Entity* entity, float extraRadius);
    // A box or a sphere (as a cylinder as high as its radius) given in the region's frame.
    unsigned AddDynamicObstacle(const Region* region, const OBBox& box);
    unsigned AddDynamicObstacle(const Region* region, const Sphere& sphere);
    void RemoveDynamicObstacle(unsigned id) { mPathFinder.RemoveObstacle(id); }
    PathFinder* GetPathFinder() { return &mPathFinder; }

    // --- crowd objects: each entity joins the crowd as its own agent; a null entity is ignored.
    void AddObject(Entity* entity);
    void RemoveObject(Entity* entity);
    // False when the crowd refuses the move (unknown agent, or a target it cannot use).
    bool MoveObject(Entity* entity, const Vec3& target);
    void StopObject(Entity* entity);
    bool HasObject(Entity* entity) const;
    // Lets a known agent write its position, direction and parameters again, as when it joined.
    void ResetObject(Entity* entity);

    // --- debug
    bool GetDebug() const { return mDebug; }
    void SetDebug(bool debug) { mDebug = debug; }
    // A line shown with the navigation statistics, copied; null or empty removes it.
    void SetDebugReason(const char* reason) { mDebugText = reason != nullptr ? reason : ""; }
    const std::string& GetDebugText() const { return mDebugText; }
    // The path finder's and the crowd's drawings and statistics, then the debug reason.
    void DebugRender(Region* region);
    void DebugHighlightPoly(const WorldVec3& position, const Color& color);
    // Builds the levels' navigation blobs (main thread only).
    NavTileBuilder& GetTileBuilder() { return mTileBuilder; }
    // The pathing blob of a box of the level (the builder's result code is not passed on).
    void CreateNavigationData(const Vec3& boundsMin, const Vec3& boundsMax,
                              const std::vector<NavMesh*>& meshes, const std::vector<OBBox>& boxes,
                              const std::vector<NavArea>& areas, const std::vector<NavPortal>& portals,
                              void*& outData, unsigned& outSize);
    // The region's navigation-mesh triangles in world space, once its data has arrived.
    void VisualizeNavData(Region* region, mem::vector<Vec3>& out)
    {
        mPathFinder.VisualizeNavData(region, out);
    }
    // --- region pathing data (the path finder's part)
    // Hands a newly loaded region's navigation data (its level's blob, copied) to the path
    // finder's worker, and drops it again; nothing for a region without a level or data.
    void AddData(Region* region);
    void RemoveData(Region* region);
    // False without a loaded level; true for a level without data, else once its section is in.
    bool IsNavDataLoaded(const Region* region) const;
    // --- end of the path finder's part

    // --- point and path queries (main thread; world positions against the path finder's query)
    // Where a straight move from `from` toward `to` stops on the mesh: exactly `to` when nothing
    // is in the way, else the wall's point dropped onto the floor. Failures leave `out` alone; a
    // move whose length is not a finite float is not found.
    NavResult FindStraightMovePoint(const WorldVec3& from, const WorldVec3& to, WorldVec3& out);
    // Walks 1 m steps over the ground toward `to` (ending up to one step past it); with
    // `checkNavMesh` it stops before leaving the mesh or meeting a static part of the level.
    void FindStraightMovePointOnSlopes(const WorldVec3& from, const WorldVec3& to, WorldVec3& out,
                                       bool checkNavMesh);
    // A path to within `maxDistance` (horizontally) of `to`. When `polyInOut` already names the
    // end polygon nothing is searched and only `outEnd` is written. `outPoints` is appended to.
    bool FindPath(const WorldVec3& from, const WorldVec3& to, float maxDistance, WorldVec3* outEnd,
                  unsigned* polyInOut, float* outLength, std::vector<WorldVec3>* outPoints,
                  Vec3* outDirection, bool allowPartial);
    // Points handed out clear of earlier ones, each then blocked for later requests: the nearest
    // free point on rings around the centre, a random one inside the radius, or on it.
    bool RequestAndBlockNearPoint(const WorldVec3& centre, float maxRadius, WorldVec3& out,
                                  float blockRadius);
    bool RequestAndBlockRandomPointInRadius(const WorldVec3& centre, float radius, WorldVec3& out,
                                            float blockRadius);
    bool RequestAndBlockRandomPointOnRadius(const WorldVec3& centre, float radius, WorldVec3& out,
                                            float blockRadius);
    bool BlockPoint(const WorldVec3& position, float radius);
    void ClearRequestPointData();
    unsigned GetNumBlockedPoints() const;
    // One point per radius around the centre; on a failure `points` is emptied (also of what it
    // held) and false returned. With `clearBlocks` the blocked list is emptied at the end.
    bool FillPointSet(std::vector<WorldVec3>& points, const WorldVec3& centre, float radius,
                      const std::vector<float>& radii, bool clearBlocks, bool random);
    bool IsPointOnPathMesh(const WorldVec3& position);
    NavResult FindClosestPointOnPathMesh(const WorldVec3& position, WorldVec3& out, float searchRadius);
    NavResult FindRandomPointInRadius(const WorldVec3& centre, float radius, WorldVec3& out);
    // The crowd's navigation service on the path finder's mesh.
    AgentHandler* GetAgentHandler() { return mAgentHandler.get(); }

private:
    // Unhooks the handler from the path finder before it goes.
    struct AgentHandlerRelease
    {
        PathFinder* pathFinder;
        void operator()(AgentHandler* handler) const;
    };
    std::unique_ptr<AgentHandler, AgentHandlerRelease> MakeAgentHandler();

    // Equality blocks: a point exactly radius + the blocked radius away is blocked.
    bool IsBlocked(const Vec3& worldPosition, float radius) const;
    // A lookup that counts (success and a non-zero polygon); `nearest` is written only then.
    uint32_t LookupPoly(const Vec3& world, const Vec3& halfExtents, Vec3* nearest);
    // Over a polygon (the nearest point is the point itself in x and z) and not blocked.
    bool AcceptPoint(const Vec3& p, float blockRadius, bool testNearest, Vec3& nearest);
    bool RequestRandomPoint(const WorldVec3& centre, float radius, WorldVec3& out, float blockRadius,
                            bool onRadius);
    // --- end of the point and path queries

    // Before the builders, which are made with it.
    NavConfig mConfig;
    PathFinder mPathFinder{mConfig};
    // After the path finder: made on its mesh, and released before it.
    std::unique_ptr<AgentHandler, AgentHandlerRelease> mAgentHandler = MakeAgentHandler();
    NavTileBuilder mTileBuilder;
    std::string mDebugText;
    int mUpdateTime = 0;
    bool mDebug = false;
};

} // namespace GAME

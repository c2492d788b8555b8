#pragma once
// The navigation service of the crowd: its own mesh query, so that the crowd's worker thread can
// search while the main thread uses the path finder's, and one lock that every query holds for
// its whole run. The path finder takes the same lock while it changes the mesh, so a query never
// sees a half-changed mesh.
#include "engine/core/criticalsection.h"
#include "engine/math/vec3.h"

#include <recastnavigation/DetourNavMeshQuery.h>

#include <cstdint>
#include <vector>

class dtNavMesh;

namespace CROWD
{
class CrowdManager;
}

namespace GAME
{

class AgentHandler
{
public:
    // The query is made on `mesh` with 2048 search nodes; `halfExtents` is the lookup box. The
    // handler creates its crowd manager, whose worker starts at once.
    AgentHandler(dtNavMesh* mesh, const Vec3* halfExtents);
    // Stops the crowd's worker (it serves its queued requests first), then frees the query.
    virtual ~AgentHandler();
    AgentHandler(const AgentHandler&) = delete;
    AgentHandler& operator=(const AgentHandler&) = delete;

    // The corridor from start to end, at most 32 polygons (a longer way gives a partial
    // corridor toward the end). False when either end is off the mesh or the search fails.
    virtual bool FindPolyPath(const Vec3& start, const Vec3& end, std::vector<uint32_t>& path);
    // At most the next 4 corners along the corridor; emptied and false on failure.
    virtual bool FindStraightPath(const Vec3& start, const Vec3& end, const std::vector<uint32_t>& polygons,
                                  std::vector<Vec3>& corners);
    // True when the way from start to end is open, or its wall lies in the last 1 % of it.
    virtual bool FindRaycast(const Vec3& start, const Vec3& end);
    // The nearest polygon (0 for none) and its nearest point.
    virtual uint32_t FindPoly(const Vec3& position, Vec3* nearest);
    // The nearest mesh point within `radius` horizontally; false when there is none.
    virtual bool FindClosestPoint(const Vec3& position, float radius, Vec3* out);

    // The crowd moved over this handler's mesh; owned by the handler.
    CROWD::CrowdManager* GetCrowdManager() const { return mCrowdManager; }

    // The path finder holds this while it applies tile changes to the mesh.
    CriticalSection& BeginNavMeshUpdate() { return mLock; }

    // The crowd's debug view: each agent as a cylinder coloured by its state with its facing, its
    // corners, its neighbour links when asked for, and a line of text; then one statistics line.
    void DebugRender();

private:
    // A polygon lookup that counts: no failure and a non-zero reference.
    uint32_t Lookup(const Vec3& position, const Vec3& halfExtents, Vec3* nearest) const;

    CROWD::CrowdManager* mCrowdManager = nullptr;
    dtNavMeshQuery* mQuery = nullptr;
    dtQueryFilter mFilter;
    Vec3 mHalfExtents;
    CriticalSection mLock;
};

} // namespace GAME

#include "nav/navagenthandler.h"

#include "crowd/crowdmanager.h"
#include "nav/navalloc.h"

#include <recastnavigation/DetourNavMesh.h>

#include <cfloat>

namespace GAME
{

namespace
{

constexpr int kSearchNodes = 2048;
constexpr int kMaxCorridor = 32;
constexpr int kMaxCorners = 4;

} // namespace

AgentHandler::AgentHandler(dtNavMesh* mesh, const Vec3* halfExtents)
{
    for (int area = 0; area < DT_MAX_AREAS; ++area)
    {
        mFilter.setAreaCost(area, 1.0f);
    }
    mFilter.setIncludeFlags(0xffff);
    mFilter.setExcludeFlags(0);
    mCrowdManager = new CROWD::CrowdManager(this);
    if (halfExtents != nullptr)
    {
        mHalfExtents = *halfExtents;
    }
    InstallNavAllocators();
    mQuery = dtAllocNavMeshQuery();
    if (mQuery != nullptr && mesh != nullptr)
    {
        mQuery->init(mesh, kSearchNodes);
    }
}

AgentHandler::~AgentHandler()
{
    // The worker may still run a queued request through the query: it goes first.
    delete mCrowdManager;
    dtFreeNavMeshQuery(mQuery);
}

uint32_t AgentHandler::Lookup(const Vec3& position, const Vec3& halfExtents, Vec3* nearest) const
{
    if (mQuery == nullptr || mQuery->getAttachedNavMesh() == nullptr)
    {
        return 0;
    }
    dtPolyRef ref = 0;
    Vec3 point;
    const dtStatus status = mQuery->findNearestPoly(&position.x, &halfExtents.x, &mFilter, &ref, &point.x);
    if (dtStatusFailed(status) || ref == 0)
    {
        return 0;
    }
    if (nearest != nullptr)
    {
        *nearest = point;
    }
    return ref;
}

bool AgentHandler::FindPolyPath(const Vec3& start, const Vec3& end, std::vector<uint32_t>& path)
{
    CriticalSectionLock lock(mLock);
    Vec3 ps, pe;
    const uint32_t startRef = Lookup(start, mHalfExtents, &ps);
    const uint32_t endRef = startRef != 0 ? Lookup(end, mHalfExtents, &pe) : 0;
    if (endRef == 0)
    {
        path.clear();
        return false;
    }
    path.resize(kMaxCorridor);
    int count = 0;
    if (dtStatusFailed(
            mQuery->findPath(startRef, endRef, &ps.x, &pe.x, &mFilter, path.data(), &count, kMaxCorridor)))
    {
        path.clear();
        return false;
    }
    path.resize(size_t(count));
    return true;
}

bool AgentHandler::FindStraightPath(const Vec3& start, const Vec3& end, const std::vector<uint32_t>& polygons,
                                    std::vector<Vec3>& corners)
{
    CriticalSectionLock lock(mLock);
    corners.resize(kMaxCorners);
    int count = 0;
    if (mQuery == nullptr || polygons.empty() ||
        dtStatusFailed(mQuery->findStraightPath(&start.x, &end.x, polygons.data(), int(polygons.size()),
                                                &corners[0].x, nullptr, nullptr, &count, kMaxCorners, 0)))
    {
        corners.clear();
        return false;
    }
    corners.resize(size_t(count));
    return true;
}

bool AgentHandler::FindRaycast(const Vec3& start, const Vec3& end)
{
    CriticalSectionLock lock(mLock);
    const uint32_t startRef = Lookup(start, mHalfExtents, nullptr);
    if (startRef == 0 || Lookup(end, mHalfExtents, nullptr) == 0)
    {
        return false;
    }
    dtPolyRef visited[kMaxCorridor];
    dtRaycastHit hit{};
    hit.path = visited;
    hit.maxPath = kMaxCorridor;
    if (dtStatusFailed(mQuery->raycast(startRef, &start.x, &end.x, &mFilter, 0, &hit)))
    {
        return false;
    }
    // Nothing hit reports FLT_MAX; a wall in the last hundredth still lets the agent through.
    return hit.t > 0.99f;
}

uint32_t AgentHandler::FindPoly(const Vec3& position, Vec3* nearest)
{
    CriticalSectionLock lock(mLock);
    return Lookup(position, mHalfExtents, nearest);
}

bool AgentHandler::FindClosestPoint(const Vec3& position, float radius, Vec3* out)
{
    CriticalSectionLock lock(mLock);
    return Lookup(position, Vec3(radius, mHalfExtents.y, radius), out) != 0;
}

} // namespace GAME

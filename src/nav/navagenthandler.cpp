/*
 * Answers the crowd's path questions through Detour and draws the crowd for debugging. World
 * points are first tied to mesh polygons by Lookup; the references then feed the corridor search
 * or the raycast, and a finished corridor is handed back in to be turned into corners. The five
 * public queries take mLock before touching mQuery, while Lookup takes no lock and relies on its
 * caller holding it. Detour fills caller-sized arrays, so results are sized to their limit first
 * and cut to the returned count afterwards.
 */
#include "nav/navagenthandler.h"

#include "crowd/agenthandle.h"
#include "crowd/crowdmanager.h"
#include "engine/core/singleton.h"
#include "engine/engine.h"
#include "engine/math/color.h"
#include "nav/navalloc.h"
#include "nav/navpolysearch.h"
#include "objects/entity.h"
#include "ui/debugrendermanager.h"
#include "world/region.h"

#include <recastnavigation/DetourNavMesh.h>

#include <cfloat>
#include <cstdio>

namespace GAME
{

namespace
{

// Bounds how far one search can spread: when Detour runs out of nodes it settles for a partial
// path instead of failing.
constexpr int kSearchNodes = 2048;
// Also the size of the visited list that FindRaycast gives Detour.
constexpr int kMaxCorridor = 32;
constexpr int kMaxCorners = 4;

const Color kCornerColor(1.0f, 1.0f, 0.0f, 1.0f);
const Color kNeighbourColor(0.0f, 1.0f, 1.0f, 1.0f);

// The debug colour of an agent's state; false for a state without one.
bool StateColor(int32_t state, Color& color)
{
    // The default case leaves color untouched, which DebugRender relies on when it carries a
    // colour from one agent to the next.
    switch (state)
    {
    case CROWD::Idle:
        color = Color(1.0f, 1.0f, 1.0f, 1.0f);
        return true;
    case CROWD::WaitingForPath:
        color = Color(0.0f, 0.0f, 1.0f, 1.0f);
        return true;
    case CROWD::Moving:
        color = Color(1.0f, 1.0f, 0.0f, 1.0f);
        return true;
    case CROWD::Stopped:
        color = Color(0.5f, 0.5f, 0.5f, 1.0f);
        return true;
    case CROWD::ReachedGoal:
        color = Color(0.0f, 1.0f, 0.0f, 1.0f);
        return true;
    case CROWD::Failed:
        color = Color(1.0f, 0.5f, 0.0f, 1.0f);
        return true;
    default:
        return false;
    }
}

// Draws one agent in the frame of its entity's region.
void RenderAgent(DebugRenderManager& debug, const CROWD::AgentHandle& handle, const Color& color)
{
    // An agent that is not an Entity gets a null region and a zero offset, so it is drawn at its
    // plain world position.
    const auto* entity = dynamic_cast<const Entity*>(handle.agent);
    Region* region = entity != nullptr ? entity->GetRegion() : nullptr;
    Vec3 offset;
    if (region != nullptr)
    {
        const IntVec3& world = region->GetOffsetFromWorld();
        offset = Vec3(float(world.x), float(world.y), float(world.z));
    }
    const CROWD::CrowdAgentData& data = handle.data;
    const CROWD::CrowdAgentParams& params = handle.params;
    // Crowd positions are in world space and the region's offset takes them into its own frame:
    // with a region at x = 100, an agent at x = 130 is drawn at x = 30. Corners and neighbours
    // below need the same subtraction.
    const Vec3 position = data.position - offset;
    debug.RenderCylinder(region, position, Vec3(0.0f, 1.0f, 0.0f), params.radius, params.height, color);
    debug.RenderLine(region, position, position + data.facing, color, nullptr);
    // A path the crowd's worker may still be filling is not read.
    if (!handle.awaitingPath && !handle.path.corridor.empty())
    {
        const std::vector<Vec3>& corners = handle.path.corners;
        for (size_t i = 0; i < corners.size(); ++i)
        {
            debug.RenderCircleXZ(region, corners[i] - offset, 0.25f, kCornerColor);
            if (i > 0)
            {
                debug.RenderLine(region, corners[i - 1] - offset, corners[i] - offset, kCornerColor, nullptr);
            }
        }
    }
    if (handle.HasFlag(CROWD::ShowNeighbours))
    {
        for (const CROWD::AgentHandle* neighbour : handle.neighbours)
        {
            const Vec3 at = neighbour->data.position - offset;
            debug.RenderLine(region, position, at, kNeighbourColor, nullptr);
            // Two agents of radius 0.5 give a reach of 1.25, so the neighbour gets its circle at a
            // horizontal distance of 1.25 or less. Comparing squares avoids a root, and height
            // plays no part.
            const float reach = neighbour->params.radius + params.radius + 0.25f;
            const float dx = at.x - position.x;
            const float dz = at.z - position.z;
            if (dx * dx + dz * dz <= reach * reach)
            {
                debug.RenderCircleXZ(region, at, 0.125f, kNeighbourColor);
            }
        }
    }
    char text[160];
    const char* format = handle.HasFlag(CROWD::NoCollision) ? "%u: %.2fm/s, %.2fm (d%u) p=%u [NC]"
                                                            : "%u: %.2fm/s, %.2fm (d%u) p=%u";
    const int length =
        std::snprintf(text, sizeof text, format, unsigned(handle.index), double(handle.measuredSpeed),
                      double((data.target - data.position).Length()), unsigned(handle.stuckTime),
                      unsigned(params.separationPriority));
    const char* error = CROWD::GetCrowdErrorName(data.error);
    // snprintf returns the length the whole text would have had, or a negative value on error. The
    // suffix is added only when the text fitted, otherwise the remaining size would wrap around to
    // a huge number.
    if (error != nullptr && length >= 0 && size_t(length) < sizeof text)
    {
        std::snprintf(text + length, sizeof text - size_t(length), " [%s]", error);
    }
    debug.RenderText(text, region, position, color);
}

} // namespace

AgentHandler::AgentHandler(dtNavMesh* mesh, const Vec3* halfExtents)
{
    for (int area = 0; area < DT_MAX_AREAS; ++area)
    {
        mFilter.setAreaCost(area, 1.0f);
    }
    // Detour accepts a polygon when it shares at least one flag with this mask, so a polygon whose
    // flags are 0 stays closed even with every bit set here.
    mFilter.setIncludeFlags(0xffff);
    mFilter.setExcludeFlags(0);
    mCrowdManager = new CROWD::CrowdManager(this);
    if (halfExtents != nullptr)
    {
        mHalfExtents = *halfExtents;
    }
    // Must come before the query is allocated, so that its memory is taken and released through
    // the same hooks.
    InstallNavAllocators();
    mQuery = dtAllocNavMeshQuery();
    // Without a mesh the query stays unattached, and Lookup then answers 0 for every position.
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

void AgentHandler::DebugRender()
{
    std::vector<CROWD::AgentHandle*> handles;
    mCrowdManager->GetAgents(handles);
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    // A state without a colour keeps the previous agent's.
    Color color(1.0f, 1.0f, 1.0f, 1.0f);
    unsigned active = 0;
    for (const CROWD::AgentHandle* handle : handles)
    {
        if (handle->HasFlag(CROWD::Disabled))
        {
            color = Color(0.0f, 0.0f, 0.0f, 1.0f);
        }
        else
        {
            ++active;
            StateColor(handle->data.state, color);
        }
        RenderAgent(*debug, *handle, color);
    }
    if (gEngine != nullptr)
    {
        gEngine->AddStatisticText("%u Nav Agents (%u active)", unsigned(handles.size()), active);
    }
}

// Needs mLock held by the caller. A non-zero result also proves that mQuery exists, which is why
// FindPolyPath and FindRaycast use it without a check of their own. On a miss nearest is not
// written, so the caller's value stays.
uint32_t AgentHandler::Lookup(const Vec3& position, const Vec3& halfExtents, Vec3* nearest) const
{
    if (mQuery == nullptr || mQuery->getAttachedNavMesh() == nullptr)
    {
        return 0;
    }
    dtPolyRef ref = 0;
    Vec3 point;
    const dtStatus status =
        FindNearestMeshPoly(*mQuery, &position.x, &halfExtents.x, mFilter, &ref, &point.x);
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
    // The end is looked up only once the start is found, so the single test of endRef below covers
    // both points.
    const uint32_t endRef = startRef != 0 ? Lookup(end, mHalfExtents, &pe) : 0;
    if (endRef == 0)
    {
        path.clear();
        return false;
    }
    path.resize(kMaxCorridor);
    int count = 0;
    // The search runs between the snapped points, not the given ones. A partial result is not a
    // failure status in Detour, so a corridor that stops short of the end still returns true.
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
    // The empty test comes before Detour sees the corridor. Writing through the first corner needs
    // Vec3 to be three packed floats. Detour clamps the end to the last polygon, so a partial
    // corridor ends its corners there, and running out of room after 4 corners still counts as
    // success.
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
    // The end's reference is not needed by the raycast; the lookup only refuses targets that are
    // off the mesh.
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
    // The radius replaces the handler's horizontal half extents while the vertical one stays, so a
    // wide search does not reach further up or down.
    return Lookup(position, Vec3(radius, mHalfExtents.y, radius), out) != 0;
}

} // namespace GAME

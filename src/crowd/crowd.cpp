/*
 * Advances a list of agents by one frame in six passes over all of them: prepare, steer, avoid,
 * integrate, separate and finish. An agent that is Moving after the first pass becomes a mover,
 * and one that separation pushes joins later. Path requests go through the manager, mesh queries
 * to the service. Agent callbacks run between these steps and may add or remove agents, so Holds
 * is asked before a handle is used further. The crowd does not own its handles; the manager
 * deletes them.
 */
#include "crowd/crowd.h"

#include "crowd/agenthandle.h"
#include "crowd/arrival.h"
#include "crowd/avoidance.h"
#include "crowd/crowdmanager.h"
#include "crowd/icrowdagent.h"
#include "crowd/integration.h"
#include "crowd/separation.h"
#include "crowd/steering.h"
#include "nav/navagenthandler.h"

#include <algorithm>
#include <cmath>

namespace CROWD
{

namespace
{

// A mesh point is searched this far around an agent that stands on no polygon.
constexpr float kSnapRadius = 10.0f;

} // namespace

Crowd::Crowd(CrowdManager* manager, GAME::AgentHandler* service) : mManager(manager), mService(service) {}

Crowd::~Crowd() = default;

void Crowd::AddAgent(AgentHandle* handle)
{
    handle->index = int32_t(mAgents.size());
    mAgents.push_back(handle);
}

bool Crowd::Holds(const AgentHandle& handle) const
{
    // The slot must point back at this very handle, so an index of -1 or one left from another
    // list fails. The handle is read here, so its memory must still exist even after removal.
    const int32_t index = handle.index;
    return index >= 0 && size_t(index) < mAgents.size() && mAgents[size_t(index)] == &handle;
}

void Crowd::RemoveAgent(AgentHandle* handle)
{
    const int32_t index = handle->index;
    if (Holds(*handle))
    {
        // Removing index 1 of four moves the agent at 3 into slot 1. If the handle is itself the
        // last, its index is first rewritten to the old value, so the -1 has to come after.
        AgentHandle* last = mAgents.back();
        mAgents[size_t(index)] = last;
        last->index = index;
        mAgents.pop_back();
        handle->index = -1;
    }
    // A neighbour list kept from an earlier frame must never name a freed handle, and a removal
    // from a callback during the update leaves nothing for the frame's later steps to find: its
    // place among the movers empties without moving the others, which the update's loops index.
    for (AgentHandle* other : mAgents)
    {
        std::erase(other->neighbours, handle);
    }
    std::replace(mMovers.begin(), mMovers.end(), handle, static_cast<AgentHandle*>(nullptr));
    mProximity.Remove(handle);
}

void Crowd::Fail(AgentHandle& handle, CrowdError error)
{
    handle.data.state = Failed;
    handle.data.error = error;
    handle.desiredVelocity = GAME::Vec3();
    handle.data.speed = 0.0f;
    // Comes last, so the agent sees the final state and may remove itself; callers that go on
    // using the handle must ask Holds first.
    handle.agent->CrowdAgentError(handle.data, error);
}

bool Crowd::SnapToMesh(GAME::Vec3& position, bool* usedPoly) const
{
    GAME::Vec3 point;
    if (mService->FindPoly(position, &point) != 0)
    {
        if (usedPoly != nullptr)
        {
            *usedPoly = true;
        }
        position = point;
        return true;
    }
    if (usedPoly != nullptr)
    {
        *usedPoly = false;
    }
    if (mService->FindClosestPoint(position, kSnapRadius, &point))
    {
        position = point;
        return true;
    }
    return false;
}

void Crowd::Update(int ms)
{
    const float dt = float(ms) * 0.001f;
    mMovers.clear();
    // The frame works through the agents it started with: a callback may remove any agent, which
    // reorders the list, or add one, which waits for the next frame.
    mFrameAgents.assign(mAgents.begin(), mAgents.end());
    mProximity.Prepare(unsigned(mAgents.size()));
    mMoving.assign(mFrameAgents.size(), false);
    // Grows over the whole first pass. Steering and separation need the largest radius of the
    // frame, which is why preparing and steering cannot share one loop.
    float maxRadius = 0.0f;
    for (size_t i = 0; i < mFrameAgents.size(); ++i)
    {
        // RemoveAgent does not clean mFrameAgents, so an agent removed by an earlier callback is
        // still listed. The manager frees removed handles only after the crowds' updates, which
        // keeps this test valid.
        if (Holds(*mFrameAgents[i]))
        {
            mMoving[i] = PrepareAgent(*mFrameAgents[i], maxRadius);
        }
    }
    mCornerless.assign(mMovers.size(), false);
    for (size_t i = 0; i < mMovers.size(); ++i)
    {
        mCornerless[i] = mMovers[i] == nullptr || !SteerMover(*mMovers[i], maxRadius);
    }
    for (size_t i = 0; i < mMovers.size(); ++i)
    {
        if (!mCornerless[i])
        {
            AvoidObstacles(*mMovers[i], mObstacles);
        }
    }
    for (size_t i = 0; i < mMovers.size(); ++i)
    {
        if (mMovers[i] == nullptr)
        {
            continue;
        }
        if (const CrowdError error = IntegrateMover(*mMovers[i], dt); error != CrowdErrorNone)
        {
            Fail(*mMovers[i], error);
        }
    }
    // Pushed idle agents join the movers.
    const auto held = [this](const AgentHandle& handle) { return Holds(handle); };
    for (size_t i = 0; i < mFrameAgents.size(); ++i)
    {
        AgentHandle* handle = mFrameAgents[i];
        if (Holds(*handle) &&
            ComputeSeparation(*handle, mMoving[i], mProximity, maxRadius, held, mNeighbourWalk))
        {
            mMovers.push_back(handle);
        }
    }
    for (size_t i = 0; i < mMovers.size(); ++i)
    {
        if (mMovers[i] != nullptr)
        {
            FinishMover(*mMovers[i], ms, dt);
        }
    }
    mMovers.clear();
    mFrameAgents.clear();
}

bool Crowd::PrepareAgent(AgentHandle& handle, float& maxRadius)
{
    CrowdAgentData& data = handle.data;
    // Taken before the mesh snap, so a correction by the snap counts as distance moved in the
    // stuck test.
    handle.previousPosition = data.position;
    if (!handle.HasFlag(NoMeshSnap))
    {
        GAME::Vec3 point = data.position;
        if (!SnapToMesh(point))
        {
            // A failed agent goes on through this method: the path steps pass it by, but unless
            // Disabled it still enters the proximity map.
            Fail(handle, OffMesh);
        }
        else
        {
            // A change of height alone is stored without a callback.
            const bool moved = point.x != data.position.x || point.z != data.position.z;
            data.position = point;
            if (moved)
            {
                // Zero milliseconds, because this is a correction and not motion over time; the
                // frame's time is reported by FinishMover.
                handle.agent->CrowdAgentMoved(0, data);
            }
        }
        if (!Holds(handle))
        {
            return false;
        }
    }
    if (data.state == WaitingForPath)
    {
        bool found = false;
        // Until the worker has completed the request the agent keeps waiting and does not become a
        // mover.
        if (mManager->ReadRequest(handle.path, found))
        {
            handle.awaitingPath = false;
            if (found)
            {
                data.state = Moving;
                data.error = CrowdErrorNone;
                handle.desiredVelocity = GAME::Vec3();
                data.speed = 0.0f;
            }
            else
            {
                // A request that ran and found nothing fails as an inline one does.
                Fail(handle, NoPath);
                if (!Holds(handle))
                {
                    return false;
                }
            }
        }
    }
    if (data.state == Moving && handle.replan)
    {
        const bool direct = !handle.HasFlag(FollowPath);
        // Assigned either way, because an inline request also outdates one still queued:
        // RequestPath raises the path's serial.
        handle.awaitingPath = handle.HasFlag(AsyncPath);
        if (!handle.HasFlag(AsyncPath))
        {
            if (!mManager->RequestPath(handle.path, data.position, data.target, direct, false))
            {
                Fail(handle, NoPath);
                if (!Holds(handle))
                {
                    return false;
                }
            }
        }
        else
        {
            // The agent leaves Moving before the request goes out, so it stands still this frame
            // and reads the result in the next one at the earliest.
            data.state = WaitingForPath;
            data.error = CrowdErrorNone;
            handle.desiredVelocity = GAME::Vec3();
            data.speed = 0.0f;
            mManager->RequestPath(handle.path, data.position, data.target, direct, true);
        }
        handle.replan = false;
    }
    bool mover = false;
    if (!handle.HasFlag(Disabled))
    {
        if (data.state == Moving)
        {
            mMovers.push_back(&handle);
            mover = true;
        }
        // Idle and stopped agents are entered too, so that movers can find them as neighbours.
        mProximity.Add(&handle);
    }
    maxRadius = std::max(maxRadius, handle.params.radius);
    handle.agent->CrowdAgentUpdate(handle.params);
    // CrowdAgentUpdate may have removed the agent, and its place among the movers is then already
    // null.
    return mover && Holds(handle);
}

bool Crowd::RefreshCorners(AgentHandle& handle)
{
    CrowdPath& path = handle.path;
    const GAME::Vec3& position = handle.data.position;
    if (handle.HasFlag(FollowPath))
    {
        // The corners are rebuilt from the stored corridor each frame, so a moved target inside
        // the last polygon needs no new path request.
        if (mService->FindStraightPath(position, handle.data.target, path.corridor, path.corners))
        {
            path.TrimToPosition(position);
            // Two corners are required, since dropping the only one would leave nothing to head
            // for.
            if (handle.HasFlag(ShortcutCorners) && path.corners.size() >= 2 &&
                mService->FindRaycast(position, path.SecondCorner()))
            {
                path.PopCorner();
            }
        }
        else
        {
            path.corners.clear();
        }
    }
    else
    {
        GAME::Vec3 point;
        // Without FollowPath the goal's mesh point is the sole corner, and the list is empty when
        // no mesh lies near the goal.
        path.corners.clear();
        if (mService->FindClosestPoint(handle.data.target, kSnapRadius, &point))
        {
            path.corners.push_back(point);
        }
    }
    return !path.corners.empty();
}

bool Crowd::SteerMover(AgentHandle& handle, float maxRadius)
{
    if (!RefreshCorners(handle))
    {
        // Moves on last frame's desired velocity and neighbours, and plans again next frame.
        handle.replan = true;
        return false;
    }
    const std::vector<GAME::Vec3>& corners = handle.path.corners;
    SteerTowardCorners(handle, corners.data(), int(corners.size()), mProximity, maxRadius);
    return true;
}

void Crowd::FinishMover(AgentHandle& handle, int ms, float dt)
{
    CrowdAgentData& data = handle.data;
    // Added only now, after separation has been computed for all agents, so no agent's push
    // depends on another having been pushed already.
    data.position += handle.separation;
    FollowMotion(handle);
    // Agents that were pushed while idle, or that failed during the frame, take the displacement
    // and are reported, but skip turning, snapping, arrival and stuck detection.
    if (data.state != Moving)
    {
        handle.agent->CrowdAgentMoved(ms, data);
        return;
    }
    // Each callback below may remove the agent: none follows once it has left the crowd.
    TurnFacing(data, handle.params.turnRate, dt);
    // Zero means that no polygon is known, either because the lookup was skipped or because it
    // found none.
    uint32_t poly = 0;
    if (!handle.HasFlag(NoMeshSnap))
    {
        GAME::Vec3 point;
        poly = mService->FindPoly(data.position, &point);
        if (poly != 0)
        {
            // Only the height is taken from the polygon, so the horizontal position stays where
            // the motion put it.
            data.position.y = point.y;
        }
        else if (mService->FindClosestPoint(data.position, kSnapRadius, &point))
        {
            data.position = point;
            // The nearest mesh point may lie outside the corridor, so the old path is no longer
            // relied on.
            handle.replan = true;
        }
    }
    handle.agent->CrowdAgentMoved(ms, data);
    if (!Holds(handle))
    {
        return;
    }
    const std::vector<GAME::Vec3>& corners = handle.path.corners;
    if (HasArrived(handle, corners.empty() ? nullptr : &corners.front()))
    {
        data.state = ReachedGoal;
        data.error = CrowdErrorNone;
        handle.desiredVelocity = GAME::Vec3();
        data.speed = 0.0f;
        handle.agent->CrowdAgentReachedGoal(data);
        if (!Holds(handle))
        {
            return;
        }
    }
    // An agent that has just arrived also comes through here. A replan set now is acted on only
    // while it is Moving, and UpdateStuck passes over other states.
    if (handle.HasFlag(FollowPath))
    {
        if (poly == 0)
        {
            // Needed for agents that are not snapped and for those just put back from outside the
            // mesh, as the corridor can only be trimmed to a known polygon.
            poly = mService->FindPoly(data.position, nullptr);
        }
        if (!handle.path.TrimToPoly(poly))
        {
            handle.replan = true;
        }
    }
    if (UpdateStuck(handle, ms))
    {
        Fail(handle, Deactivated);
    }
}

} // namespace CROWD

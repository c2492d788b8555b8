/*
 * Registers agents, checks their move orders and runs path searches, inline or on one worker
 * thread. MoveAgent only sets the target and flags a replan; the crowd's next update issues the
 * request and later reads its result. mNavigationLock guards the searches and the results in each
 * path, mQueueLock the request list. A removed handle is parked until the worker has finished with
 * its path. The manager owns the handles, the crowds and the worker.
 */
#include "crowd/crowdmanager.h"

#include "crowd/agenthandle.h"
#include "crowd/crowd.h"
#include "crowd/crowdassert.h"
#include "crowd/crowdthread.h"
#include "crowd/icrowdagent.h"
#include "crowd/threadevent.h"
#include "nav/navagenthandler.h"

#include <algorithm>

namespace CROWD
{

namespace
{

// A target this near another agent's footprint is taken.
constexpr float kOccupiedMargin = 0.25f;

float HorizontalDistanceSq(const GAME::Vec3& a, const GAME::Vec3& b)
{
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return dx * dx + dz * dz;
}

void ReportUnknownAgent()
{
    CROWD_ASSERT_MSG(false,
                     "CrowdManager - AddAgent must be called before movement requests can be processed!");
}

} // namespace

CrowdManager::CrowdManager(GAME::AgentHandler* service) : mService(service)
{
    // Created in the body, when the events, locks and queue that the worker loop uses already
    // exist.
    mWorker = new CrowdThread(this);
}

CrowdManager::~CrowdManager()
{
    // The loop goes on while work is signaled, so queued requests are still run before the thread
    // ends. They point into the handles' paths, which is why the handles are deleted after the
    // wait.
    mQuitEvent.SetSignaled();
    mWorker->WaitForExit();
    delete mWorker;
    mWorker = nullptr;
    for (AgentHandle* handle : mRemovedHandles)
    {
        delete handle;
    }
    for (Crowd* crowd : mCrowds)
    {
        delete crowd;
    }
    // Agents still registered: nothing can reach their handles once the manager is gone.
    for (auto& entry : mAgents)
    {
        delete entry.second;
    }
}

void CrowdManager::AddAgent(ICrowdAgent* agent)
{
    if (agent == nullptr)
    {
        // A crowd calls its agents every frame: there is nothing to add.
        CROWD_ASSERT(agent != nullptr);
        return;
    }
    if (mAgents.count(agent) != 0)
    {
        CROWD_ASSERT_MSG(false, "CrowdManager - Agent already in simulation!");
        return;
    }
    AgentHandle* handle = new AgentHandle(agent);
    mAgents.emplace(agent, handle);
    // The agent fills in its position and parameters here, before the crowd gets the handle and
    // can update it.
    agent->CrowdAgentCreated(handle->data.position, handle->data.movementDirection, handle->params);
    if (mCrowds.empty())
    {
        mCrowds.push_back(new Crowd(this, mService));
    }
    mCrowds.front()->AddAgent(handle);
}

void CrowdManager::RemoveAgent(ICrowdAgent* agent)
{
    auto found = mAgents.find(agent);
    if (found == mAgents.end())
    {
        CROWD_ASSERT_MSG(false, "CrowdManager - Agent not found!");
        return;
    }
    AgentHandle* handle = found->second;
    mAgents.erase(found);
    for (Crowd* crowd : mCrowds)
    {
        crowd->RemoveAgent(handle);
    }
    // Not deleted at once: a crowd in mid-update may still list the handle, and a queued request
    // may still point at its path.
    mRemovedHandles.push_back(handle);
    if (agent != nullptr)
    {
        agent->CrowdAgentDestroyed();
    }
}

bool CrowdManager::MoveAgent(ICrowdAgent* agent, const GAME::Vec3& target)
{
    AgentHandle* handle = FindHandle(agent);
    if (handle == nullptr)
    {
        ReportUnknownAgent();
        return false;
    }
    const float arrival = handle->params.arrivalDistance;
    if (HorizontalDistanceSq(handle->data.position, target) <= arrival * arrival)
    {
        return false;
    }
    if (const AgentHandle* other = FindAgentAt(target, handle))
    {
        // With two radii of 1 the reach is 2.25. An occupied target is refused only when the agent
        // is already that close to the occupant; from farther away it may set out.
        const float reach = handle->params.radius + other->params.radius + kOccupiedMargin;
        if (HorizontalDistanceSq(handle->data.position, other->data.position) <= reach * reach)
        {
            return false;
        }
    }
    GAME::Vec3 nearest;
    const uint32_t poly = mService != nullptr ? mService->FindPoly(target, &nearest) : 0;
    if (poly == 0)
    {
        return false;
    }
    handle->data.target = nearest;
    handle->data.state = Moving;
    if (handle->awaitingPath)
    {
        // The worker may be filling this path right now: it is left alone, and the next frame's
        // request outdates the running one.
        handle->replan = true;
        return true;
    }
    if (!handle->HasFlag(FollowPath))
    {
        handle->path.Collapse();
    }
    // A new target in the corridor's last polygon keeps the corridor, and only the corners change.
    if (poly != handle->path.LastPoly())
    {
        handle->replan = true;
    }
    return true;
}

void CrowdManager::StopAgent(ICrowdAgent* agent)
{
    AgentHandle* handle = FindHandle(agent);
    if (handle == nullptr)
    {
        ReportUnknownAgent();
        return;
    }
    // A pending request is not cancelled. awaitingPath stays set, so a later MoveAgent leaves the
    // path alone and asks for a replan.
    handle->data.target = handle->data.position;
    handle->data.state = Stopped;
    handle->data.speed = 0.0f;
}

void CrowdManager::Update(int ms)
{
    for (Crowd* crowd : mCrowds)
    {
        crowd->Update(ms);
    }
    if (!mRemovedHandles.empty())
    {
        FreeRemovedHandles();
    }
}

void CrowdManager::FreeRemovedHandles()
{
    GAME::CriticalSectionLock lock(mNavigationLock);
    // Tested under the navigation lock, because the worker changes the path's pending count while
    // holding it. The walk stops at the first handle still in use, so those added before it wait
    // for a later update.
    while (!mRemovedHandles.empty() && mRemovedHandles.back()->path.IsSettled())
    {
        delete mRemovedHandles.back();
        mRemovedHandles.pop_back();
    }
}

void CrowdManager::GetAgents(std::vector<AgentHandle*>& out) const
{
    out.reserve(out.size() + mAgents.size());
    for (const auto& entry : mAgents)
    {
        out.push_back(entry.second);
    }
}

AgentHandle* CrowdManager::FindHandle(ICrowdAgent* agent) const
{
    auto found = mAgents.find(agent);
    return found != mAgents.end() ? found->second : nullptr;
}

AgentHandle* CrowdManager::FindAgentAt(const GAME::Vec3& point, AgentHandle* asker) const
{
    // Without an asker the mask is 0, which matches no agent.
    const uint32_t mask = asker != nullptr ? asker->params.collideWith : 0;
    for (const Crowd* crowd : mCrowds)
    {
        for (AgentHandle* other : crowd->GetAgents())
        {
            if (other == asker || (other->params.groups & mask) == 0)
            {
                continue;
            }
            const GAME::Vec3& p = other->data.position;
            const float halfHeight = other->params.height * 0.5f;
            if (HorizontalDistanceSq(p, point) <= other->params.radius * other->params.radius &&
                point.y >= p.y - halfHeight && point.y <= p.y + halfHeight)
            {
                return other;
            }
        }
    }
    return nullptr;
}

bool CrowdManager::RequestPath(CrowdPath& path, const GAME::Vec3& start, const GAME::Vec3& end, bool direct,
                               bool async)
{
    {
        GAME::CriticalSectionLock lock(mNavigationLock);
        path.start = start;
        path.end = end;
        path.corners.clear();
        path.corridor.clear();
        path.found = false;
        path.complete = false;
        // A request still queued for this path carries the old serial and will return without
        // writing.
        ++path.serial;
        if (async)
        {
            // Counts the requests in the queue that point at this path, so that its handle
            // outlives them.
            ++path.pending;
        }
    }
    if (!async)
    {
        RunRequest(path, uint32_t(path.serial), direct);
        return path.found;
    }
    GAME::CriticalSectionLock lock(mQueueLock);
    // Added at the front and taken from the back, so the oldest request runs first. Signaling
    // inside the queue lock keeps the worker from resetting the event between its empty test and
    // this new entry.
    mRequests.push_front(PathRequest{&path, uint32_t(path.serial), direct});
    mWorkEvent.SetSignaled();
    return true;
}

void CrowdManager::RunRequest(CrowdPath& path, uint32_t serial, bool direct)
{
    GAME::CriticalSectionLock lock(mNavigationLock);
    // The complete flag is left alone, as the newer request has cleared it and will set it.
    if (serial != uint32_t(path.serial))
    {
        return;
    }
    if (direct)
    {
        const uint32_t poly = mService != nullptr ? mService->FindPoly(path.end, nullptr) : 0;
        if (poly != 0)
        {
            path.corridor.push_back(poly);
        }
        path.found = poly != 0;
    }
    else
    {
        path.found = mService != nullptr && mService->FindPolyPath(path.start, path.end, path.corridor);
        if (!path.found)
        {
            // Whatever a failed search left in the corridor must not be followed.
            path.corridor.clear();
        }
    }
    // Set after a failure too: complete without found is how the crowd learns that there is no
    // path.
    path.complete = true;
}

bool CrowdManager::ReadRequest(const CrowdPath& path, bool& found)
{
    GAME::CriticalSectionLock lock(mNavigationLock);
    found = path.found;
    return path.complete;
}

void CrowdManager::WorkerLoop()
{
    const std::vector<GAME::Event*> events = {&mWorkEvent, &mQuitEvent};
    ThreadEvent::WaitForAny(events);
    // Quitting wakes the wait without signaling work, which ends the loop once the queue has been
    // emptied.
    while (mWorkEvent.GetSignaled())
    {
        PathRequest request;
        {
            GAME::CriticalSectionLock lock(mQueueLock);
            if (!mRequests.empty())
            {
                request = mRequests.back();
                mRequests.pop_back();
            }
            // Checked after the pop, so with three requests queued the event stays signaled for
            // two rounds and is reset in the third.
            if (mRequests.empty())
            {
                mWorkEvent.Reset();
            }
        }
        if (request.path != nullptr)
        {
            // One hold of the lock for the run and the count, so the path is never freed between.
            GAME::CriticalSectionLock lock(mNavigationLock);
            // RunRequest takes the same lock again on this thread, so the lock has to be
            // re-entrant.
            RunRequest(*request.path, request.serial, request.direct);
            // Lowered for outdated requests as well, or their handles could never be freed.
            --request.path->pending;
        }
        ThreadEvent::WaitForAny(events);
    }
}

} // namespace CROWD

#pragma once
// The crowd manager moves agents over the navigation mesh. Agents join and leave, are told to move
// and stop, and are steered together once per frame; their paths are planned through the crowd's
// navigation service, at once or on the manager's own worker thread. Main thread only, except
// for the worker loop.
#include "crowd/crowdpath.h"
#include "engine/core/criticalsection.h"
#include "engine/core/event.h"
#include "engine/math/vec3.h"

#include <cstdint>
#include <deque>
#include <unordered_map>
#include <vector>

namespace GAME
{
class AgentHandler;
}

namespace CROWD
{

class AgentHandle;
class Crowd;
class CrowdThread;
class ICrowdAgent;

class CrowdManager
{
public:
    // Starts the worker thread. `service` answers the path questions; it outlives the manager.
    explicit CrowdManager(GAME::AgentHandler* service);
    // Stops the worker after it has served the queued requests, then frees every handle, the
    // registered ones included.
    ~CrowdManager();
    CrowdManager(const CrowdManager&) = delete;
    CrowdManager& operator=(const CrowdManager&) = delete;

    // Creates the agent's handle, lets the agent fill it (CrowdAgentCreated) and puts it in the
    // crowd. An agent already added is reported and kept as it is.
    void AddAgent(ICrowdAgent* agent);
    // Takes the agent out of the crowd and tells it (CrowdAgentDestroyed); its handle is freed
    // by a later Update once no path request for it can still run.
    void RemoveAgent(ICrowdAgent* agent);
    // Sends the agent to the mesh point nearest target. Refused (false, nothing changed) when
    // the target is within the agent's arrival distance, occupied by an agent next to it, or off
    // the mesh. While the agent's asynchronous request may still run, its path is not read and
    // a new one is planned.
    bool MoveAgent(ICrowdAgent* agent, const GAME::Vec3& target);
    // The agent stops where it stands.
    void StopAgent(ICrowdAgent* agent);
    // One frame of every crowd, then frees the removed handles whose requests have run.
    void Update(int ms);

    // Appends every agent's handle.
    void GetAgents(std::vector<AgentHandle*>& out) const;
    // The handle of an added agent, null for any other.
    AgentHandle* FindHandle(ICrowdAgent* agent) const;
    // The first agent other than asker that asker collides with whose footprint holds point
    // (horizontally within its radius, vertically within its height); null when none.
    AgentHandle* FindAgentAt(const GAME::Vec3& point, AgentHandle* asker) const;

    // Issues a new request for the path from start to end (direct: only the goal's polygon).
    // At once it returns whether the path was found; async it queues the request for the
    // worker and returns true.
    bool RequestPath(CrowdPath& path, const GAME::Vec3& start, const GAME::Vec3& end, bool direct,
                     bool async);
    // Runs one request under the navigation lock; an outdated serial does nothing.
    void RunRequest(CrowdPath& path, uint32_t serial, bool direct);
    // Whether the path's last request has run, and whether it found a way, read under the
    // navigation lock.
    bool ReadRequest(const CrowdPath& path, bool& found);

    // The worker thread's body: serves queued requests oldest first until the quit event wakes it
    // with the queue empty.
    void WorkerLoop();

    GAME::AgentHandler* GetService() const { return mService; }

private:
    // Frees removed handles from the end of the list while their requests have all run.
    void FreeRemovedHandles();

    int32_t mMaxCrowds = 1;
    std::vector<Crowd*> mCrowds;
    std::unordered_map<ICrowdAgent*, AgentHandle*> mAgents;
    // New requests at the front, the worker takes the oldest from the back.
    std::deque<PathRequest> mRequests;
    GAME::CriticalSection mQueueLock;
    CrowdThread* mWorker = nullptr;
    // Held around every path request, around reading a request's result and around freeing
    // removed handles.
    GAME::CriticalSection mNavigationLock;
    GAME::Event mWorkEvent;
    GAME::Event mQuitEvent;
    GAME::AgentHandler* mService;
    std::vector<AgentHandle*> mRemovedHandles;
};

} // namespace CROWD

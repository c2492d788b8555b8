#pragma once
// A crowd: the agents the manager moves together. Its frame update puts them back onto the mesh,
// issues their path requests, steers them along their corridors around each other, moves them,
// separates them and tells each agent what happened.
#include "crowd/crowdagentdata.h"
#include "crowd/obstaclecircle.h"
#include "crowd/proximitymap.h"
#include "engine/math/vec3.h"

#include <vector>

namespace GAME
{
class AgentHandler;
}

namespace CROWD
{

class AgentHandle;
class CrowdManager;

class Crowd
{
public:
    Crowd(CrowdManager* manager, GAME::AgentHandler* service);
    ~Crowd();
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

    // Appends the handle; its index becomes its place in the list.
    void AddAgent(AgentHandle* handle);
    // Moves the last agent into the handle's place and takes the handle out of every neighbour
    // list and of the frame's movers, so that nothing here still points at it.
    void RemoveAgent(AgentHandle* handle);
    const std::vector<AgentHandle*>& GetAgents() const { return mAgents; }

    // One frame of ms milliseconds for every agent.
    void Update(int ms);

    // The agent fails: state Failed with the error, no desired velocity or speed, and its error
    // callback.
    static void Fail(AgentHandle& handle, CrowdError error);

private:
    // Pass 1: mesh snap, path results and requests, the movers and the proximity map; true when
    // the agent joined the movers and is still in the crowd.
    bool PrepareAgent(AgentHandle& handle, float& maxRadius);
    // Pass 2: corners, neighbours and the desired velocity of a mover; false when it has no
    // corner to head for.
    bool SteerMover(AgentHandle& handle, float maxRadius);
    // Pass 6: separation, facing, snap, arrival, corridor and stuck detection.
    void FinishMover(AgentHandle& handle, int ms, float dt);
    // Refreshes the corner list; false when there is no corner to head for.
    bool RefreshCorners(AgentHandle& handle);
    // Puts the point back onto the mesh: the nearest polygon's point, else the nearest point
    // within 10 units. False when neither exists.
    bool SnapToMesh(GAME::Vec3& position, bool* usedPoly = nullptr) const;
    // Whether the handle is (still) one of this crowd's agents.
    bool Holds(const AgentHandle& handle) const;

    CrowdManager* mManager;
    GAME::AgentHandler* mService;
    std::vector<AgentHandle*> mAgents;
    // The agents at the start of the frame being updated.
    std::vector<AgentHandle*> mFrameAgents;
    // The handles to move this frame: moving agents, then idle agents that separation pushes.
    // An agent removed during the frame leaves a null in its place.
    std::vector<AgentHandle*> mMovers;
    // Per mover of the frame: it found no corner and skips steering and avoidance.
    std::vector<bool> mCornerless;
    // Per agent of the frame: whether it entered the movers list in the first pass.
    std::vector<bool> mMoving;
    ProximityMap mProximity;
    // The obstacle circles of the agent being avoided for.
    std::vector<ObstacleCircle> mObstacles;
    // The neighbours of the agent being separated, as they were when its walk began.
    std::vector<AgentHandle*> mNeighbourWalk;
};

} // namespace CROWD

#pragma once
// Collision avoidance of one moving agent: its neighbours between it and its goal become
// obstacle circles, and the sampler bends the horizontal part of its desired velocity.
#include "crowd/obstaclecircle.h"

#include <vector>

namespace CROWD
{

class AgentHandle;

// True for an agent that avoids (AvoidAgents or Avoid, without NoCollision) and has a speed.
bool WantsAvoidance(const AgentHandle& handle);
// Appends a circle for each neighbour nearer than the goal and not standing on it.
void AddNeighbourCircles(const AgentHandle& handle, std::vector<ObstacleCircle>& circles);
// The whole avoidance step for a mover; nothing for an agent that does not avoid. `circles` is
// scratch space, left empty.
void AvoidObstacles(AgentHandle& handle, std::vector<ObstacleCircle>& circles);

} // namespace CROWD

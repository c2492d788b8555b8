#pragma once
// Keeping agents apart: the steering term that bends a mover's desired velocity away from its
// neighbours, and the push that moves overlapping agents apart after integration.
#include "engine/math/vec3.h"

#include <functional>
#include <vector>

namespace CROWD
{

class AgentHandle;
class ProximityMap;

// The average separation steering of the agent's neighbours for a neighbour search of
// `queryRadius`, added to `desired`, which is then held to the agent's maximum speed. Nothing
// for an agent without a separation weight or with NoCollision.
void SteerApart(const AgentHandle& handle, float queryRadius, GAME::Vec3& desired);
// Computes the agent's separation push of the frame into its handle. An agent that is not a
// mover first gathers its neighbours again (search radius max(4 x radius, maxRadius + radius)).
// True when an idle, enabled agent is pushed far enough to be moved this frame. The separation
// test calls out to the agent, which may remove itself or any other agent from inside it: the
// neighbours are walked over a copy kept in `walk`, one that has left the list is passed over,
// and the walk ends at once, false, when `held` says the agent itself has left the crowd.
bool ComputeSeparation(AgentHandle& handle, bool isMover, const ProximityMap& map, float maxRadius,
                       const std::function<bool(const AgentHandle&)>& held, std::vector<AgentHandle*>& walk);

} // namespace CROWD

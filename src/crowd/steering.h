#pragma once
// The desired velocity of a moving agent: toward its first path corner (or a blend of the first
// two), at full speed, bent away from its neighbours.
#include "engine/math/vec3.h"

namespace CROWD
{

class AgentHandle;
class ProximityMap;

// For an agent with at least one corner: refills its neighbour list from the map (search
// radius max(8 x radius, maxRadius + radius)) and writes its desired velocity from the corners,
// smoothing and separation steering included.
void SteerTowardCorners(AgentHandle& handle, const GAME::Vec3* corners, int numCorners,
                        const ProximityMap& map, float maxRadius);

} // namespace CROWD

#pragma once
// The end of a move: reaching the goal, or standing still for too long.
#include "engine/math/vec3.h"

namespace CROWD
{

class AgentHandle;

// True when the agent is within its arrival distance of the target (whose height is the first
// corner's while the agent has one) or stands exactly over it.
bool HasArrived(const AgentHandle& handle, const GAME::Vec3* firstCorner);
// Measures the frame's speed and counts the time spent below the stuck speed; true, with the
// count restarted, once that time exceeds the timeout.
bool UpdateStuck(AgentHandle& handle, int ms);

} // namespace CROWD

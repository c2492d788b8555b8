/*
 * Judges from distances alone whether a move has ended. HasArrived only reads the handle, while
 * UpdateStuck also writes measuredSpeed and stuckTime. UpdateStuck needs previousPosition from the
 * start of the frame and a position that has already been moved.
 */
#include "crowd/arrival.h"

#include "crowd/agenthandle.h"
#include "crowd/steeringmath.h"

namespace CROWD
{

bool HasArrived(const AgentHandle& handle, const GAME::Vec3* firstCorner)
{
    GAME::Vec3 goal = handle.data.target;
    if (firstCorner != nullptr)
    {
        // On stairs and slopes the path's corner has the height of the ground under the agent.
        goal.y = firstCorner->y;
    }
    const GAME::Vec3 offset = goal - handle.data.position;
    const float reach = handle.params.arrivalDistance;
    return offset.LengthSquared() <= reach * reach || LengthSquaredXZ(offset) == 0.0f;
}

bool UpdateStuck(AgentHandle& handle, int ms)
{
    const CrowdAgentParams& params = handle.params;
    if (!(params.stuckSpeed > 0.0f && params.stuckSpeed < params.maxSpeed) || handle.data.state != Moving ||
        ms <= 0)
    {
        return false;
    }
    handle.measuredSpeed =
        (handle.data.position - handle.previousPosition).Length() / (static_cast<float>(ms) * 0.001f);
    if (handle.measuredSpeed >= params.stuckSpeed)
    {
        handle.stuckTime = 0;
        return false;
    }
    // With a timeout of 1000 and frames of 300 ms, three slow frames count to 900 and the fourth,
    // at 1200, reports the agent as stuck.
    handle.stuckTime += ms;
    if (handle.stuckTime <= params.stuckTimeout)
    {
        return false;
    }
    handle.stuckTime = 0;
    return true;
}

} // namespace CROWD

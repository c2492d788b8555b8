/*
 * Turns path corners into a velocity: a direction is chosen, stretched to full speed and bent by
 * SteerApart, and only the result is stored in the handle. The neighbour list has to be refilled
 * before that, as SteerApart reads it and weighs distances against the same search radius. With no
 * corners the handle keeps its old list and velocity.
 */
#include "crowd/steering.h"

#include "crowd/agenthandle.h"
#include "crowd/proximitymap.h"
#include "crowd/separation.h"
#include "crowd/steeringmath.h"

#include <algorithm>

namespace CROWD
{

void SteerTowardCorners(AgentHandle& handle, const GAME::Vec3* corners, int numCorners,
                        const ProximityMap& map, float maxRadius)
{
    if (numCorners <= 0)
    {
        return;
    }
    const CrowdAgentParams& params = handle.params;
    const GAME::Vec3& position = handle.data.position;
    const float queryRadius = std::max(8.0f * params.radius, maxRadius + params.radius);
    handle.neighbours.clear();
    map.Query(position, queryRadius, params.height, params.collideWith, &handle, handle.neighbours);

    GAME::Vec3 desired = NormalizeOrZero(corners[0] - position);
    if ((params.flags & SmoothCorners) != 0 && numCorners >= 2)
    {
        // Aim past the first corner toward the second, so the agent rounds it instead of touching it.
        const GAME::Vec3 d0 = FlatXZ(corners[0] - position);
        const float l0 = LengthXZ(d0);
        GAME::Vec3 d1 = FlatXZ(corners[1] - position);
        const float l1 = LengthXZ(d1);
        if (l1 > 0.001f)
        {
            d1 = d1 / l1;
        }
        // Offsets (4, 0) and (3, 4) take 4 x 0.5 = 2 along (0.6, 0.8) off the first, giving (2.8,
        // -1.6) before normalising.
        const GAME::Vec3 blend = NormalizeOrZero(d0 - d1 * (l0 * 0.5f));
        desired.x = blend.x;
        desired.z = blend.z;
    }
    desired *= params.maxSpeed;
    SteerApart(handle, queryRadius, desired);
    handle.desiredVelocity = desired;
}

} // namespace CROWD

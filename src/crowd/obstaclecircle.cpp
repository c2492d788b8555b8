/*
 * Prepares an obstacle disc for one avoiding agent, choosing between the two horizontal
 * perpendiculars of the direction to its centre.
 */
#include "crowd/obstaclecircle.h"

#include "crowd/steeringmath.h"

namespace CROWD
{

void ObstacleCircle::Prepare(const GAME::Vec3& position, const GAME::Vec3& agentDvel)
{
    dp = NormalizeOrZero(p - position);
    const GAME::Vec3 dv = dvel - agentDvel;
    // Nearly parallel velocities fall below 0.01 and take the else side, so head-on cases get a
    // definite normal.
    if (dp.z * dv.x - dv.z * dp.x >= 0.01f)
    {
        np = GAME::Vec3(dp.z, 0.0f, -dp.x);
    }
    else
    {
        np = GAME::Vec3(-dp.z, 0.0f, dp.x);
    }
}

} // namespace CROWD

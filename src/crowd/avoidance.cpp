/*
 * Turns nearby agents into circles, lets the sampler pick a velocity among them and writes x and z
 * of the result back, so the y that steering chose survives. The neighbour list and
 * desiredVelocity must already be filled for this frame. Circles already in the caller's list
 * count as obstacles too.
 */
#include "crowd/avoidance.h"

#include "crowd/agenthandle.h"
#include "crowd/velocitysampler.h"

namespace CROWD
{

bool WantsAvoidance(const AgentHandle& handle)
{
    const uint32_t flags = handle.params.flags;
    return (flags & (AvoidAgents | Avoid)) != 0 && (flags & NoCollision) == 0 && handle.data.speed != 0.0f;
}

void AddNeighbourCircles(const AgentHandle& handle, std::vector<ObstacleCircle>& circles)
{
    const CrowdAgentParams& params = handle.params;
    const GAME::Vec3& position = handle.data.position;
    const GAME::Vec3& target = handle.data.target;
    const float toGoal = (target - position).Length();
    for (const AgentHandle* neighbour : handle.neighbours)
    {
        const float nr = neighbour->params.radius;
        const GAME::Vec3& np = neighbour->data.position;
        // A neighbour beyond the goal is no obstacle, nor one standing on it: the blocking test
        // handles that one.
        const bool nearerThanGoal =
            (np - position).Length() - params.radius - nr < toGoal - params.radius - params.arrivalDistance;
        // Take radii of 1, an arrival distance of 0.5 and a goal 10 ahead. A neighbour 8 ahead
        // passes both tests (6 < 8.5, 1 < 1.5); one 9 ahead fails the second (1 < 0.5) and is
        // skipped.
        if (!nearerThanGoal || !(nr < (target - np).Length() - params.arrivalDistance))
        {
            continue;
        }
        ObstacleCircle circle;
        circle.p = np;
        circle.radius = nr;
        circle.vel = neighbour->data.movementDirection * neighbour->data.speed;
        circle.dvel = neighbour->desiredVelocity;
        circles.push_back(circle);
    }
}

void AvoidObstacles(AgentHandle& handle, std::vector<ObstacleCircle>& circles)
{
    if (!WantsAvoidance(handle))
    {
        return;
    }
    if ((handle.params.flags & AvoidAgents) != 0)
    {
        AddNeighbourCircles(handle, circles);
    }
    const CrowdAgentData& data = handle.data;
    const GAME::Vec3 chosen =
        SampleVelocity(circles, data.position, handle.params.radius, handle.params.maxSpeed,
                       data.movementDirection * data.speed, handle.desiredVelocity);
    handle.desiredVelocity.x = chosen.x;
    handle.desiredVelocity.z = chosen.z;
    // The list is shared by the agents of a frame, so circles left here would become obstacles for
    // the next one.
    circles.clear();
}

} // namespace CROWD

/*
 * Averages one contribution per neighbour that counted, so many neighbours push no harder than one
 * at the same spot. SteerApart bends a velocity the caller is still building and reads the
 * neighbour list as it finds it. ComputeSeparation turns actual overlap into a push stored in the
 * handle. It calls out to the agent about each candidate, so after each call it must check again
 * that the agent and that neighbour are still there.
 */
#include "crowd/separation.h"

#include "crowd/agenthandle.h"
#include "crowd/icrowdagent.h"
#include "crowd/proximitymap.h"
#include "crowd/steeringmath.h"

#include <algorithm>
#include <functional>

namespace CROWD
{

void SteerApart(const AgentHandle& handle, float queryRadius, GAME::Vec3& desired)
{
    const CrowdAgentParams& params = handle.params;
    if (!(params.separationWeight > 0.0f) || (params.flags & NoCollision) != 0)
    {
        return;
    }
    GAME::Vec3 sum;
    int count = 0;
    for (const AgentHandle* neighbour : handle.neighbours)
    {
        // A zero-weight neighbour stays out of the count too, so it does not dilute the average.
        if (neighbour->params.separationWeight == 0.0f)
        {
            continue;
        }
        const float dx = handle.data.position.x - neighbour->data.position.x;
        const float dz = handle.data.position.z - neighbour->data.position.z;
        const float s = dx * dx + dz * dz - params.radius * params.radius -
                        neighbour->params.radius * neighbour->params.radius;
        // Both squared radii come off the squared distance, so close pairs fall to zero or below;
        // skipping them keeps the square root and the division by d valid. Radii 1 and 1 at
        // distance 1 give -1.
        if (s <= 0.0001f)
        {
            continue;
        }
        const float d = std::sqrt(s);
        const float ratio = d / queryRadius;
        // Radii 1 and 2 at dx 3, dz 0 give s = 4 and d = 2; with queryRadius 8 and weight 1, w is
        // 0.9375 / 2, about 0.47, and x gains about 1.41.
        const float w = (1.0f - ratio * ratio) * params.separationWeight / d;
        sum += GAME::Vec3(dx * w, 0.0f, dz * w);
        ++count;
    }
    if (count == 0)
    {
        return;
    }
    desired += sum / static_cast<float>(count);
    const float speedSquared = desired.LengthSquared();
    const float maxSquared = params.maxSpeed * params.maxSpeed;
    if (speedSquared > maxSquared)
    {
        desired *= maxSquared / speedSquared;
    }
}

bool ComputeSeparation(AgentHandle& handle, bool isMover, const ProximityMap& map, float maxRadius,
                       const std::function<bool(const AgentHandle&)>& held, std::vector<AgentHandle*>& walk)
{
    // Cleared first, so the early returns leave no push from an earlier frame.
    handle.separation = GAME::Vec3();
    const CrowdAgentParams& params = handle.params;
    if ((params.flags & Separate) == 0 || (params.flags & NoCollision) != 0)
    {
        return false;
    }
    const CrowdAgentData& data = handle.data;
    if (!isMover)
    {
        handle.neighbours.clear();
        map.Query(data.position, std::max(4.0f * params.radius, maxRadius + params.radius), params.height,
                  params.collideWith, &handle, handle.neighbours);
    }
    // A removal takes the agent out of every neighbour list, so the list only ever shrinks while
    // it is walked: a neighbour is still there when nothing was removed, else when it is found.
    const std::vector<AgentHandle*>& current = handle.neighbours;
    const auto stays = [&current, &walk](const AgentHandle* neighbour)
    {
        return current.size() == walk.size() ||
               std::find(current.begin(), current.end(), neighbour) != current.end();
    };
    walk.assign(current.begin(), current.end());
    GAME::Vec3 sum;
    int count = 0;
    for (const AgentHandle* neighbour : walk)
    {
        // The order matters: stays() compares only the address, so a neighbour that has left the
        // list is not read.
        if (!stays(neighbour) || (neighbour->params.flags & Separate) == 0)
        {
            continue;
        }
        const bool separate = handle.agent->CrowdAgentShouldSeparate(data.state, params.separationPriority,
                                                                     neighbour->data.state,
                                                                     neighbour->params.separationPriority);
        // Asked before stays(), which reads this handle's own list.
        if (!held(handle))
        {
            return false;
        }
        if (!separate || !stays(neighbour))
        {
            continue;
        }
        const GAME::Vec3 away = FlatXZ(data.position - neighbour->data.position);
        const float d = LengthXZ(away);
        const float reach = params.radius + neighbour->params.radius;
        if (d >= reach)
        {
            continue;
        }
        if (d <= 0.001f)
        {
            // Exactly on top of each other there is no direction apart: the two step sideways to
            // opposite sides of their movement, decided by which handle is the lower.
            const GAME::Vec3& dir = data.movementDirection;
            const bool lower = std::less<const AgentHandle*>()(&handle, neighbour);
            sum +=
                lower ? GAME::Vec3(-dir.x, 0.0f, dir.z) * 0.001f : GAME::Vec3(dir.x, 0.0f, -dir.z) * 0.001f;
        }
        else
        {
            // The push is 0.35 of the overlap: radii 1 and 1 at distance 1.5 overlap by 0.5 and
            // add 0.175.
            sum += away * ((reach - d) / d * 0.35f);
        }
        ++count;
    }
    if (count > 0)
    {
        handle.separation = sum / static_cast<float>(count);
    }
    // The limit is on the squared length, so a push counts from about 0.03; a mover keeps its push
    // in the handle but gets false.
    return !isMover && (params.flags & Disabled) == 0 && LengthSquaredXZ(handle.separation) >= 0.001f;
}

} // namespace CROWD

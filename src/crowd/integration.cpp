/*
 * Turns an agent's desired velocity into a new position, heading and facing. IntegrateMover reads
 * the desired velocity and neighbour list already stored in the handle, settles speed and
 * direction, tests the next position and only then commits it. FollowMotion can replace that
 * direction with the one actually travelled since previousPosition, and TurnFacing swings the
 * facing toward whichever direction is left. Blocking is judged on the horizontal plane, except
 * that the goal tests also compare heights.
 */
#include "crowd/integration.h"

#include "crowd/agenthandle.h"
#include "crowd/crowdassert.h"
#include "crowd/steeringmath.h"

#include <algorithm>

namespace CROWD
{

namespace
{

// -cos(135 degrees): neighbours pushing back from further ahead than this block the move.
constexpr float kBlockedCosine = -0.70710677f;

bool WithinCylinder(const GAME::Vec3& point, const GAME::Vec3& centre, float radius, float height)
{
    // The centre lies at half height: a height of 2 around y = 0 covers -1 to 1.
    return LengthSquaredXZ(point - centre) <= radius * radius && point.y >= centre.y - height * 0.5f &&
           point.y <= centre.y + height * 0.5f;
}

// Someone stands on the goal: the neighbour, or the agent itself (at its next position)
// while it touches the neighbour.
bool StandsOnGoal(const AgentHandle& handle, const AgentHandle& neighbour, const GAME::Vec3& newPos)
{
    const GAME::Vec3& target = handle.data.target;
    return WithinCylinder(target, neighbour.data.position, neighbour.params.radius,
                          neighbour.params.height) ||
           WithinCylinder(target, newPos, handle.params.radius, handle.params.height);
}

CrowdError TestBlocking(const AgentHandle& handle, const GAME::Vec3& newPos)
{
    const CrowdAgentParams& params = handle.params;
    const bool accumulate = (params.flags & AccumulateBlocking) != 0;
    GAME::Vec3 sum;
    int count = 0;
    for (const AgentHandle* neighbour : handle.neighbours)
    {
        // When accumulating, an agent that avoids others skips moving neighbours altogether, even
        // for the goal test.
        if (accumulate && neighbour->data.state == Moving && (params.flags & AvoidAgents) != 0)
        {
            continue;
        }
        const float reach = params.radius + neighbour->params.radius;
        if (LengthSquaredXZ(newPos - neighbour->data.position) > reach * reach)
        {
            continue;
        }
        // Tested before the push is added up, so an occupied goal is reported as GoalBlocked even
        // when the way is blocked too.
        if (StandsOnGoal(handle, *neighbour, newPos))
        {
            return GoalBlocked;
        }
        if (accumulate)
        {
            sum += NormalizeOrZero(newPos - neighbour->data.position);
            ++count;
        }
    }
    // Without AccumulateBlocking nothing is ever counted, so GoalBlocked is then the only possible
    // error.
    if (count == 0)
    {
        return CrowdErrorNone;
    }
    // The averaged push decides, not each neighbour alone. On level ground, one neighbour 60
    // degrees off the heading gives -0.5 and lets the agent pass; two, at 60 degrees left and
    // right, average to a push straight back, -1, and block it.
    const GAME::Vec3 push = NormalizeOrZero(sum / static_cast<float>(count));
    const GAME::Vec3& dir = handle.data.movementDirection;
    return push.x * dir.x + push.z * dir.z < kBlockedCosine ? MoveBlocked : CrowdErrorNone;
}

} // namespace

CrowdError IntegrateMover(AgentHandle& agentHandle, float dt)
{
    AgentHandle* handle = &agentHandle;
    const CrowdAgentParams& params = handle->params;
    CrowdAgentData& data = handle->data;
    // With speed 2, acceleration 4, dt 0.5 and maxSpeed 3, the sum 4 is capped to 3; a desired
    // speed of 1 then lowers it to 1, and KeepSpeed restores 3.
    data.speed = params.acceleration <= 0.0f
                     ? params.maxSpeed
                     : std::min(data.speed + params.acceleration * dt, params.maxSpeed);
    const float fullSpeed = data.speed;
    const float desiredSpeed = handle->desiredVelocity.Length();
    if (desiredSpeed < data.speed)
    {
        data.speed = desiredSpeed;
    }
    // Tested before KeepSpeed restores the full speed, so a desired speed below minSpeed keeps the
    // agent in place with its old direction.
    if (data.speed < params.minSpeed)
    {
        return CrowdErrorNone;
    }
    if ((params.flags & KeepSpeed) != 0)
    {
        data.speed = fullSpeed;
    }
    data.movementDirection = LengthSquaredXZ(handle->desiredVelocity) <= 0.0001f
                                 ? GAME::Vec3()
                                 : GAME::Normalize(handle->desiredVelocity);
    CROWD_ASSERT(IsFinite(handle->data.movementDirection));
    const float step = dt * data.speed;
    const GAME::Vec3 newPos = data.position + data.movementDirection * step;
    if ((params.flags & NoCollision) == 0)
    {
        // On an error the position is unchanged, but speed and movement direction already hold
        // their new values.
        if (const CrowdError error = TestBlocking(*handle, newPos); error != CrowdErrorNone)
        {
            return error;
        }
    }
    // The last step lands exactly on the target rather than past it.
    data.position = step < (data.target - data.position).Length() ? newPos : data.target;
    return CrowdErrorNone;
}

void FollowMotion(AgentHandle& handle)
{
    if ((handle.params.flags & FaceMotion) == 0)
    {
        return;
    }
    const GAME::Vec3 moved = handle.data.position - handle.previousPosition;
    if (LengthSquaredXZ(moved) <= 0.0001f)
    {
        return;
    }
    const GAME::Vec3 direction = GAME::Normalize(moved);
    // A displacement pointing sideways or backwards leaves the heading as it was.
    if (DotXZ(direction, handle.data.movementDirection) > 0.0f)
    {
        handle.data.movementDirection = direction;
    }
}

void TurnFacing(CrowdAgentData& data, float turnRate, float dt)
{
    const GAME::Vec3& dir = data.movementDirection;
    if (turnRate <= 0.0f)
    {
        data.facing = dir;
        return;
    }
    if (data.facing.LengthSquared() <= 0.0001f)
    {
        data.facing = dir;
    }
    const GAME::Vec3 facing = data.facing;
    const float c = facing.x * dir.x + facing.z * dir.z;
    // Rounding can push the cosine of nearly parallel unit vectors past 1.
    const float angle = std::acos(std::clamp(c, -1.0f, 1.0f));
    if (angle <= 0.0001f)
    {
        return;
    }
    // Capped at the remaining angle: at rate 2 and dt 0.1, t is 0.2 for an angle of 1, but 0.05
    // for an angle of 0.05.
    const float t = std::min(turnRate * dt, angle);
    const GAME::Vec3 turned = (dir - facing * c) * std::sin(t) + facing * std::cos(t);
    // Only x and z are written; the facing keeps its y.
    data.facing.x = turned.x;
    data.facing.z = turned.z;
}

} // namespace CROWD

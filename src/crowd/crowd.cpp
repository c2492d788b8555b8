#include "crowd/crowd.h"

#include "crowd/agenthandle.h"
#include "crowd/crowdassert.h"
#include "crowd/crowdmanager.h"
#include "crowd/icrowdagent.h"
#include "nav/navagenthandler.h"

#include <algorithm>
#include <cmath>

namespace CROWD
{

namespace
{

// A mesh point is searched this far around an agent that stands on no polygon.
constexpr float kSnapRadius = 10.0f;
// Horizontal lengths squared below this count as no direction.
constexpr float kNoDirection = 0.0001f;
// cos 135 degrees: neighbours pushing back from farther ahead than this block the move.
constexpr float kPushedBack = -0.70710677f;

float HorizontalLengthSq(const GAME::Vec3& v)
{
    return v.x * v.x + v.z * v.z;
}

float HorizontalDistanceSq(const GAME::Vec3& a, const GAME::Vec3& b)
{
    return HorizontalLengthSq(a - b);
}

// Zero stays zero instead of turning non-finite.
GAME::Vec3 SafeNormalize(const GAME::Vec3& v)
{
    const float length = v.Length();
    return length > 0.0f ? v / length : GAME::Vec3();
}

bool IsFinite(const GAME::Vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Whether the agent's target lies within a footprint (horizontally within radius, vertically
// within half the height).
bool FootprintHolds(const GAME::Vec3& centre, float radius, float height, const GAME::Vec3& point)
{
    return HorizontalDistanceSq(point, centre) <= radius * radius && point.y >= centre.y - height * 0.5f &&
           point.y <= centre.y + height * 0.5f;
}

} // namespace

Crowd::Crowd(CrowdManager* manager, GAME::AgentHandler* service) : mManager(manager), mService(service) {}

Crowd::~Crowd() = default;

void Crowd::AddAgent(AgentHandle* handle)
{
    handle->index = int32_t(mAgents.size());
    mAgents.push_back(handle);
}

void Crowd::RemoveAgent(AgentHandle* handle)
{
    const int32_t index = handle->index;
    if (index >= 0 && size_t(index) < mAgents.size() && mAgents[size_t(index)] == handle)
    {
        AgentHandle* last = mAgents.back();
        mAgents[size_t(index)] = last;
        last->index = index;
        mAgents.pop_back();
        handle->index = -1;
    }
    // A neighbour list kept from an earlier frame must never name a freed handle.
    for (AgentHandle* other : mAgents)
    {
        std::erase(other->neighbours, handle);
    }
    std::erase(mMovers, handle);
}

void Crowd::Fail(AgentHandle& handle, CrowdError error)
{
    handle.data.state = Failed;
    handle.data.error = error;
    handle.desiredVelocity = GAME::Vec3();
    handle.data.speed = 0.0f;
    handle.agent->CrowdAgentError(handle.data, error);
}

bool Crowd::SnapToMesh(GAME::Vec3& position, bool* usedPoly) const
{
    GAME::Vec3 point;
    if (mService->FindPoly(position, &point) != 0)
    {
        if (usedPoly != nullptr)
        {
            *usedPoly = true;
        }
        position = point;
        return true;
    }
    if (usedPoly != nullptr)
    {
        *usedPoly = false;
    }
    if (mService->FindClosestPoint(position, kSnapRadius, &point))
    {
        position = point;
        return true;
    }
    return false;
}

void Crowd::Update(int ms)
{
    const float dt = float(ms) * 0.001f;
    mMovers.clear();
    // The proximity map is prepared for the agent count here (CROWD::ProximityMap).
    float maxRadius = 0.0f;
    // Index loops: a callback may remove an agent, which reorders the lists.
    for (size_t i = 0; i < mAgents.size(); ++i)
    {
        PrepareAgent(*mAgents[i], maxRadius);
    }
    mCornerless.assign(mMovers.size(), false);
    for (size_t i = 0; i < mMovers.size(); ++i)
    {
        mCornerless[i] = !SteerMover(*mMovers[i], maxRadius);
    }
    // Avoidance of the movers with corners comes with CROWD::ObstacleCircle and SampleVelocity.
    for (size_t i = 0; i < mMovers.size(); ++i)
    {
        IntegrateMover(mMovers[i], dt);
    }
    for (AgentHandle* handle : mAgents)
    {
        handle->separation = GAME::Vec3();
    }
    // Separation of overlapping agents comes with CROWD::ProximityMap's neighbour queries.
    for (size_t i = 0; i < mMovers.size(); ++i)
    {
        FinishMover(*mMovers[i], ms, dt);
    }
    mMovers.clear();
}

void Crowd::PrepareAgent(AgentHandle& handle, float& maxRadius)
{
    CrowdAgentData& data = handle.data;
    handle.previousPosition = data.position;
    if (!handle.HasFlag(NoMeshSnap))
    {
        GAME::Vec3 point = data.position;
        if (!SnapToMesh(point))
        {
            Fail(handle, OffMesh);
        }
        else
        {
            const bool moved = point.x != data.position.x || point.z != data.position.z;
            data.position = point;
            if (moved)
            {
                handle.agent->CrowdAgentMoved(0, data);
            }
        }
    }
    if (data.state == WaitingForPath)
    {
        bool found = false;
        if (mManager->ReadRequest(handle.path, found))
        {
            if (found)
            {
                data.state = Moving;
                data.error = CrowdErrorNone;
                handle.desiredVelocity = GAME::Vec3();
                data.speed = 0.0f;
            }
            else
            {
                // A request that ran and found nothing fails as an inline one does.
                Fail(handle, NoPath);
            }
        }
    }
    if (data.state == Moving && handle.replan)
    {
        const bool direct = !handle.HasFlag(FollowPath);
        if (!handle.HasFlag(AsyncPath))
        {
            if (!mManager->RequestPath(handle.path, data.position, data.target, direct, false))
            {
                Fail(handle, NoPath);
            }
        }
        else
        {
            data.state = WaitingForPath;
            data.error = CrowdErrorNone;
            handle.desiredVelocity = GAME::Vec3();
            data.speed = 0.0f;
            mManager->RequestPath(handle.path, data.position, data.target, direct, true);
        }
        handle.replan = false;
    }
    if (!handle.HasFlag(Disabled))
    {
        if (data.state == Moving)
        {
            mMovers.push_back(&handle);
        }
        // Every enabled agent, moving or not, joins the proximity map (CROWD::ProximityMap).
    }
    maxRadius = std::max(maxRadius, handle.params.radius);
    handle.agent->CrowdAgentUpdate(handle.params);
}

bool Crowd::RefreshCorners(AgentHandle& handle)
{
    CrowdPath& path = handle.path;
    const GAME::Vec3& position = handle.data.position;
    if (handle.HasFlag(FollowPath))
    {
        if (mService->FindStraightPath(position, handle.data.target, path.corridor, path.corners))
        {
            path.TrimToPosition(position);
            if (handle.HasFlag(ShortcutCorners) && path.corners.size() >= 2 &&
                mService->FindRaycast(position, path.SecondCorner()))
            {
                path.PopCorner();
            }
        }
        else
        {
            path.corners.clear();
        }
    }
    else
    {
        GAME::Vec3 point;
        path.corners.clear();
        if (mService->FindClosestPoint(handle.data.target, kSnapRadius, &point))
        {
            path.corners.push_back(point);
        }
    }
    return !path.corners.empty();
}

bool Crowd::SteerMover(AgentHandle& handle, float maxRadius)
{
    if (!RefreshCorners(handle))
    {
        // Moves on last frame's desired velocity and neighbours, and plans again next frame.
        handle.replan = true;
        return false;
    }
    // The neighbours are gathered here within max(8 radius, maxRadius + radius)
    // (CROWD::ProximityMap).
    (void)maxRadius;
    const CrowdPath& path = handle.path;
    const GAME::Vec3& position = handle.data.position;
    GAME::Vec3 desired = SafeNormalize(path.FirstCorner() - position);
    if (handle.HasFlag(SmoothCorners) && path.corners.size() >= 2)
    {
        GAME::Vec3 d0 = path.FirstCorner() - position;
        d0.y = 0.0f;
        const float l0 = d0.Length();
        GAME::Vec3 d1 = path.SecondCorner() - position;
        d1.y = 0.0f;
        const float l1 = d1.Length();
        if (l1 > 0.001f)
        {
            d1 = d1 / l1;
        }
        const GAME::Vec3 blend = SafeNormalize(d0 - d1 * (l0 * 0.5f));
        desired.x = blend.x;
        desired.z = blend.z;
    }
    handle.desiredVelocity = desired * handle.params.maxSpeed;
    // Separation steering from the neighbours adds to the desired velocity here.
    return true;
}

void Crowd::IntegrateMover(AgentHandle* handle, float dt)
{
    CrowdAgentData& data = handle->data;
    const CrowdAgentParams& params = handle->params;
    float speed = params.acceleration <= 0.0f
                      ? params.maxSpeed
                      : std::min(data.speed + params.acceleration * dt, params.maxSpeed);
    const float fullSpeed = speed;
    const float desiredSpeed = handle->desiredVelocity.Length();
    if (desiredSpeed < speed)
    {
        speed = desiredSpeed;
    }
    data.speed = speed;
    if (speed < params.minSpeed)
    {
        return;
    }
    if (handle->HasFlag(KeepSpeed))
    {
        data.speed = fullSpeed;
    }
    data.movementDirection = HorizontalLengthSq(handle->desiredVelocity) <= kNoDirection
                                 ? GAME::Vec3()
                                 : SafeNormalize(handle->desiredVelocity);
    CROWD_ASSERT(IsFinite(handle->data.movementDirection));
    const float step = dt * data.speed;
    const GAME::Vec3 newPos = data.position + data.movementDirection * step;
    if (!handle->HasFlag(NoCollision) && IsBlocked(*handle, newPos))
    {
        return;
    }
    data.position = step < (data.target - data.position).Length() ? newPos : data.target;
}

bool Crowd::IsBlocked(AgentHandle& handle, const GAME::Vec3& newPos)
{
    const CrowdAgentParams& params = handle.params;
    const GAME::Vec3& target = handle.data.target;
    const bool accumulate = handle.HasFlag(AccumulateBlocking);
    const bool selfOnGoal = FootprintHolds(newPos, params.radius, params.height, target);
    GAME::Vec3 push;
    int pushes = 0;
    for (const AgentHandle* other : handle.neighbours)
    {
        if (accumulate && handle.HasFlag(AvoidAgents) && other->data.state == Moving)
        {
            continue;
        }
        const float reach = params.radius + other->params.radius;
        if (HorizontalDistanceSq(newPos, other->data.position) > reach * reach)
        {
            continue;
        }
        if (selfOnGoal ||
            FootprintHolds(other->data.position, other->params.radius, other->params.height, target))
        {
            Fail(handle, GoalBlocked);
            return true;
        }
        if (accumulate)
        {
            push += SafeNormalize(newPos - other->data.position);
            ++pushes;
        }
    }
    if (pushes > 0)
    {
        const GAME::Vec3 average = SafeNormalize(push / float(pushes));
        const GAME::Vec3& direction = handle.data.movementDirection;
        if (average.x * direction.x + average.z * direction.z < kPushedBack)
        {
            Fail(handle, MoveBlocked);
            return true;
        }
    }
    return false;
}

void Crowd::FinishMover(AgentHandle& handle, int ms, float dt)
{
    CrowdAgentData& data = handle.data;
    const CrowdAgentParams& params = handle.params;
    data.position += handle.separation;
    if (handle.HasFlag(FaceMotion))
    {
        const GAME::Vec3 moved = data.position - handle.previousPosition;
        if (HorizontalLengthSq(moved) > kNoDirection)
        {
            const GAME::Vec3 direction = SafeNormalize(moved);
            if (direction.x * data.movementDirection.x + direction.z * data.movementDirection.z > 0.0f)
            {
                data.movementDirection = direction;
            }
        }
    }
    if (data.state != Moving)
    {
        handle.agent->CrowdAgentMoved(ms, data);
        return;
    }
    TurnFacing(handle, dt);
    uint32_t poly = 0;
    if (!handle.HasFlag(NoMeshSnap))
    {
        GAME::Vec3 point;
        poly = mService->FindPoly(data.position, &point);
        if (poly != 0)
        {
            data.position.y = point.y;
        }
        else if (mService->FindClosestPoint(data.position, kSnapRadius, &point))
        {
            data.position = point;
            handle.replan = true;
        }
    }
    handle.agent->CrowdAgentMoved(ms, data);
    GAME::Vec3 goal = data.target;
    if (!handle.path.corners.empty())
    {
        goal.y = handle.path.corners.front().y;
    }
    if ((goal - data.position).LengthSquared() <= params.arrivalDistance * params.arrivalDistance ||
        HorizontalDistanceSq(goal, data.position) == 0.0f)
    {
        data.state = ReachedGoal;
        data.error = CrowdErrorNone;
        handle.desiredVelocity = GAME::Vec3();
        data.speed = 0.0f;
        handle.agent->CrowdAgentReachedGoal(data);
    }
    if (handle.HasFlag(FollowPath))
    {
        if (poly == 0)
        {
            poly = mService->FindPoly(data.position, nullptr);
        }
        if (!handle.path.TrimToPoly(poly))
        {
            handle.replan = true;
        }
    }
    if (params.stuckSpeed > 0.0f && params.stuckSpeed < params.maxSpeed && data.state == Moving && dt > 0.0f)
    {
        handle.measuredSpeed = (data.position - handle.previousPosition).Length() / dt;
        if (handle.measuredSpeed < params.stuckSpeed)
        {
            handle.stuckTime += ms;
            if (handle.stuckTime > params.stuckTimeout)
            {
                Fail(handle, Deactivated);
                handle.stuckTime = 0;
            }
        }
        else
        {
            handle.stuckTime = 0;
        }
    }
}

void Crowd::TurnFacing(AgentHandle& handle, float dt)
{
    CrowdAgentData& data = handle.data;
    const GAME::Vec3& direction = data.movementDirection;
    if (handle.params.turnRate <= 0.0f)
    {
        data.facing = direction;
        return;
    }
    if (data.facing.LengthSquared() <= kNoDirection)
    {
        data.facing = direction;
    }
    const GAME::Vec3 facing = data.facing;
    const float c = facing.x * direction.x + facing.z * direction.z;
    const float angle = std::acos(std::clamp(c, -1.0f, 1.0f));
    if (angle > 0.0001f)
    {
        const float t = std::min(handle.params.turnRate * dt, angle);
        data.facing.x = std::sin(t) * (direction.x - c * facing.x) + std::cos(t) * facing.x;
        data.facing.z = std::sin(t) * (direction.z - c * facing.z) + std::cos(t) * facing.z;
    }
}

} // namespace CROWD

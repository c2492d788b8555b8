#pragma once
// What the crowd simulation knows of an agent: the parameters the agent gives it, the state the
// crowd keeps for it, and the callbacks through which the crowd tells the agent what happened.
#include "engine/math/vec3.h"

#include <cstdint>

namespace CROWD
{

enum CrowdAgentFlags : uint32_t
{
    Separate = 0x0001,
    FaceMotion = 0x0002,
    AvoidAgents = 0x0004,
    Avoid = 0x0008,
    AccumulateBlocking = 0x0010,
    NoMeshSnap = 0x0020,
    KeepSpeed = 0x0040,
    FollowPath = 0x0080,
    AsyncPath = 0x0100,
    SmoothCorners = 0x0200,
    ShortcutCorners = 0x0400,
    NoCollision = 0x0800,
    Disabled = 0x1000,
    kCrowdShowNeighbours = 0x80000000u,
};

enum CrowdAgentState : int32_t
{
    kCrowdIdle = 0,
    kCrowdWaitingForPath = 1,
    Moving = 2,
    kCrowdStopped = 3,
    kCrowdReachedGoal = 4,
    kCrowdFailed = 6,
};

enum CrowdError : int32_t
{
    CrowdErrorNone = 0,
    MoveBlocked = 1,
    GoalBlocked = 2,
    kCrowdDeactivated = 3,
    kCrowdNoPath = 4,
    kCrowdOffMesh = 5,
};

struct CrowdAgentParams
{
    float radius = 1.0f;
    float height = 1.0f;
    float maxSpeed = 1.0f;
    float acceleration = 0.0f;
    uint32_t groups = 0;
    uint32_t collideWith = 0;
    float arrivalDistance = 0.0f;
    float separationWeight = 0.0f;
    int32_t separationPriority = 0;
    float minSpeed = 0.0f;
    float stuckSpeed = 0.0f;
    int32_t stuckTimeout = 0;
    float turnRate = 0.0f;
    uint32_t flags = 0;
};

struct CrowdAgentData
{
    GAME::Vec3 position;
    GAME::Vec3 movementDirection;
    GAME::Vec3 facing;
    float speed = 0.0f;
    int32_t state = kCrowdIdle;
    int32_t error = CrowdErrorNone;
    GAME::Vec3 target;
};

// Every callback but the separation test does nothing by default.
class ICrowdAgent
{
public:
    // The agent writes its start position, direction and parameters.
    virtual void CrowdAgentCreated(GAME::Vec3&, GAME::Vec3&, CrowdAgentParams&) {}
    virtual void CrowdAgentDestroyed() {}
    // Once per frame, before the agent's update: the agent may change its parameters.
    virtual void CrowdAgentUpdate(CrowdAgentParams&) {}
    // After the crowd moved the agent; 0 ms when it was only put back onto the mesh.
    virtual void CrowdAgentMoved(int, const CrowdAgentData&) {}
    virtual void CrowdAgentStopped(const CrowdAgentData&) {}
    virtual void CrowdAgentReachedGoal(const CrowdAgentData&) {}
    // Whether this agent pushes the other apart: the higher priority separates.
    virtual bool CrowdAgentShouldSeparate(int, int ownPriority, int, int otherPriority)
    {
        return ownPriority > otherPriority;
    }
    virtual void CrowdAgentError(const CrowdAgentData&, CrowdError) {}

protected:
    ~ICrowdAgent() = default;
};

} // namespace CROWD

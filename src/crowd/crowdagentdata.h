#pragma once
// What the crowd keeps of an agent and tells it in every callback: where it is, where it heads,
// how fast, and in which state.
#include "engine/math/vec3.h"

#include <cstdint>

namespace CROWD
{

enum CrowdAgentState : int32_t
{
    Idle = 0,
    // An asynchronous path request is pending.
    WaitingForPath = 1,
    Moving = 2,
    Stopped = 3,
    ReachedGoal = 4,
    Failed = 6,
};

// Why an agent failed; CrowdAgentData::error keeps the last one.
enum CrowdError : int32_t
{
    CrowdErrorNone = 0,
    // The neighbours ahead push the agent back.
    MoveBlocked = 1,
    // Another agent stands on the goal.
    GoalBlocked = 2,
    // Slower than its stuck speed for longer than its stuck time-out.
    Deactivated = 3,
    NoPath = 4,
    // Neither on the mesh nor within 10 units of it.
    OffMesh = 5,
};

// "MoveBlocked", "GoalBlocked", "Deactivated", "NoPath", "OffMesh"; null for none or any other value.
const char* GetCrowdErrorName(int32_t error);

struct CrowdAgentData
{
    // Set by the agent when it is created, then owned by the crowd.
    GAME::Vec3 position;
    // Unit direction of the last movement, or zero.
    GAME::Vec3 movementDirection;
    // Turns toward the movement direction at the agent's turn rate.
    GAME::Vec3 facing;
    float speed = 0.0f;
    int32_t state = Idle;
    int32_t error = CrowdErrorNone;
    // The goal point on the navigation mesh.
    GAME::Vec3 target;
};

} // namespace CROWD

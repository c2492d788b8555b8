#pragma once
// What an agent tells the crowd about itself: its size, speeds, groups and behaviour bits. The
// agent fills these when it is created and may change them every frame.
#include <cstdint>

namespace CROWD
{

// Bits of CrowdAgentParams::flags; bits not listed have no effect.
enum CrowdAgentFlags : uint32_t
{
    // Takes part in separation: pushes and can be pushed.
    Separate = 0x0001,
    // The movement direction follows the actual displacement.
    FaceMotion = 0x0002,
    // Avoids its neighbours; moving neighbours do not count in the accumulated blocking test.
    AvoidAgents = 0x0004,
    // Velocity sampling without neighbour obstacles.
    Avoid = 0x0008,
    // Blocking is judged from the average push of all overlapping neighbours.
    AccumulateBlocking = 0x0010,
    // Never put back onto the navigation mesh.
    NoMeshSnap = 0x0020,
    // The speed is not reduced to the length of the desired velocity.
    KeepSpeed = 0x0040,
    // A full corridor with corners; without it the agent heads straight for its goal's mesh point.
    FollowPath = 0x0080,
    // Path requests go to the crowd's worker thread instead of running in the frame.
    AsyncPath = 0x0100,
    // Steers toward a blend of the first two corners.
    SmoothCorners = 0x0200,
    // Drops the first corner when the second is directly reachable.
    ShortcutCorners = 0x0400,
    // No separation, no avoidance, no blocking tests.
    NoCollision = 0x0800,
    // Never moved and not seen by other agents.
    Disabled = 0x1000,
    // The debug view draws the agent's neighbour links.
    ShowNeighbours = 0x80000000u,
};

struct CrowdAgentParams
{
    // Horizontal radius.
    float radius = 1.0f;
    // The agent spans position.y - height/2 to position.y + height/2.
    float height = 1.0f;
    // Units per second.
    float maxSpeed = 1.0f;
    // Units per second squared; 0 or less reaches full speed at once.
    float acceleration = 0.0f;
    // Group bits of this agent, and those of the agents it sees as neighbours.
    uint32_t groups = 0;
    uint32_t collideWith = 0;
    // The goal counts as reached within this distance; nearer moves are refused.
    float arrivalDistance = 0.0f;
    // 0 disables separation steering, and others' separation steering ignores the agent.
    float separationWeight = 0.0f;
    // Handed to ICrowdAgent::CrowdAgentShouldSeparate.
    int32_t separationPriority = 0;
    // Below this speed the agent does not move.
    float minSpeed = 0.0f;
    // Stuck detection runs when 0 < stuckSpeed < maxSpeed; the agent fails after stuckTimeout ms.
    float stuckSpeed = 0.0f;
    int32_t stuckTimeout = 0;
    // Radians per second for turning the facing; 0 or less turns at once.
    float turnRate = 0.0f;
    // CrowdAgentFlags.
    uint32_t flags = 0;
};

} // namespace CROWD

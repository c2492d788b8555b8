#pragma once
// The crowd's record of one agent: its parameters and state, this frame's steering values and its
// path. Public fields: the crowd, its steering and the debug view read and write them directly.
#include "crowd/crowdagentdata.h"
#include "crowd/crowdagentparams.h"
#include "crowd/crowdpath.h"
#include "engine/math/vec3.h"

#include <cstdint>
#include <vector>

namespace CROWD
{

class ICrowdAgent;

class AgentHandle
{
public:
    // `agent` must not be null.
    explicit AgentHandle(ICrowdAgent* agent);
    ~AgentHandle();
    AgentHandle(const AgentHandle&) = delete;
    AgentHandle& operator=(const AgentHandle&) = delete;

    bool HasFlag(uint32_t flag) const { return (params.flags & flag) != 0; }

    // Position in the crowd's agent list, -1 outside one.
    int32_t index = -1;
    ICrowdAgent* agent = nullptr;
    CrowdAgentParams params;
    CrowdAgentData data;
    // Filled by the frame's update.
    std::vector<AgentHandle*> neighbours;
    // Steering result of the frame.
    GAME::Vec3 desiredVelocity;
    // Position at the start of the frame's update.
    GAME::Vec3 previousPosition;
    // Separation displacement of the frame.
    GAME::Vec3 separation;
    // Distance moved in the last frame over its seconds.
    float measuredSpeed = 0.0f;
    // Milliseconds spent below the stuck speed.
    int32_t stuckTime = 0;
    CrowdPath path;
    // A new path must be requested.
    bool replan = false;
    // Main thread only: an asynchronous request was issued and its result not yet read, so the
    // worker may still be writing the path. Cleared by reading the result or by a newer request,
    // which turns the old one into a no-op.
    bool awaitingPath = false;
};

} // namespace CROWD

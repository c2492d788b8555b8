#pragma once
// The callbacks through which the crowd tells an agent what happened to it, in this slot order.
#include "crowd/crowdagentdata.h"
#include "crowd/crowdagentparams.h"
#include "engine/math/vec3.h"

namespace CROWD
{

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

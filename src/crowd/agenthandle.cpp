/*
 * Binds a record to its agent; the other fields keep their declared defaults.
 */
#include "crowd/agenthandle.h"

#include "crowd/crowdassert.h"

#include <cstddef>

namespace CROWD
{

AgentHandle::AgentHandle(ICrowdAgent* agent) : agent(agent)
{
    CROWD_ASSERT(agent != NULL);
}

AgentHandle::~AgentHandle() = default;

} // namespace CROWD

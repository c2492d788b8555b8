#pragma once
// Moving an agent along its desired velocity: acceleration, the step, the blocking tests that
// stop it against its neighbours, and the turn of its facing toward where it goes.
#include "crowd/crowdagentdata.h"

namespace CROWD
{

class AgentHandle;

// Advances a mover by dt seconds. Returns the error that fails it (GoalBlocked or MoveBlocked),
// in which case it has not moved, else CrowdErrorNone.
CrowdError IntegrateMover(AgentHandle& handle, float dt);
// With FaceMotion: the movement direction follows the displacement since the frame began,
// unless that points backwards.
void FollowMotion(AgentHandle& handle);
// Turns the facing toward the movement direction by at most turnRate x dt (at once when the
// rate is 0 or less).
void TurnFacing(CrowdAgentData& data, float turnRate, float dt);

} // namespace CROWD

#pragma once
// A moving disc an agent steers around: another agent as seen by the velocity sampler.
#include "engine/math/vec3.h"

namespace CROWD
{

struct ObstacleCircle
{
    GAME::Vec3 p; // centre
    float radius = 0.0f;
    GAME::Vec3 vel;  // current velocity
    GAME::Vec3 dvel; // desired velocity
    GAME::Vec3 dp;   // unit direction from the avoiding agent to the centre
    GAME::Vec3 np;   // side normal: the side the avoiding agent should pass on

    // Fills dp and np for an agent at `position` that wants to move with `dvel`: the agent
    // passes on the side the two desired velocities already diverge to.
    void Prepare(const GAME::Vec3& position, const GAME::Vec3& agentDvel);
};

} // namespace CROWD

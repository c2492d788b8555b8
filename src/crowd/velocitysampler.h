#pragma once
// Obstacle avoidance by sampling: candidate velocities on rings around the desired one are
// scored against the obstacle circles, and the search refines twice around the best.
#include "crowd/obstaclecircle.h"

#include <vector>

namespace CROWD
{

// Candidates per refinement level: the centre and three rings of seven.
constexpr int kSamplePatternSize = 22;
constexpr int kSampleLevels = 3;

// The horizontal velocity (y 0) of an agent at `position` with `radius`, moving with `vel` and
// wanting `dvel`, that best balances the wish against the time to the first collision. Prepares
// the circles in place.
GAME::Vec3 SampleVelocity(std::vector<ObstacleCircle>& circles, const GAME::Vec3& position, float radius,
                          float maxSpeed, const GAME::Vec3& vel, const GAME::Vec3& dvel);

} // namespace CROWD

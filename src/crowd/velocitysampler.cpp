#include "crowd/velocitysampler.h"

#include "crowd/steeringmath.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <numbers>

namespace CROWD
{

namespace
{

constexpr float kHorizon = 2.5f; // seconds looked ahead for collisions
constexpr float kWeightCurrent = 0.75f;
constexpr float kWeightDesired = 10.0f;
constexpr float kWeightSide = 0.75f;

// The centre, then rings of radius 1, 2/3 and 1/3 around the desired heading; the middle ring
// is turned half a step so that the rings do not line up.
std::array<GAME::Vec3, kSamplePatternSize> MakePattern(const GAME::Vec3& dvel)
{
    std::array<GAME::Vec3, kSamplePatternSize> pattern{};
    const float heading = std::atan2(dvel.z, dvel.x);
    const float step = 2.0f * std::numbers::pi_v<float> / 7.0f;
    int n = 1;
    for (int ring = 0; ring < 3; ++ring)
    {
        const float radius = static_cast<float>(3 - ring) / 3.0f;
        const float start = heading + (ring == 1 ? std::numbers::pi_v<float> / 7.0f : 0.0f);
        for (int k = 0; k < 7; ++k)
        {
            const float angle = start + static_cast<float>(k) * step;
            pattern[n++] = GAME::Vec3(std::cos(angle) * radius, 0.0f, std::sin(angle) * radius);
        }
    }
    return pattern;
}

// The time until the agent, moving with `vab` relative to the circle, first touches it;
// half the time it takes to leave when the two already overlap; negative for never.
float TimeToImpact(const ObstacleCircle& circle, const GAME::Vec3& position, float radius,
                   const GAME::Vec3& vab)
{
    const float a = DotXZ(vab, vab);
    const GAME::Vec3 s = circle.p - position;
    const float r = radius + circle.radius;
    const float b = DotXZ(vab, s);
    const float disc = b * b - (DotXZ(s, s) - r * r) * a;
    if (disc < 0.0f)
    {
        return -1.0f;
    }
    const float root = std::sqrt(disc);
    const float t0 = (b - root) / a;
    const float t1 = (b + root) / a;
    if (t0 >= 0.0f)
    {
        return t0;
    }
    return t1 > 0.0f ? -t0 * 0.5f : -1.0f;
}

float Penalty(const std::vector<ObstacleCircle>& circles, const GAME::Vec3& position, float radius,
              float invMaxSpeed, const GAME::Vec3& vel, const GAME::Vec3& dvel, const GAME::Vec3& v)
{
    float side = 0.0f;
    float tmin = kHorizon;
    for (const ObstacleCircle& circle : circles)
    {
        const GAME::Vec3 vab = v * 2.0f - vel - circle.vel;
        side += std::clamp(std::min(DotXZ(circle.dp, vab) * 0.5f + 0.5f, DotXZ(circle.np, vab) * 2.0f), 0.0f,
                           1.0f);
        if (DotXZ(vab, vab) < 0.0001f)
        {
            continue;
        }
        const float t = TimeToImpact(circle, position, radius, vab);
        if (t >= 0.0f && t < tmin)
        {
            tmin = t;
        }
    }
    if (!circles.empty())
    {
        side /= static_cast<float>(circles.size());
    }
    return kWeightCurrent * LengthXZ(v - vel) * invMaxSpeed +
           kWeightDesired * LengthXZ(v - dvel) * invMaxSpeed + kWeightSide * side +
           kHorizon / (0.1f + tmin * 0.4f);
}

} // namespace

GAME::Vec3 SampleVelocity(std::vector<ObstacleCircle>& circles, const GAME::Vec3& position, float radius,
                          float maxSpeed, const GAME::Vec3& vel, const GAME::Vec3& dvel)
{
    for (ObstacleCircle& circle : circles)
    {
        circle.Prepare(position, dvel);
    }
    const std::array<GAME::Vec3, kSamplePatternSize> pattern = MakePattern(dvel);
    // A standing agent has nothing to sample; this also keeps the weights finite.
    const float invMaxSpeed = maxSpeed > 0.0f ? 1.0f / maxSpeed : 0.0f;
    const float limit = (maxSpeed + 0.001f) * (maxSpeed + 0.001f);
    GAME::Vec3 res = FlatXZ(dvel) * 0.25f;
    float cr = maxSpeed * 0.75f;
    GAME::Vec3 best;
    for (int level = 0; level < kSampleLevels; ++level)
    {
        best = GAME::Vec3();
        float lowest = FLT_MAX;
        for (const GAME::Vec3& offset : pattern)
        {
            const GAME::Vec3 v(res.x + offset.x * cr, 0.0f, res.z + offset.z * cr);
            if (LengthSquaredXZ(v) > limit)
            {
                continue;
            }
            const float penalty = Penalty(circles, position, radius, invMaxSpeed, vel, dvel, v);
            if (penalty < lowest)
            {
                lowest = penalty;
                best = v;
            }
        }
        res = best;
        cr *= 0.5f;
    }
    return best;
}

} // namespace CROWD

/*
 * Checks the velocity sampler against a slow scorer that follows the same rules, and against small
 * scenes with known answers. The scorer prepares its own copy of the circles, builds the candidate
 * pattern around the wish and narrows the choice over three levels; generated scenes then require
 * both results to match bit for bit. A change to the sampler's weights, candidate order or
 * arithmetic that alters its result therefore has to be made in the scorer too.
 */
#include "crowd/velocitysampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <vector>

using namespace GAME;
using CROWD::ObstacleCircle;
using CROWD::SampleVelocity;

namespace
{

ObstacleCircle Circle(const Vec3& p, float radius, const Vec3& vel = Vec3(), const Vec3& dvel = Vec3())
{
    ObstacleCircle circle;
    circle.p = p;
    circle.radius = radius;
    circle.vel = vel;
    circle.dvel = dvel;
    return circle;
}

float DotXZ(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.z * b.z;
}

// The sampler's rules scored straight: every candidate of every level against every circle, in
// the pattern's order, keeping strictly lower penalties.
Vec3 ScoreEveryCandidate(std::vector<ObstacleCircle> circles, const Vec3& position, float radius,
                         float maxSpeed, const Vec3& vel, const Vec3& dvel)
{
    for (ObstacleCircle& circle : circles)
    {
        circle.Prepare(position, dvel);
    }
    // One centre plus 3 rings of 7. Slot 0 stays at zero as the centre, which is why n starts at
    // 1.
    Vec3 pattern[22];
    const float heading = std::atan2(dvel.z, dvel.x);
    const float step = 2.0f * std::numbers::pi_v<float> / 7.0f;
    int n = 1;
    for (int ring = 0; ring < 3; ++ring)
    {
        const float ringRadius = static_cast<float>(3 - ring) / 3.0f;
        // The rings have radii 1, 2/3 and 1/3. The middle one is turned by pi/7, half a step, so
        // its samples fall between the directions of the other two.
        const float start = heading + (ring == 1 ? std::numbers::pi_v<float> / 7.0f : 0.0f);
        for (int k = 0; k < 7; ++k)
        {
            const float angle = start + static_cast<float>(k) * step;
            pattern[n++] = Vec3(std::cos(angle) * ringRadius, 0.0f, std::sin(angle) * ringRadius);
        }
    }
    const float invMaxSpeed = maxSpeed > 0.0f ? 1.0f / maxSpeed : 0.0f;
    const float limit = (maxSpeed + 0.001f) * (maxSpeed + 0.001f);
    // A quarter of the wish plus a ring of three quarters of the top speed lets the first outer
    // sample hit a full-speed wish: with wish and limit both 2, 0.5 + 1.5 = 2.
    Vec3 res(dvel.x * 0.25f, 0.0f, dvel.z * 0.25f);
    float cr = maxSpeed * 0.75f;
    Vec3 best;
    for (int level = 0; level < 3; ++level)
    {
        // Stays zero if every candidate breaks the limit, as happens at a top speed of 0 with a
        // large wish.
        best = Vec3();
        float lowest = FLT_MAX;
        for (const Vec3& offset : pattern)
        {
            const Vec3 v(res.x + offset.x * cr, 0.0f, res.z + offset.z * cr);
            if (v.x * v.x + v.z * v.z > limit)
            {
                continue;
            }
            float side = 0.0f;
            float tmin = 2.5f;
            for (const ObstacleCircle& circle : circles)
            {
                // Twice the candidate less the current velocity, as in reciprocal velocity
                // obstacles: the other agent is expected to do half of the avoiding.
                const Vec3 vab = v * 2.0f - vel - circle.vel;
                side += std::clamp(
                    std::min(DotXZ(circle.dp, vab) * 0.5f + 0.5f, DotXZ(circle.np, vab) * 2.0f), 0.0f, 1.0f);
                const float a = DotXZ(vab, vab);
                if (a < 0.0001f)
                {
                    continue;
                }
                const Vec3 s = circle.p - position;
                const float r = radius + circle.radius;
                const float b = DotXZ(vab, s);
                // Solves |s - vab x t| = r for t. With s = (2.5, 0, 0), r = 1.5 and vab = (2, 0,
                // 0): a = 4, b = 5, disc = 25 - 16 = 9, so the discs touch at t0 = 0.5 and part at
                // t1 = 2.
                const float disc = b * b - (DotXZ(s, s) - r * r) * a;
                if (disc < 0.0f)
                {
                    continue;
                }
                const float t0 = (b - std::sqrt(disc)) / a;
                const float t1 = (b + std::sqrt(disc)) / a;
                // A negative t0 with a positive t1 means the discs overlap already. At s = (0.5,
                // 0, 0), r = 1.5 and unit speed, heading in gives t0 = -1 and t = 0.5, heading out
                // gives t0 = -2 and t = 1, so leaving costs less. With both times negative the
                // circle lies behind and is skipped.
                const float t = t0 >= 0.0f ? t0 : (t1 > 0.0f ? -t0 * 0.5f : -1.0f);
                if (t >= 0.0f && t < tmin)
                {
                    tmin = t;
                }
            }
            if (!circles.empty())
            {
                side /= static_cast<float>(circles.size());
            }
            const Vec3 toVel(v.x - vel.x, 0.0f, v.z - vel.z);
            const Vec3 toWish(v.x - dvel.x, 0.0f, v.z - dvel.z);
            // The time term runs from 25 at immediate contact down to 2.5 / 1.1, about 2.27, when
            // nothing is met within the horizon of 2.5.
            const float penalty = 0.75f * std::sqrt(DotXZ(toVel, toVel)) * invMaxSpeed +
                                  10.0f * std::sqrt(DotXZ(toWish, toWish)) * invMaxSpeed + 0.75f * side +
                                  2.5f / (0.1f + tmin * 0.4f);
            // On a tie the earlier candidate stays, so the order of the pattern is part of the
            // result.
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

// A fixed sequence of numbers in [-1, 1), the same on every machine.
class Numbers
{
public:
    float Next()
    {
        mState = mState * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<float>(static_cast<int32_t>(mState >> 32)) / 2147483648.0f;
    }

private:
    uint64_t mState = 1;
};

} // namespace

TEST(VelocitySampler, ChoosesWhatScoringEveryCandidateAgainstEveryCircleChooses)
{
    // Scenes from open ground to a crowd too large for the sampler's stack, with circles that
    // overlap the agent, stand still, or move with it.
    Numbers numbers;
    // The sizes straddle 8 and 64. Every 50th scene has a top speed of 0, and as 50 and 11 share
    // no factor, those scenes meet every size.
    const int counts[] = {0, 1, 2, 5, 8, 9, 24, 63, 64, 65, 130};
    for (int scene = 0; scene < 3000; ++scene)
    {
        const int count = counts[scene % std::size(counts)];
        const float spread = 1.0f + 4.0f * std::fabs(numbers.Next());
        std::vector<ObstacleCircle> circles;
        for (int i = 0; i < count; ++i)
        {
            const Vec3 vel = i % 4 == 0 ? Vec3() : Vec3(2.0f * numbers.Next(), 0.0f, 2.0f * numbers.Next());
            circles.push_back(
                Circle(Vec3(spread * numbers.Next(), 0.1f * numbers.Next(), spread * numbers.Next()),
                       0.2f + 0.4f * std::fabs(numbers.Next()), vel,
                       Vec3(2.0f * numbers.Next(), 0.0f, 2.0f * numbers.Next())));
        }
        const Vec3 position(0.1f * numbers.Next(), 0.0f, 0.1f * numbers.Next());
        const float maxSpeed = scene % 50 == 0 ? 0.0f : 3.0f * std::fabs(numbers.Next());
        const Vec3 vel(maxSpeed * numbers.Next(), 0.0f, maxSpeed * numbers.Next());
        const Vec3 dvel(3.0f * numbers.Next(), 0.0f, 3.0f * numbers.Next());
        const Vec3 expected = ScoreEveryCandidate(circles, position, 0.4f, maxSpeed, vel, dvel);
        const Vec3 chosen = SampleVelocity(circles, position, 0.4f, maxSpeed, vel, dvel);
        // Compares bytes, so even 0 and -0 differ; the sampler may skip work but not regroup the
        // arithmetic in a way that changes a bit.
        ASSERT_EQ(std::memcmp(&chosen, &expected, sizeof chosen), 0)
            << "scene " << scene << " of " << count << " circles: " << chosen.x << ", " << chosen.z
            << " instead of " << expected.x << ", " << expected.z;
    }
}

TEST(VelocitySampler, WithoutObstaclesTheWishWithinTheSpeedLimitIsKept)
{
    const struct
    {
        const char* name;
        Vec3 vel;
        Vec3 dvel;
        float maxSpeed;
        Vec3 expected;
        // Along x the first ring angle is 0 and its cosine exactly 1, so that row can ask for no
        // tolerance; along -z the angle is -pi/2, whose float cosine is not quite 0.
        float tolerance;
    } cases[] = {
        // Full speed ahead lies on the outer ring of the first level.
        {"full speed along x", Vec3(2, 0, 0), Vec3(2, 0, 0), 2.0f, Vec3(2, 0, 0), 0.0f},
        {"full speed along -z", Vec3(0, 0, -2), Vec3(0, 0, -2), 2.0f, Vec3(0, 0, -2), 1e-5f},
        // Heights are dropped.
        {"a climbing wish", Vec3(), Vec3(0, 3, 1), 2.0f, Vec3(0, 0, 1), 0.1f},
        // The wish past the limit is met near the limit (the pattern has no sample exactly there).
        {"a wish past the limit", Vec3(2, 0, 0), Vec3(4, 0, 0), 2.0f, Vec3(2, 0, 0), 0.25f},
        // Standing still is a candidate of its own.
        {"no wish", Vec3(), Vec3(), 2.0f, Vec3(), 0.0f},
    };
    for (const auto& c : cases)
    {
        std::vector<ObstacleCircle> none;
        const Vec3 v = SampleVelocity(none, Vec3(), 0.5f, c.maxSpeed, c.vel, c.dvel);
        EXPECT_NEAR(v.x, c.expected.x, c.tolerance) << c.name;
        EXPECT_EQ(v.y, 0.0f) << c.name;
        EXPECT_NEAR(v.z, c.expected.z, c.tolerance) << c.name;
        EXPECT_LE(v.x * v.x + v.z * v.z, (c.maxSpeed + 0.001f) * (c.maxSpeed + 0.001f)) << c.name;
    }
}

TEST(VelocitySampler, AnObstacleAheadIsPassedOnASide)
{
    // Straight ahead at full speed would touch the standing disc within a second.
    std::vector<ObstacleCircle> circles = {Circle(Vec3(2.5f, 0, 0), 1.0f)};
    const Vec3 v = SampleVelocity(circles, Vec3(), 0.5f, 2.0f, Vec3(2, 0, 0), Vec3(2, 0, 0));
    EXPECT_GT(std::fabs(v.z), 0.2f) << v.x << ", " << v.z;
    EXPECT_LE(v.x * v.x + v.z * v.z, 2.001f * 2.001f);
    // The circle was prepared in place: the unit direction to it and a side normal.
    EXPECT_FLOAT_EQ(circles[0].dp.x, 1.0f);
    EXPECT_FLOAT_EQ(std::fabs(circles[0].np.z), 1.0f);

    // Moving away from the same disc, nothing changes.
    std::vector<ObstacleCircle> behind = {Circle(Vec3(-2.5f, 0, 0), 1.0f)};
    const Vec3 away = SampleVelocity(behind, Vec3(), 0.5f, 2.0f, Vec3(2, 0, 0), Vec3(2, 0, 0));
    EXPECT_NEAR(away.x, 2.0f, 0.05f);
    EXPECT_NEAR(away.z, 0.0f, 0.05f);
}

TEST(VelocitySampler, TheSideFollowsWhereTheTwoWishesDiverge)
{
    // The other agent wants to go toward +z relative to us: we pass on the side its normal gives,
    // and the opposite wish gives the opposite side.
    ObstacleCircle left = Circle(Vec3(3, 0, 0), 0.5f, Vec3(), Vec3(0, 0, 1));
    left.Prepare(Vec3(), Vec3(2, 0, 0));
    ObstacleCircle right = Circle(Vec3(3, 0, 0), 0.5f, Vec3(), Vec3(0, 0, -1));
    right.Prepare(Vec3(), Vec3(2, 0, 0));
    EXPECT_EQ(left.np.z, -right.np.z);
    // Rules out two zeros, which would pass the line above as well.
    EXPECT_NE(left.np.z, 0.0f);
}

TEST(VelocitySampler, ZeroSpeedOrCoincidentCirclesStayFinite)
{
    // The circle's centre is the agent's own position, so the direction to it has length 0 and
    // cannot be normalized by dividing.
    std::vector<ObstacleCircle> circles = {Circle(Vec3(), 1.0f)};
    const Vec3 still = SampleVelocity(circles, Vec3(), 0.5f, 0.0f, Vec3(), Vec3(1, 0, 0));
    EXPECT_TRUE(std::isfinite(still.x) && std::isfinite(still.z));
    EXPECT_EQ(still, Vec3());
    const Vec3 moving = SampleVelocity(circles, Vec3(), 0.5f, 2.0f, Vec3(), Vec3(2, 0, 0));
    EXPECT_TRUE(std::isfinite(moving.x) && std::isfinite(moving.z));
}

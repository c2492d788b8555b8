#include "crowd/velocitysampler.h"

#include <gtest/gtest.h>

#include <cmath>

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

} // namespace

TEST(VelocitySampler, WithoutObstaclesTheWishWithinTheSpeedLimitIsKept)
{
    const struct
    {
        const char* name;
        Vec3 vel;
        Vec3 dvel;
        float maxSpeed;
        Vec3 expected;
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
    EXPECT_NE(left.np.z, 0.0f);
}

TEST(VelocitySampler, ZeroSpeedOrCoincidentCirclesStayFinite)
{
    std::vector<ObstacleCircle> circles = {Circle(Vec3(), 1.0f)};
    const Vec3 still = SampleVelocity(circles, Vec3(), 0.5f, 0.0f, Vec3(), Vec3(1, 0, 0));
    EXPECT_TRUE(std::isfinite(still.x) && std::isfinite(still.z));
    EXPECT_EQ(still, Vec3());
    const Vec3 moving = SampleVelocity(circles, Vec3(), 0.5f, 2.0f, Vec3(), Vec3(2, 0, 0));
    EXPECT_TRUE(std::isfinite(moving.x) && std::isfinite(moving.z));
}

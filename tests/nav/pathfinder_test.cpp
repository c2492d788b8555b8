#include "nav/pathfinder.h"

#include "engine/math/obbox.h"

#include <gtest/gtest.h>

using namespace GAME;

TEST(PathFinder, ObstaclesAreQueuedWithTheirIdsAndAppliedInOrder)
{
    PathFinder paths;
    // Cylinders stand on their base, at least 3 high, and reach half as high again.
    const unsigned low = paths.AddObstacle(Vec3(1, 10, 2), 0.5f, 1.0f);
    const unsigned tall = paths.AddObstacle(Vec3(0, 0, 0), 2.0f, 8.0f);
    EXPECT_EQ(low, 1u);
    EXPECT_EQ(tall, 2u);
    EXPECT_EQ(paths.GetObstacle(low), nullptr); // queued until the update
    paths.RemoveObstacle(tall);
    paths.RemoveObstacle(77);
    paths.Update();
    ASSERT_NE(paths.GetObstacle(low), nullptr);
    EXPECT_EQ(paths.GetObstacle(low)->position, Vec3(1, 8.5f, 2));
    EXPECT_EQ(paths.GetObstacle(low)->height, 4.5f);
    EXPECT_EQ(paths.GetObstacle(low)->radius, 0.5f);
    EXPECT_EQ(paths.GetObstacle(low)->vertexCount, 0);
    EXPECT_EQ(paths.GetObstacle(tall), nullptr);
    EXPECT_EQ(paths.GetNumObstacles(), 1u);
}

TEST(PathFinder, BoxObstaclesAreTheirFourHorizontalCornersAndVerticalRange)
{
    PathFinder paths;
    OBBox box;
    box.center = Vec3(10, 5, 20);
    box.halfExtents = Vec3(2, 1, 3);
    const unsigned id = paths.AddObstacle(box);
    paths.Update();
    const NavObstacleDesc* obstacle = paths.GetObstacle(id);
    ASSERT_NE(obstacle, nullptr);
    EXPECT_EQ(obstacle->vertexCount, 4);
    EXPECT_EQ(obstacle->position, Vec3(10, 3, 20));
    EXPECT_EQ(obstacle->height, 3.0f);
    const Vec3 corners[4] = {Vec3(8, 3, 17), Vec3(12, 3, 17), Vec3(12, 3, 23), Vec3(8, 3, 23)};
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(obstacle->vertices[i], corners[i]) << i;
    }
}

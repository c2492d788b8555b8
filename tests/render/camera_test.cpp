#include "render/camera.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace GAME;

namespace
{

void ExpectNear(const Vec3& actual, const Vec3& expected, float tolerance = 1e-4f)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

} // namespace

TEST(Camera, PerspectiveProjectionPutsTheViewsEdgesAtTheImagesEdges)
{
    // Eye at the origin looking along +Z; a 200 x 100 viewport: horizontal extent twice the
    // vertical one. Camera x points to the left of the screen, y up.
    Camera camera;
    const Viewport viewport(0, 0, 200, 100);
    const float t = std::tan(1.0471976f * 0.5f);
    struct Case
    {
        Vec3 point;
        Vec2 image;
    };
    const Case cases[] = {
        {Vec3(0.0f, 0.0f, 5.0f), Vec2(0.5f, 0.5f)},
        {Vec3(2.0f * t * 5.0f, 0.0f, 5.0f), Vec2(0.0f, 0.5f)},  // +x: the left edge
        {Vec3(-2.0f * t * 5.0f, 0.0f, 5.0f), Vec2(1.0f, 0.5f)}, // -x: the right edge
        {Vec3(0.0f, t * 5.0f, 5.0f), Vec2(0.5f, 0.0f)},         // +y: the top edge
        {Vec3(0.0f, -t * 2.0f, 2.0f), Vec2(0.5f, 1.0f)},
    };
    for (const Case& c : cases)
    {
        const Vec2 image = camera.ProjectToImageSpace(c.point, viewport);
        EXPECT_NEAR(image.x, c.image.x, 1e-5f);
        EXPECT_NEAR(image.y, c.image.y, 1e-5f);
        const Vec2 pixels = camera.Project(c.point, viewport);
        EXPECT_NEAR(pixels.x, c.image.x * 200.0f, 1e-3f);
        EXPECT_NEAR(pixels.y, c.image.y * 100.0f, 1e-3f);
    }
}

TEST(Camera, RayThroughAPointsImagePassesThroughThePoint)
{
    // A camera placed away from the origin and turned, so any mix-up of its axes shows.
    Camera camera;
    camera.SetCoords(Coords::LookAt(Vec3(3.0f, 4.0f, -8.0f), Vec3(0.5f, 0.0f, 1.0f), Vec3(0.0f, 1.0f, 0.0f)));
    const Viewport viewport(10, 20, 640, 480);
    for (const Vec3& point : {Vec3(0.5f, 0.0f, 1.0f), Vec3(2.0f, -1.0f, 3.0f), Vec3(-4.0f, 2.5f, 6.0f)})
    {
        const Vec2 image = camera.ProjectToImageSpace(point, viewport);
        const Ray ray = camera.GetRayThroughImagePoint(image, viewport);
        ExpectNear(ray.origin, camera.GetCoords().origin);
        EXPECT_NEAR(ray.direction.Length(), 1.0f, 1e-5f);
        const float along = Dot(point - ray.origin, ray.direction);
        ExpectNear(ray.GetPoint(along), point, 1e-3f);
    }
    // The image centre looks straight ahead.
    ExpectNear(camera.GetRayThroughImagePoint(Vec2(0.5f, 0.5f), viewport).direction,
               camera.GetCoords().zAxis);
}

TEST(Camera, OrthographicViewProjectsByItsSizeAndCastsParallelRays)
{
    Camera camera;
    camera.SetType(kCameraOrthographic);
    camera.SetWidth(4.0f);
    camera.SetHeight(2.0f);
    const Viewport viewport(0, 0, 100, 100);
    const Vec2 corner = camera.ProjectToImageSpace(Vec3(2.0f, 1.0f, 30.0f), viewport);
    EXPECT_NEAR(corner.x, 0.0f, 1e-6f);
    EXPECT_NEAR(corner.y, 0.0f, 1e-6f);
    const Ray ray = camera.GetRayThroughImagePoint(Vec2(0.0f, 0.0f), viewport);
    ExpectNear(ray.origin, Vec3(2.0f, 1.0f, 1.0f));
    ExpectNear(ray.direction, Vec3(0.0f, 0.0f, 1.0f));

    // A type the camera does not know projects everything to the image centre.
    camera.SetType(static_cast<CameraType>(5));
    const Vec2 centre = camera.ProjectToImageSpace(Vec3(2.0f, 1.0f, 30.0f), viewport);
    EXPECT_EQ(centre, Vec2(0.5f, 0.5f));
}

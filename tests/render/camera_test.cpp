#include "render/camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace GAME;

namespace
{

void ExpectPointNear(const Vec3& actual, const Vec3& expected, float tolerance = 1e-4f)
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
        ExpectPointNear(ray.origin, camera.GetCoords().origin);
        EXPECT_NEAR(ray.direction.Length(), 1.0f, 1e-5f);
        const float along = Dot(point - ray.origin, ray.direction);
        ExpectPointNear(ray.GetPoint(along), point, 1e-3f);
    }
    // The image centre looks straight ahead.
    ExpectPointNear(camera.GetRayThroughImagePoint(Vec2(0.5f, 0.5f), viewport).direction,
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
    ExpectPointNear(ray.origin, Vec3(2.0f, 1.0f, 1.0f));
    ExpectPointNear(ray.direction, Vec3(0.0f, 0.0f, 1.0f));

    // A type the camera does not know projects everything to the image centre.
    camera.SetType(static_cast<CameraType>(5));
    const Vec2 centre = camera.ProjectToImageSpace(Vec3(2.0f, 1.0f, 30.0f), viewport);
    EXPECT_EQ(centre, Vec2(0.5f, 0.5f));
}

namespace
{

// A camera that is placed away from the origin and turned, so any mix-up of frame and camera
// space shows.
Camera TurnedCamera(CameraType type)
{
    Camera camera;
    camera.SetType(type);
    camera.SetCoords(Coords::LookAt(Vec3(3.0f, 4.0f, -8.0f), Vec3(0.5f, 0.0f, 1.0f), Vec3(0.0f, 1.0f, 0.0f)));
    camera.SetWidth(6.0f);
    camera.SetHeight(4.0f);
    camera.SetNearPlane(0.5f);
    camera.SetFarPlane(40.0f);
    return camera;
}

// The region-space point seen at the image point at the given depth along the view.
Vec3 PointAt(const Camera& camera, const Vec2& image, float depth, const Viewport& viewport)
{
    const Coords& frame = camera.GetCoords();
    const Vec3 onPlane = camera.GetImagePoint(image, viewport) - frame.origin - frame.zAxis;
    if (camera.GetType() == kCameraOrthographic)
    {
        return frame.origin + onPlane + frame.zAxis * depth;
    }
    return frame.origin + (onPlane + frame.zAxis) * depth;
}

// clip = (p, 1) * m, then divided by w.
Vec3 ToClip(const Mat4& m, const Vec3& p)
{
    float clip[4];
    for (int c = 0; c < 4; ++c)
    {
        clip[c] = p.x * m(0, c) + p.y * m(1, c) + p.z * m(2, c) + m(3, c);
    }
    return Vec3(clip[0] / clip[3], clip[1] / clip[3], clip[2] / clip[3]);
}

} // namespace

TEST(Camera, ImagePointsRoundTripThroughProjection)
{
    const Viewport viewport(0, 0, 800, 600);
    for (CameraType type : {kCameraPerspective, kCameraOrthographic})
    {
        SCOPED_TRACE(type);
        const Camera camera = TurnedCamera(type);
        for (const Vec2& uv :
             {Vec2(0.5f, 0.5f), Vec2(0.0f, 0.0f), Vec2(1.0f, 1.0f), Vec2(0.2f, 0.9f), Vec2(0.75f, 0.3f)})
        {
            const Vec2 back = camera.ProjectToImageSpace(camera.GetImagePoint(uv, viewport), viewport);
            EXPECT_NEAR(back.x, uv.x, 1e-5f);
            EXPECT_NEAR(back.y, uv.y, 1e-5f);
            // Every ray of an orthographic view runs along the view direction.
            if (type == kCameraOrthographic)
            {
                ExpectPointNear(camera.GetRayThroughImagePoint(uv, viewport).direction,
                                camera.GetCoords().zAxis);
            }
        }
        ExpectPointNear(camera.GetImagePoint(Vec2(0.5f, 0.5f), viewport),
                        camera.GetCoords().origin + camera.GetCoords().zAxis);
    }
    // A type the camera does not know still casts a usable ray: straight ahead from the eye.
    Camera unknown = TurnedCamera(static_cast<CameraType>(7));
    const Ray ray = unknown.GetRayThroughImagePoint(Vec2(0.2f, 0.3f), viewport);
    ExpectPointNear(ray.origin, unknown.GetCoords().origin);
    ExpectPointNear(ray.direction, unknown.GetCoords().zAxis);
}

TEST(Camera, FrustumPlanesByTypeAndFarPlane)
{
    const Viewport viewport(0, 0, 800, 600);
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        CameraType type;
        float far;
        uint32_t planes;
    };
    const Case cases[] = {
        {kCameraPerspective, 40.0f, 5},         {kCameraPerspective, inf, 4},
        {kCameraOrthographic, 40.0f, 6},        {kCameraOrthographic, inf, 6},
        {static_cast<CameraType>(3), 40.0f, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.type << " far " << c.far);
        Camera camera = TurnedCamera(c.type);
        camera.SetFarPlane(c.far);
        const Frustum frustum = camera.GetFrustum(viewport);
        EXPECT_EQ(frustum.GetNumPlanes(), c.planes);
        if (c.planes == 0)
        {
            continue;
        }
        // Just inside the image's edges and between near and far: inside; just past an edge, in
        // front of the near plane (orthographic) or past the far plane: outside.
        for (const Vec2& uv : {Vec2(0.01f, 0.01f), Vec2(0.99f, 0.5f), Vec2(0.5f, 0.99f), Vec2(0.5f, 0.5f)})
        {
            EXPECT_TRUE(frustum.ContainsPoint(PointAt(camera, uv, 20.0f, viewport)));
        }
        for (const Vec2& uv : {Vec2(-0.01f, 0.5f), Vec2(1.01f, 0.5f), Vec2(0.5f, -0.01f), Vec2(0.5f, 1.01f)})
        {
            EXPECT_FALSE(frustum.ContainsPoint(PointAt(camera, uv, 20.0f, viewport)));
        }
        EXPECT_EQ(frustum.ContainsPoint(PointAt(camera, Vec2(0.5f, 0.5f), 41.0f, viewport)),
                  std::isinf(c.far));
        if (c.type == kCameraOrthographic)
        {
            EXPECT_FALSE(frustum.ContainsPoint(PointAt(camera, Vec2(0.5f, 0.5f), 0.4f, viewport)));
        }
        // An explicit distance replaces the far plane.
        const Frustum nearer = camera.GetFrustum(viewport, 10.0f);
        EXPECT_FALSE(nearer.ContainsPoint(PointAt(camera, Vec2(0.5f, 0.5f), 11.0f, viewport)));
        EXPECT_TRUE(nearer.ContainsPoint(PointAt(camera, Vec2(0.5f, 0.5f), 9.0f, viewport)));
    }
}

TEST(Camera, SubFrustumBoundsItsRectangleAndAFlatRectangleGivesSlabs)
{
    const Viewport viewport(0, 0, 800, 600);
    const Camera camera = TurnedCamera(kCameraPerspective);
    const Frustum sub = camera.GetSubFrustum(Vec2(0.6f, 0.1f), Vec2(0.9f, 0.4f), viewport);
    EXPECT_TRUE(sub.ContainsPoint(PointAt(camera, Vec2(0.75f, 0.25f), 5.0f, viewport)));
    // The mirrored rectangle is not in it.
    EXPECT_FALSE(sub.ContainsPoint(PointAt(camera, Vec2(0.25f, 0.75f), 5.0f, viewport)));

    // No height: the sides are planes parallel to the view, at the rectangle's tangents.
    Camera local;
    const Frustum flat = local.GetSubFrustum(Vec2(0.25f, 0.5f), Vec2(0.75f, 0.5f), viewport);
    ASSERT_EQ(flat.GetNumPlanes(), 5u);
    const float a = std::tan(1.0471976f * 0.5f) * 800.0f / 600.0f;
    ExpectPointNear(flat.planes[0].normal, Vec3(-1.0f, 0.0f, 0.0f));
    EXPECT_NEAR(flat.planes[0].d, a * 0.5f, 1e-5f);
    ExpectPointNear(flat.planes[1].normal, Vec3(1.0f, 0.0f, 0.0f));
    EXPECT_NEAR(flat.planes[1].d, a * 0.5f, 1e-5f);
}

TEST(Camera, MinFrustumFramesTheBoxesOrAnswersNothingInView)
{
    const Viewport viewport(0, 0, 800, 600);
    Camera camera;
    camera.SetFarPlane(50.0f);
    Frustum untouched;
    untouched.AddPlane(Plane(Vec3(0.0f, 1.0f, 0.0f), 7.0f));

    struct Case
    {
        const char* name;
        mem::vector<ABBox> boxes;
        Vec3 offset;
        bool inView;
    };
    const Case cases[] = {
        {"no boxes", {}, Vec3(), false},
        {"behind the left edge", {ABBox(Vec3(100.0f, 0.0f, 10.0f), Vec3(1.0f, 1.0f, 1.0f))}, Vec3(), false},
        {"moved out of view",
         {ABBox(Vec3(0.0f, 0.0f, 10.0f), Vec3(1.0f, 1.0f, 1.0f))},
         Vec3(0.0f, 200.0f, 0.0f),
         false},
        {"in the middle", {ABBox(Vec3(0.0f, 0.0f, 10.0f), Vec3(1.0f, 1.0f, 1.0f))}, Vec3(), true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Frustum out = untouched;
        EXPECT_EQ(camera.GetMinFrustum(viewport, c.offset, c.boxes, 1000.0f, out), c.inView);
        if (!c.inView)
        {
            EXPECT_EQ(out.GetNumPlanes(), 1u);
            EXPECT_EQ(out.planes[0].d, 7.0f);
        }
        else
        {
            EXPECT_TRUE(out.ContainsPoint(Vec3(0.9f, -0.9f, 9.5f)));
            EXPECT_FALSE(out.ContainsPoint(Vec3(2.5f, 0.0f, 9.5f)));
        }
    }

    // Boxes over the whole image give the full frustum, reaching the nearer of far plane and
    // limit.
    const mem::vector<ABBox> huge = {ABBox(Vec3(0.0f, 0.0f, 10.0f), Vec3(100.0f, 100.0f, 1.0f))};
    for (float limit : {20.0f, 80.0f})
    {
        Frustum out;
        ASSERT_TRUE(camera.GetMinFrustum(viewport, Vec3(), huge, limit, out));
        const Frustum full = camera.GetFrustum(viewport, std::min(50.0f, limit));
        ASSERT_EQ(out.GetNumPlanes(), full.GetNumPlanes());
        for (uint32_t i = 0; i < out.GetNumPlanes(); ++i)
        {
            ExpectPointNear(out.planes[i].normal, full.planes[i].normal);
            EXPECT_NEAR(out.planes[i].d, full.planes[i].d, 1e-5f);
        }
    }
}

TEST(Camera, ClipMatrixMapsNearAndFarToDepthRangeAndTheRectangleToItsCorners)
{
    const Viewport viewport(0, 0, 800, 600);
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        Vec2 min;
        Vec2 max;
        float far;
    };
    const Case cases[] = {
        {Vec2(0.0f, 0.0f), Vec2(1.0f, 1.0f), 40.0f},
        {Vec2(0.6f, 0.1f), Vec2(0.9f, 0.4f), 40.0f}, // off centre: must not come out mirrored
        {Vec2(0.0f, 0.0f), Vec2(1.0f, 1.0f), inf},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(::testing::Message() << c.min.x << "," << c.min.y << " far " << c.far);
        Camera camera;
        camera.SetNearPlane(0.5f);
        camera.SetFarPlane(c.far);
        camera.SetCameraAspect(1.25f);
        Mat4 m;
        camera.GetSubCameraToScreenMatrix(m, c.min, c.max, viewport);
        // The rectangle's corners, as the sub-frustum sees them (the camera aspect widens both).
        const Frustum sub = camera.GetSubFrustum(c.min, c.max, viewport);
        const float t = std::tan(camera.GetFOV() * 0.5f);
        const float a = t * viewport.GetAspectRatio() * 1.25f;
        const Vec3 topLeft(a * (1.0f - 2.0f * c.min.x), t * (1.0f - 2.0f * c.min.y), 1.0f);
        const Vec3 bottomRight(a * (1.0f - 2.0f * c.max.x), t * (1.0f - 2.0f * c.max.y), 1.0f);
        for (float depth : {0.5f, 3.0f})
        {
            const Vec3 tl = ToClip(m, topLeft * depth);
            EXPECT_NEAR(tl.x, -1.0f, 1e-4f);
            EXPECT_NEAR(tl.y, 1.0f, 1e-4f);
            const Vec3 br = ToClip(m, bottomRight * depth);
            EXPECT_NEAR(br.x, 1.0f, 1e-4f);
            EXPECT_NEAR(br.y, -1.0f, 1e-4f);
            // The rectangle's centre is inside the sub-frustum and at the clip centre.
            const Vec3 centre = (topLeft + bottomRight) * (0.5f * depth);
            EXPECT_TRUE(sub.ContainsPoint(centre));
            const Vec3 clip = ToClip(m, centre);
            EXPECT_NEAR(clip.x, 0.0f, 1e-4f);
            EXPECT_NEAR(clip.y, 0.0f, 1e-4f);
        }
        EXPECT_NEAR(ToClip(m, Vec3(0.0f, 0.0f, 0.5f)).z, 0.0f, 1e-6f);
        const float depthAt40 = ToClip(m, Vec3(0.0f, 0.0f, 40.0f)).z;
        EXPECT_NEAR(depthAt40, std::isinf(c.far) ? 1.0f - 0.5f / 40.0f : 1.0f, 1e-5f);
    }

    Camera ortho;
    ortho.SetType(kCameraOrthographic);
    ortho.SetWidth(4.0f);
    ortho.SetHeight(2.0f);
    ortho.SetFarPlane(20.0f);
    Mat4 m;
    ortho.GetCameraToScreenMatrix(m, viewport);
    const Vec3 corner = ToClip(m, Vec3(2.0f, 1.0f, 20.0f)); // image top-left at the far plane
    ExpectPointNear(corner, Vec3(-1.0f, 1.0f, 1.0f));

    // An unknown type leaves the matrix as it was.
    Camera unknown;
    unknown.SetType(static_cast<CameraType>(9));
    Mat4 kept;
    kept(1, 2) = 5.0f;
    const Mat4 before = kept;
    unknown.GetCameraToScreenMatrix(kept, viewport);
    EXPECT_EQ(kept, before);
}

TEST(Viewport, DeviceCoordsRunFromMinusOneAtTheTopLeftToOneAtTheBottomRight)
{
    const Viewport viewport(100, 50, 400, 200);
    EXPECT_EQ(viewport.GetRect(), Rect(100.0f, 50.0f, 400.0f, 200.0f));
    EXPECT_FLOAT_EQ(viewport.GetAspectRatio(), 2.0f);
    struct Case
    {
        Vec2 pixel;
        Vec2 device;
    };
    const Case cases[] = {
        {Vec2(300.0f, 150.0f), Vec2(0.0f, 0.0f)},
        {Vec2(100.0f, 50.0f), Vec2(-1.0f, -1.0f)},
        {Vec2(500.0f, 250.0f), Vec2(1.0f, 1.0f)},
        {Vec2(200.0f, 250.0f), Vec2(-0.5f, 1.0f)},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(viewport.ConvertFromDeviceCoords(c.pixel), c.device);
    }
}

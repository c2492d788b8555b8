// The orbiting camera: where its eye stands, how it glides or jumps after its target, the
// world-relative queries across regions and the listener it places.
#include "render/worldcamera.h"

#include "audio/soundtestkit.h"
#include "fixtures/mathexpect.h"
#include "world/region.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

using namespace GAME;

namespace
{

// The six-entry table is kept: no virtual destructor, and no deleting through the base.
static_assert(!std::has_virtual_destructor_v<WorldCamera>);
// The trait looks from outside the class, so a destructor that only derived classes can reach
// counts as not destructible. FollowCamera can still be made and destroyed as a local.
static_assert(!std::is_destructible_v<WorldCamera>);

// The least a concrete camera needs: a target the test can set at will and a count of the input
// steps that reach the hook.
class FollowCamera final : public WorldCamera
{
public:
    WorldVec3 target;
    int inputSteps = 0;

    WorldVec3 GetTarget() const override { return target; }

protected:
    void OnUpdateFromInput() override { ++inputSteps; }
};

// Centre and half extents. It is wide enough to hold each target and eye used below, so no
// position leaves its region.
ABBox Box()
{
    return ABBox(Vec3(), Vec3(500.0f, 500.0f, 500.0f));
}

// The eye in the coordinates of the camera's current region, not of the world.
Vec3 Eye(const WorldCamera& camera)
{
    return camera.GetRegionCamera().GetCoords().origin;
}

TEST(WorldCamera, OrbitPlacesTheEyeByDistanceYawAndPitchPlusTheOffset)
{
    Region region(Box());
    const Vec3 target(10.0f, 2.0f, -5.0f);
    struct Case
    {
        float yaw;
        float pitch;
        Vec3 offset;
        Vec3 eye;
    };
    const float half = std::sqrt(0.5f);
    // At yaw 0 the eye stands along +z from the target, and a quarter turn takes it to +x. A pitch
    // of 45 degrees splits the distance of 20 into about 14.14 up and 14.14 back. The offset is
    // added to the finished eye position.
    const Case cases[] = {
        {0.0f, 0.0f, Vec3(), target + Vec3(0.0f, 0.0f, 20.0f)},
        {1.5707964f, 0.0f, Vec3(), target + Vec3(20.0f, 0.0f, 0.0f)},
        {0.0f, 0.7853982f, Vec3(), target + Vec3(0.0f, 20.0f * half, 20.0f * half)},
        {0.0f, 0.0f, Vec3(1.0f, 3.0f, 0.0f), target + Vec3(1.0f, 3.0f, 20.0f)},
    };
    for (const Case& c : cases)
    {
        FollowCamera camera;
        camera.target = WorldVec3(&region, target);
        camera.SetCameraDistance(20.0f);
        camera.SetCameraYaw(c.yaw);
        camera.SetCameraPitch(c.pitch);
        // The getter returns a reference, and assigning through it is how the offset is set.
        camera.GetCameraOffset() = c.offset;
        camera.Update();
        const std::string what = "yaw " + std::to_string(c.yaw) + " pitch " + std::to_string(c.pitch);
        test::ExpectNear(Eye(camera), c.eye, what + " eye");
        // The view runs from the moved eye to the target itself, so an offset tilts the camera
        // instead of shifting what it looks at.
        test::ExpectNear(camera.GetRegionCamera().GetCoords().zAxis, Normalize(target - c.eye),
                         what + " view");
        EXPECT_EQ(camera.GetRegionCamera().GetFOV(), camera.GetCameraFOV());
        EXPECT_EQ(camera.GetRegionCamera().GetFarPlane(), 250.0f);
        EXPECT_EQ(camera.GetCoords().GetRegion(), &region);
    }
    // A camera that has had nothing set, to pin its starting distance and angles; the angles are
    // in radians, 50 and 40 degrees.
    FollowCamera fresh;
    EXPECT_EQ(fresh.GetDistance(), 40.0f);
    EXPECT_FLOAT_EQ(fresh.GetCameraYaw(), 0.87266463f);
    EXPECT_FLOAT_EQ(fresh.GetCameraPitch(), 0.69813174f);
    fresh.UpdateFromInput();
    EXPECT_EQ(fresh.inputSteps, 1);
}

TEST(WorldCamera, SmoothingCoversItsFractionOfShortMovesAndJumpsLongOnes)
{
    Region region(Box());
    struct Case
    {
        float move;
        float covered;
    };
    // With a fraction of 0.5, moves of 4 and 9 are covered by half, to 2 and 4.5, while 10 and 12
    // are covered whole. The limit lies above 9, and a move of exactly 10 already jumps.
    for (const Case c : {Case{4.0f, 2.0f}, Case{12.0f, 12.0f}, Case{9.0f, 4.5f}, Case{10.0f, 10.0f}})
    {
        FollowCamera camera;
        camera.SetCameraYaw(0.0f);
        camera.SetCameraPitch(0.0f);
        camera.target = WorldVec3(&region, Vec3(100.0f, 0.0f, 100.0f));
        // Settles the eye before smoothing is switched on, so that start is the true resting place
        // and only the second update is eased.
        camera.Update();
        const Vec3 start = Eye(camera);
        camera.SetAcceleration(0.5f);
        // The orbit angles and distance stay fixed, so the eye should travel exactly as far along
        // x as the target does.
        camera.target.position.x += c.move;
        camera.Update();
        test::ExpectNear(Eye(camera), start + Vec3(c.covered, 0.0f, 0.0f), "move " + std::to_string(c.move));
    }
}

TEST(WorldCamera, TargetWithoutRegionLeavesFrameAndListenerAlone)
{
    GAME::test::SoundKit kit;
    SoundManager& sound = kit.Start();
    Region region(Box());
    FollowCamera camera;
    camera.target = WorldVec3(&region, Vec3(5.0f, 5.0f, 5.0f));
    camera.Update();
    // A copy, so the later update cannot change the value it is compared with.
    const Coords before = camera.GetRegionCamera().GetCoords();
    // Drops the calls made so far; anything found at the end must come from the target without a
    // region.
    kit.TakeCalls();
    camera.target = WorldVec3(nullptr, Vec3(50.0f, 0.0f, 0.0f));
    camera.Update();
    camera.SetListenerPosition();
    EXPECT_EQ(camera.GetRegionCamera().GetCoords(), before);
    EXPECT_TRUE(kit.TakeCalls().empty());
    // The listener was never placed before, so a null region shows that the call left it
    // untouched.
    EXPECT_EQ(sound.GetEarsPosition().region, nullptr);
}

TEST(WorldCamera, ListenerStandsBelowTheTargetFacingTheFlattenedView)
{
    GAME::test::SoundKit kit;
    SoundManager& sound = kit.Start();
    Region region(Box());
    FollowCamera camera;
    camera.target = WorldVec3(&region, Vec3(5.0f, 8.0f, 5.0f));
    camera.SetCameraYaw(0.0f);
    // A pitch of 1.4 radians is about 80 degrees, so nearly all of the view direction points down.
    // Once y is dropped, the small rest along -z has to be normalized again to give the full -1.00
    // expected below.
    camera.SetCameraPitch(1.4f);
    camera.Update();
    kit.TakeCalls();
    camera.SetListenerPosition();
    EXPECT_EQ(sound.GetEarsPosition().region, &region);
    // The ears are one unit under the target's height of 8, not at the eye, which is 40 units
    // away.
    test::ExpectNear(sound.GetEarsPosition().position, Vec3(5.0f, 7.0f, 5.0f), "ears");
    bool facing = false;
    for (const std::string& call : kit.TakeCalls())
    {
        // The first three numbers are the facing, the last three the up vector. Other calls may
        // surround this one, so a single match is enough.
        facing |= call.find("SetListenerOrientation 0.00 0.00 -1.00 0.00 1.00 0.00") != std::string::npos;
    }
    EXPECT_TRUE(facing) << "looking steeply down still faces along -z, level";
}

TEST(WorldCamera, QueriesCarryTheTargetsRegionAndProjectAcrossRegions)
{
    Region region(Box());
    Region neighbour(Box());
    // The neighbour starts 64 units further along x than the camera's region (164 - 100), so a
    // point there equals the same point plus 64 in the camera's own coordinates.
    region.SetOffsetFromWorld(IntVec3(100, 0, 0));
    neighbour.SetOffsetFromWorld(IntVec3(164, 0, 0));
    FollowCamera camera;
    camera.target = WorldVec3(&region, Vec3(10.0f, 0.0f, 10.0f));
    camera.Update();
    const Viewport viewport(0, 0, 640, 480);
    const Camera& view = camera.GetRegionCamera();

    const Vec3 point(3.0f, 1.0f, 4.0f);
    const Vec2 across = camera.Project(WorldVec3(&neighbour, point), viewport);
    const Vec2 shifted = view.Project(point + Vec3(64.0f, 0.0f, 0.0f), viewport);
    EXPECT_FLOAT_EQ(across.x, shifted.x);
    EXPECT_FLOAT_EQ(across.y, shifted.y);
    const Vec2 origin = view.Project(Vec3(), viewport);
    // A position without a region is projected as the origin of the camera's region; its own
    // coordinates play no part.
    const Vec2 loose = camera.Project(WorldVec3(nullptr, point), viewport);
    EXPECT_FLOAT_EQ(loose.x, origin.x);
    EXPECT_FLOAT_EQ(loose.y, origin.y);

    const WorldFrustum frustum = camera.GetFrustum(viewport, 30.0f);
    EXPECT_EQ(frustum.region, &region);
    EXPECT_EQ(frustum.frustum.numPlanes, view.GetFrustum(viewport, 30.0f).numPlanes);
    EXPECT_EQ(camera.GetRegionFrustum(viewport).numPlanes, view.GetFrustum(viewport).numPlanes);

    // The copy is altered and returned before the camera stores it, so view, which refers to the
    // stored camera, is read while still unchanged.
    camera.SetRegionCamera(
        [&]
        {
            Camera flat = view;
            flat.SetType(kCameraOrthographic);
            flat.SetWidth(40.0f);
            flat.SetHeight(30.0f);
            return flat;
        }());
    const Vec2 corner(0.0f, 0.0f);
    // In an orthographic view, rays usually run parallel from points on the image. Here the ray
    // must still leave from the eye and pass through the image point, so its direction depends on
    // the corner chosen.
    const WorldRay ray = camera.GetRayThroughImagePoint(corner, viewport);
    EXPECT_EQ(ray.origin.region, &region);
    test::ExpectNear(ray.origin.position, Eye(camera), "ray starts at the eye, also orthographic");
    const WorldVec3 image = camera.GetImagePoint(corner, viewport);
    test::ExpectNear(ray.direction, Normalize(image.position - Eye(camera)), "ray direction");
}

} // namespace

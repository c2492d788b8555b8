/*
 * Turns yaw, pitch and distance around a target into a look-at frame, then answers world-space
 * queries from it. Update stores the frame in mRegionCamera; the frustum, ray and projection
 * queries read it back and pair it with the region GetTarget reports at that moment. They are only
 * as current as the last Update, so it has to run before them and before SetListenerPosition.
 */
#include "render/worldcamera.h"

#include "audio/soundmanager.h"
#include "engine/engine.h"

#include <cmath>

namespace GAME
{

namespace
{

// Beyond this many units a smoothed camera stops gliding and jumps to its orbit point.
constexpr float kSmoothingReach = 10.0f;

const Vec3 kUp(0.0f, 1.0f, 0.0f);

} // namespace

WorldCamera::WorldCamera() = default;

void WorldCamera::Update()
{
    // Copied before the target check, so lens changes take effect even without a region. They also
    // replace the lens values of a camera given to SetRegionCamera.
    mRegionCamera.SetFOV(mCameraFOV);
    mRegionCamera.SetFarPlane(mCameraFarPlane);
    mRegionCamera.SetNearPlane(mCameraNearPlane);
    const WorldVec3 target = GetTarget();
    if (target.region == nullptr)
    {
        return;
    }
    WorldVec3 view = CalculateViewPosition(target);
    if (mAcceleration != 0.0f)
    {
        WorldVec3 current(GetTarget().region, mRegionCamera.GetCoords().origin);
        const Vec3 delta = view - current;
        const float squared = delta.LengthSquared();
        const float length = std::sqrt(squared);
        // With an acceleration of 0.25, a gap of 8 units moves the eye by 2; a gap of 12 is
        // crossed at once.
        if (squared != 0.0f && length < kSmoothingReach)
        {
            current.Translate(delta * mAcceleration, false);
            view = current;
        }
    }
    WorldVec3 eye = view;
    // Added after the smoothing and to the eye alone; the look-at point stays on the target, so an
    // offset can also turn the view.
    eye.TranslateInRegion(mCameraOffset);
    Coords frame = Coords::LookAt(eye.position, target.position, kUp);
    mRegionCamera.SetCoords(frame);
}

WorldVec3 WorldCamera::CalculateViewPosition(const WorldVec3& target)
{
    return WorldVec3(target.region, target.position + GetOffsetFromTarget());
}

Vec3 WorldCamera::GetOffsetFromTarget() const
{
    // Angles are in radians. The defaults (distance 40, pitch about 40 degrees, yaw about 50) give
    // a flat part of 30.6 and an offset near (23.5, 25.7, 19.7), again 40 long.
    const float flat = std::cos(mCameraPitch) * mCameraDistance;
    return Vec3(std::sin(mCameraYaw) * flat, std::sin(mCameraPitch) * mCameraDistance,
                std::cos(mCameraYaw) * flat);
}

Region* WorldCamera::GetRegion() const
{
    return GetTarget().region;
}

WorldCoords WorldCamera::GetCoords() const
{
    return WorldCoords(GetRegion(), mRegionCamera.GetCoords());
}

WorldFrustum WorldCamera::GetFrustum(const Viewport& viewport) const
{
    return GetFrustum(viewport, mRegionCamera.GetFarPlane());
}

WorldFrustum WorldCamera::GetFrustum(const Viewport& viewport, float farDistance) const
{
    return GetSubFrustum(Vec2(0.0f, 0.0f), Vec2(1.0f, 1.0f), farDistance, viewport);
}

Frustum WorldCamera::GetRegionFrustum(const Viewport& viewport) const
{
    return GetFrustum(viewport).frustum;
}

Frustum WorldCamera::GetRegionFrustum(const Viewport& viewport, float farDistance) const
{
    return GetFrustum(viewport, farDistance).frustum;
}

WorldFrustum WorldCamera::GetSubFrustum(const Vec2& min, const Vec2& max, const Viewport& viewport) const
{
    return WorldFrustum(GetRegion(), mRegionCamera.GetSubFrustum(min, max, viewport));
}

WorldFrustum WorldCamera::GetSubFrustum(const Vec2& min, const Vec2& max, float farDistance,
                                        const Viewport& viewport) const
{
    return WorldFrustum(GetRegion(), mRegionCamera.GetSubFrustum(min, max, farDistance, viewport));
}

WorldVec3 WorldCamera::GetImagePoint(const Vec2& imagePoint, const Viewport& viewport) const
{
    return WorldVec3(GetRegion(), mRegionCamera.GetImagePoint(imagePoint, viewport));
}

WorldRay WorldCamera::GetRayThroughImagePoint(const Vec2& imagePoint, const Viewport& viewport) const
{
    Region* region = GetRegion();
    const WorldVec3 origin(region, mRegionCamera.GetCoords().origin);
    const WorldVec3 through(region, mRegionCamera.GetImagePoint(imagePoint, viewport));
    // Both lie in one region, so the plain difference is already the world difference.
    return WorldRay(origin, Normalize(through.position - origin.position));
}

Vec2 WorldCamera::Project(const WorldVec3& point, const Viewport& viewport) const
{
    Vec3 local;
    if (point.region != nullptr)
    {
        Region* region = GetRegion();
        // Subtracting the origin of the camera's region brings a point of another region into the
        // frame mRegionCamera works in. Without a camera region the position is used unchanged.
        local = region != nullptr ? point - WorldVec3(region, Vec3()) : point.position;
    }
    return mRegionCamera.Project(local, viewport);
}

void WorldCamera::SetListenerPosition()
{
    WorldVec3 ears = GetTarget();
    SoundManager* sound = gEngine != nullptr ? gEngine->GetSoundManager() : nullptr;
    if (ears.region == nullptr || sound == nullptr)
    {
        return;
    }
    ears.position.y -= 1.0f;
    sound->SetEarsPosition(ears);
    const Vec3& view = mRegionCamera.GetCoords().zAxis;
    // Dropping y keeps the facing level: a view axis of (0.6, -0.8, 0) becomes (1, 0, 0).
    sound->SetEarsOrientation(kUp, Normalize(Vec3(view.x, 0.0f, view.z)));
}

} // namespace GAME

#pragma once
// The base of the game's cameras: an orbit around a target given in world terms, with optional
// smoothing, kept as a region-relative Camera for rendering, plus the world-relative queries and
// the placing of the sound listener. The game supplies the target and the input step.
#include "engine/core/timer.h"
#include "engine/math/frustum.h"
#include "engine/math/vec2.h"
#include "engine/math/vec3.h"
#include "engine/worldcoords.h"
#include "engine/worldfrustum.h"
#include "engine/worldray.h"
#include "engine/worldvec3.h"
#include "render/camera.h"
#include "render/viewport.h"

namespace GAME
{

class Region;

class WorldCamera
{
public:
    WorldCamera();
    WorldCamera(const WorldCamera&) = default;
    WorldCamera& operator=(const WorldCamera&) = default;

    // Places the region camera on the orbit around the target (smoothed when an acceleration is
    // set); a target without a region leaves the frame as it was.
    virtual void Update();
    virtual void SetCameraDistance(float distance) { mCameraDistance = distance; }
    virtual void SetCameraYaw(float yaw) { mCameraYaw = yaw; }
    // The point the camera looks at.
    virtual WorldVec3 GetTarget() const = 0;

    float GetCameraDistance() const { return mCameraDistance; }
    float GetDistance() const { return mCameraDistance; }
    float GetCameraYaw() const { return mCameraYaw; }
    float GetCameraPitch() const { return mCameraPitch; }
    void SetCameraPitch(float pitch) { mCameraPitch = pitch; }
    float GetCameraFOV() const { return mCameraFOV; }
    void SetCameraFOV(float fov) { mCameraFOV = fov; }
    float GetCameraNearPlane() const { return mCameraNearPlane; }
    void SetCameraNearPlane(float nearPlane) { mCameraNearPlane = nearPlane; }
    float GetCameraFarPlane() const { return mCameraFarPlane; }
    void SetCameraFarPlane(float farPlane) { mCameraFarPlane = farPlane; }
    // Added to the eye point after the orbit.
    const Vec3& GetCameraOffset() const { return mCameraOffset; }
    Vec3& GetCameraOffset() { return mCameraOffset; }
    SystemTimer& GetZoomTimer() { return mZoomTimer; }
    // The fraction of the way to the orbit point covered per Update; 0 jumps at once.
    void SetAcceleration(float acceleration) { mAcceleration = acceleration; }
    float GetCameraDistanceDefault() const { return mCameraDistanceDefault; }
    void SetCameraDistanceDefault(float distance) { mCameraDistanceDefault = distance; }
    float GetCameraPitchDefault() const { return mCameraPitchDefault; }
    void SetCameraPitchDefault(float pitch) { mCameraPitchDefault = pitch; }

    const Camera& GetRegionCamera() const { return mRegionCamera; }
    void SetRegionCamera(const Camera& camera) { mRegionCamera = camera; }
    // The region of the target.
    Region* GetRegion() const;
    // The region camera's frame in the target's region.
    WorldCoords GetCoords() const;
    // From the target to the orbit point.
    Vec3 GetOffsetFromTarget() const;

    WorldFrustum GetFrustum(const Viewport& viewport) const;
    WorldFrustum GetFrustum(const Viewport& viewport, float farDistance) const;
    Frustum GetRegionFrustum(const Viewport& viewport) const;
    Frustum GetRegionFrustum(const Viewport& viewport, float farDistance) const;
    WorldFrustum GetSubFrustum(const Vec2& min, const Vec2& max, const Viewport& viewport) const;
    WorldFrustum GetSubFrustum(const Vec2& min, const Vec2& max, float farDistance,
                               const Viewport& viewport) const;
    WorldVec3 GetImagePoint(const Vec2& imagePoint, const Viewport& viewport) const;
    // Always from the camera's position, also for an orthographic region camera.
    WorldRay GetRayThroughImagePoint(const Vec2& imagePoint, const Viewport& viewport) const;
    // The pixel position of a point of any region; a point without a region counts as the origin.
    Vec2 Project(const WorldVec3& point, const Viewport& viewport) const;

    // The ears one unit below the target, facing along the view flattened to the ground.
    void SetListenerPosition();
    void UpdateFromInput() { OnUpdateFromInput(); }

protected:
    // Not virtual and not public: the six-entry virtual table stays as callers know it, and a
    // camera is never deleted through this base.
    ~WorldCamera() = default;

    virtual WorldVec3 CalculateViewPosition(const WorldVec3& target);
    virtual void OnUpdateFromInput() = 0;

private:
    float mCameraDistance = 40.0f;
    float mCameraYaw = 0.87266463f;
    float mCameraPitch = 0.69813174f;
    float mCameraFOV = 0.5235988f;
    float mCameraFarPlane = 250.0f;
    float mCameraNearPlane = 1.0f;
    Vec3 mCameraOffset;
    Camera mRegionCamera;
    SystemTimer mZoomTimer;
    float mAcceleration = 0.0f;
    float mCameraDistanceDefault = 40.0f;
    float mCameraPitchDefault = 40.0f;
};

} // namespace GAME

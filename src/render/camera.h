#pragma once
// The region-relative view that images are made and picked with. This first version answers the
// projection and picking questions; frusta and projection matrices come with the renderer's
// cameras.
//
// Camera space: x along axis 0 (to the left of the screen), y along axis 1 (up), z along axis 2
// (into the screen). Image space: (0, 0) is the viewport's top-left corner, (1, 1) its
// bottom-right.
#include "engine/math/coords.h"
#include "engine/math/ray.h"
#include "engine/math/rect.h"
#include "engine/math/vec2.h"
#include "engine/math/vec3.h"

#include <cstdint>

namespace GAME
{

// The pixel rectangle of the render target an image is made for.
struct Viewport
{
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;

    Viewport() = default;
    Viewport(int32_t x_, int32_t y_, int32_t width_, int32_t height_)
        : x(x_), y(y_), width(width_), height(height_)
    {
    }

    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    float GetAspectRatio() const { return static_cast<float>(width) / static_cast<float>(height); }
};

enum CameraType : int32_t
{
    kCameraPerspective = 0,
    kCameraOrthographic = 1,
};

class Camera
{
public:
    CameraType GetType() const { return mType; }
    void SetType(CameraType type) { mType = type; }
    // X and Y span the image plane, Z is the view direction, the origin is the eye.
    const Coords& GetCoords() const { return mCoords; }
    void SetCoords(const Coords& coords) { mCoords = coords; }
    // Vertical field of view in radians.
    float GetFOV() const { return mFOV; }
    void SetFOV(float fov) { mFOV = fov; }
    // The orthographic view's size in world units.
    void SetWidth(float width) { mWidth = width; }
    void SetHeight(float height) { mHeight = height; }
    float GetNearPlane() const { return mNearPlane; }
    void SetNearPlane(float nearPlane) { mNearPlane = nearPlane; }
    float GetFarPlane() const { return mFarPlane; }
    void SetFarPlane(float farPlane) { mFarPlane = farPlane; }
    float GetCameraAspect() const { return mCameraAspect; }
    void SetCameraAspect(float aspect) { mCameraAspect = aspect; }

    // The region-space point of the image point on the plane one unit in front of the camera.
    Vec3 GetImagePoint(const Vec2& imagePoint, const Viewport& viewport) const;
    // The point's pixel position from the viewport's top-left corner. Points behind the camera
    // project mirrored.
    Vec2 Project(const Vec3& point, const Viewport& viewport) const;
    // The same in image space.
    Vec2 ProjectToImageSpace(const Vec3& point, const Viewport& viewport) const;
    // From the eye through the image point (perspective), or along the view from the image point
    // (orthographic).
    Ray GetRayThroughImagePoint(const Vec2& imagePoint, const Viewport& viewport) const;

private:
    CameraType mType = kCameraPerspective;
    Coords mCoords = Coords::Identity();
    float mFOV = 1.0471976f;
    float mWidth = 1.0f;
    float mHeight = 1.0f;
    float mNearPlane = 1.0f;
    float mFarPlane = 100.0f;
    float mCameraAspect = 1.0f;
};

} // namespace GAME

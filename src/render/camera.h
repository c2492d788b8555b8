#pragma once
// The region-relative view that images are made and picked with: projection of points, image
// points and rays, the convex volume a screen rectangle sees, and the camera-to-clip matrix.
//
// Camera space: x along axis 0 (to the left of the screen), y along axis 1 (up), z along axis 2
// (into the screen). Image space: (0, 0) is the viewport's top-left corner, (1, 1) its
// bottom-right.
#include "engine/core/containers.h"
#include "engine/math/abbox.h"
#include "engine/math/coords.h"
#include "engine/math/frustum.h"
#include "engine/math/mat4.h"
#include "engine/math/ray.h"
#include "engine/math/vec2.h"
#include "engine/math/vec3.h"
#include "render/viewport.h"

#include <cstdint>

namespace GAME
{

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

    // The volume the whole image sees, up to the far plane or to the given distance. Planes face
    // inwards and are in region space; a perspective view has no near plane and no far plane when
    // the distance is infinite.
    Frustum GetFrustum(const Viewport& viewport) const;
    Frustum GetFrustum(const Viewport& viewport, float farDistance) const;
    // The same for the image-space rectangle min-max.
    Frustum GetSubFrustum(const Vec2& min, const Vec2& max, const Viewport& viewport) const;
    Frustum GetSubFrustum(const Vec2& min, const Vec2& max, float farDistance,
                          const Viewport& viewport) const;
    // The smallest screen rectangle around the boxes (moved by offset), as a frustum reaching the
    // nearer of the far plane and farLimit. False, with out untouched, when nothing of them is in
    // the image.
    bool GetMinFrustum(const Viewport& viewport, const Vec3& offset, const mem::vector<ABBox>& boxes,
                       float farLimit, Frustum& out) const;

    // Camera space to clip space for row vectors: depth runs from 0 at the near plane to 1 at
    // the far plane and the image's corners go to (+-1, +-1), image left to -1, image top to +1.
    // An unknown camera type leaves the matrix as it was.
    void GetCameraToScreenMatrix(Mat4& out, const Viewport& viewport) const;
    // The same framing only the image-space rectangle min-max (perspective; an orthographic
    // view ignores the rectangle).
    void GetSubCameraToScreenMatrix(Mat4& out, const Vec2& min, const Vec2& max,
                                    const Viewport& viewport) const;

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

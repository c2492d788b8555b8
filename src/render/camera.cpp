/*
 * Converts between image coordinates and world space for perspective and orthographic cameras.
 * Image coordinates run from (0, 0) at the top left to (1, 1) at the bottom right, while the
 * camera's x axis points to the left of the image and its y axis up, hence the recurring 1 - 2 *
 * v. The frustum methods all end in GetSubFrustum, which builds planes in camera space and then
 * moves them by mCoords.
 */
#include "render/camera.h"

#include <algorithm>
#include <cmath>

namespace GAME
{

Vec3 Camera::GetImagePoint(const Vec2& imagePoint, const Viewport& viewport) const
{
    float sx;
    float sy;
    if (mType == kCameraPerspective)
    {
        // mFOV is the full vertical angle in radians. At 90 degrees t is 1, so with an aspect
        // ratio of 2 the image point (0.25, 0.5) gives sx = 2 * 1 * 0.5 = 1 and sy = 0, on the
        // plane one unit ahead.
        const float t = std::tan(mFOV * 0.5f);
        sx = viewport.GetAspectRatio() * t * (1.0f - 2.0f * imagePoint.x);
        sy = t * (1.0f - 2.0f * imagePoint.y);
    }
    else if (mType == kCameraOrthographic)
    {
        sx = (1.0f - 2.0f * imagePoint.x) * mWidth * 0.5f;
        sy = (1.0f - 2.0f * imagePoint.y) * mHeight * 0.5f;
    }
    else
    {
        return Vec3();
    }
    return mCoords.origin + mCoords.zAxis + mCoords.xAxis * sx + mCoords.yAxis * sy;
}

// Measures the point along the camera's axes and reverses GetImagePoint. In perspective the point
// must lie ahead of the eye, since dz divides both offsets. A camera of another type gives the
// centre, (0.5, 0.5).
Vec2 Camera::ProjectToImageSpace(const Vec3& point, const Viewport& viewport) const
{
    const Vec3 d = point - mCoords.origin;
    const float dx = Dot(d, mCoords.xAxis);
    const float dy = Dot(d, mCoords.yAxis);
    const float dz = Dot(d, mCoords.zAxis);
    float ox = 0.0f;
    float oy = 0.0f;
    if (mType == kCameraPerspective)
    {
        const float t = std::tan(mFOV * 0.5f);
        ox = dx / (viewport.GetAspectRatio() * t * dz);
        oy = dy / (t * dz);
    }
    else if (mType == kCameraOrthographic)
    {
        ox = dx * 2.0f / mWidth;
        oy = dy * 2.0f / mHeight;
    }
    return Vec2(0.5f - 0.5f * ox, 0.5f - 0.5f * oy);
}

Vec2 Camera::Project(const Vec3& point, const Viewport& viewport) const
{
    const Vec2 image = ProjectToImageSpace(point, viewport);
    return Vec2(image.x * static_cast<float>(viewport.width), image.y * static_cast<float>(viewport.height));
}

Ray Camera::GetRayThroughImagePoint(const Vec2& imagePoint, const Viewport& viewport) const
{
    const Vec3 onPlane = GetImagePoint(imagePoint, viewport);
    // Orthographic rays share a direction and differ in their start; perspective rays share the
    // eye and differ in direction.
    if (mType == kCameraOrthographic)
    {
        return Ray(onPlane, mCoords.zAxis);
    }
    if (mType != kCameraPerspective)
    {
        // No projection to go by: look straight ahead rather than along a meaningless direction.
        return Ray(mCoords.origin, mCoords.zAxis);
    }
    return Ray(mCoords.origin, Normalize(onPlane - mCoords.origin));
}

Frustum Camera::GetFrustum(const Viewport& viewport) const
{
    return GetSubFrustum(Vec2(0.0f, 0.0f), Vec2(1.0f, 1.0f), mFarPlane, viewport);
}

Frustum Camera::GetFrustum(const Viewport& viewport, float farDistance) const
{
    return GetSubFrustum(Vec2(0.0f, 0.0f), Vec2(1.0f, 1.0f), farDistance, viewport);
}

Frustum Camera::GetSubFrustum(const Vec2& min, const Vec2& max, const Viewport& viewport) const
{
    return GetSubFrustum(min, max, mFarPlane, viewport);
}

Frustum Camera::GetSubFrustum(const Vec2& min, const Vec2& max, float farDistance,
                              const Viewport& viewport) const
{
    // Normals point inward, and a point is inside where Dot(normal, p) + d >= 0: the far plane's
    // (0, 0, -1) with farDistance keeps z <= farDistance.
    Frustum frustum;
    if (mType == kCameraPerspective)
    {
        const float t = std::tan(mFOV * 0.5f);
        const float a = viewport.GetAspectRatio() * t * mCameraAspect;
        const float ya = t * (1.0f - 2.0f * min.y);
        const float yb = t * (1.0f - 2.0f * max.y);
        const float xa = a * (1.0f - 2.0f * min.x);
        const float xb = a * (1.0f - 2.0f * max.x);
        // The corners may come in either order. Left is the larger value because x grows towards
        // the left of the image.
        const float top = std::max(ya, yb);
        const float bottom = std::min(ya, yb);
        const float left = std::max(xa, xb);
        const float right = std::min(xa, xb);
        // A rectangle without height (or width) has no wedge through the eye to bound its sides
        // with, so those sides become slabs parallel to the view direction.
        if (top > bottom)
        {
            frustum.AddPlane(Plane(Normalize(Vec3(-1.0f, 0.0f, left)), 0.0f));
            frustum.AddPlane(Plane(Normalize(Vec3(1.0f, 0.0f, -right)), 0.0f));
        }
        else
        {
            frustum.AddPlane(Plane(Vec3(-1.0f, 0.0f, 0.0f), left));
            frustum.AddPlane(Plane(Vec3(1.0f, 0.0f, 0.0f), -right));
        }
        if (left > right)
        {
            frustum.AddPlane(Plane(Normalize(Vec3(0.0f, -1.0f, top)), 0.0f));
            frustum.AddPlane(Plane(Normalize(Vec3(0.0f, 1.0f, -bottom)), 0.0f));
        }
        else
        {
            frustum.AddPlane(Plane(Vec3(0.0f, -1.0f, 0.0f), top));
            frustum.AddPlane(Plane(Vec3(0.0f, 1.0f, 0.0f), -bottom));
        }
        // An infinite distance leaves the wedge open. Perspective adds no near plane, so the wedge
        // begins at the eye.
        if (std::isfinite(farDistance))
        {
            frustum.AddPlane(Plane(Vec3(0.0f, 0.0f, -1.0f), farDistance));
        }
    }
    else if (mType == kCameraOrthographic)
    {
        const float xa = (1.0f - 2.0f * min.x) * mWidth * 0.5f;
        const float xb = (1.0f - 2.0f * max.x) * mWidth * 0.5f;
        const float ya = (1.0f - 2.0f * min.y) * mHeight * 0.5f;
        const float yb = (1.0f - 2.0f * max.y) * mHeight * 0.5f;
        frustum.AddPlane(Plane(Vec3(-1.0f, 0.0f, 0.0f), std::max(xa, xb)));
        frustum.AddPlane(Plane(Vec3(1.0f, 0.0f, 0.0f), -std::min(xa, xb)));
        frustum.AddPlane(Plane(Vec3(0.0f, -1.0f, 0.0f), std::max(ya, yb)));
        frustum.AddPlane(Plane(Vec3(0.0f, 1.0f, 0.0f), -std::min(ya, yb)));
        frustum.AddPlane(Plane(Vec3(0.0f, 0.0f, -1.0f), farDistance));
        frustum.AddPlane(Plane(Vec3(0.0f, 0.0f, 1.0f), -mNearPlane));
    }
    else
    {
        return frustum;
    }
    frustum.Transform(mCoords);
    return frustum;
}

bool Camera::GetMinFrustum(const Viewport& viewport, const Vec3& offset, const mem::vector<ABBox>& boxes,
                           float farLimit, Frustum& out) const
{
    // The bounds start inside out, so an empty list leaves min at 1 and max at 0 and returns
    // false. Boxes wholly right of the image fail as well: min.x stays 1 and max.x is clamped to
    // 1.
    Vec2 min(1.0f, 1.0f);
    Vec2 max(0.0f, 0.0f);
    for (const ABBox& box : boxes)
    {
        const Vec3 centre = offset + box.center;
        for (int corner = 0; corner < 8; ++corner)
        {
            // The bits of the index pick the signs: corner 5, binary 101, is (+x, -y, +z).
            const Vec3 h((corner & 1) ? box.halfExtents.x : -box.halfExtents.x,
                         (corner & 2) ? box.halfExtents.y : -box.halfExtents.y,
                         (corner & 4) ? box.halfExtents.z : -box.halfExtents.z);
            const Vec2 image = ProjectToImageSpace(centre + h, viewport);
            min.x = std::min(min.x, image.x);
            min.y = std::min(min.y, image.y);
            max.x = std::max(max.x, image.x);
            max.y = std::max(max.y, image.y);
        }
    }
    max.x = std::min(max.x, 1.0f);
    min.x = std::max(min.x, 0.0f);
    min.y = std::max(min.y, 0.0f);
    max.y = std::min(max.y, 1.0f);
    // Nothing of the image is covered; out keeps its old value.
    if (max.x <= min.x || min.y >= max.y)
    {
        return false;
    }
    out = GetSubFrustum(min, max, std::min(mFarPlane, farLimit), viewport);
    return true;
}

void Camera::GetCameraToScreenMatrix(Mat4& out, const Viewport& viewport) const
{
    GetSubCameraToScreenMatrix(out, Vec2(0.0f, 0.0f), Vec2(1.0f, 1.0f), viewport);
}

void Camera::GetSubCameraToScreenMatrix(Mat4& out, const Vec2& min, const Vec2& max,
                                        const Viewport& viewport) const
{
    // Written for row vectors (clip = p * out), so each column of the usual column-vector form
    // is a row here.
    if (mType == kCameraPerspective)
    {
        const float t = std::tan(mFOV * 0.5f);
        const float a = viewport.GetAspectRatio() * t * mCameraAspect;
        const float x0 = a * (1.0f - 2.0f * min.x);
        const float x1 = a * (1.0f - 2.0f * max.x);
        const float y0 = t * (1.0f - 2.0f * min.y);
        const float y1 = t * (1.0f - 2.0f * max.y);
        // Depth after the division by w is q * (z - near) / z. With planes at 1 and 101, q is
        // 1.01, so z = 1 gives 0 and z = 101 gives 1.01 * 100 / 101 = 1. For an infinite far plane
        // q reaches its limit, 1.
        const float q = std::isinf(mFarPlane) ? 1.0f : mFarPlane / (mFarPlane - mNearPlane);
        out = Mat4();
        // For the left half of the image at 90 degrees with both aspects 1, x0 = 1 and x1 = 0 give
        // a scale of -2 and an offset of 1, so x = z lands on -1 and x = 0 on +1.
        out(0, 0) = 2.0f / (x1 - x0);
        out(1, 1) = 2.0f / (y0 - y1);
        // The off-centre terms send min to -1 and max to +1 horizontally and min to +1 and max to
        // -1 vertically, so the matrix frames the same rectangle the sub-frustum bounds.
        out(2, 0) = -(x1 + x0) / (x1 - x0);
        out(2, 1) = -(y1 + y0) / (y0 - y1);
        out(2, 2) = q;
        // Copies z into w, which makes the later division by w the perspective division.
        out(2, 3) = 1.0f;
        out(3, 2) = -q * mNearPlane;
        out(3, 3) = 0.0f;
    }
    else if (mType == kCameraOrthographic)
    {
        out = Mat4();
        // Negative because x grows to the left: with mWidth 20, x = 10 lands on -1.
        out(0, 0) = -2.0f / mWidth;
        out(1, 1) = 2.0f / mHeight;
        out(2, 2) = 1.0f / mFarPlane;
        out(3, 3) = 1.0f;
    }
}

} // namespace GAME

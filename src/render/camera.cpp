#include "render/camera.h"

#include <cmath>

namespace GAME
{

Vec3 Camera::GetImagePoint(const Vec2& imagePoint, const Viewport& viewport) const
{
    float sx;
    float sy;
    if (mType == kCameraPerspective)
    {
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
    if (mType == kCameraOrthographic)
    {
        return Ray(onPlane, mCoords.zAxis);
    }
    return Ray(mCoords.origin, Normalize(onPlane - mCoords.origin));
}

} // namespace GAME

/*
 * Combines, inverts and builds rigid transforms held as three axis vectors and an origin. The
 * inverses transpose the axes instead of solving a system, which is correct only while the axes
 * are orthonormal.
 */
#include "engine/math/coords.h"

namespace GAME
{

const Coords& Coords::Identity()
{
    // A function-local static is initialised once, safely, by whichever thread comes first.
    static const Coords identity;
    return identity;
}

Coords operator*(const Coords& a, const Coords& b)
{
    // Axes are directions and take only a's rotation; the origin is a point and takes a's origin
    // too.
    return Coords(a.TransformVector(b.xAxis), a.TransformVector(b.yAxis), a.TransformVector(b.zAxis),
                  a.TransformPoint(b.origin));
}

Coords Coords::GetInverse() const
{
    // With X = (0,1,0), Y = (-1,0,0) and origin (5,0,0), the dot products are 0, -5 and 0, so the
    // inverse origin is (0,5,0).
    return Coords(Vec3(xAxis.x, yAxis.x, zAxis.x), Vec3(xAxis.y, yAxis.y, zAxis.y),
                  Vec3(xAxis.z, yAxis.z, zAxis.z),
                  -Vec3(Dot(origin, xAxis), Dot(origin, yAxis), Dot(origin, zAxis)));
}

Mat4 Coords::ToMat4() const
{
    Mat4 r;
    for (int i = 0; i < 3; ++i)
    {
        const Vec3& axis = GetAxis(i);
        r(i, 0) = axis.x;
        r(i, 1) = axis.y;
        r(i, 2) = axis.z;
        r(i, 3) = 0.0f;
    }
    r(3, 0) = origin.x;
    r(3, 1) = origin.y;
    r(3, 2) = origin.z;
    r(3, 3) = 1.0f;
    return r;
}

Mat4 Coords::GetInverseMat4() const
{
    Mat4 translation;
    translation(3, 0) = -origin.x;
    translation(3, 1) = -origin.y;
    translation(3, 2) = -origin.z;
    Mat4 rotation;
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 3; ++j)
        {
            rotation(i, j) = GetAxis(j)[i];
        }
    }
    // With row vectors the left factor acts first: positions are shifted by -origin, then turned.
    return translation * rotation;
}

void Coords::Orthonormalize()
{
    // The order matters: each projection is correct only because the axis being subtracted already
    // has unit length. X keeps its direction, and the others adapt to it.
    xAxis.Normalize();
    yAxis -= xAxis * Dot(yAxis, xAxis);
    yAxis.Normalize();
    zAxis -= xAxis * Dot(zAxis, xAxis);
    zAxis -= yAxis * Dot(zAxis, yAxis);
    zAxis.Normalize();
}

Coords Coords::RotationAxisAngle(const Vec3& axis, float angle)
{
    const float co = std::cos(angle);
    const float s = std::sin(angle);
    const float k = 1.0f - co;
    const float ax = axis.x, ay = axis.y, az = axis.z;
    // Each row is the image of one base axis. A quarter turn about (0,0,1) has co = 0, s = 1 and k
    // = 1, giving X = (0,1,0) and Y = (-1,0,0).
    return Coords(Vec3(ax * ax * k + co, ax * ay * k + s * az, ax * az * k - s * ay),
                  Vec3(ax * ay * k - s * az, ay * ay * k + co, ay * az * k + s * ax),
                  Vec3(ax * az * k + s * ay, ay * az * k - s * ax, az * az * k + co), Vec3());
}

Coords Coords::LookAt(const Vec3& position, const Vec3& target, const Vec3& up)
{
    const Vec3 f = target - position;
    const Vec3 x = Cross(up, f);
    const Vec3 y = Cross(f, x);
    return Coords(Normalize(x), Normalize(y), Normalize(f), position);
}

Coords Coords::LookIn(const Vec3& position, const Vec3& direction, const Vec3& up)
{
    const Vec3 z = Normalize(direction);
    const Vec3 x = Normalize(Cross(up, z));
    const Vec3 y = Normalize(Cross(z, x));
    return Coords(x, y, z, position);
}

} // namespace GAME

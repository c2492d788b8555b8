#pragma once
#include "engine/math/mat4.h"
#include "engine/math/vec3.h"

namespace GAME
{

// A rigid transform: three axis vectors and an origin (12 floats, stored in this order).
// Points are row vectors: p maps to p.x X + p.y Y + p.z Z + origin. The equivalent Mat4 has
// the rows (X, 0), (Y, 0), (Z, 0), (origin, 1).
struct Coords
{
    Vec3 xAxis{1.0f, 0.0f, 0.0f};
    Vec3 yAxis{0.0f, 1.0f, 0.0f};
    Vec3 zAxis{0.0f, 0.0f, 1.0f};
    Vec3 origin;

    Coords() = default;
    Coords(const Vec3& x, const Vec3& y, const Vec3& z, const Vec3& o)
        : xAxis(x), yAxis(y), zAxis(z), origin(o)
    {
    }

    // One shared identity, made once on first use from any thread.
    static const Coords& Identity();

    // No axis or origin component is infinite or not a number.
    bool IsFinite() const
    {
        return xAxis.IsFinite() && yAxis.IsFinite() && zAxis.IsFinite() && origin.IsFinite();
    }

    // 0 gives X, 1 gives Y, any other index gives Z.
    const Vec3& GetAxis(int i) const { return i == 0 ? xAxis : (i == 1 ? yAxis : zAxis); }
    Vec3& GetAxis(int i) { return i == 0 ? xAxis : (i == 1 ? yAxis : zAxis); }

    Vec3 TransformVector(const Vec3& v) const { return xAxis * v.x + yAxis * v.y + zAxis * v.z; }
    Vec3 TransformPoint(const Vec3& p) const { return TransformVector(p) + origin; }

    // The inverse of a rigid transform (orthonormal axes assumed): transposed rotation and
    // the origin projected back onto the old axes.
    Coords GetInverse() const;
    // The Mat4 of the inverse: translation by -origin, then the transposed rotation. Render
    // passes use it to take positions into the frame of a camera placed at these coords.
    Mat4 GetInverseMat4() const;
    Mat4 ToMat4() const;

    // Gram-Schmidt in the order X, Y, Z; the origin is untouched.
    void Orthonormalize();

    // Rotation by `angle` radians about a unit axis, origin 0.
    static Coords RotationAxisAngle(const Vec3& axis, float angle);
    // Z towards the target; X = up x forward, Y = forward x X. An up vector parallel to the
    // forward direction gives a non-finite result.
    static Coords LookAt(const Vec3& position, const Vec3& target, const Vec3& up);
    static Coords LookIn(const Vec3& position, const Vec3& direction, const Vec3& up);

    bool operator==(const Coords& o) const
    {
        return xAxis == o.xAxis && yAxis == o.yAxis && zAxis == o.zAxis && origin == o.origin;
    }
    bool operator!=(const Coords& o) const { return !(*this == o); }
};

// Parent times child: the result applies b first, then a. In Mat4 terms it is M(b) M(a).
Coords operator*(const Coords& a, const Coords& b);

// Whether the axes, each scaled by its component of `scale`, make a left-handed frame (a
// mirroring transform): it turns every triangle it places around, so the winding that tells a
// face's front, and the way a floor faces, must be turned back. Signs only: no product overflows.
inline bool ReversesWinding(const Vec3& xAxis, const Vec3& yAxis, const Vec3& zAxis, const Vec3& scale)
{
    const bool leftHanded = Dot(Cross(xAxis, yAxis), zAxis) < 0.0f;
    const bool mirroredScale = ((scale.x < 0.0f) != (scale.y < 0.0f)) != (scale.z < 0.0f);
    return leftHanded != mirroredScale;
}

} // namespace GAME

#pragma once
#include "engine/math/coords.h"
#include "engine/math/mat3.h"

namespace GAME
{

// A unit quaternion, vector part first and scalar last.
struct Quat
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    Quat() = default;
    Quat(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    Quat operator+(const Quat& o) const { return Quat(x + o.x, y + o.y, z + o.z, w + o.w); }
    Quat operator*(float s) const { return Quat(x * s, y * s, z * s, w * s); }
    Quat operator-() const { return Quat(-x, -y, -z, -w); }
    bool operator==(const Quat& o) const { return x == o.x && y == o.y && z == o.z && w == o.w; }
    bool operator!=(const Quat& o) const { return !(*this == o); }

    // The Coords with the given origin whose axes are the rotation of q.
    static Coords ToCoords(const Vec3& origin, const Quat& q);
    // The quaternion of a rotation given as three rows (a Coords' axes); the inverse of ToCoords.
    static Quat FromMat3(const Coords& axes);
    static Quat FromMat3(const Mat3& rows);
    // The rotation as a Mat3: the transpose of the axes ToCoords builds.
    Mat3 ToMat3() const;

    // Normalised linear blend along the shorter arc; t is not clamped.
    static Quat Nlerp(const Quat& a, const Quat& b, float t);
};

inline float Dot(const Quat& a, const Quat& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// Spherical blend along the shorter arc, linear when the two are within 0.9999; not normalised.
Quat Slerp(const Quat& a, const Quat& b, float t);

} // namespace GAME

#pragma once
#include <cmath>

namespace GAME
{

// Positions, directions and extents. Three 32-bit floats; the layout is stored as it stands.
struct Vec3
{
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    Vec3() = default;
    Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    // 0 gives x, 1 gives y, any other index gives z.
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }

    Vec3 operator+(const Vec3& o) const { return Vec3(x + o.x, y + o.y, z + o.z); }
    Vec3 operator-(const Vec3& o) const { return Vec3(x - o.x, y - o.y, z - o.z); }
    Vec3 operator*(float s) const { return Vec3(x * s, y * s, z * s); }
    Vec3 operator/(float s) const { return Vec3(x / s, y / s, z / s); }
    Vec3 operator-() const { return Vec3(-x, -y, -z); }
    Vec3& operator+=(const Vec3& o)
    {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    Vec3& operator-=(const Vec3& o)
    {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    Vec3& operator*=(float s)
    {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    bool operator==(const Vec3& o) const { return x == o.x && y == o.y && z == o.z; }
    bool operator!=(const Vec3& o) const { return !(*this == o); }

    // No component is infinite or not a number.
    bool IsFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }

    float LengthSquared() const { return x * x + y * y + z * z; }
    // Exactly 0 for the zero vector (no square root is taken).
    float Length() const
    {
        const float sq = LengthSquared();
        return sq == 0.0f ? 0.0f : std::sqrt(sq);
    }
    // Scales by 1 / length without a guard: the zero vector becomes non-finite, as every
    // transform builder relies on the plain formula.
    Vec3& Normalize()
    {
        *this *= 1.0f / std::sqrt(LengthSquared());
        return *this;
    }

    // A unit vector perpendicular to this unit vector: this x (0, 1, 0), or this x (1, 0, 0)
    // when the vector is nearly vertical.
    Vec3 GetPerpendicular() const;

    // Parses " ( %f , %f , %f ) "; components that do not parse keep their value.
    // True when all three parsed.
    bool FromString(const char* text);

    // Called on the triangle's first corner: true when `point`, assumed to lie in the plane of
    // the triangle (this, p1, p2) with the given normal, lies inside it or on its edges.
    bool IsInsideTriangle(const Vec3& p1, const Vec3& p2, const Vec3& normal, const Vec3& point) const;
};

inline Vec3 operator*(float s, const Vec3& v)
{
    return v * s;
}

inline float Dot(const Vec3& a, const Vec3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

inline Vec3 Normalize(const Vec3& v)
{
    Vec3 r = v;
    return r.Normalize();
}

inline Vec3 Lerp(const Vec3& a, const Vec3& b, float t)
{
    return a + (b - a) * t;
}

// Component by component (scaling by a per-axis factor).
inline Vec3 Modulate(const Vec3& a, const Vec3& b)
{
    return Vec3(a.x * b.x, a.y * b.y, a.z * b.z);
}

// Each component's magnitude: the sizes a scale gives, which a negative (mirroring) component
// must not turn inside out.
inline Vec3 Abs(const Vec3& v)
{
    return Vec3(std::fabs(v.x), std::fabs(v.y), std::fabs(v.z));
}

inline Vec3 Min(const Vec3& a, const Vec3& b)
{
    return Vec3(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z);
}

inline Vec3 Max(const Vec3& a, const Vec3& b)
{
    return Vec3(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z);
}

} // namespace GAME

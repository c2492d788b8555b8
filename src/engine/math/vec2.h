/*
 * A two-component float vector with exact comparison, and inline helpers for the dot product,
 * length and unit vector.
 */
#pragma once
#include <cmath>

namespace GAME
{

// Screen and texture coordinates.
struct Vec2
{
    float x = 0.0f;
    float y = 0.0f;

    Vec2() = default;
    Vec2(float x_, float y_) : x(x_), y(y_) {}

    Vec2 operator+(const Vec2& o) const { return Vec2(x + o.x, y + o.y); }
    Vec2 operator-(const Vec2& o) const { return Vec2(x - o.x, y - o.y); }
    Vec2 operator*(float s) const { return Vec2(x * s, y * s); }
    Vec2 operator-() const { return Vec2(-x, -y); }
    bool operator==(const Vec2& o) const { return x == o.x && y == o.y; }
    bool operator!=(const Vec2& o) const { return !(*this == o); }
};

inline float Dot(const Vec2& a, const Vec2& b)
{
    return a.x * b.x + a.y * b.y;
}

inline float Length(const Vec2& v)
{
    return std::sqrt(Dot(v, v));
}

// The unit vector along v; zero for a zero vector.
inline Vec2 Unit(const Vec2& v)
{
    const float length = Length(v);
    // The guard avoids dividing by zero, and a length that is not a number fails it too and gives
    // zero. (3, 4) has length 5 and gives (0.6, 0.8).
    return length > 0.0f ? v * (1.0f / length) : Vec2();
}

} // namespace GAME

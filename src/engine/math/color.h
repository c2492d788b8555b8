/*
 * A four-channel colour value with plain component arithmetic; nothing clamps, so sums,
 * differences and products can leave the range 0 to 1.
 */
#pragma once

namespace GAME
{

// Colour channels and opacity; 1.0 is full.
struct Color
{
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;

    constexpr Color() = default;
    constexpr Color(float red, float green, float blue, float alpha) : r(red), g(green), b(blue), a(alpha) {}

    Color operator+(const Color& o) const { return Color(r + o.r, g + o.g, b + o.b, a + o.a); }
    Color operator-(const Color& o) const { return Color(r - o.r, g - o.g, b - o.b, a - o.a); }
    Color operator*(float s) const { return Color(r * s, g * s, b * s, a * s); }
    // Channel by channel (modulation).
    Color operator*(const Color& o) const { return Color(r * o.r, g * o.g, b * o.b, a * o.a); }
    bool operator==(const Color& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const Color& o) const { return !(*this == o); }
};

inline Color Lerp(const Color& a, const Color& b, float t)
{
    return a + (b - a) * t;
}

} // namespace GAME

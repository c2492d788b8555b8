#pragma once

namespace GAME
{

// A screen rectangle in pixels: top-left corner, width and height, y growing downwards. Width
// and height may be zero or negative; nothing normalises them.
struct Rect
{
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    constexpr Rect() = default;
    constexpr Rect(float left, float top, float w, float h) : x(left), y(top), width(w), height(h) {}

    bool operator==(const Rect&) const = default;
};

} // namespace GAME

#pragma once
#include "engine/math/rect.h"
#include "engine/math/vec2.h"

#include <cstdint>

namespace GAME
{

// The pixel rectangle of the render target an image is made for.
struct Viewport
{
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;

    // Left unset, like any plain rectangle the device fills in.
    Viewport() = default;
    Viewport(int32_t x_, int32_t y_, int32_t width_, int32_t height_)
        : x(x_), y(y_), width(width_), height(height_)
    {
    }

    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    float GetAspectRatio() const { return static_cast<float>(width) / static_cast<float>(height); }
    Rect GetRect() const
    {
        return Rect(static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                    static_cast<float>(height));
    }
    // A pixel of the render target in the viewport's device range: its top-left pixel gives
    // (-1, -1), its bottom-right (1, 1).
    Vec2 ConvertFromDeviceCoords(const Vec2& pixel) const
    {
        return Vec2((pixel.x - static_cast<float>(x)) * 2.0f / static_cast<float>(width) - 1.0f,
                    (pixel.y - static_cast<float>(y)) * 2.0f / static_cast<float>(height) - 1.0f);
    }
};

} // namespace GAME

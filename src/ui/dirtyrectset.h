#pragma once
// Rectangles of a grid or image that changed and must be rebuilt, kept free of overlap so that
// no cell is rebuilt twice: a rectangle added over stored ones is cut into its uncovered parts.
#include "engine/core/containers.h"

#include <cstddef>
#include <cstdint>

namespace GAME
{

struct DirtyRect
{
    DirtyRect() = default;
    DirtyRect(int32_t x_, int32_t y_, int32_t width_, int32_t height_)
        : x(x_), y(y_), width(width_), height(height_)
    {
    }

    // Rectangles that only touch along an edge or at a corner count as overlapping.
    static bool Overlap(const DirtyRect& a, const DirtyRect& b)
    {
        return a.x + a.width >= b.x && b.x + b.width >= a.x && a.y + a.height >= b.y && b.y + b.height >= a.y;
    }

    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

class DirtyRectSet
{
public:
    // Stores the parts of the rectangle no stored one covers; a rectangle with a width or height
    // of 0 or less adds nothing.
    void AddRect(const DirtyRect& rect) { AddRect(rect, 0, int(mRects.size()) - 1); }
    void Clear() { mRects.clear(); }
    int GetNumRects() const { return int(mRects.size()); }
    const DirtyRect& GetRect(int index) const { return mRects[size_t(index)]; }
    // The smallest rectangle holding every stored one; (0, 0, 0, 0) for an empty set.
    DirtyRect GetBoundingRect() const;

private:
    // Compares the rectangle only with stored rectangles first to last.
    void AddRect(const DirtyRect& rect, int first, int last);

    mem::vector<DirtyRect> mRects;
};

} // namespace GAME

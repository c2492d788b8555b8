#include "ui/dirtyrectset.h"

#include <algorithm>

namespace GAME
{

void DirtyRectSet::AddRect(const DirtyRect& r, int first, int last)
{
    // A negative size would be stored as it is and then cut others into nonsense.
    if (r.width <= 0 || r.height <= 0)
    {
        return;
    }
    for (int i = first; i <= last; ++i)
    {
        const DirtyRect s = mRects[size_t(i)];
        if (!DirtyRect::Overlap(r, s))
        {
            continue;
        }
        // The parts of r outside s: left and right span the rows r shares with s, top and bottom
        // r's full width, so they tile r minus s without overlapping one another.
        const int32_t top = std::max(r.y, s.y);
        const int32_t shared = std::min(r.y + r.height, s.y + s.height) - top;
        if (r.x < s.x)
        {
            AddRect(DirtyRect(r.x, top, s.x - r.x, shared), i + 1, last);
        }
        if (s.x + s.width < r.x + r.width)
        {
            AddRect(DirtyRect(s.x + s.width, top, r.x + r.width - (s.x + s.width), shared), i + 1, last);
        }
        if (r.y < s.y)
        {
            AddRect(DirtyRect(r.x, r.y, r.width, s.y - r.y), i + 1, last);
        }
        if (s.y + s.height < r.y + r.height)
        {
            AddRect(DirtyRect(r.x, s.y + s.height, r.width, r.y + r.height - (s.y + s.height)), i + 1, last);
        }
        return;
    }
    mRects.push_back(r);
}

DirtyRect DirtyRectSet::GetBoundingRect() const
{
    if (mRects.empty())
    {
        return DirtyRect(0, 0, 0, 0);
    }
    int32_t x0 = mRects.front().x;
    int32_t y0 = mRects.front().y;
    int32_t x1 = x0 + mRects.front().width;
    int32_t y1 = y0 + mRects.front().height;
    for (const DirtyRect& r : mRects)
    {
        x0 = std::min(x0, r.x);
        y0 = std::min(y0, r.y);
        x1 = std::max(x1, r.x + r.width);
        y1 = std::max(y1, r.y + r.height);
    }
    return DirtyRect(x0, y0, x1 - x0, y1 - y0);
}

} // namespace GAME

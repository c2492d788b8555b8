#include "world/worldregiongrid.h"

#include "engine/math/abbox.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace GAME
{

WorldRegionGrid::WorldRegionGrid(const Rect& rectangle, uint32_t count) : mRectangle(rectangle), mCount(count)
{
}

void WorldRegionGrid::Insert(const ABBox& worldBox, Region* region)
{
    const Rect rectangle(worldBox.center.x - worldBox.halfExtents.x,
                         worldBox.center.z - worldBox.halfExtents.z, worldBox.halfExtents.x * 2.0f,
                         worldBox.halfExtents.z * 2.0f);
    uint32_t x0, x1, z0, z1;
    if (!Covered(rectangle, x0, x1, z0, z1))
    {
        return;
    }
    if (uint64_t(x1 - x0) * (z1 - z0) > kMaxRegionCells)
    {
        mWide.push_back({x0, x1, z0, z1, {region}});
        return;
    }
    for (uint32_t z = z0; z < z1; ++z)
    {
        for (uint32_t x = x0; x < x1; ++x)
        {
            mCells[Key(x, z)].push_back(region);
        }
    }
}

void WorldRegionGrid::Remove(const Region* region)
{
    for (auto it = mCells.begin(); it != mCells.end();)
    {
        mem::vector<Region*>& cell = it->second;
        cell.erase(std::remove(cell.begin(), cell.end(), region), cell.end());
        it = cell.empty() ? mCells.erase(it) : std::next(it);
    }
    mWide.erase(std::remove_if(mWide.begin(), mWide.end(),
                               [region](const WideRegion& wide) { return wide.list.front() == region; }),
                mWide.end());
}

void WorldRegionGrid::GetCells(const Rect& rectangle, mem::vector<const mem::vector<Region*>*>& out) const
{
    ForEachCell(rectangle, [&out](const mem::vector<Region*>& cell) { out.push_back(&cell); });
}

bool WorldRegionGrid::Covered(const Rect& rectangle, uint32_t& x0, uint32_t& x1, uint32_t& z0,
                              uint32_t& z1) const
{
    return Span(rectangle.x, rectangle.width, mRectangle.x, mRectangle.width, x0, x1) &&
           Span(rectangle.y, rectangle.height, mRectangle.y, mRectangle.height, z0, z1);
}

bool WorldRegionGrid::Span(float start, float size, float origin, float extent, uint32_t& lo,
                           uint32_t& hi) const
{
    // Measured from the grid's low edge wherever it lies, and in double so that no float range
    // overflows; the clamping comes before any integer conversion.
    const double n = double(mCount);
    double a = double(start) - double(origin);
    double b = a + double(size);
    if (mCount == 0 || std::isnan(a) || std::isnan(b))
    {
        return false;
    }
    if (extent > 0.0f)
    {
        a = a * n / double(extent);
        b = b * n / double(extent);
    }
    else
    {
        // A flat world: every cell along this axis lies on its one line.
        a = a > 0.0 ? n + 1.0 : (b < 0.0 ? -1.0 : 0.0);
        b = a == 0.0 ? n : a;
    }
    if (b < 0.0 || a > n)
    {
        return false;
    }
    // Cells are closed: a span ending on a cell line touches the cells on both sides of it, so a
    // point on a line still finds its cells and a box touching another is listed beside it.
    lo = uint32_t(std::max(0.0, std::ceil(std::clamp(a, 0.0, n)) - 1.0));
    hi = uint32_t(std::min(n, std::floor(std::clamp(b, 0.0, n)) + 1.0));
    return lo < hi;
}

} // namespace GAME

#pragma once
#include "engine/core/containers.h"
#include "engine/math/rect.h"

#include <cstdint>

namespace GAME
{

class Region;
struct ABBox;

// A uniform grid of region lists over the world's ground plane, so that a question about a spot
// of the world only looks at the regions near it. Rectangles are (minimum x, minimum z, width
// along x, depth along z) in world coordinates: a Rect's y holds z. The grid never owns regions.
class WorldRegionGrid
{
public:
    // `count` rows (along z) of `count` empty cells (along x) over the rectangle.
    WorldRegionGrid(const Rect& rectangle, uint32_t count);

    // Lists the region in every cell that the box's x-z rectangle touches.
    void Insert(const ABBox& worldBox, Region* region);
    // Appends the cells that the rectangle covers, row by row; none for a rectangle outside the
    // grid, or one whose coordinates are not numbers.
    void GetCells(const Rect& rectangle, mem::vector<const mem::vector<Region*>*>& out) const;
    // Every region of the covered cells, once each.
    template <typename Set> void CollectRegions(const Rect& rectangle, Set& out) const
    {
        ForEachCell(rectangle,
                    [&out](const mem::vector<Region*>& cell) { out.insert(cell.begin(), cell.end()); });
    }

    const Rect& GetRectangle() const { return mRectangle; }
    uint32_t GetCellCount() const { return mCount; }

private:
    // The cells [lo, hi) covered along one axis by [start, start + size); false when none.
    bool Span(float start, float size, float origin, float extent, uint32_t& lo, uint32_t& hi) const;
    template <typename Visit> void ForEachCell(const Rect& rectangle, Visit visit) const
    {
        uint32_t x0, x1, z0, z1;
        if (!Span(rectangle.x, rectangle.width, mRectangle.x, mRectangle.width, x0, x1) ||
            !Span(rectangle.y, rectangle.height, mRectangle.y, mRectangle.height, z0, z1))
        {
            return;
        }
        for (uint32_t z = z0; z < z1; ++z)
        {
            for (uint32_t x = x0; x < x1; ++x)
            {
                visit(mCells[z][x]);
            }
        }
    }

    mem::vector<mem::vector<mem::vector<Region*>>> mCells;
    Rect mRectangle;
    uint32_t mCount = 0;
};

} // namespace GAME

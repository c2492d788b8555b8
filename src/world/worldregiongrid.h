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
//
// Only the cells that list a region are kept: the regions of a world may lie far apart, and the
// cells between them would be empty lists by the million. A region that would fill more than
// kMaxRegionCells cells is kept once, with the span of cells it covers, and met by every question
// whose cells meet that span: a region as wide as the world would fill a million cells.
class WorldRegionGrid
{
public:
    static constexpr uint64_t kMaxRegionCells = 4096;

    // `count` rows (along z) of `count` cells (along x) over the rectangle, all empty.
    WorldRegionGrid(const Rect& rectangle, uint32_t count);

    // Lists the region in every cell that the box's x-z rectangle touches.
    void Insert(const ABBox& worldBox, Region* region);
    // Takes the region out of every cell that lists it.
    void Remove(const Region* region);
    // Appends the covered cells that list a region, row by row, then the one-region list of each
    // wide region whose span meets them; none for a rectangle outside the grid, or one whose
    // coordinates are not numbers.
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
    using Cells = mem::map<uint64_t, mem::vector<Region*>>;
    // A region kept outside the cells, over the cells [x0, x1) by [z0, z1).
    struct WideRegion
    {
        uint32_t x0, x1, z0, z1;
        mem::vector<Region*> list;
    };

    // Row by row: the map's order is the grid's.
    uint64_t Key(uint32_t x, uint32_t z) const { return uint64_t(z) * mCount + x; }
    // The cells [lo, hi) covered along one axis by [start, start + size); false when none.
    bool Span(float start, float size, float origin, float extent, uint32_t& lo, uint32_t& hi) const;
    bool Covered(const Rect& rectangle, uint32_t& x0, uint32_t& x1, uint32_t& z0, uint32_t& z1) const;
    template <typename Visit> void ForEachCell(const Rect& rectangle, Visit visit) const
    {
        uint32_t x0, x1, z0, z1;
        if (!Covered(rectangle, x0, x1, z0, z1))
        {
            return;
        }
        // Whichever is fewer: the covered cells looked up one by one, or the listed cells of the
        // covered rows walked in order.
        if (uint64_t(x1 - x0) * (z1 - z0) <= mCells.size())
        {
            for (uint32_t z = z0; z < z1; ++z)
            {
                for (uint32_t x = x0; x < x1; ++x)
                {
                    const auto found = mCells.find(Key(x, z));
                    if (found != mCells.end())
                    {
                        visit(found->second);
                    }
                }
            }
        }
        else
        {
            const auto end = mCells.lower_bound(Key(x1, z1 - 1));
            for (auto it = mCells.lower_bound(Key(x0, z0)); it != end; ++it)
            {
                const uint64_t x = it->first % mCount;
                if (x >= x0 && x < x1)
                {
                    visit(it->second);
                }
            }
        }
        for (const WideRegion& wide : mWide)
        {
            if (wide.x0 < x1 && x0 < wide.x1 && wide.z0 < z1 && z0 < wide.z1)
            {
                visit(wide.list);
            }
        }
    }

    Cells mCells;
    mem::vector<WideRegion> mWide;
    Rect mRectangle;
    uint32_t mCount = 0;
};

} // namespace GAME

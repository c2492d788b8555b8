// Dirty rectangles added over one another are stored once, cut into their uncovered parts.
#include "ui/dirtyrectset.h"

#include <gtest/gtest.h>

#include <vector>

using namespace GAME;

namespace
{

std::vector<std::vector<int>> Rects(const DirtyRectSet& set)
{
    std::vector<std::vector<int>> out;
    for (int i = 0; i < set.GetNumRects(); ++i)
    {
        const DirtyRect& r = set.GetRect(i);
        out.push_back({r.x, r.y, r.width, r.height});
    }
    return out;
}

TEST(DirtyRectSet, AddedRectanglesKeepOnlyTheirUncoveredParts)
{
    struct Case
    {
        const char* what;
        std::vector<DirtyRect> added;
        std::vector<std::vector<int>> stored;
    };
    const Case cases[] = {
        {"the same rectangle twice", {{0, 0, 10, 10}, {0, 0, 10, 10}}, {{0, 0, 10, 10}}},
        {"a corner overlap leaves the right and bottom parts",
         {{0, 0, 10, 10}, {5, 5, 10, 10}},
         {{0, 0, 10, 10}, {10, 5, 5, 5}, {5, 10, 10, 5}}},
        {"touching edges count as overlapping; the new one is its own right part",
         {{0, 0, 10, 10}, {10, 0, 10, 10}},
         {{0, 0, 10, 10}, {10, 0, 10, 10}}},
        {"empty and enclosed rectangles add nothing",
         {{0, 0, 10, 10}, {3, 3, 0, 4}, {2, 2, 3, 3}},
         {{0, 0, 10, 10}}},
        {"a rectangle around a stored one is cut into four",
         {{4, 4, 2, 2}, {0, 0, 10, 10}},
         {{4, 4, 2, 2}, {0, 4, 4, 2}, {6, 4, 4, 2}, {0, 0, 10, 4}, {0, 6, 10, 4}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        DirtyRectSet set;
        for (const DirtyRect& r : c.added)
        {
            set.AddRect(r);
        }
        EXPECT_EQ(Rects(set), c.stored);
    }

    DirtyRectSet set;
    set.AddRect(DirtyRect(0, 0, 10, 10));
    set.AddRect(DirtyRect(20, 5, 5, 30));
    const DirtyRect bound = set.GetBoundingRect();
    EXPECT_EQ((std::vector<int>{bound.x, bound.y, bound.width, bound.height}),
              (std::vector<int>{0, 0, 25, 35}));
    set.Clear();
    EXPECT_EQ(set.GetNumRects(), 0);
}

} // namespace

// Dirty rectangles added over one another are stored once, cut into their uncovered parts.
#include "ui/dirtyrectset.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace GAME;

namespace
{

// Turns each rectangle into {x, y, width, height}, which the test library can compare and print.
// The storage order is kept, so the tables below check the order of the pieces too.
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
    // In the corner case the new rectangle spans 5 to 15 both ways. Its right part covers x 10 to
    // 15 only beside the overlap, y 5 to 10, while its bottom part takes the full width from y 10
    // to 15. The last row shows the same rule on four sides: left and right are as high as the
    // stored rectangle, top and bottom are full width.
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
        {"negative sizes add nothing and cut nothing",
         {{0, 0, -5, 10}, {0, 0, 10, -1}, {2, 2, 4, 4}},
         {{2, 2, 4, 4}}},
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
    // The right edge is 20 + 5 = 25 and the bottom edge 5 + 30 = 35.
    const DirtyRect bound = set.GetBoundingRect();
    EXPECT_EQ((std::vector<int>{bound.x, bound.y, bound.width, bound.height}),
              (std::vector<int>{0, 0, 25, 35}));
    set.Clear();
    EXPECT_EQ(set.GetNumRects(), 0);
    const DirtyRect none = set.GetBoundingRect();
    EXPECT_EQ((std::vector<int>{none.x, none.y, none.width, none.height}), (std::vector<int>{0, 0, 0, 0}));
}

// Whatever is added, the stored rectangles share no cell and together cover exactly the cells of
// the rectangles added.
TEST(DirtyRectSet, StoredRectanglesCoverTheAddedCellsOnceEach)
{
    constexpr int kSide = 24;
    // A fixed seed makes a failing round repeatable.
    std::mt19937 random(51);
    // Every rectangle stays on the grid, so every stored part does too.
    std::uniform_int_distribution<int> position(0, kSide - 12);
    // Zero and negative sizes are included on purpose. The largest position 12 plus the largest
    // size 12 just reaches the grid's edge at 24.
    std::uniform_int_distribution<int> size(-3, 12);
    for (int round = 0; round < 200; ++round)
    {
        SCOPED_TRACE(round);
        DirtyRectSet set;
        std::vector<int> added(kSide * kSide, 0);
        for (int n = 0; n < 8; ++n)
        {
            const DirtyRect r(position(random), position(random), size(random), size(random));
            set.AddRect(r);
            // For a size of zero or less these loops do not run, so such a rectangle marks no
            // cell.
            for (int y = r.y; y < r.y + r.height; ++y)
            {
                for (int x = r.x; x < r.x + r.width; ++x)
                {
                    added[y * kSide + x] = 1;
                }
            }
        }
        // This grid counts, while the other only marks: a cell covered twice gives 2 against 1,
        // and a gap gives 0 against 1.
        std::vector<int> stored(kSide * kSide, 0);
        for (const std::vector<int>& r : Rects(set))
        {
            EXPECT_GT(r[2], 0);
            EXPECT_GT(r[3], 0);
            for (int y = r[1]; y < r[1] + r[3]; ++y)
            {
                for (int x = r[0]; x < r[0] + r[2]; ++x)
                {
                    // Asserted before the write, so a piece outside the grid stops the test
                    // instead of writing past the vector.
                    ASSERT_TRUE(x >= 0 && x < kSide && y >= 0 && y < kSide);
                    ++stored[y * kSide + x];
                }
            }
        }
        ASSERT_EQ(stored, added);
    }
}

} // namespace

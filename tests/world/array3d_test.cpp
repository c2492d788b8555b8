// Boxes of elements: resizing keeps what lies inside both sizes with the old layers on top, and
// quarter turns move every element to its turned place.
#include "world/array3d.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace GAME;

namespace
{

// Element (a, b, c) holds a * 100 + b * 10 + c + 1, so that every place is told apart from the fill 0.
Array3D<int> Numbered(int x, int y, int z)
{
    Array3D<int> box(0);
    box.Resize(x, y, z);
    for (int c = 0; c < z; ++c)
    {
        for (int b = 0; b < y; ++b)
        {
            for (int a = 0; a < x; ++a)
            {
                box(a, b, c) = a * 100 + b * 10 + c + 1;
            }
        }
    }
    return box;
}

TEST(Array3DTest, ResizingKeepsTheOverlapWithTheOldLayersOnTop)
{
    struct Case
    {
        const char* what;
        int x, y, z;
        // Sampled elements of the new box: place and value.
        std::vector<std::vector<int>> samples;
    };
    const Case cases[] = {
        {"taller", 3, 4, 2, {{0, 2, 0, 1}, {2, 3, 1, 212}, {1, 1, 1, 0}, {0, 0, 0, 0}}},
        {"lower", 3, 1, 2, {{0, 0, 0, 1}, {2, 0, 1, 202}}},
        {"narrower and deeper", 1, 2, 4, {{0, 1, 1, 12}, {0, 0, 2, 0}, {0, 1, 3, 0}}},
        {"taller and narrower", 2, 3, 1, {{1, 1, 0, 101}, {1, 2, 0, 111}, {0, 0, 0, 0}}},
        {"emptied", 0, 5, 2, {}},
        {"negative sizes count as 0", -1, 2, 2, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Array3D<int> box = Numbered(3, 2, 2);
        box.Resize(c.x, c.y, c.z);
        EXPECT_EQ(box.GetDimX(), std::max(c.x, 0));
        EXPECT_EQ(box.GetSize(), size_t(std::max(c.x, 0) * c.y * c.z));
        for (const std::vector<int>& s : c.samples)
        {
            EXPECT_EQ(box(s[0], s[1], s[2]), s[3]) << s[0] << "," << s[1] << "," << s[2];
        }
    }
}

TEST(Array3DTest, AQuarterTurnMovesEachElementAndSwapsTheFlatSizes)
{
    Array3D<int> box = Numbered(3, 2, 4);
    box.Rotate();
    ASSERT_EQ(box.GetDimX(), 4);
    ASSERT_EQ(box.GetDimZ(), 3);
    // (a, b, c) went to (c, b, 2 - a).
    for (int c = 0; c < 4; ++c)
    {
        for (int b = 0; b < 2; ++b)
        {
            for (int a = 0; a < 3; ++a)
            {
                EXPECT_EQ(box(c, b, 2 - a), a * 100 + b * 10 + c + 1);
            }
        }
    }
    box.Rotate();
    box.Rotate();
    box.Rotate();
    const Array3D<int> start = Numbered(3, 2, 4);
    EXPECT_EQ(std::vector<int>(box.GetData(), box.GetData() + box.GetSize()),
              std::vector<int>(start.GetData(), start.GetData() + start.GetSize()));
}

} // namespace

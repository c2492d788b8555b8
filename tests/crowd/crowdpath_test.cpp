// The path an agent carries: corner and corridor trimming, collapsing, and its request's serial,
// which lets a newer request overtake an older one still queued.
#include "crowd/crowdpath.h"

#include <gtest/gtest.h>

#include <vector>

using namespace CROWD;
using GAME::Vec3;

namespace
{

// Places the corners along the x axis, so one number describes each and Xs can turn a result back
// into plain numbers.
std::vector<Vec3> Corners(std::initializer_list<float> xs)
{
    std::vector<Vec3> corners;
    for (float x : xs)
    {
        corners.emplace_back(x, 0.0f, 0.0f);
    }
    return corners;
}

std::vector<float> Xs(const std::vector<Vec3>& corners)
{
    std::vector<float> xs;
    for (const Vec3& corner : corners)
    {
        xs.push_back(corner.x);
    }
    return xs;
}

} // namespace

TEST(CrowdPath, CornerOperations)
{
    // Trimming works from the front and stops at the first corner out of reach: 0, 1, 0 becomes 1,
    // 0, keeping the last corner although it lies on the position. A corner 4 units overhead still
    // counts as reached.
    const struct
    {
        const char* name;
        std::vector<Vec3> corners;
        void (*operation)(CrowdPath&);
        std::vector<float> expected;
    } cases[] = {
        // Trimming to the position (0, 0, 0): corners within 0.01 horizontally go.
        {"trim keeps far corners",
         Corners({0.005f, 3.0f, 5.0f}),
         [](CrowdPath& p) { p.TrimToPosition(Vec3()); },
         {3.0f, 5.0f}},
        {"trim empties reached corners",
         Corners({0.0f, 0.009f}),
         [](CrowdPath& p) { p.TrimToPosition(Vec3()); },
         {}},
        {"trim ignores height",
         {Vec3(0.0f, 4.0f, 0.0f), Vec3(2.0f, 0.0f, 0.0f)},
         [](CrowdPath& p) { p.TrimToPosition(Vec3()); },
         {2.0f}},
        {"trim stops at the first far corner",
         Corners({0.0f, 1.0f, 0.0f}),
         [](CrowdPath& p) { p.TrimToPosition(Vec3()); },
         {1.0f, 0.0f}},
        // Popping and collapsing.
        {"pop", Corners({1.0f, 2.0f}), [](CrowdPath& p) { p.PopCorner(); }, {2.0f}},
        {"collapse corners", Corners({1.0f, 2.0f, 3.0f}), [](CrowdPath& p) { p.Collapse(); }, {3.0f}},
        {"collapse one corner", Corners({1.0f}), [](CrowdPath& p) { p.Collapse(); }, {1.0f}},
    };
    for (const auto& c : cases)
    {
        CrowdPath path;
        // Only the corners are filled, so Collapse also has to cope with an empty corridor here.
        path.corners = c.corners;
        c.operation(path);
        EXPECT_EQ(Xs(path.corners), c.expected) << c.name;
    }
}

TEST(CrowdPath, CorridorOperations)
{
    // Rows that collapse use neither poly nor result. In 7, 8, 7, 9 the search for 7 stops at the
    // front and drops nothing; taking the last match would leave 7, 9.
    const struct
    {
        const char* name;
        std::vector<uint32_t> corridor;
        uint32_t poly;
        bool trimmed; // TrimToPoly (poly) rather than Collapse
        std::vector<uint32_t> expected;
        bool result;
    } cases[] = {
        {"trim to the first polygon changes nothing", {7, 8, 9}, 7, true, {7, 8, 9}, true},
        {"trim to a later polygon", {7, 8, 9}, 8, true, {8, 9}, true},
        {"trim to the first occurrence", {7, 8, 7, 9}, 7, true, {7, 8, 7, 9}, true},
        {"trim to an absent polygon empties", {7, 8, 9}, 4, true, {}, false},
        {"trim an empty corridor", {}, 4, true, {}, false},
        {"collapse keeps the last", {7, 8, 9}, 0, false, {9}, true},
        {"collapse one polygon", {7}, 0, false, {7}, true},
    };
    for (const auto& c : cases)
    {
        CrowdPath path;
        path.corridor = c.corridor;
        if (c.trimmed)
        {
            // Returns whether the polygon was in the corridor. When it was not, the whole corridor
            // is dropped, so a caller that gets false has no route left to follow.
            EXPECT_EQ(path.TrimToPoly(c.poly), c.result) << c.name;
        }
        else
        {
            // The corners are empty this time, the reverse of the corner cases.
            path.Collapse();
        }
        EXPECT_EQ(path.corridor, c.expected) << c.name;
        // An empty corridor answers 0, so 0 has to mean no polygon; no corridor in the table
        // contains it.
        EXPECT_EQ(path.LastPoly(), c.expected.empty() ? 0u : c.expected.back()) << c.name;
    }
}

TEST(CrowdPath, CornerAccessors)
{
    CrowdPath path;
    // Two corners, so that both accessors have one to return. Neither removes anything: after the
    // first is read as 1, the second still reads 2.
    path.corners = Corners({1.0f, 2.0f});
    EXPECT_EQ(path.FirstCorner().x, 1.0f);
    EXPECT_EQ(path.SecondCorner().x, 2.0f);
}

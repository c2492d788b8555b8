// A grid region's visible side: walls between a viewer and a target fade step by step and
// recover, corners follow their walls, and the lattice's debug drawing.
#include "world/gridregion.h"

#include "engine/core/singleton.h"
#include "engine/math/intvec3.h"
#include "engine/worldvec3.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "ui/debugrendermanager.h"
#include "world/region.h"
#include "world/regionid.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace GAME;

namespace
{

constexpr float kMinOpacity = 0.3f;
// Cells of 8 x 8 x 8 units, the grid system's default spacing.
constexpr float kCell = 8.0f;

DatabaseWriter& Records(DatabaseWriter& writer)
{
    writer.AddTextRecord("records/default/defaultgridsystem.dbr", "Class,GridSystem,\nminWallOpacity,0.3,\n");
    return writer;
}

using Point = std::pair<int, int>;

// A 5 x 1 x 5 grid with the default tile set (no meshes, fading down to 0.3) in a region of its own.
class GridTransparencyTest : public ::testing::Test
{
protected:
    GridTransparencyTest() : kit(Records(writer))
    {
        world.AddRegion("grid", IntVec3(), ABBox(Vec3(20.0f, 4.0f, 20.0f), Vec3(20.0f, 4.0f, 20.0f)),
                        RegionId());
        region = world.GetRegion(0);
        grid = new GridRegion(region);
        grid->Resize(5, 1, 5);
    }
    ~GridTransparencyTest() override
    {
        delete grid;
        kit.Flush();
    }

    // Walls from lattice point `from` to `to` (one of i or k shared), posts and edges alike.
    void Wall(Point from, Point to, int8_t value = 1)
    {
        for (int i = from.first; i <= to.first; ++i)
        {
            for (int k = from.second; k <= to.second; ++k)
            {
                grid->SetLatticeValue(i, 0, k, value);
            }
        }
    }

    // One step with the viewer and target at cell-relative positions (in cells).
    void Step(Vec3 viewerCells, Vec3 targetCells, float elapsed)
    {
        grid->UpdateTransparency(WorldVec3(region, viewerCells * kCell),
                                 WorldVec3(region, targetCells * kCell), elapsed);
    }

    // The edge points of floor 0 below full opacity.
    std::set<Point> Faded() const
    {
        std::set<Point> out;
        for (int i = 0; i <= 10; ++i)
        {
            for (int k = 0; k <= 10; ++k)
            {
                if (((i ^ k) & 1) != 0 && grid->GetWallOpacity(i, 0, k) < 1.0f)
                {
                    out.insert({i, k});
                }
            }
        }
        return out;
    }

    test::CapturingEngine log;
    DatabaseWriter writer;
    GAME::testing::EntityWorld kit;
    World world;
    Region* region = nullptr;
    GridRegion* grid = nullptr;
};

// The target stands in cell (2, 1); the viewer north of it, across a wall along x at lattice
// k = 4, unless the row says otherwise.
TEST_F(GridTransparencyTest, ASpreadFadesTheWallsBetweenViewerAndTarget)
{
    const std::set<Point> line = {{1, 4}, {3, 4}, {5, 4}, {7, 4}, {9, 4}};
    std::set<Point> lineAndCross = line;
    lineAndCross.insert({{6, 5}, {6, 7}, {6, 9}});
    const struct
    {
        const char* name;
        std::vector<std::pair<Point, Point>> walls;
        std::vector<Point> cleared;
        Vec3 viewer;
        Vec3 target;
        std::set<Point> faded;
    } rows[] = {
        {"a straight wall fades along its whole length",
         {{{0, 4}, {10, 4}}},
         {},
         {2.5f, 0, 4.5f},
         {2.5f, 0, 1.5f},
         line},
        {"walls beside the viewer fade from the target's side",
         {{{0, 4}, {10, 4}}},
         {},
         {0.5f, 0, 4.5f},
         {2.5f, 0, 1.5f},
         line},
        {"a wall behind the target stays", {{{0, 2}, {10, 2}}}, {}, {2.5f, 0, 4.5f}, {2.5f, 0, 1.5f}, {}},
        {"a post of value 0 stops the wall",
         {{{0, 4}, {10, 4}}},
         {{8, 4}},
         {2.5f, 0, 4.5f},
         {2.5f, 0, 1.5f},
         {{1, 4}, {3, 4}, {5, 4}}},
        {"a post of value 0 at the start fades nothing",
         {{{0, 4}, {10, 4}}},
         {{6, 4}},
         {2.5f, 0, 4.5f},
         {2.5f, 0, 1.5f},
         {}},
        {"a target outside the grid spreads nothing",
         {{{0, 4}, {10, 4}}},
         {},
         {2.5f, 0, 4.5f},
         {-0.5f, 0, 1.5f},
         {}},
        {"a target above the grid spreads nothing",
         {{{0, 4}, {10, 4}}},
         {},
         {2.5f, 0, 4.5f},
         {2.5f, 1.5f, 1.5f},
         {}},
        // A wall leaving the line toward the viewer's side turns the spread back...
        {"a cross wall ends the line",
         {{{0, 4}, {10, 4}}, {{6, 4}, {6, 10}}},
         {},
         {2.5f, 0, 4.5f},
         {2.5f, 0, 1.5f},
         {{1, 4}, {3, 4}, {5, 4}}},
        // ...unless the line through its post separates viewer and target: then it fades too,
        // and the line goes on past it.
        {"a cross wall between viewer and target fades",
         {{{0, 4}, {10, 4}}, {{6, 4}, {6, 10}}},
         {},
         {3.5f, 0, 4.5f},
         {2.5f, 0, 1.5f},
         lineAndCross},
    };
    for (const auto& row : rows)
    {
        grid->Resize(0, 0, 0);
        grid->Resize(5, 1, 5);
        for (const auto& wall : row.walls)
        {
            Wall(wall.first, wall.second);
        }
        for (const Point& point : row.cleared)
        {
            grid->SetLatticeValue(point.first, 0, point.second, 0);
        }
        Step(row.viewer, row.target, 40.0f);
        EXPECT_EQ(Faded(), row.faded) << row.name;
    }
}

TEST_F(GridTransparencyTest, WallsFadePerStepToTheMinimumAndRecover)
{
    Wall({0, 4}, {10, 4});
    const Vec3 viewer(2.5f, 0.0f, 4.5f);
    const Vec3 inside(2.5f, 0.0f, 1.5f);
    const Vec3 outside(2.5f, 0.0f, -3.0f);
    // 40 ms a step: back up by 0.1, down by 0.2. The first step starts from full opacity.
    const struct
    {
        Vec3 target;
        float wall;
    } steps[] = {
        {inside, 0.8f},  {inside, 0.7f},  {inside, 0.6f},  {inside, 0.5f},  {inside, 0.4f},
        {inside, 0.3f},  {inside, 0.3f},  {outside, 0.4f}, {outside, 0.5f}, {outside, 0.6f},
        {outside, 0.7f}, {outside, 0.8f}, {outside, 0.9f}, {outside, 1.0f}, {outside, 1.0f},
    };
    int n = 0;
    for (const auto& step : steps)
    {
        Step(viewer, step.target, 40.0f);
        for (int i = 1; i <= 9; i += 2)
        {
            EXPECT_NEAR(grid->GetWallOpacity(i, 0, 4), step.wall, 1e-5f) << "step " << n << " edge " << i;
        }
        // Posts on the wall take their walls' opacity, at the border too; others stay opaque.
        for (int i = 0; i <= 10; i += 2)
        {
            EXPECT_NEAR(grid->GetWallOpacity(i, 0, 4), step.wall, 1e-5f) << "step " << n << " post " << i;
            EXPECT_EQ(grid->GetWallOpacity(i, 0, 2), 1.0f) << "step " << n << " post " << i;
        }
        ++n;
    }
    grid->ClearTransparency();
    Step(viewer, inside, 40.0f);
    EXPECT_NEAR(grid->GetWallOpacity(5, 0, 4), 0.8f, 1e-5f);
    grid->ClearTransparency();
    EXPECT_EQ(Faded(), std::set<Point>());
}

TEST_F(GridTransparencyTest, RenderLatticeQueuesABoxAndALabelPerPoint)
{
    grid->Resize(1, 2, 1);
    grid->SetLatticeValue(0, 1, 0, 1);
    grid->SetLatticeValue(1, 1, 0, -2);
    grid->SetCellFloor(0, 1, 0, 1);
    DebugRenderManager* debug = Singleton<DebugRenderManager>::Get();
    debug->ClearQueue();
    grid->RenderLattice();
    ASSERT_EQ(debug->GetQueuedBoxes().size(), 18u);
    ASSERT_EQ(debug->GetQueuedTexts().size(), 18u);
    // i outermost, then the floor, then k.
    const struct
    {
        size_t index;
        Vec3 centre;
        const char* text;
    } rows[] = {
        {0, {0.0f, 4.0f, 0.0f}, "(0, 0) - 0"},   {3, {0.0f, 12.0f, 0.0f}, "(0, 0) - 1"},
        {9, {4.0f, 12.0f, 0.0f}, "(1, 0) - -2"}, {10, {4.0f, 12.0f, 4.0f}, "(1, 1) - 0"},
        {17, {8.0f, 12.0f, 8.0f}, "(2, 2) - 0"},
    };
    for (const auto& row : rows)
    {
        const DebugRenderManager::Box& box = debug->GetQueuedBoxes()[row.index];
        EXPECT_EQ(box.region, region);
        EXPECT_EQ(box.box.center, row.centre) << row.text;
        EXPECT_EQ(box.box.halfExtents, Vec3(1.0f, 1.0f, 1.0f));
        EXPECT_EQ(box.color, Color(1.0f, 1.0f, 0.0f, 1.0f));
        const DebugRenderManager::Text& text = debug->GetQueuedTexts()[row.index];
        EXPECT_EQ(text.text, row.text);
        EXPECT_EQ(text.position, row.centre + Vec3(0.0f, 1.0f, 0.0f));
        EXPECT_EQ(text.color, Color(1.0f, 1.0f, 1.0f, 1.0f));
    }
    debug->ClearQueue();
    debug->SetEnabled(false);
    grid->RenderLattice(1, 1, 1);
    EXPECT_TRUE(debug->GetQueuedTexts().empty());
    Singleton<DebugRenderManager>::Destroy();
}

} // namespace

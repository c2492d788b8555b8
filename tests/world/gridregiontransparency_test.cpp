// A grid region's visible side: walls between a viewer and a target fade step by step and
// recover, corners follow their walls, and the lattice's debug drawing.
#include "world/gridregion.h"

#include "engine/core/singleton.h"
#include "engine/math/intvec3.h"
#include "engine/worldvec3.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/scenekit.h"
#include "fixtures/tempfolder.h"
#include "io/filesystem.h"
#include "lib/gridsetwriter.h"
#include "mesh/graphicsmeshinstance.h"
#include "objects/objectmanager.h"
#include "ui/debugrendermanager.h"
#include "world/region.h"
#include "world/regionid.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace GAME;

namespace
{

// Cells of 8 x 8 x 8 units, the grid system's default spacing.
constexpr float kCell = 8.0f;

DatabaseWriter& TransparencyRecords(DatabaseWriter& writer)
{
    writer.AddTextRecord("records/default/defaultgridsystem.dbr", "Class,GridSystem,\nminWallOpacity,0.3,\n");
    return writer;
}

using Point = std::pair<int, int>;

// A 5 x 1 x 5 grid with the default tile set (no meshes, fading down to 0.3) in a region of its own.
class GridTransparencyTest : public ::testing::Test
{
protected:
    GridTransparencyTest() : kit(TransparencyRecords(writer))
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
    GAME::test::EntityWorld kit;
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

// A 4 x 3 x 4 grid of the tools' tile set on a started engine, every cell a floor piece.
class GridSceneTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = test::FreshFolder("gridscene");
        ASSERT_TRUE(WriteGridTileSetMeshes((folder / "data").string(), tiles));
        DatabaseWriter records;
        records.AddTextRecord("records/default/defaultgridsystem.dbr", GridTileSetRecord(tiles));
        ASSERT_TRUE(records.WriteFile((folder / "database" / "database.arz").string()));
        files.AddSource(FileSystem::kPartitionMain, (folder / "data").string(), nullptr, false, false, false);
        engine = test::CreateGameEngine(folder);
        engine->Initialize(nullptr, test::HeadlessSettings(), false, &files, std::string(), false, true,
                           "nosound", false, false);
        world.AddRegion("grid", IntVec3(), ABBox(Vec3(16.0f, 12.0f, 16.0f), Vec3(16.0f, 12.0f, 16.0f)),
                        RegionId());
        region = world.GetRegion(0);
        grid = new GridRegion(region);
        grid->Resize(4, 3, 4);
        for (int y = 0; y < 3; ++y)
        {
            for (int x = 0; x < 4; ++x)
            {
                for (int z = 0; z < 4; ++z)
                {
                    grid->SetCellFloor(x, y, z, 1);
                }
            }
        }
    }

    void TearDown() override
    {
        delete grid;
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        world.Unload();
        test::DestroyGameEngine(engine);
        std::filesystem::remove_all(folder);
    }

    // The instances of the cells on floors up to `highest` in the given columns, in the
    // grid's drawing order: floor, then x, then z.
    std::vector<GraphicsMeshInstance*> Cells(int highest, const std::set<int>& columns) const
    {
        std::vector<GraphicsMeshInstance*> out;
        for (int y = 0; y <= highest && y < 3; ++y)
        {
            for (int x = 0; x < 4; ++x)
            {
                for (int z = 0; z < 4 && columns.count(x) != 0; ++z)
                {
                    out.push_back(grid->GetCell(x, y, z).meshInstance);
                }
            }
        }
        return out;
    }

    static Frustum Below(float x)
    {
        Frustum frustum;
        frustum.AddPlane(Plane(Vec3(-1.0f, 0.0f, 0.0f), x));
        return frustum;
    }
    static Frustum Above(float x)
    {
        Frustum frustum;
        frustum.AddPlane(Plane(Vec3(1.0f, 0.0f, 0.0f), -x));
        return frustum;
    }

    std::filesystem::path folder;
    GridTileSet tiles;
    FileSystem files;
    Engine* engine = nullptr;
    World world;
    Region* region = nullptr;
    GridRegion* grid = nullptr;
};

TEST_F(GridSceneTest, VisibleFloorsAndFrustumsChooseTheCellsDrawn)
{
    ASSERT_NE(grid->GetSystem(), nullptr);
    ASSERT_NE(grid->GetCell(0, 0, 0).meshInstance, nullptr);
    const Frustum all = Above(-1000.0f);
    // Columns of cells 8 units wide: x from 0 to 8, 8 to 16, ...
    const struct
    {
        int highest;
        std::vector<Frustum> frustums;
        std::set<int> columns;
    } rows[] = {
        {0, {all}, {0, 1, 2, 3}},
        {1, {all}, {0, 1, 2, 3}},
        {2, {all}, {0, 1, 2, 3}},
        {7, {all}, {0, 1, 2, 3}},
        {-1, {all}, {}},
        {2, {Below(12.0f)}, {0, 1}},
        // Each cell once, for the first frustum that holds it.
        {2, {Below(4.0f), Above(28.0f), all}, {0, 1, 2, 3}},
        {2, {Below(4.0f), Above(28.0f)}, {0, 3}},
        {2, {}, {}},
    };
    for (const auto& row : rows)
    {
        grid->SetHighestVisibleFloor(row.highest);
        EXPECT_EQ(grid->GetHighestVisibleFloor(), row.highest);
        // What the list held before stays in front.
        mem::vector<GraphicsMeshInstance*> out = {nullptr};
        grid->GetMeshesInFrustum(out, row.frustums.data(), unsigned(row.frustums.size()));
        std::vector<GraphicsMeshInstance*> expected = {nullptr};
        for (GraphicsMeshInstance* instance : Cells(row.highest, row.columns))
        {
            expected.push_back(instance);
        }
        EXPECT_EQ(std::vector<GraphicsMeshInstance*>(out.begin(), out.end()), expected)
            << "highest " << row.highest << ", " << row.frustums.size() << " frustums";
    }
}

TEST_F(GridSceneTest, ScenesTakeTheVisibleCellsOnlyWithTheGridFlag)
{
    grid->SetHighestVisibleFloor(1);
    test::SceneKit kit;
    const struct
    {
        uint32_t flags;
        bool drawn;
    } rows[] = {{0, false}, {1 | 2 | 8, false}, {4, true}, {4 | 1, true}};
    for (const auto& row : rows)
    {
        GraphicsScene scene(kit.renderer);
        scene.SetRenderFlags(row.flags);
        grid->AddToScene(scene, Below(12.0f), nullptr);
        std::vector<GraphicsMeshInstance*> added;
        for (const RenderableEntry& entry : scene.GetRenderables())
        {
            EXPECT_EQ(entry.region, region);
            added.push_back(
                static_cast<GraphicsMeshInstance*>(const_cast<GraphicsRenderable*>(entry.renderable)));
        }
        const std::vector<GraphicsMeshInstance*> expected =
            row.drawn ? Cells(1, {0, 1}) : std::vector<GraphicsMeshInstance*>();
        EXPECT_EQ(added, expected) << "flags " << row.flags;
        for (GraphicsMeshInstance* instance : expected)
        {
            // Drawn cells are posed before they reach the scene.
            EXPECT_TRUE(instance->IsPoseSetUp());
        }
    }
    EXPECT_FALSE(grid->GetCell(3, 0, 0).meshInstance->IsPoseSetUp());
}

TEST_F(GridSceneTest, UpdateFadesOnlyTheVisibleCellsTowardTheMinimumOpacity)
{
    grid->SetHighestVisibleFloor(0);
    const Frustum all = Above(-1000.0f);
    const Frustum left = Below(12.0f);
    for (int frame = 0; frame < 50; ++frame)
    {
        // Every wall is asked to clear the view each frame; only the cells the update sees fade.
        for (GraphicsMeshInstance* instance : Cells(2, {0, 1, 2, 3}))
        {
            instance->SetTransparency(all, region, Color(), false);
        }
        grid->Update(&left, 1, 100);
    }
    const std::vector<GraphicsMeshInstance*> faded = Cells(0, {0, 1});
    for (GraphicsMeshInstance* instance : Cells(2, {0, 1, 2, 3}))
    {
        const bool visible = std::find(faded.begin(), faded.end(), instance) != faded.end();
        EXPECT_FLOAT_EQ(instance->GetSectionOpacity(0), visible ? tiles.minWallOpacity : 1.0f);
    }
}

} // namespace

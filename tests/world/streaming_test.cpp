#include "engine/core/random.h"
#include "engine/math/abbox.h"
#include "engine/math/frustum.h"
#include "engine/math/intvec3.h"
#include "engine/math/vec2.h"
#include "fixtures/enginefixture.h"
#include "fixtures/entitykit.h"
#include "fixtures/tempfolder.h"
#include "io/filesystem.h"
#include "lib/mapwriter.h"
#include "nav/navmanager.h"
#include "world/level.h"
#include "world/levelloadingthread.h"
#include "world/region.h"
#include "world/regionloader.h"
#include "world/world.h"
#include "world/worldregiongrid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <string>
#include <vector>

using namespace GAME;
using GAME::test::EntityWorld;
using GAME::test::ProbeEntity;
namespace fs = std::filesystem;

namespace
{

using Streaming = World::RegionStreaming;

// A view that is one half-space of the view region's frame: x >= edge is inside.
WorldFrustum HalfSpace(Region* region, float edge)
{
    Frustum frustum;
    frustum.AddPlane(Plane(Vec3(1.0f, 0.0f, 0.0f), -edge));
    return WorldFrustum(region, frustum);
}

// Two regions: the views' at the origin, and the decided one 100 units along x with a box of
// half size 5 around its origin, so its far face lies at x = 105 in the views' frame.
class Decision : public ::testing::Test
{
protected:
    void SetUp() override
    {
        world.AddRegion("view", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(50.0f, 50.0f, 50.0f)), RegionId());
        world.AddRegion("decided", IntVec3(100, 0, 0), ABBox(Vec3(), Vec3(5.0f, 5.0f, 5.0f)), RegionId());
    }
    Region* ViewRegion() const { return world.GetRegion(0); }
    const Region& Decided() const { return *world.GetRegion(1); }
    // A view whose edge lies `gap` units beyond the decided region's far face.
    WorldFrustum Beyond(float gap) const { return HalfSpace(ViewRegion(), 105.0f + gap); }

    World world;
    const mem::vector<Sphere> nearSphere = {Sphere(Vec3(100.0f, 0.0f, 0.0f), 1.0f)};
};

TEST_F(Decision, FlagsFollowTheDistanceFromTheViewsAndRenderDataOnlyTheMainView)
{
    struct Case
    {
        const char* what;
        mem::vector<float> gaps; // one view per entry; the first is the main view
        bool decided;
        Streaming flags;
    };
    const float kFar = 1000.0f;
    const Case cases[] = {
        {"inside the main view", {-200.0f}, true, {true, true, true, true}},
        {"just inside the main view's edge", {-1.0f}, true, {true, true, true, true}},
        {"5 outside the main view", {5.0f}, true, {true, true, true, false}},
        {"15 outside the main view", {15.0f}, true, {true, false, true, false}},
        {"15 outside the main view, farther from a second", {15.0f, 40.0f}, true, {true, false, true, false}},
        {"25 outside every view", {25.0f, 25.0f}, true, {true, false, false, false}},
        {"35 outside every view", {35.0f, 35.0f}, false, {}},
        {"5 outside a second view, far from the main", {kFar, 5.0f}, true, {true, true, false, false}},
        {"inside a second view only", {kFar, -200.0f}, true, {true, true, false, false}},
        {"15 outside a second view only", {kFar, 15.0f}, true, {true, false, false, false}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mem::vector<WorldFrustum> views;
        for (float gap : c.gaps)
        {
            views.push_back(Beyond(gap));
        }
        mem::vector<Frustum> scratch;
        Streaming flags;
        EXPECT_EQ(World::DecideRegionStreaming(Decided(), nearSphere, views, scratch, flags), c.decided);
        EXPECT_EQ(flags, c.flags);
        // The scratch views are the views in the decided region's frame, pushed out by 10.
        ASSERT_EQ(scratch.size(), views.size());
        EXPECT_FLOAT_EQ(scratch[0].planes[0].d, views[0].frustum.planes[0].d + 100.0f + 10.0f);
    }
}

TEST_F(Decision, NothingIsDecidedWithoutAWantingSphereOrWithoutViews)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const mem::vector<WorldFrustum> inside = {Beyond(-200.0f)};
    struct Case
    {
        const char* what;
        mem::vector<Sphere> spheres;
        mem::vector<WorldFrustum> views;
    };
    const Case cases[] = {
        {"no spheres", {}, inside},
        {"no views", nearSphere, {}},
        {"a zero radius at the region's centre", {Sphere(Vec3(100.0f, 0.0f, 0.0f), 0.0f)}, inside},
        {"a negative radius", {Sphere(Vec3(100.0f, 0.0f, 0.0f), -3.0f)}, inside},
        {"a radius that is not a number", {Sphere(Vec3(100.0f, 0.0f, 0.0f), nan)}, inside},
        {"a centre that is not a number", {Sphere(Vec3(nan, 0.0f, 0.0f), 10.0f)}, inside},
        {"a sphere short of the region", {Sphere(Vec3(80.0f, 0.0f, 0.0f), 14.0f)}, inside},
        {"a view without planes", nearSphere, {WorldFrustum(nullptr, Frustum())}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mem::vector<Frustum> scratch;
        Streaming flags;
        EXPECT_FALSE(World::DecideRegionStreaming(Decided(), c.spheres, c.views, scratch, flags));
        EXPECT_EQ(flags, Streaming());
    }
    // A later sphere that does reach the region is enough; touching counts.
    const mem::vector<Sphere> second = {Sphere(Vec3(100.0f, 0.0f, 0.0f), 0.0f),
                                        Sphere(Vec3(80.0f, 0.0f, 0.0f), 15.0f)};
    mem::vector<Frustum> scratch;
    Streaming flags;
    EXPECT_TRUE(World::DecideRegionStreaming(Decided(), second, inside, scratch, flags));
}

// Which cells of a 4 x 4 grid over the rectangle a query covers, as (x, z) pairs.
std::set<std::pair<int, int>> Covered(const WorldRegionGrid& grid, const Rect& query)
{
    mem::vector<const mem::vector<Region*>*> cells;
    grid.GetCells(query, cells);
    // Tag every cell with its coordinates through the regions listed in it.
    std::set<std::pair<int, int>> out;
    for (const auto* cell : cells)
    {
        for (Region* tag : *cell)
        {
            const int value = int(reinterpret_cast<uintptr_t>(tag));
            out.insert({value % 16, value / 16});
        }
    }
    return out;
}

TEST(RegionGrid, CellsAreMeasuredFromTheLowEdgeAndCoordinatesAreClampedFirst)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // The same queries against grids whose low edge lies below, at and above the origin.
    for (const float low : {-128.0f, 0.0f, 5000.0f})
    {
        SCOPED_TRACE(low);
        WorldRegionGrid grid(Rect(low, low, 256.0f, 256.0f), 4);
        for (int z = 0; z < 4; ++z)
        {
            for (int x = 0; x < 4; ++x)
            {
                // Each cell is tagged with a fake region pointer naming it; nothing reads it.
                const ABBox cellBox(
                    Vec3(low + 64.0f * float(x) + 32.0f, 0.0f, low + 64.0f * float(z) + 32.0f),
                    Vec3(31.0f, 1.0f, 31.0f));
                grid.Insert(cellBox, reinterpret_cast<Region*>(uintptr_t(z * 16 + x)));
            }
        }
        using Cells = std::set<std::pair<int, int>>;
        struct Case
        {
            const char* what;
            Rect query;
            Cells cells;
        };
        const Case cases[] = {
            {"inside one cell", Rect(low + 70.0f, low + 10.0f, 20.0f, 20.0f), {{1, 0}}},
            {"across four cells",
             Rect(low + 60.0f, low + 60.0f, 10.0f, 10.0f),
             {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
            {"a point on a cell line touches both sides",
             Rect(low + 128.0f, low + 10.0f, 0.0f, 0.0f),
             {{1, 0}, {2, 0}}},
            {"a point at the far corner", Rect(low + 256.0f, low + 256.0f, 0.0f, 0.0f), {{3, 3}}},
            {"hanging over the low edge", Rect(low - 50.0f, low + 200.0f, 60.0f, 1.0f), {{0, 3}}},
            {"wholly outside", Rect(low - 50.0f, low, 10.0f, 10.0f), {}},
            {"beyond the far edge", Rect(low + 300.0f, low, 10.0f, 10.0f), {}},
            {"not a number", Rect(nan, low, 10.0f, 10.0f), {}},
            {"infinitely wide", Rect(-inf, low + 10.0f, inf, 1.0f), {}},
        };
        for (const Case& c : cases)
        {
            SCOPED_TRACE(c.what);
            EXPECT_EQ(Covered(grid, c.query), c.cells);
        }
        // A huge query covers every cell once.
        mem::vector<const mem::vector<Region*>*> all;
        grid.GetCells(Rect(-1e38f, -1e38f, 3e38f, 3e38f), all);
        EXPECT_EQ(all.size(), 16u);
    }
}

TEST(RegionGrid, ARegionAsWideAsTheWorldIsListedOnceAndFoundWhereverItReaches)
{
    // 256 x 256 cells of 16 units: the wide region would fill 65,536 of them.
    WorldRegionGrid grid(Rect(0.0f, 0.0f, 4096.0f, 4096.0f), 256);
    auto* wide = reinterpret_cast<Region*>(uintptr_t(0x10));
    auto* half = reinterpret_cast<Region*>(uintptr_t(0x20));
    auto* small = reinterpret_cast<Region*>(uintptr_t(0x30));
    grid.Insert(ABBox(Vec3(2048, 0, 2048), Vec3(2048, 1, 2048)), wide);
    grid.Insert(ABBox(Vec3(1024, 0, 2048), Vec3(1024, 1, 2048)), half);
    grid.Insert(ABBox(Vec3(3000, 0, 3000), Vec3(8, 1, 8)), small);
    mem::vector<const mem::vector<Region*>*> lists;
    grid.GetCells(Rect(-1e38f, -1e38f, 3e38f, 3e38f), lists);
    EXPECT_LE(lists.size(), 2u + 9u) << "the wide regions once each, the small one in its few cells";
    struct Case
    {
        const char* what;
        Rect query;
        std::set<Region*> found;
    };
    const Case cases[] = {
        {"a point in the low half", Rect(100, 3900, 0, 0), {wide, half}},
        {"a point in the high half", Rect(4000, 100, 0, 0), {wide}},
        {"a point by the small region", Rect(3000, 3000, 0, 0), {wide, small}},
        {"a rectangle over everything", Rect(-10, -10, 5000, 5000), {wide, half, small}},
        {"outside the grid", Rect(5000, 5000, 1, 1), {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::set<Region*> found;
        grid.CollectRegions(c.query, found);
        EXPECT_EQ(found, c.found);
    }
    grid.Remove(wide);
    std::set<Region*> found;
    grid.CollectRegions(Rect(100, 100, 0, 0), found);
    EXPECT_EQ(found, std::set<Region*>({half}));
}

// Gives the region a loaded, post-loaded empty level of its own size.
void Load(Region* region)
{
    Level* level = new Level(region);
    level->NewSpace(Vec2(region->GetBoundingBox().halfExtents.x, region->GetBoundingBox().halfExtents.z));
    level->PostLoad(false);
    const ABBox box = region->GetBoundingBox();
    region->SetLevel(level);
    // An empty level's box is not the region's: keep the layout the test drew.
    (void)box;
}

// A started headless engine: streaming runs in its frames.
class StreamingEngine : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mFolder = test::FreshFolder("streaming");
        mFiles.AddSource(FileSystem::kPartitionMain, mFolder.string(), "", false, false, false);
        mEngine = test::CreateGameEngine(mFolder);
        mEngine->Initialize(nullptr, test::HeadlessSettings(), false, &mFiles, std::string(), false, true,
                            "nosound", false, false);
        ASSERT_NE(mEngine->GetWorld(), nullptr);
    }
    void TearDown() override
    {
        if (mEngine != nullptr && mEngine->GetWorld() != nullptr)
        {
            mEngine->GetWorld()->Unload();
        }
        test::DestroyGameEngine(mEngine);
        fs::remove_all(mFolder);
    }
    // One engine frame with the world's streaming input.
    void Frame(const Sphere* interest, const WorldFrustum* view)
    {
        mEngine->Update(interest, view, true, nullptr);
    }
    // The regions that the frame just kept alive.
    static std::set<std::string> Used(const World& world)
    {
        std::set<std::string> out;
        for (const Region* region : world.GetRegions())
        {
            if (region->GetFramesNotUpdated() == 0)
            {
                out.insert(region->GetName());
            }
        }
        return out;
    }

    // A map of three regions with empty levels kept inside it, each 128 units a side around
    // its origin: r0 and r1 touch along x, r2 lies far off. The engine's world loads it with
    // its region grid. The levels hold the pathing blob given, if any.
    void LoadMap(const IntVec3& corner, const std::vector<uint8_t>& pathing = {})
    {
        Region scratch(ABBox(Vec3(), Vec3(64.0f, 64.0f, 64.0f)));
        scratch.GetLevelPtr()->SetNavigationData(pathing.data(), unsigned(pathing.size()));
        const std::string image = (mFolder / "scratch.lvl").string();
        ASSERT_TRUE(scratch.GetLevelPtr()->Save(image.c_str(), false));
        MapWriter map(8);
        const int along[] = {0, 128, 4000};
        const char* names[] = {"r0", "r1", "r2"};
        for (int i = 0; i < 3; ++i)
        {
            MapWriter::Region region;
            region.name = names[i];
            region.halfExtents = {64, 64, 64};
            region.offset = {corner.x + along[i], corner.y, corner.z};
            region.level = test::ReadFile(image);
            map.AddRegion(region);
        }
        ASSERT_TRUE(map.WriteFiles(mFolder.string(), "stream.map"));
        ASSERT_TRUE(mEngine->GetWorld()->Load("stream.map", true, false));
        ASSERT_NE(mEngine->GetWorld()->GetRegionGrid(), nullptr);
    }
    Region* R(int index) const { return mEngine->GetWorld()->GetRegion(index); }
    // Frames until the region is loaded; false when a generous number of frames did not do it.
    bool FramesUntilLoaded(const Region* region, const Sphere* interest, const WorldFrustum* view)
    {
        for (int frame = 0; frame < 200 && !region->IsLevelLoaded(); ++frame)
        {
            LevelLoadingThread::Get()->WaitForIdle();
            Frame(interest, view);
        }
        return region->IsLevelLoaded();
    }

    fs::path mFolder;
    FileSystem mFiles;
    Engine* mEngine = nullptr;
};

// A square of n x n regions, `size` units a side, from `corner` on.
void Square(World& world, int n, const IntVec3& corner, int size)
{
    const float half = float(size) / 2.0f;
    for (int z = 0; z < n; ++z)
    {
        for (int x = 0; x < n; ++x)
        {
            const std::string name = "r" + std::to_string(x) + "_" + std::to_string(z);
            world.AddRegion(name.c_str(), IntVec3(corner.x + size * x, corner.y, corner.z + size * z),
                            ABBox(Vec3(half, 0.0f, half), Vec3(half, 16.0f, half)), RegionId());
        }
    }
}

TEST_F(StreamingEngine, TheGridDecidesTheRegionsTheWholeTableDoesWhereverTheWorldLies)
{
    struct Case
    {
        const char* what;
        int side;
        IntVec3 corner;
        int size;
    };
    const Case cases[] = {
        {"around the origin", 12, IntVec3(-384, 0, -384), 64},
        {"at positive minimum bounds", 12, IntVec3(5000, 0, 3000), 64},
        {"at negative minimum bounds", 12, IntVec3(-9000, 0, -7000), 64},
        {"with regions between cell lines", 9, IntVec3(1000, 0, 17), 50},
        {"smaller than one cell", 1, IntVec3(40, 0, 40), 40},
    };
    SRand(19);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        World withGrid;
        World withoutGrid;
        Square(withGrid, c.side, c.corner, c.size);
        Square(withoutGrid, c.side, c.corner, c.size);
        withGrid.CreateWorldGrid();
        ASSERT_NE(withGrid.GetRegionGrid(), nullptr);
        EXPECT_GE(withGrid.GetRegionGrid()->GetCellCount(), 1u);
        const float span = float(c.size * c.side);
        size_t decided = 0;
        for (int trial = 0; trial < 40; ++trial)
        {
            auto at = [&](int axis)
            {
                const float base = float(axis == 0 ? c.corner.x : c.corner.z);
                return base + span * float(Rand() % 1000) / 1000.0f;
            };
            const mem::vector<Sphere> spheres = {Sphere(Vec3(at(0), 0.0f, at(2)), float(Rand() % 150)),
                                                 Sphere(Vec3(at(0), 0.0f, at(2)), float(Rand() % 60))};
            // Views in the first region's frame, facing along x and along z from a random edge.
            const IntVec3& origin = withGrid.GetRegion(0)->GetOffsetFromWorld();
            auto view = [&](World& world, int axis)
            {
                Frustum f;
                const Vec3 normal = axis == 0 ? Vec3(1.0f, 0.0f, 0.0f) : Vec3(0.0f, 0.0f, 1.0f);
                const float edge = at(axis) - float(axis == 0 ? origin.x : origin.z);
                f.AddPlane(Plane(normal, -edge));
                f.AddPlane(Plane(-normal, edge + 100.0f));
                return WorldFrustum(world.GetRegion(0), f);
            };
            const int firstAxis = Rand() % 2;
            const mem::vector<WorldFrustum> gridViews = {view(withGrid, firstAxis),
                                                         view(withGrid, 1 - firstAxis)};
            const mem::vector<WorldFrustum> tableViews = {
                WorldFrustum(withoutGrid.GetRegion(0), gridViews[0].frustum),
                WorldFrustum(withoutGrid.GetRegion(0), gridViews[1].frustum)};
            withGrid.UnloadExtraRegions(false);
            withoutGrid.UnloadExtraRegions(false);
            Frame(nullptr, nullptr);
            withGrid.Update(spheres, gridViews);
            withoutGrid.Update(spheres, tableViews);
            const std::set<std::string> used = Used(withoutGrid);
            EXPECT_EQ(Used(withGrid), used) << "trial " << trial;
            decided += used.size();
        }
        // The trials did decide regions, and (in a world of several) not all of them every time.
        EXPECT_GT(decided, 0u);
        if (c.side > 1)
        {
            EXPECT_LT(decided, size_t(40 * c.side * c.side));
        }
        withGrid.Unload();
        withoutGrid.Unload();
    }
}

TEST_F(StreamingEngine, FramesUpdateTheRegionsInViewAndAgeTheRest)
{
    World& world = *mEngine->GetWorld();
    // A row along x: r1 at the origin, r0 at 100, r2 at 400.
    const int offsets[] = {100, 0, 400};
    const char* names[] = {"r0", "r1", "r2"};
    for (int i = 0; i < 3; ++i)
    {
        world.AddRegion(names[i], IntVec3(offsets[i], 0, 0), ABBox(Vec3(), Vec3(5.0f, 5.0f, 5.0f)),
                        RegionId());
        Load(world.GetRegion(i));
    }
    world.CreateWorldGrid();
    // The sphere reaches r1 and r0; the view (x <= 50 in r1's frame) sees only r1, and r0 lies
    // 45 beyond it.
    const Sphere sphere(Vec3(50.0f, 0.0f, 0.0f), 60.0f);
    Frustum f;
    f.AddPlane(Plane(Vec3(-1.0f, 0.0f, 0.0f), 50.0f));
    const WorldFrustum view(world.GetRegion(1), f);
    for (int frame = 0; frame < 3; ++frame)
    {
        Frame(&sphere, &view);
    }
    // The usage step of each frame runs after the update: a used region ends its frame at 1.
    EXPECT_TRUE(world.GetRegion(1)->IsUpdating());
    EXPECT_EQ(world.GetRegion(1)->GetFramesNotUpdated(), 1u);
    EXPECT_FALSE(world.GetRegion(0)->IsUpdating());
    EXPECT_EQ(world.GetRegion(0)->GetFramesNotUpdated(), 3u);
    EXPECT_EQ(world.GetRegion(2)->GetFramesNotUpdated(), 3u);

    // Told to let the extra regions go, the unused ones unload after their own limits while the
    // one in view stays.
    world.UnloadExtraRegions(false);
    Frame(&sphere, &view);
    EXPECT_EQ(world.GetNumLevelsLoaded(), 3u);
    Frame(&sphere, &view);
    EXPECT_EQ(world.GetRegion(0)->GetLevelPtr(), nullptr);
    EXPECT_NE(world.GetRegion(1)->GetLevelPtr(), nullptr);
    EXPECT_NE(world.GetRegion(2)->GetLevelPtr(), nullptr) << "index 2 waits 14 more frames";
    EXPECT_EQ(world.GetLoadedRegions(), mem::vector<Region*>({world.GetRegion(1), world.GetRegion(2)}));
}

TEST_F(StreamingEngine, AnIdleEngineAgesNothing)
{
    World& world = *mEngine->GetWorld();
    world.AddRegion("r0", IntVec3(0, 0, 0), ABBox(Vec3(), Vec3(5.0f, 5.0f, 5.0f)), RegionId());
    Load(world.GetRegion(0));
    const Sphere away(Vec3(1000.0f, 0.0f, 0.0f), 1.0f);
    const WorldFrustum view(world.GetRegion(0), Frustum());
    mEngine->SetIdle(true);
    Frame(&away, &view);
    EXPECT_EQ(world.GetRegion(0)->GetFramesNotUpdated(), 0u);
    mEngine->SetIdle(false);
    Frame(&away, &view);
    EXPECT_EQ(world.GetRegion(0)->GetFramesNotUpdated(), 1u);
}

TEST(RegionUsage, UnloadExtraRegionsUnloadsEachRegionAtItsOwnThreshold)
{
    World world;
    const int count = 6;
    for (int i = 0; i < count; ++i)
    {
        world.AddRegion("r", IntVec3(10 * i, 0, 0), ABBox(Vec3(), Vec3(5.0f, 5.0f, 5.0f)), RegionId());
        Load(world.GetRegion(i));
    }
    world.UnloadExtraRegions(false);
    // The first usage step brings every counter to 600: no threshold is below that.
    world.UpdateRegionUsage(nullptr);
    EXPECT_EQ(world.GetNumLevelsLoaded(), unsigned(count));
    // Index i unloads on the step that lifts its counter past 600 + (7i mod 23).
    mem::vector<int> unloadedAt(count, -1);
    for (int step = 2; step <= 30; ++step)
    {
        world.UpdateRegionUsage(nullptr);
        for (int i = 0; i < count; ++i)
        {
            if (unloadedAt[i] < 0 && world.GetRegion(i)->GetLevelPtr() == nullptr)
            {
                unloadedAt[i] = step;
            }
        }
    }
    EXPECT_EQ(unloadedAt, mem::vector<int>({2, 9, 16, 23, 7, 14}));

    // Spread at random, every counter lies below 600 and all are gone after the largest limit.
    for (int i = 0; i < count; ++i)
    {
        Load(world.GetRegion(i));
    }
    world.UnloadExtraRegions(true);
    for (const Region* region : world.GetRegions())
    {
        EXPECT_LT(region->GetFramesNotUpdated(), 600u);
    }
    for (int step = 0; step < 623; ++step)
    {
        world.UpdateRegionUsage(nullptr);
    }
    EXPECT_EQ(world.GetNumLevelsLoaded(), 0u);
}

TEST(RegionUsage, LogRegionStatesListsTheLoadedRegionsInLoadOrder)
{
    test::CapturingEngine engine;
    World world;
    const char* names[] = {"a", "b", "c", "d"};
    for (int i = 0; i < 4; ++i)
    {
        world.AddRegion(names[i], IntVec3(10 * i, 0, 0), ABBox(Vec3(), Vec3(5.0f, 5.0f, 5.0f)), RegionId());
    }
    Load(world.GetRegion(3));
    Load(world.GetRegion(1));
    world.UpdateRegionUsage(nullptr);
    world.UpdateRegionUsage(nullptr);
    engine.Clear();
    world.LogRegionStates();
    std::vector<std::string> lines;
    for (const auto& record : engine.Records())
    {
        EXPECT_EQ(record.mCategory, test::CapturingEngine::kUncategorised);
        EXPECT_EQ(record.mPriority, kLogNormal);
        lines.push_back(record.mText);
    }
    EXPECT_EQ(lines,
              std::vector<std::string>({"--- Region States", "0: d (2)", "1: b (2)", "2/4 Regions Loaded"}));
    world.Unload();
}

TEST_F(StreamingEngine, AMapStreamsAroundTheSphereWhereverItsBoundsLie)
{
    // Bounds with a positive minimum, and bounds around the origin.
    for (const IntVec3& corner : {IntVec3(6000, 0, 3000), IntVec3(-64, 0, -64)})
    {
        SCOPED_TRACE(corner.x);
        LoadMap(corner);
        // The sphere reaches r0 and r1; the view (x <= 39 in r0's frame) holds r0, and r1 lies
        // 25 beyond it: kept alive and loaded in the background, without render data.
        const Sphere sphere(Vec3(float(corner.x) + 60.0f, float(corner.y), float(corner.z)), 80.0f);
        Frustum f;
        f.AddPlane(Plane(Vec3(-1.0f, 0.0f, 0.0f), 39.0f));
        const WorldFrustum view(R(0), f);
        Frame(&sphere, &view);
        // r0 is read within the frame, with its render data, and updated. The frame post-loads
        // it when the frame read it; when the loading thread, asked a moment before in the same
        // step, read it first, the world's post-load pass finishes it in the next frames.
        ASSERT_TRUE(R(0)->IsLoadingFinished()) << "read at once";
        EXPECT_TRUE(R(0)->GetLevelPtr()->HasLoadedRenderData());
        EXPECT_TRUE(R(0)->IsUpdating());
        ASSERT_TRUE(FramesUntilLoaded(R(0), &sphere, &view));
        ASSERT_TRUE(FramesUntilLoaded(R(1), &sphere, &view));
        EXPECT_FALSE(R(1)->GetLevelPtr()->HasLoadedRenderData());
        EXPECT_FALSE(R(1)->IsUpdating());
        EXPECT_EQ(R(2)->GetLevelPtr(), nullptr);
        EXPECT_FALSE(R(2)->IsLevelLoading());
        mEngine->GetWorld()->Unload();
    }
}

TEST_F(StreamingEngine, ARegionLoaderIsDoneOnceItsRegionsAreReadyAndTheirMarkersPassed)
{
    LoadMap(IntVec3(1000, 0, 1000));
    ASSERT_TRUE(mEngine->GetWorld()->RegionsLoaded());
    struct Case
    {
        const char* what;
        mem::vector<int> regions;
    };
    const Case cases[] = {{"no regions", {}}, {"two regions", {0, 2}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        mem::vector<Region*> regions;
        for (int index : c.regions)
        {
            regions.push_back(R(index));
        }
        RegionLoader loader(mEngine->GetResourceLoader(), regions, false);
        int updates = 0;
        for (; updates < 200 && !loader.GetIsDone(); ++updates)
        {
            loader.Update(0);
            // Until every level is ready no region counts as done.
            if (!loader.GetAreLevelsLoaded())
            {
                EXPECT_FALSE(loader.GetIsDone());
            }
            LevelLoadingThread::Get()->WaitForIdle();
            Frame(nullptr, nullptr);
        }
        ASSERT_TRUE(loader.GetIsDone());
        EXPECT_TRUE(loader.GetAreLevelsLoaded());
        for (Region* region : regions)
        {
            EXPECT_TRUE(region->IsLevelLoaded());
        }
        // Nothing asked for r1.
        EXPECT_EQ(R(1)->GetLevelPtr(), nullptr);
        if (regions.empty())
        {
            EXPECT_EQ(updates, 1);
            continue;
        }
        // Six markers, each placed after the previous one passed, before done.
        EXPECT_GE(updates, 7);
        // Done, it keeps its regions alive while the other regions' countdowns were spread.
        R(0)->PrepareUnload(false);
        loader.Update(0);
        EXPECT_EQ(R(0)->GetFramesNotUpdated(), 0u);
    }
}

TEST_F(StreamingEngine, ARegionLoaderIsDoneWithARegionWhosePathingThePathFinderRefuses)
{
    // Pathing of a version the path finder does not read, as an older tool wrote it.
    std::vector<uint8_t> pathing(24, 0);
    std::memcpy(pathing.data(), "PTHD", 4);
    LoadMap(IntVec3(1000, 0, 1000), pathing);
    ASSERT_TRUE(mEngine->GetWorld()->RegionsLoaded());
    RegionLoader loader(mEngine->GetResourceLoader(), mem::vector<Region*>{R(0)}, false);
    for (int updates = 0; updates < 200 && !loader.GetIsDone(); ++updates)
    {
        loader.Update(0);
        LevelLoadingThread::Get()->WaitForIdle();
        Frame(nullptr, nullptr);
    }
    ASSERT_TRUE(loader.GetIsDone()) << "a wait for pathing that never loads ends once it is refused";
    ASSERT_TRUE(R(0)->IsLevelLoaded());
    EXPECT_NE(R(0)->GetLevelPtr()->GetNavigationData(), nullptr);
    // Refused, the pathing counts as loaded, so that a game waiting on the region goes on; it gave
    // the mesh nothing.
    EXPECT_TRUE(Singleton<NavManager>::Get()->IsNavDataLoaded(R(0)));
    EXPECT_FALSE(Singleton<NavManager>::Get()->GetPathFinder()->HasNavMeshTiles(
        R(0)->GetLevelPtr()->GetNavigationData()));
}

TEST_F(StreamingEngine, TheFrustumFormTakesRegionsJustBeyondTheView)
{
    LoadMap(IntVec3(0, 0, 0));
    // r1 lies 25 beyond this view of r0's frame, r2 far beyond.
    Frustum f;
    f.AddPlane(Plane(Vec3(-1.0f, 0.0f, 0.0f), 39.0f));
    f.AddPlane(Plane(Vec3(1.0f, 0.0f, 0.0f), 200.0f));
    f.AddPlane(Plane(Vec3(0.0f, 0.0f, 1.0f), 200.0f));
    f.AddPlane(Plane(Vec3(0.0f, 0.0f, -1.0f), 200.0f));
    RegionLoader loader(WorldFrustum(R(0), f), true);
    for (int update = 0; update < 200 && !loader.GetIsDone(); ++update)
    {
        loader.Update(0);
        LevelLoadingThread::Get()->WaitForIdle();
        Frame(nullptr, nullptr);
    }
    ASSERT_TRUE(loader.GetIsDone());
    EXPECT_TRUE(R(0)->IsLevelLoaded());
    EXPECT_TRUE(R(1)->IsLevelLoaded());
    EXPECT_TRUE(R(1)->GetLevelPtr()->HasLoadedRenderData());
    EXPECT_EQ(R(2)->GetLevelPtr(), nullptr);
}

TEST_F(StreamingEngine, AFrustumLoaderMarksWhatItShowsAsSeenThisFrame)
{
    LoadMap(IntVec3(0, 0, 0));
    DatabaseWriter records;
    records.AddTextRecord("records/probe.dbr", "Class,ProbeEntity,");
    EntityWorld kit(records);
    // The view of r0's frame reaches x = 39.
    Frustum f;
    f.AddPlane(Plane(Vec3(-1.0f, 0.0f, 0.0f), 39.0f));
    f.AddPlane(Plane(Vec3(1.0f, 0.0f, 0.0f), 200.0f));
    RegionLoader loader(WorldFrustum(R(0), f), false);
    for (int update = 0; update < 200 && !loader.GetIsDone(); ++update)
    {
        loader.Update(0);
        LevelLoadingThread::Get()->WaitForIdle();
        Frame(nullptr, nullptr);
    }
    ASSERT_TRUE(loader.GetIsDone());
    Level* level = R(0)->GetLevelPtr();
    ASSERT_NE(level, nullptr);
    mem::vector<ProbeEntity*> probes;
    for (const float x : {0.0f, 60.0f})
    {
        auto* probe = kit.manager->CreateObjectFromFile<ProbeEntity>("records/probe.dbr");
        ASSERT_NE(probe, nullptr);
        level->AddEntity(probe, Coords(Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(x, 0.0f, 0.0f)));
        probes.push_back(probe);
    }

    Frame(nullptr, nullptr);
    const unsigned frame = mEngine->GetFrameCount();
    ASSERT_NE(frame, 0u);
    loader.Update(0);
    EXPECT_EQ(probes[0]->mLastVisibleFrame, frame) << "in the view";
    EXPECT_EQ(probes[1]->mLastVisibleFrame, 0u) << "outside it";
    for (ProbeEntity* probe : probes)
    {
        level->RemoveEntity(probe, true);
    }
}

TEST(EditorStreaming, RegionsAreDecidedNearestFirstEvenFarFromTheOrigin)
{
    test::CapturingEngine log;
    test::ScratchFolder folder{"editor-streaming"};
    FileSystem files;
    files.AddSource(FileSystem::kPartitionMain, folder.Path(), "", false, false, false);
    log.SetFileSystem(&files);
    log.SetEditorMode(true);
    {
        World world;
        // Squared distances from the sphere past 2^31 (about 46,341 units away) must not wrap.
        const struct
        {
            const char* name;
            int x;
        } regions[] = {{"far", 50000}, {"near", 100}, {"farther", -70000}, {"middle", 30000}};
        for (const auto& region : regions)
        {
            world.AddRegion(region.name, IntVec3(region.x, 0, 0), ABBox(Vec3(), Vec3(5.0f, 5.0f, 5.0f)),
                            RegionId());
        }
        // One sphere reaching them all; the view lies 25 above every box, so each is only kept
        // alive and queued for a background load, in the order decided.
        const mem::vector<Sphere> interest = {Sphere(Vec3(0.0f, 0.0f, 0.0f), 1e6f)};
        Frustum above;
        above.AddPlane(Plane(Vec3(0.0f, 1.0f, 0.0f), -30.0f));
        const mem::vector<WorldFrustum> views = {WorldFrustum(world.GetRegion(0), above)};
        world.Update(interest, views);
        LevelLoadingThread::Get()->WaitForIdle();
        std::vector<std::string> queued;
        for (const auto& record : log.Records())
        {
            const std::string prefix = "Queuing load of level data for region ";
            if (record.mText.rfind(prefix, 0) == 0)
            {
                queued.push_back(record.mText.substr(prefix.size()));
            }
        }
        EXPECT_EQ(queued, std::vector<std::string>({"near", "middle", "far", "farther"}));
        world.Unload();
    }
    log.SetEditorMode(false);
    log.SetFileSystem(nullptr);
}

} // namespace

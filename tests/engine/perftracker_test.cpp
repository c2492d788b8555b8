// The performance tracker on a started headless engine: which frames it gathers, when a second
// is flushed into which cell of which region, what a cell keeps, and the file it writes.
#include "engine/perftracker.h"

#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "engine/math/intvec3.h"
#include "engine/worldvec3.h"
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "render/graphicsengine.h"
#include "world/region.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

namespace GAME
{
namespace
{

class PerfTrackerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mEngine = test::CreateGameEngine(mFolder.Path());
        GraphicsEngineSettings settings = test::HeadlessSettings();
        settings.deviceName = DeviceName();
        mEngine->Initialize(nullptr, settings, false, nullptr, std::string(), false, true, "nosound", false,
                            false);
        World* world = mEngine->GetWorld();
        ASSERT_NE(world, nullptr);
        // Region "near" spans x -50..45 (95 units: 10 columns) and z 0..40 (4 rows).
        world->AddRegion("near", IntVec3(1000, 0, 2000),
                         ABBox(Vec3(-2.5f, 0.0f, 20.0f), Vec3(47.5f, 10.0f, 20.0f)), RegionId());
        world->AddRegion("far", IntVec3(-300, 0, 0), ABBox(Vec3(0.0f, 0.0f, 0.0f), Vec3(10.0f, 10.0f, 10.0f)),
                         RegionId());
        mNear = world->GetRegion(0);
        mFar = world->GetRegion(1);
    }
    void TearDown() override { test::DestroyGameEngine(mEngine); }

    virtual std::string DeviceName() const { return "headless"; }

    // Frames of ms each at the location.
    void Frames(PerfTracker& tracker, const WorldVec3& at, int count, unsigned ms)
    {
        for (int i = 0; i < count; ++i)
        {
            tracker.Update(at, ms);
        }
    }

    static const PerfTracker::Cell& CellAt(const PerfTracker& tracker, uint32_t region, uint32_t x,
                                           uint32_t z)
    {
        const PerfTracker::Grid* grid = tracker.GetGrid(region);
        EXPECT_NE(grid, nullptr);
        return grid->cells.at(x + z * grid->width);
    }

    test::ScratchFolder mFolder{"perftracker"};
    Engine* mEngine = nullptr;
    Region* mNear = nullptr;
    Region* mFar = nullptr;
};

TEST_F(PerfTrackerTest, IgnoresLongFramesAndLocationsOutsideTheWorld)
{
    PerfTracker tracker;
    const WorldVec3 here(mNear, Vec3(0.0f, 0.0f, 5.0f));
    tracker.Update(here, 251);
    tracker.Update(here, static_cast<unsigned>(-5));
    tracker.Update(WorldVec3(nullptr, Vec3()), 16);
    EXPECT_EQ(tracker.GetElapsed(), 0u);
    EXPECT_EQ(tracker.GetFrames(), 0u);
    tracker.Update(here, 250);
    EXPECT_EQ(tracker.GetElapsed(), 250u);
    EXPECT_EQ(tracker.GetFrames(), 1u);
    EXPECT_EQ(tracker.GetRegionCount(), 2u);
}

TEST_F(PerfTrackerTest, ASecondOfFramesFlushesIntoTheCellOfTheLocation)
{
    PerfTracker tracker;
    // Region-local x 0 is 50 units past the box's smallest x: ceil(5.0) is column 5; z 5 is row 1.
    const WorldVec3 here(mNear, Vec3(0.0f, 3.0f, 5.0f));
    Frames(tracker, here, 62, 16);
    EXPECT_EQ(tracker.GetFrames(), 62u);
    EXPECT_FALSE(tracker.HasSamples());
    tracker.Update(here, 16);
    EXPECT_EQ(tracker.GetFrames(), 0u);
    EXPECT_EQ(tracker.GetElapsed(), 0u);
    ASSERT_TRUE(tracker.HasSamples());

    const PerfTracker::Grid* grid = tracker.GetGrid(0);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->width, 10u);
    EXPECT_EQ(grid->depth, 4u);
    EXPECT_EQ(grid->originX, -50.0f);
    EXPECT_EQ(grid->originZ, 0.0f);
    EXPECT_TRUE(tracker.GetGrid(1)->cells.empty());

    const PerfTracker::Cell& cell = CellAt(tracker, 0, 5, 1);
    EXPECT_EQ(cell.framesPerSecond, 62);
    EXPECT_EQ(cell.x, 0);
    EXPECT_EQ(cell.z, 5);
    EXPECT_GT(cell.systemMemory, 0);
    EXPECT_LT(cell.freeVideoMemory, 65535);
    // Every other cell still has its initial values.
    const PerfTracker::Cell& untouched = CellAt(tracker, 0, 4, 1);
    EXPECT_EQ(untouched.framesPerSecond, 255);
    EXPECT_EQ(untouched.freeVideoMemory, 65535);
    EXPECT_EQ(untouched.systemMemory, 0);
}

TEST_F(PerfTrackerTest, CellColumnsRoundUpAndTheFarEdgeIsDropped)
{
    const struct
    {
        float x;
        float z;
        int column; // -1: dropped
        int row;
    } cases[] = {
        {-50.0f, 0.0f, 0, 0},  // the smallest corner itself
        {-49.5f, 0.5f, 1, 1},  // anything past it: the next column and row
        {-40.0f, 10.0f, 1, 1}, // up to 10 units past
        {-39.9f, 10.1f, 2, 2}, {40.0f, 25.0f, 9, 3},
        {44.0f, 5.0f, -1, 0},  // ceil(9.4): column 10 {45.0f, 5.0f, -1, 0}, // 95 units: column 10 of 10
        {-51.0f, 5.0f, 0, 1},  // just before the box: ceil(-0.1) is column 0
        {-61.0f, 5.0f, -1, 1}, // far before it
        {0.0f, 35.0f, -1, 4},  // row 4 of 4
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
        PerfTracker tracker;
        Frames(tracker, WorldVec3(mNear, Vec3(c.x, 0.0f, c.z)), 41, 25);
        const PerfTracker::Grid* grid = tracker.GetGrid(0);
        ASSERT_NE(grid, nullptr);
        int flushed = 0;
        for (uint32_t i = 0; i < grid->cells.size(); ++i)
        {
            if (grid->cells[i].framesPerSecond != 255)
            {
                ++flushed;
                EXPECT_EQ(static_cast<int>(i % grid->width), c.column);
                EXPECT_EQ(static_cast<int>(i / grid->width), c.row);
            }
        }
        EXPECT_EQ(flushed, c.column >= 0 ? 1 : 0);
    }
}

TEST_F(PerfTrackerTest, ACellKeepsTheWorstSecond)
{
    PerfTracker tracker;
    // The far region spans -10..10 on both axes: 2 x 2 cells.
    const WorldVec3 here(mFar, Vec3(-5.0f, 0.0f, -5.0f));
    Frames(tracker, here, 41, 25); // 41 frames in 1025 ms: 40 per second
    EXPECT_EQ(CellAt(tracker, 1, 1, 1).framesPerSecond, 40);
    Frames(tracker, here, 56, 18); // 56 frames in 1008 ms: 55 per second
    EXPECT_EQ(CellAt(tracker, 1, 1, 1).framesPerSecond, 40);
    // A later worse second in the same cell replaces it; the latest position is kept.
    const WorldVec3 nearby(mFar, Vec3(-2.0f, 0.0f, -3.0f));
    Frames(tracker, nearby, 5, 210);
    const PerfTracker::Cell& cell = CellAt(tracker, 1, 1, 1);
    EXPECT_EQ(cell.framesPerSecond, 4);
    EXPECT_EQ(cell.x, -2);
    EXPECT_EQ(cell.z, -3);
}

TEST_F(PerfTrackerTest, NewRegionsStartTheGridsAgain)
{
    PerfTracker tracker;
    Frames(tracker, WorldVec3(mFar, Vec3()), 41, 25);
    ASSERT_TRUE(tracker.HasSamples());
    mEngine->GetWorld()->AddRegion("third", IntVec3(), ABBox(Vec3(), Vec3(5.0f, 5.0f, 5.0f)), RegionId());
    tracker.Update(WorldVec3(mFar, Vec3()), 16);
    EXPECT_EQ(tracker.GetRegionCount(), 3u);
    EXPECT_FALSE(tracker.HasSamples());
}

TEST_F(PerfTrackerTest, CellsWithoutDrawCallsAreNotWritten)
{
    PerfTracker tracker;
    const std::string path = mFolder / "stats.csv";
    EXPECT_FALSE(tracker.WriteToFile(path));
    EXPECT_FALSE(std::filesystem::exists(path));

    // The headless device draws nothing, so the flushed cell has no draw calls.
    Frames(tracker, WorldVec3(mFar, Vec3()), 41, 25);
    ASSERT_TRUE(tracker.HasSamples());
    ASSERT_TRUE(tracker.WriteToFile(path));
    EXPECT_EQ(test::ReadFile(path),
              "Location, Region, Minimum FPS, Draw Calls, Faces, Lights, Shadowed Lights, "
              "Reflections, Objects, Free Video Memory (MB), System Memory (MB) \r\n");
    EXPECT_FALSE(tracker.WriteToFile(mFolder / "missing/stats.csv"));
}

// The headless device built to report 12000 faces in 340 draw calls every frame.
class PerfTrackerSceneTest : public PerfTrackerTest
{
protected:
    std::string DeviceName() const override { return "libgame_render_fixedscene"; }
};

TEST_F(PerfTrackerSceneTest, TheFileListsEveryCellThatSawDrawCalls)
{
    PerfTracker tracker;
    Frames(tracker, WorldVec3(mFar, Vec3(-5.0f, 0.0f, -5.0f)), 41, 25);
    Frames(tracker, WorldVec3(mNear, Vec3(0.0f, 3.0f, 5.0f)), 63, 16);
    Frames(tracker, WorldVec3(mNear, Vec3(-44.5f, 3.0f, 28.7f)), 56, 18);
    const std::string path = mFolder / "stats.csv";
    ASSERT_TRUE(tracker.WriteToFile(path));

    const std::string text = test::ReadFile(path);
    const std::string header = "Location, Region, Minimum FPS, Draw Calls, Faces, Lights, Shadowed Lights, "
                               "Reflections, Objects, Free Video Memory (MB), System Memory (MB) \r\n";
    ASSERT_EQ(text.compare(0, header.size(), header), 0) << text;
    // Regions in index order, cells row by row; the world position is the region's offset plus
    // the position in it, truncated.
    const std::regex rows("<1000 0 2005>, near, 62, 340, 12000, 0, 0, 0, \\d+, \\d+, \\d+ \r\n"
                          "<956 0 2028>, near, 55, 340, 12000, 0, 0, 0, \\d+, \\d+, \\d+ \r\n"
                          "<-305 0 -5>, far, 40, 340, 12000, 0, 0, 0, \\d+, \\d+, \\d+ \r\n");
    EXPECT_TRUE(std::regex_match(text.substr(header.size()), rows)) << text;

    // The free video memory and the process memory columns are the cell's worst, in MiB.
    const PerfTracker::Cell& cell = CellAt(tracker, 1, 1, 1);
    const std::string far = "<-305 0 -5>, far, 40, 340, 12000, 0, 0, 0, " + std::to_string(cell.objects) +
                            ", " + std::to_string(cell.freeVideoMemory) + ", " +
                            std::to_string(cell.systemMemory) + " \r\n";
    EXPECT_NE(text.find(far), std::string::npos) << text;
    EXPECT_LE(cell.freeVideoMemory, 1024);
    EXPECT_GT(cell.systemMemory, 0);
    EXPECT_EQ(cell.faces, 12000);
}

TEST_F(PerfTrackerTest, TheEngineGathersOnlyWhileEnabledAndWritesWhenTheWorldUnloads)
{
    const WorldVec3 here(mFar, Vec3());
    mEngine->UpdatePerfTracker(here, 16);
    EXPECT_EQ(mEngine->GetPerfTracker().GetFrames(), 0u);
    mEngine->EnablePerfStats(true);
    for (int i = 0; i < 41; ++i)
    {
        mEngine->UpdatePerfTracker(here, 25);
    }
    EXPECT_TRUE(mEngine->GetPerfTracker().HasSamples());

    mEngine->GetWorld()->SetFileName("levels/world01.map");
    mEngine->UnloadWorld();
    EXPECT_EQ(mEngine->GetPerfTracker().GetRegionCount(), 0u);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(mFolder / "PerfStats"))
    {
        ++files;
        EXPECT_EQ(entry.path().filename().string().rfind("world01_", 0), 0u) << entry.path();
        EXPECT_EQ(entry.path().extension(), ".csv");
    }
    EXPECT_EQ(files, 1);
}

TEST(ProcessMemory, ReadsTheResidentSize)
{
    const unsigned before = GetProcessMemoryUsage();
    EXPECT_GT(before, 1024u * 1024u);
    // Touching 64 MiB makes it resident.
    std::string block(64u * 1024u * 1024u, 'x');
    EXPECT_GE(GetProcessMemoryUsage(), before + 60u * 1024u * 1024u);
    EXPECT_EQ(block[12345], 'x');
}

} // namespace
} // namespace GAME

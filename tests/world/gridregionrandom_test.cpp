// Random grids: the rows and rooms a floor is cut into, the walls and openings put into the
// lattice, the block that stores only size and tile set, and a fresh layout on every load.
#include "world/gridregionrandom.h"

#include "engine/core/timer.h"
#include "engine/math/intvec3.h"
#include "fixtures/enginefixture.h"
#include "fixtures/tempfolder.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"
#include "world/level.h"
#include "world/region.h"
#include "world/regionid.h"
#include "world/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

using namespace GAME;

namespace
{

using Plan = GridRegionRandom::FloorPlan;
using Room = GridRegionRandom::Room;

// The room holding cell (x, z), or -1.
int RoomAt(const Plan& plan, int x, int z)
{
    for (size_t r = 0; r < plan.rooms.size(); ++r)
    {
        const Room& room = plan.rooms[r];
        if (x >= room.x && x < room.x + room.width && z >= room.z && z < room.z + room.depth)
        {
            return int(r);
        }
    }
    return -1;
}

// The lengths cover `cells` exactly, each from 3 to `most` + 2 cells (a remainder under 3
// joins the last), or one length of all the cells when there are fewer than 3.
void ExpectLengths(const std::vector<int>& lengths, int cells, int most, const std::string& what)
{
    int sum = 0;
    for (const int length : lengths)
    {
        sum += length;
        if (cells < 3)
        {
            EXPECT_EQ(length, cells) << what;
        }
        else
        {
            EXPECT_GE(length, 3) << what;
            EXPECT_LE(length, most + 2) << what;
        }
    }
    EXPECT_EQ(sum, cells) << what;
}

// Every lattice point an opening clears lies on a wall between two different open rooms.
void ExpectOpeningsBetweenOpenRooms(const Plan& plan, const std::string& what)
{
    auto open = [&](int x, int z)
    {
        const int r = RoomAt(plan, x, z);
        return r >= 0 && plan.rooms[size_t(r)].type == 0 ? r : -1;
    };
    for (const GridRegionRandom::Stretch& opening : plan.openings)
    {
        const bool alongZ = opening.x0 == opening.x1;
        const int from = alongZ ? opening.z0 : opening.x0;
        const int to = alongZ ? opening.z1 : opening.x1;
        const int line = (alongZ ? opening.x0 : opening.z0) / 2;
        for (int p = from; p < to; ++p)
        {
            // The cells on either side of the point; a corner point looks at both cells along
            // the line, which must then belong to the same two rooms.
            for (const int along : {(p - 1) / 2, p / 2})
            {
                const int low = alongZ ? open(line - 1, along) : open(along, line - 1);
                const int high = alongZ ? open(line, along) : open(along, line);
                EXPECT_GE(low, 0) << what << " point " << p;
                EXPECT_GE(high, 0) << what << " point " << p;
                EXPECT_NE(low, high) << what << " point " << p;
            }
        }
    }
}

TEST(GridRegionRandom, FloorPlansCutRowsAndRoomsWithinTheirBounds)
{
    const struct
    {
        int width;
        int depth;
    } sizes[] = {{0, 5}, {5, 0}, {1, 1}, {2, 7}, {3, 3}, {7, 2}, {10, 10}, {40, 37}, {64, 64}, {100, 5}};
    Plan plan;
    for (const auto& size : sizes)
    {
        for (uint32_t seed = 0; seed < 300; ++seed)
        {
            const std::string what = std::to_string(size.width) + "x" + std::to_string(size.depth) +
                                     " seed " + std::to_string(seed);
            GridRegionRandom::Random random(seed * 7919u + 1u);
            GridRegionRandom::PlanFloor(size.width, size.depth, random, plan);
            ExpectLengths(std::vector<int>(plan.rowDepths.begin(), plan.rowDepths.end()), size.depth,
                          size.depth / 16 + 3, what + " rows");
            if (size.width == 0 || size.depth == 0)
            {
                EXPECT_TRUE(plan.rooms.empty()) << what;
                continue;
            }
            // Each row is cut into rooms of that row's depth, side by side from x = 0.
            size_t next = 0;
            int z = 0;
            for (const int depth : plan.rowDepths)
            {
                std::vector<int> widths;
                int x = 0;
                for (; next < plan.rooms.size() && plan.rooms[next].z == z; ++next)
                {
                    EXPECT_EQ(plan.rooms[next].x, x) << what;
                    EXPECT_EQ(plan.rooms[next].depth, depth) << what;
                    widths.push_back(plan.rooms[next].width);
                    x += plan.rooms[next].width;
                }
                ExpectLengths(widths, size.width, size.width / 16 + 3, what + " rooms");
                z += depth;
            }
            EXPECT_EQ(next, plan.rooms.size()) << what;
            ExpectOpeningsBetweenOpenRooms(plan, what);
        }
    }
}

TEST(GridRegionRandom, GeneratorFollowsTheMinimalStandardSequence)
{
    // From seed 1 the minimal standard generator gives 16807, 282475249, ... and its
    // 10000th value is 1043618065.
    EXPECT_EQ(GridRegionRandom::Random(1).Next(), 282475249);
    GridRegionRandom::Random fromOne(1);
    int32_t value = 16807;
    for (int n = 2; n <= 10000; ++n)
    {
        value = fromOne.Next();
    }
    EXPECT_EQ(value, 1043618065);
    // A seed of a full 32 bits still lands inside the generator's range.
    GridRegionRandom::Random high(0xFFFFFFFFu);
    const int32_t first = high.Next();
    EXPECT_GE(first, 0);
    EXPECT_LT(first, 2147483647);
}

// A room whose neighbours' floors the rows set, probed around a 3 x 3 room in a 9 x 1 x 5 grid.
TEST(GridRegionRandom, RoomsConnectThroughTheCellsJustOutsideThem)
{
    const struct
    {
        Room room;
        int cellX;
        int cellZ;
        int8_t floor;
        bool connected;
    } rows[] = {
        {{3, 1, 3, 3, 0}, 2, 2, 1, true},  // west
        {{3, 1, 3, 3, 0}, 6, 3, 1, true},  // east, at x + width
        {{3, 1, 3, 3, 0}, 4, 0, 1, true},  // south
        {{3, 1, 3, 3, 0}, 5, 4, 1, true},  // north, at z + depth
        {{3, 1, 3, 3, 0}, 4, 2, 1, false}, // inside, where x + 1 and z + 1 lie
        {{3, 1, 3, 3, 0}, 6, 3, 2, false}, // only a floor of exactly 1 counts
        {{3, 1, 3, 3, 0}, 7, 2, 1, false}, // two cells away
        {{3, 1, 3, 3, 0}, 2, 0, 1, false}, // diagonal
        {{6, 0, 3, 5, 0}, 5, 4, 1, true},  // a room at the grid's east border
        {{0, 0, 3, 5, 0}, 4, 2, 1, false}, // a room at the west border, beyond its east side
    };
    for (const auto& row : rows)
    {
        GridRegionRandom grid;
        grid.Resize(9, 1, 5);
        grid.SetCellFloor(row.cellX, 0, row.cellZ, row.floor);
        EXPECT_EQ(grid.IsRoomConnected(row.room, 0), row.connected)
            << "room at " << row.room.x << "," << row.room.z << " cell " << row.cellX << "," << row.cellZ;
    }
}

std::vector<int8_t> Lattice(const GridRegion& grid)
{
    std::vector<int8_t> values;
    for (int i = 0; i <= 2 * grid.GetWidthInCells(); ++i)
    {
        for (int y = 0; y < grid.GetHeightInCells(); ++y)
        {
            for (int k = 0; k <= 2 * grid.GetDepthInCells(); ++k)
            {
                values.push_back(grid.GetLatticeValue(i, y, k));
            }
        }
    }
    return values;
}

std::vector<uint8_t> RandomBlock(uint32_t width, uint32_t height, uint32_t depth, int32_t version = 1)
{
    BinaryWriter writer;
    writer.WriteInt32(version);
    writer.WriteString("records/missing/gridsystem.dbr");
    writer.WriteUInt32(width);
    writer.WriteUInt32(height);
    writer.WriteUInt32(depth);
    return std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength());
}

// Loads the block into a new grid and returns the second the layout was drawn in, or the
// second before it when the clock moved on during the load (the caller tries again).
uint32_t LoadWithin(GridRegionRandom& grid, const std::vector<uint8_t>& block, bool& sameSecond)
{
    const uint32_t before = GetUnixTime();
    BinaryReader reader(block.data(), uint32_t(block.size()));
    EXPECT_TRUE(grid.Load(reader));
    sameSecond = GetUnixTime() == before;
    return before;
}

// The layout a load made in the given second, floor by floor, against the lattice it left:
// open rooms have floors and closed ones none, every room is walled all round, and exactly the
// openings' points are cleared.
void ExpectLayoutOfSecond(const GridRegion& grid, uint32_t second)
{
    const int w = grid.GetWidthInCells();
    const int d = grid.GetDepthInCells();
    GridRegionRandom::Random random(second);
    Plan plan;
    for (int y = 0; y < grid.GetHeightInCells(); ++y)
    {
        GridRegionRandom::PlanFloor(w, d, random, plan);
        std::vector<int8_t> expected(size_t(2 * w + 1) * size_t(2 * d + 1), 0);
        auto at = [&](int i, int k) -> int8_t&
        { return expected[size_t(i) * size_t(2 * d + 1) + size_t(k)]; };
        for (const Room& room : plan.rooms)
        {
            for (int z = room.z; z < room.z + room.depth; ++z)
            {
                for (int x = room.x; x < room.x + room.width; ++x)
                {
                    at(2 * x + 1, 2 * z + 1) = room.type == 0 ? 1 : 0;
                }
            }
            // Each wall runs one point past its far corner where the lattice goes on.
            for (int i = 2 * room.x; i <= std::min(2 * (room.x + room.width) + 1, 2 * w); ++i)
            {
                at(i, 2 * room.z) = at(i, 2 * (room.z + room.depth)) = 1;
            }
            for (int k = 2 * room.z; k <= std::min(2 * (room.z + room.depth) + 1, 2 * d); ++k)
            {
                at(2 * room.x, k) = at(2 * (room.x + room.width), k) = 1;
            }
        }
        for (const GridRegionRandom::Stretch& opening : plan.openings)
        {
            for (int i = opening.x0; i < opening.x1; ++i)
            {
                at(i, opening.z0) = 0;
            }
            for (int k = opening.z0; opening.x0 == opening.x1 && k < opening.z1; ++k)
            {
                at(opening.x0, k) = 0;
            }
        }
        for (int i = 0; i <= 2 * w; ++i)
        {
            for (int k = 0; k <= 2 * d; ++k)
            {
                ASSERT_EQ(grid.GetLatticeValue(i, y, k), at(i, k))
                    << "floor " << y << " point " << i << "," << k;
            }
        }
    }
}

TEST(GridRegionRandom, LoadLaysOutTheSecondsLayoutAndRepeatsItWithinTheSecond)
{
    test::CapturingEngine engine;
    const std::vector<uint8_t> block = RandomBlock(23, 2, 19);
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        GridRegionRandom first;
        GridRegionRandom second;
        bool firstInSecond = false;
        bool secondInSecond = false;
        const uint32_t when = LoadWithin(first, block, firstInSecond);
        const uint32_t again = LoadWithin(second, block, secondInSecond);
        if (!firstInSecond || !secondInSecond || when != again)
        {
            continue;
        }
        EXPECT_EQ(first.GetWidthInCells(), 23);
        EXPECT_EQ(first.GetHeightInCells(), 2);
        EXPECT_EQ(first.GetDepthInCells(), 19);
        EXPECT_EQ(Lattice(first), Lattice(second));
        ExpectLayoutOfSecond(first, when);
        return;
    }
    FAIL() << "the clock moved on during every attempt";
}

TEST(GridRegionRandom, EditorLoadsLeaveTheLatticeEmpty)
{
    test::CapturingEngine engine;
    engine.SetEditorMode(true);
    GridRegionRandom grid;
    const std::vector<uint8_t> block = RandomBlock(12, 2, 9);
    BinaryReader reader(block.data(), uint32_t(block.size()));
    ASSERT_TRUE(grid.Load(reader));
    EXPECT_EQ(grid.GetWidthInCells(), 12);
    EXPECT_EQ(Lattice(grid), std::vector<int8_t>(size_t(25 * 2 * 19), 0));
}

TEST(GridRegionRandom, SavesOnlyItsSizeAndTileSetAndRefusesOtherBlocks)
{
    test::CapturingEngine engine;
    engine.SetEditorMode(true);
    GridRegionRandom grid;
    grid.Resize(4, 3, 2);
    BinaryWriter writer;
    grid.Save(writer);
    // Version, the name's length and bytes, then the size.
    const uint8_t expected[] = {1, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0};
    ASSERT_EQ(writer.GetLength(), sizeof expected);
    EXPECT_EQ(std::vector<uint8_t>(writer.GetBuffer(), writer.GetBuffer() + writer.GetLength()),
              std::vector<uint8_t>(std::begin(expected), std::end(expected)));

    const uint32_t most = uint32_t(GridRegion::kMaxCellsPerAxis);
    const struct
    {
        std::vector<uint8_t> block;
        const char* logged;
    } refused[] = {
        {RandomBlock(4, 3, 2, 2), "version 2"},
        {RandomBlock(4, 3, 2, 0), "version 0"},
        {std::vector<uint8_t>(expected, expected + 12), "ends"},
        {RandomBlock(most + 1, 1, 1), "Random grid block"},
        {RandomBlock(1, 1, 0xFFFFFFFFu), "Random grid block"},
        {RandomBlock(most, most, most), "Random grid block"},
    };
    for (const auto& row : refused)
    {
        engine.Clear();
        GridRegionRandom other;
        BinaryReader reader(row.block.data(), uint32_t(row.block.size()));
        EXPECT_FALSE(other.Load(reader)) << row.logged;
        EXPECT_TRUE(engine.Logged(row.logged)) << row.logged;
        EXPECT_EQ(other.GetWidthInCells(), 0) << row.logged;
    }
}

TEST(GridRegionRandom, ALevelSavedWithARandomGridReloadsWithANewLayout)
{
    test::CapturingEngine engine;
    test::ScratchFolder folder{"random-grid-level"};
    World world;
    world.AddRegion("crypt", IntVec3(), ABBox(Vec3(), Vec3(256.0f, 64.0f, 256.0f)), RegionId());
    Region* region = world.GetRegion(0);
    const std::string path = folder / "crypt.lvl";
    {
        Level saved(region);
        saved.NewGrid(20, 2, 20, kGridTypeRandom);
        ASSERT_TRUE(saved.Save(path.c_str(), false));
    }
    const std::string bytes = test::ReadFile(path);
    ASSERT_FALSE(bytes.empty());

    // Each load lays out the layout of its second; a later second gives another.
    std::vector<std::vector<int8_t>> layouts;
    uint32_t last = 0;
    for (int attempt = 0; attempt < 6 && layouts.size() < 2; ++attempt)
    {
        while (GetUnixTime() == last)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Level level(region);
        const uint32_t before = GetUnixTime();
        ASSERT_TRUE(level.Load(bytes.data(), int(bytes.size()), false, false));
        ASSERT_TRUE(IsA<GridRegionRandom>(level.GetGrid()));
        const auto* grid = static_cast<const GridRegionRandom*>(level.GetGrid());
        ASSERT_EQ(grid->GetWidthInCells(), 20);
        ASSERT_EQ(grid->GetHeightInCells(), 2);
        if (GetUnixTime() != before)
        {
            continue;
        }
        ExpectLayoutOfSecond(*grid, before);
        layouts.push_back(Lattice(*grid));
        last = before;
    }
    ASSERT_EQ(layouts.size(), 2u);
    EXPECT_NE(layouts[0], layouts[1]);
}

} // namespace

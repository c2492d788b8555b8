// A random grid's block inside a level's ground chunk, little-endian:
//   int32 version (1), uint32 name length, name bytes (the tile set's record, not terminated),
//   uint32 width, height, depth in cells.
// The layout itself is never stored; a name longer than the string limit or than the bytes
// left leaves the grid without a name and skips nothing, as the other grid blocks do.
#include "world/gridregionrandom.h"

#include "engine/core/log.h"
#include "engine/core/timer.h"
#include "engine/engine.h"
#include "io/binaryreader.h"
#include "io/binarywriter.h"

#include <algorithm>
#include <string>

namespace GAME
{

GAME_RTTI_DEFINE(GridRegionRandom, GridRegion)

namespace
{

constexpr int32_t kRandomBlockVersion = 1;
constexpr int64_t kModulus = 2147483647;
constexpr int64_t kMultiplier = 16807;
constexpr int64_t kQuotient = 127773; // kModulus / kMultiplier
constexpr int64_t kRemainder = 2836;  // kModulus % kMultiplier
// Rows and rooms are at least this many cells; a smaller remainder joins the last one.
constexpr int kMinRoomCells = 3;
// Percentages: rooms under the first are open; shared walls under the second get a doorway,
// under the third are opened whole.
constexpr int kOpenRoomChance = 70;
constexpr int kDoorwayChance = 50;
constexpr int kOpenWallChance = 75;

// Lengths of rows (or of the rooms in a row) that fill `cells`, each from 3 to `most` cells
// unless the space is smaller; what is left under 3 joins the last length.
void DrawLengths(int cells, int most, GridRegionRandom::Random& random, mem::vector<int32_t>& out)
{
    while (cells > 0)
    {
        const int low = std::min(cells, kMinRoomCells);
        int span = std::min(cells, most) - low + 1;
        if (span == 0)
        {
            span = 1;
        }
        int length = low + random.Next() % span;
        if (cells - length < kMinRoomCells)
        {
            length = cells;
        }
        out.push_back(length);
        cells -= length;
    }
}

} // namespace

GridRegionRandom::Random::Random(uint32_t seed) : mState(seed)
{
    Next();
}

int32_t GridRegionRandom::Random::Next()
{
    // Schrage's decomposition keeps every product inside 32 bits for states below the modulus;
    // the first step from a 32-bit seed stays inside 64.
    int64_t next = kMultiplier * (mState % kQuotient) - kRemainder * (mState / kQuotient);
    if (next < 0)
    {
        next += kModulus;
    }
    mState = next;
    return int32_t(next);
}

GridRegionRandom::GridRegionRandom() = default;
GridRegionRandom::~GridRegionRandom() = default;

bool GridRegionRandom::Load(BinaryReader& reader)
{
    ClearPortalRecords();
    const int32_t version = reader.ReadInt32();
    if (version != kRandomBlockVersion)
    {
        LogRelease(kLogError, "Random grid block has version %d; only %d is read.", version,
                   kRandomBlockVersion);
        return false;
    }
    std::string name;
    if (!reader.ReadString(name) && !reader.HasFailed())
    {
        // Its length word is read and the grid's name is empty: a save writes a length of 0.
        LeaveOut("its random grid block's system name, which did not read");
    }
    const uint32_t width = reader.ReadUInt32();
    const uint32_t height = reader.ReadUInt32();
    const uint32_t depth = reader.ReadUInt32();
    if (reader.HasFailed())
    {
        LogRelease(kLogError, "Random grid block ends before its size.");
        return false;
    }
    if (reader.GetRemaining() > 0)
    {
        LeaveOut("its random grid block's bytes past its size");
    }
    // The block carries no cells, so nothing but the maxima bounds the grid it asks for.
    if (!CheckSize(int64_t(width), int64_t(height), int64_t(depth), "Random grid block"))
    {
        return false;
    }
    SetSystem(name);
    Resize(int(width), int(height), int(depth));
    if (gEngine == nullptr || !gEngine->IsEditorMode())
    {
        Randomize();
    }
    return true;
}

void GridRegionRandom::Save(BinaryWriter& writer) const
{
    writer.WriteInt32(kRandomBlockVersion);
    writer.WriteString(GetSystemFileName());
    writer.WriteInt32(GetWidthInCells());
    writer.WriteInt32(GetHeightInCells());
    writer.WriteInt32(GetDepthInCells());
}

bool GridRegionRandom::IsRoomConnected(const Room& room, int floor) const
{
    const int width = GetWidthInCells();
    const int depth = GetDepthInCells();
    auto open = [&](int x, int z) { return GetCellFloor(x, floor, z) == 1; };
    for (int n = 0; n < room.depth; ++n)
    {
        if ((room.x > 0 && open(room.x - 1, room.z + n)) ||
            (room.x + room.width < width && open(room.x + room.width, room.z + n)))
        {
            return true;
        }
    }
    for (int n = 0; n < room.width; ++n)
    {
        if ((room.z > 0 && open(room.x + n, room.z - 1)) ||
            (room.z + room.depth < depth && open(room.x + n, room.z + room.depth)))
        {
            return true;
        }
    }
    return false;
}

void GridRegionRandom::PlanFloor(int width, int depth, Random& random, FloorPlan& plan)
{
    plan.rowDepths.clear();
    plan.rooms.clear();
    plan.sharedWalls.clear();
    plan.openings.clear();

    DrawLengths(depth, depth / 16 + kMinRoomCells, random, plan.rowDepths);
    mem::vector<int32_t> widths;
    int z = 0;
    for (const int32_t rowDepth : plan.rowDepths)
    {
        widths.clear();
        DrawLengths(width, width / 16 + kMinRoomCells, random, widths);
        int x = 0;
        for (const int32_t roomWidth : widths)
        {
            plan.rooms.push_back(Room{x, z, roomWidth, rowDepth, 0});
            x += roomWidth;
        }
        z += rowDepth;
    }
    for (Room& room : plan.rooms)
    {
        room.type = random.Next() % 101 < kOpenRoomChance ? 0 : 1;
    }

    // Walls shared by two open rooms, from the first edge after the common start corner to the
    // common end corner; rooms meeting only at a corner give a stretch that ends before it starts.
    for (size_t i = 0; i < plan.rooms.size(); ++i)
    {
        const Room& a = plan.rooms[i];
        for (size_t j = i + 1; j < plan.rooms.size(); ++j)
        {
            const Room& b = plan.rooms[j];
            if (a.type != 0 || b.type != 0)
            {
                continue;
            }
            if (a.x == b.x + b.width || a.x + a.width == b.x)
            {
                const int32_t line = a.x == b.x + b.width ? 2 * a.x : 2 * b.x;
                plan.sharedWalls.push_back(Stretch{line, 2 * std::max(a.z, b.z) + 1, line,
                                                   2 * std::min(a.z + a.depth, b.z + b.depth)});
            }
            if (a.z == b.z + b.depth || a.z + a.depth == b.z)
            {
                const int32_t line = a.z == b.z + b.depth ? 2 * a.z : 2 * b.z;
                plan.sharedWalls.push_back(Stretch{2 * std::max(a.x, b.x) + 1, line,
                                                   2 * std::min(a.x + a.width, b.x + b.width), line});
            }
        }
    }

    for (const Stretch& wall : plan.sharedWalls)
    {
        const int r = random.Next() % 101;
        if (r < kDoorwayChance)
        {
            const int extent = std::max(wall.x1 - wall.x0, wall.z1 - wall.z0);
            if (extent < 1)
            {
                continue;
            }
            const int length = random.Next() % extent + 1;
            const int place = random.Next();
            const bool alongZ = wall.x0 == wall.x1;
            int span = (alongZ ? wall.z1 - wall.z0 : wall.x1 - wall.x0) - length + 1;
            if (span == 0)
            {
                span = 1;
            }
            const int start = (alongZ ? wall.z0 : wall.x0) + place % span;
            plan.openings.push_back(alongZ ? Stretch{wall.x0, start, wall.x0, start + length}
                                           : Stretch{start, wall.z0, start + length, wall.z0});
        }
        else if (r < kOpenWallChance)
        {
            plan.openings.push_back(wall);
        }
    }
}

void GridRegionRandom::Randomize()
{
    Random random(GetUnixTime());
    FloorPlan plan;
    for (int y = 0; y < GetHeightInCells(); ++y)
    {
        PlanFloor(GetWidthInCells(), GetDepthInCells(), random, plan);
        ApplyFloorPlan(plan, y);
    }
}

void GridRegionRandom::ApplyFloorPlan(const FloorPlan& plan, int y)
{
    for (const Room& room : plan.rooms)
    {
        const int8_t floor = room.type == 0 ? 1 : 0;
        for (int z = room.z; z < room.z + room.depth; ++z)
        {
            for (int x = room.x; x < room.x + room.width; ++x)
            {
                SetCellFloor(x, y, z, floor);
            }
        }
        // Each run ends one point past the far corner; the grid ignores points off its lattice.
        for (int i = 2 * room.x; i <= 2 * (room.x + room.width) + 1; ++i)
        {
            SetLatticeValue(i, y, 2 * room.z, 1);
            SetLatticeValue(i, y, 2 * (room.z + room.depth), 1);
        }
        for (int k = 2 * room.z; k <= 2 * (room.z + room.depth) + 1; ++k)
        {
            SetLatticeValue(2 * room.x, y, k, 1);
            SetLatticeValue(2 * (room.x + room.width), y, k, 1);
        }
    }
    // An opening never clears its end point, so the far corner post of a wall always stands.
    for (const Stretch& opening : plan.openings)
    {
        if (opening.x0 == opening.x1)
        {
            for (int k = opening.z0; k < opening.z1; ++k)
            {
                SetLatticeValue(opening.x0, y, k, 0);
            }
        }
        else
        {
            for (int i = opening.x0; i < opening.x1; ++i)
            {
                SetLatticeValue(i, y, opening.z0, 0);
            }
        }
    }
}

} // namespace GAME

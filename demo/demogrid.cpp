/*
 * Builds a two-region map out of levels made in memory, loads it back and moves a point through it
 * to exercise portals and wall fading. The crypt's own portal is stored in its level, while the
 * courtyard's is created after loading; the two are linked by ids that each side holds of the
 * other. The walk carries a region, a position and a heading, and all three change frame together
 * at the doorway. The tile set record must be open in the database before the map is written or
 * loaded, and the world is unloaded before pending objects are destroyed.
 */
#include "demogrid.h"

#include "demodatabase.h"
#include "demofiles.h"

#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "engine/math/ray.h"
#include "engine/math/triangle.h"
#include "engine/math/vec2.h"
#include "engine/worldvec3.h"
#include "lib/gridsetwriter.h"
#include "lib/mapwriter.h"
#include "objects/objectmanager.h"
#include "objects/uniqueid.h"
#include "world/gridregion.h"
#include "world/level.h"
#include "world/portal.h"
#include "world/region.h"
#include "world/regionid.h"
#include "world/world.h"

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

constexpr const char* kGridMapName = "maps/crypt.map";
// A grid made for a new level takes the default tile set: the demo's is filed under that name.
constexpr const char* kTileSetRecord = "records/default/defaultgridsystem.dbr";
// The writer's default tile set. Its cell size sets the crypt's extents and the doorway's opening,
// so the two sides stay in step when it changes.
const GAME::GridTileSet kTiles;
// The crypt: 6 x 1 x 6 cells, its doorway in the south wall.
constexpr int kCryptCells = 6;
constexpr int kDoorX = 4;
// Region ids are kept as words because the map writer takes them so; ToRegionId turns the same
// words into the engine's type for the portal links. The second word tells the two regions apart.
constexpr std::array<uint32_t, 4> kCourtyardId = {0x64656d6fu, 1, 0, 0};
constexpr std::array<uint32_t, 4> kCryptId = {0x64656d6fu, 2, 0, 0};
const GAME::UniqueId kCourtyardDoor(0x646f6f72u, 1, 0, 0);
const GAME::UniqueId kCryptDoor(0x646f6f72u, 2, 0, 0);
// The courtyard's side of the doorway stands here, facing +z.
const GAME::Vec3 kCourtyardDoorAt(0.0f, 0.0f, 20.0f);

GAME::RegionId ToRegionId(const std::array<uint32_t, 4>& words)
{
    return GAME::RegionId(words[0], words[1], words[2], words[3]);
}

// The crypt's level: every cell a floor, walls all round, a wall across the west half between
// rows 3 and 4, and the doorway feature at (kDoorX, 0, 0), whose portal leads to the courtyard.
std::string CryptLevelImage(const std::string& scratchPath)
{
    // The region's centre is half the grid's width from the origin on x and z, so cell (0, 0, 0)
    // starts at the region's corner and cell positions are never negative.
    const float half = float(kCryptCells) * kTiles.cellSize * 0.5f;
    GAME::Region space(GAME::ABBox(GAME::Vec3(half, 8.0f, half), GAME::Vec3(half, 8.0f, half)));
    GAME::Level* level = space.GetLevelPtr();
    level->NewGrid(kCryptCells, 1, kCryptCells, GAME::kGridTypeRegion);
    // The cast relies on the grid type asked for just above; another type would make it invalid.
    auto* grid = static_cast<GAME::GridRegion*>(level->GetGrid());
    // The lattice has two steps per cell, so 6 cells run from 0 to 12. Even numbers are the lines
    // between cells and odd ones the middles of cells.
    const int last = 2 * kCryptCells;
    for (int x = 0; x < kCryptCells; ++x)
    {
        for (int z = 0; z < kCryptCells; ++z)
        {
            grid->SetCellFloor(x, 0, z, 1);
        }
    }
    // Both ends are included, so each corner is set by two of these calls, to the same value.
    for (int n = 0; n <= last; ++n)
    {
        grid->SetLatticeValue(n, 0, 0, 1);
        grid->SetLatticeValue(n, 0, last, 1);
        grid->SetLatticeValue(0, 0, n, 1);
        grid->SetLatticeValue(last, 0, n, 1);
    }
    for (int i = 0; i <= kCryptCells; ++i)
    {
        grid->SetLatticeValue(i, 0, 8, 1);
    }
    grid->SetCellFeature(kDoorX, 0, 0, 1, 0);
    // The portal comes from the feature just set, so it can be read only after that call, and it
    // is null when the tile set's piece brings none.
    GAME::Portal* door = grid->GetCell(kDoorX, 0, 0).portal;
    if (door == nullptr)
    {
        std::fprintf(stderr, "demo: the crypt's doorway piece made no portal\n");
        // An empty image is the sign of failure that WriteGridMap tests before it writes the map.
        return std::string();
    }
    // These ids must mirror those that RunDemoGrid gives the courtyard's portal: each side names
    // itself and the other side's portal and region.
    door->SetId(kCryptDoor);
    door->SetConnectedPortalId(kCourtyardDoor);
    door->SetConnectedRegionId(ToRegionId(kCourtyardId));
    const std::string bytes = DemoLevelImage(*level, scratchPath);
    // The image has to be taken first, as the entities are gone after this.
    level->DestroyAllEntities(-1);
    return bytes;
}

std::string CourtyardLevelImage(const std::string& scratchPath)
{
    // Centred on the origin, unlike the crypt: half extents of 32 give the 64 x 64 ground made
    // below, from -32 to 32.
    GAME::Region space(GAME::ABBox(GAME::Vec3(), GAME::Vec3(32.0f, 16.0f, 32.0f)));
    GAME::Level* level = space.GetLevelPtr();
    level->NewSpace(GAME::Vec2(64.0f, 64.0f));
    return DemoLevelImage(*level, scratchPath);
}

bool WriteGridMap(const std::string& dataDir)
{
    if (!MakeDemoFolder(dataDir + "/maps"))
    {
        return false;
    }
    // Both level images go through this one path, one after the other, so they cannot be made at
    // the same time.
    const std::string scratch = dataDir + "/maps/scratch-grid.lvl";
    if (!GAME::WriteGridTileSetMeshes(dataDir, kTiles))
    {
        std::fprintf(stderr, "demo: cannot write the grid tile set under %s\n", dataDir.c_str());
        return false;
    }
    GAME::MapWriter writer(8);
    GAME::MapWriter::Region courtyard;
    courtyard.name = "maps/courtyard.lvl";
    courtyard.halfExtents = {32, 16, 32};
    // The regions' origins are 400 units apart, so they do not touch; the player gets from one to
    // the other only through the linked portals.
    courtyard.offset = {-200, 0, 0};
    courtyard.id = kCourtyardId;
    courtyard.level = CourtyardLevelImage(scratch);
    GAME::MapWriter::Region crypt;
    crypt.name = "maps/crypt.lvl";
    // The same half width as in CryptLevelImage, cut to a whole number here. Three times the cell
    // size should therefore be whole, or the map's box and the level's would differ.
    const int32_t half = int32_t(float(kCryptCells) * kTiles.cellSize * 0.5f);
    crypt.center = {half, 8, half};
    crypt.halfExtents = {half, 8, half};
    crypt.offset = {200, 0, 0};
    crypt.id = kCryptId;
    crypt.level = CryptLevelImage(scratch);
    // The order of adding fixes the indices: the courtyard is 0 and the crypt 1, as the spawn
    // point below and the lookups in RunDemoGrid expect.
    writer.AddRegion(courtyard);
    writer.AddRegion(crypt);
    writer.AddSpawnPoint(0, GAME::Vec3(0.0f, 0.0f, 40.0f));
    if (courtyard.level.empty() || crypt.level.empty() || !writer.WriteFiles(dataDir, kGridMapName))
    {
        std::fprintf(stderr, "demo: cannot write %s/%s\n", dataDir.c_str(), kGridMapName);
        return false;
    }
    return true;
}

// The walls (edges) of the floor below full opacity, as "(i, k)" with the lowest opacity.
std::string FadingWalls(const GAME::GridRegion& grid, float& lowest)
{
    std::string text;
    // Stays at 1 when no wall fades, so the caller gets a defined value with an empty text.
    lowest = 1.0f;
    for (int k = 0; k <= 2 * grid.GetDepthInCells(); ++k)
    {
        for (int i = 0; i <= 2 * grid.GetWidthInCells(); ++i)
        {
            const float opacity = grid.GetWallOpacity(i, 0, k);
            // A wall has one odd and one even coordinate: (9, 0) is the south edge of column 4.
            // Both even, as (8, 0), is a corner, and both odd, as (9, 1), is the middle of a cell.
            if (((i ^ k) & 1) != 0 && opacity < 1.0f)
            {
                text += (text.empty() ? "(" : " (") + std::to_string(i) + ", " + std::to_string(k) + ")";
                lowest = std::min(lowest, opacity);
            }
        }
    }
    return text;
}

// The player's walk: from the courtyard's spawn toward its doorway, through it, north along the
// crypt's east side and west behind the cross wall, the camera 20 units south of the player.
void WalkThroughTheDoorway(GAME::Region* courtyard, GAME::GridRegion& grid)
{
    struct Leg
    {
        GAME::Vec3 direction;
        int steps;
    };
    const Leg legs[] = {
        {GAME::Vec3(0.0f, 0.0f, -1.0f), 8}, // courtyard, toward the doorway and through it
        {GAME::Vec3(0.0f, 0.0f, 1.0f), 6},  // crypt, north
        {GAME::Vec3(-1.0f, 0.0f, 0.0f), 8}, // crypt, west behind the cross wall
        {GAME::Vec3(0.0f, 0.0f, 0.0f), 3},  // standing
        {GAME::Vec3(1.0f, 0.0f, 0.0f), 6},  // back east, out from behind it
    };
    constexpr float kStride = 4.0f;
    GAME::Region* region = courtyard;
    // With a stride of 4, five steps lead from z = 42 to 22 and the sixth would reach 18, crossing
    // the doorway at 20. The last two steps of the first leg are then walked inside the crypt.
    GAME::Vec3 position(0.0f, 1.0f, 42.0f);
    GAME::Vec3 heading = legs[0].direction;
    std::string fading;
    float shown = 1.0f;
    int step = 0;
    std::printf("demo: grid: step 0: player in %s at (%.0f, %.0f)\n", region->GetName().c_str(), position.x,
                position.z);
    for (const Leg& leg : legs)
    {
        // Legs after the doorway are given in the crypt's frame.
        if (region == grid.GetRegion())
        {
            // Within a leg the heading is the one the portal turned; only a new leg replaces it,
            // and only once the player is in the crypt.
            heading = leg.direction;
        }
        for (int n = 0; n < leg.steps; ++n)
        {
            ++step;
            float reach = kStride;
            // A standing player has a zero heading, which gives a ray no direction, so no portal
            // is traced then.
            const GAME::Portal* door =
                heading.x != 0.0f || heading.z != 0.0f
                    ? region->TraceSegmentAgainstPortals(GAME::Ray(position, heading), reach, false)
                    : nullptr;
            GAME::Vec3 next = position + heading * kStride;
            GAME::Coords through;
            GAME::Region* beyond = nullptr;
            if (door != nullptr && door->GetFrontToBackCoords(through, beyond))
            {
                // The step is completed in the old frame first and then carried over, so the part
                // of the stride beyond the doorway is kept. The heading goes over as a vector,
                // without the offset between the regions.
                next = through.TransformPoint(next);
                heading = through.TransformVector(heading);
                std::printf(
                    "demo: grid: step %d: player passes the doorway from %s into %s, at (%.0f, %.0f)\n", step,
                    region->GetName().c_str(), beyond->GetName().c_str(), next.x, next.z);
                region = beyond;
            }
            position = next;
            // Only the crypt has a grid whose walls can fade, so courtyard steps end here.
            if (region != grid.GetRegion())
            {
                continue;
            }
            const GAME::Vec3 camera = position + GAME::Vec3(0.0f, 6.0f, -20.0f);
            grid.UpdateTransparency(GAME::WorldVec3(region, camera), GAME::WorldVec3(region, position),
                                    100.0f);
            float lowest = 1.0f;
            const std::string now = FadingWalls(grid, lowest);
            // A line is printed only on a change: a different set of walls prints the list, the
            // same set at another opacity prints just the opacity. This shows a fade that goes on
            // while the player stands still.
            if (now != fading)
            {
                const GAME::Vec3 cell = grid.GetCellSize();
                std::printf("demo: grid: step %d: player in %s cell (%d, %d): %s%s\n", step,
                            region->GetName().c_str(), int(position.x / cell.x), int(position.z / cell.z),
                            now.empty() ? "no wall fades" : "walls fading ", now.c_str());
                fading = now;
            }
            else if (!now.empty() && lowest != shown)
            {
                std::printf("demo: grid: step %d: the same walls at opacity %.2f\n", step, lowest);
            }
            // Kept up to date on each crypt step, printed or not, so the next step compares with
            // the one directly before it.
            shown = lowest;
        }
    }
}

} // namespace

bool RunDemoGrid(const std::string& dataDir)
{
    // The record below keeps only a pointer to this text, so the string must outlive it.
    static const std::string tileSet = GAME::GridTileSetRecord(kTiles);
    const DemoRecord records[] = {{kTileSetRecord, tileSet.c_str()}};
    DemoSceneDatabase database;
    if (!database.Open(dataDir + "/maps/grid.arz", records))
    {
        return false;
    }
    // An existing map is used as it is, so changes to the levels or tiles show only after the map
    // file is removed.
    if (!DemoFileExists(dataDir + "/" + kGridMapName) && !WriteGridMap(dataDir))
    {
        return false;
    }
    bool walked = false;
    {
        GAME::World world;
        if (!world.Load(kGridMapName, true, false))
        {
            std::fprintf(stderr, "demo: %s did not load\n", kGridMapName);
            return false;
        }
        GAME::Level* outside = world.GuaranteedGetRegionLevel(0);
        GAME::Level* inside = world.GuaranteedGetRegionLevel(1);
        GAME::Region* courtyard = world.GetRegion(0);
        GAME::Region* crypt = world.GetRegion(1);
        GAME::GridBase* ground = inside != nullptr ? inside->GetGrid() : nullptr;
        const GAME::Portal* cryptDoor = crypt->GetPortal(kCryptDoor);
        // The type is checked before the static_cast below, and the doorway must have survived the
        // trip through the file.
        if (outside != nullptr && ground != nullptr && GAME::IsA<GAME::GridRegion>(ground) &&
            cryptDoor != nullptr)
        {
            auto& grid = *static_cast<GAME::GridRegion*>(ground);
            std::printf(
                "demo: grid: map %s: %s outdoors and %s on a grid of %d x %d x %d cells of %.0f units "
                "with %d portal; its doorway leads to %s\n",
                kGridMapName, courtyard->GetName().c_str(), crypt->GetName().c_str(), grid.GetWidthInCells(),
                grid.GetHeightInCells(), grid.GetDepthInCells(), grid.GetCellSize().x, crypt->GetNumPortals(),
                cryptDoor->GetConnectedRegionId() == courtyard->GetId() ? courtyard->GetName().c_str()
                                                                        : "nowhere");
            // The courtyard's side of the doorway: an outdoor ground keeps no portals of its
            // own, so the game opens it where the path meets the crypt.
            GAME::Portal* door = courtyard->CreatePortal();
            // The opening is one cell wide and three quarters of a cell high, made of two
            // triangles that share a diagonal. They are given around the portal's own origin, and
            // the coordinates set below move them to the doorway.
            const float h = kTiles.cellSize * 0.5f;
            const float top = kTiles.cellSize * 0.75f;
            door->SetTriangles(
                {GAME::Triangle(GAME::Vec3(-h, 0, 0), GAME::Vec3(h, 0, 0), GAME::Vec3(h, top, 0)),
                 GAME::Triangle(GAME::Vec3(-h, 0, 0), GAME::Vec3(h, top, 0), GAME::Vec3(-h, top, 0))});
            door->SetCoords(GAME::Coords(GAME::Vec3(1, 0, 0), GAME::Vec3(0, 1, 0), GAME::Vec3(0, 0, 1),
                                         kCourtyardDoorAt));
            door->SetId(kCourtyardDoor);
            door->SetConnectedRegionId(crypt->GetId());
            door->SetConnectedPortalId(kCryptDoor);
            WalkThroughTheDoorway(courtyard, grid);
            // The portal made by hand is taken out again while the world that holds its region is
            // still loaded.
            courtyard->DestroyPortal(door);
            walked = true;
        }
        else
        {
            std::fprintf(stderr, "demo: %s has no crypt grid with its doorway\n", kGridMapName);
        }
        world.Unload();
    }
    // Comes after the scope, so the world itself is already gone when the objects it left pending
    // are destroyed.
    GAME::ObjectManager::Get()->DestroyPendingObjects(GAME::ObjectManager::kDestroyAll);
    return walked;
}

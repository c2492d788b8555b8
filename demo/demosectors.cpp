/*
 * Builds a map with one region whose ground is divided into named bands, then walks a point across
 * it and prints each change of name. Writing starts with the sector records, because the level is
 * painted with their ids; records and painted level then go into the same map. Reading loads that
 * map into a world of its own but looks names up through the engine's sector manager, so a started
 * engine is needed. The map is written only when its file is missing.
 */
#include "demosectors.h"

#include "demodatabase.h"
#include "demofiles.h"

#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "engine/worldvec3.h"
#include "io/binarywriter.h"
#include "lib/mapwriter.h"
#include "world/level.h"
#include "world/region.h"
#include "world/sectordatamanager.h"
#include "world/sectorlayers.h"
#include "world/world.h"

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>

namespace
{

constexpr const char* kSectorMapName = "maps/sectors.map";
// The region's ground, in cells of one unit.
constexpr int kGroundSize = 64;

struct DemoSector
{
    const char* name;
    const char* tag;
    // The first cell along x the sector covers; it runs to the next sector's first cell.
    int fromX;
};

// Kept in ascending order of fromX, starting at 0, because each band ends where the next begins.
// On 64 cells the bands are 0 to 21, 22 to 43 and 44 to 63.
const DemoSector kSectors[] = {
    {"Harbour", "tagHarbour", 0},
    {"Market", "tagMarket", 22},
    {"Old Town", "tagOldTown", 44},
};

// The level image: its name layer painted with the records' ids in bands along x; the last
// four rows along z are left unpainted.
std::string PaintedLevelImage(const std::string& scratchPath, const GAME::SectorDataManager& sectors)
{
    const float half = float(kGroundSize) * 0.5f;
    // Centre and half extents are both 32 along x and z, so the region covers 0 to 64 and its
    // cells match the ground size.
    GAME::Region space(GAME::ABBox(GAME::Vec3(half, 0.0f, half), GAME::Vec3(half, 16.0f, half)));
    GAME::Level* level = space.GetLevelPtr();
    GAME::SectorLayers& layers = level->GetSectorLayers();
    layers.Initialize(kGroundSize, kGroundSize);
    for (size_t i = 0; i < std::size(kSectors); ++i)
    {
        // Selects the id that the following edits paint. Index i stands for the same sector in the
        // table and in the manager only because WriteSectorMap creates the records in table order.
        layers.PrimeForEdit(GAME::kSectorName, sectors.GetSectorData(GAME::kSectorName, unsigned(i))->id);
        const int toX = i + 1 < std::size(kSectors) ? kSectors[i + 1].fromX : kGroundSize;
        for (int x = kSectors[i].fromX; x < toX; ++x)
        {
            // Paints z from 0 to 59 and leaves 60 to 63 without a sector, which gives the walk a
            // place with no name.
            for (int z = 0; z < kGroundSize - 4; ++z)
            {
                layers.Edit(x, z, true);
            }
        }
    }
    return DemoLevelImage(*level, scratchPath);
}

bool WriteSectorMap(const std::string& dataDir)
{
    if (!MakeDemoFolder(dataDir + "/maps"))
    {
        return false;
    }
    GAME::SectorDataManager sectors;
    for (const DemoSector& sector : kSectors)
    {
        // The cast is unchecked and relies on the manager making a NameSectorData for this kind.
        auto* record = static_cast<GAME::NameSectorData*>(sectors.NewSectorData(GAME::kSectorName));
        record->name = sector.name;
        record->nameTag = sector.tag;
        record->announce = true;
    }
    GAME::BinaryWriter sectorBytes(1024);
    sectors.Save(sectorBytes);

    GAME::MapWriter writer(8);
    GAME::MapWriter::Region region;
    region.name = "maps/sectors.lvl";
    // The same bounds as the region in PaintedLevelImage; the two must agree.
    region.center = {kGroundSize / 2, 0, kGroundSize / 2};
    region.halfExtents = {kGroundSize / 2, 16, kGroundSize / 2};
    region.offset = {-500, 0, 0};
    region.level = PaintedLevelImage(dataDir + "/maps/sectors_scratch.lvl", sectors);
    writer.AddRegion(region);
    // The length is passed explicitly because the saved records are binary and may contain zero
    // bytes.
    writer.AddGameChunk(
        24, std::string(reinterpret_cast<const char*>(sectorBytes.GetBuffer()), sectorBytes.GetLength()));
    sectors.Unload();
    // An empty level image means it could not be made, and the test then stops before any map is
    // written.
    if (region.level.empty() || !writer.WriteFiles(dataDir, kSectorMapName))
    {
        std::fprintf(stderr, "demo: cannot write %s/%s\n", dataDir.c_str(), kSectorMapName);
        return false;
    }
    return true;
}

} // namespace

bool RunDemoSectors(const std::string& dataDir)
{
    // A map already on disk is used as it is, so a change to the sectors shows only after that
    // file is removed.
    if (!DemoFileExists(dataDir + "/" + kSectorMapName) && !WriteSectorMap(dataDir))
    {
        return false;
    }
    GAME::World world;
    if (!world.Load(kSectorMapName, false, false) || world.GuaranteedGetRegionLevel(0) == nullptr)
    {
        std::fprintf(stderr, "demo: %s did not load\n", kSectorMapName);
        world.Unload();
        return false;
    }
    const GAME::SectorDataManager& sectors = GAME::gEngine->GetSectorDataManager();
    std::printf("demo: map %s holds %d name sectors\n", kSectorMapName,
                sectors.GetNumSectorData(GAME::kSectorName));
    // The player walks diagonally across the region, leaving the painted rows at the end.
    const GAME::SectorData* previous = nullptr;
    // A lookup without a sector gives null, the same as the starting value of previous; the flag
    // makes sure the first step is printed even then.
    bool first = true;
    for (int step = 0; step <= 32; ++step)
    {
        // The names change at step 12 (x = 23.8, Market), step 23 (x = 44.7, Old Town) and step 31
        // (z = 61.45, beyond the painted rows), so the walk prints four lines with the first one.
        const GAME::WorldVec3 player(world.GetRegion(0),
                                     GAME::Vec3(1.0f + 1.9f * float(step), 0.0f, 1.0f + 1.95f * float(step)));
        const GAME::SectorData* record = sectors.GetSectorDataAt(GAME::kSectorName, player);
        if (record == previous && !first)
        {
            continue;
        }
        first = false;
        previous = record;
        // Gives null for a missing record as well as for one of another kind, and the tag is then
        // left out of the line.
        const auto* name = dynamic_cast<const GAME::NameSectorData*>(record);
        std::printf("demo: player at (%.1f, %.1f) is in %s%s%s\n", player.position.x, player.position.z,
                    record != nullptr ? record->name.c_str() : "no name sector",
                    name != nullptr ? ", tag " : "", name != nullptr ? name->nameTag.c_str() : "");
    }
    world.Unload();
    return true;
}

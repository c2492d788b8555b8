/*
 * Builds a two-region map once, then walks a target over it through an evening and prints what the
 * ambiance manager reports. MakeRecords fills a temporary record manager, LevelImage paints the
 * ids of those records into each region's level, and WriteAmbianceMap stores the levels and the
 * saved records in one map, so both must come from the same manager. RunDemoAmbiance loads the map
 * into the engine's world, then sets the target, updates and reads the results, in that order, at
 * each step. The order of kAreas ties the records to the painted cells.
 */
#include "demoambiance.h"

#include "demodatabase.h"
#include "demofiles.h"

#include "audio/ambiancemanager.h"
#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "fx/daynightcyclesectordata.h"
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

// Relative to the data folder: file checks and error messages put dataDir in front, while
// World::Load gets the name as it stands.
constexpr const char* kAmbianceMapName = "maps/ambiance.map";
// Each region's ground, in cells of one unit.
constexpr int kAmbianceGround = 64;

// One area of the map: the region it lies in, the columns it covers and what it paints.
struct DemoArea
{
    // 0 is the docks level and 1 the hills level, the order in which WriteAmbianceMap adds them.
    int region;
    // First column painted, in the region's own cells. toX is one past the last, so the docks end
    // at column 39 and the market begins at 40.
    int fromX;
    int toX;
    // Must begin with a three-letter prefix, which MakeRecords skips to name the records:
    // "tagDocks" gives "Docks".
    const char* tag;
    bool titleOnce;
    const char* music;
    const char* ambience;
};

// An area's position here is also the index LevelImage uses for its name and ambient records, so
// MakeRecords must create them in this order. Docks and market share a music playlist but not an
// ambience playlist.
const DemoArea kAreas[] = {
    {0, 0, 40, "tagDocks", true, "records/music/docks.dbr", "records/ambient/waves.dbr"},
    {0, 40, kAmbianceGround, "tagMarket", false, "records/music/docks.dbr", "records/ambient/crowd.dbr"},
    {1, 0, kAmbianceGround, "tagHills", true, "records/music/hills.dbr", "records/ambient/wind.dbr"},
};

// The records of the map: one name and one ambient record per area, a sea fog over the docks,
// a late summer day over the hills and a glow over the market.
void MakeRecords(GAME::SectorDataManager& sectors)
{
    for (const DemoArea& area : kAreas)
    {
        auto* name = static_cast<GAME::NameSectorData*>(sectors.NewSectorData(GAME::kSectorName));
        name->name = area.tag + 3;
        name->nameTag = area.tag;
        name->announce = true;
        name->firstVisitOnly = area.titleOnce;
        auto* ambient = static_cast<GAME::AmbientSectorData*>(sectors.NewSectorData(GAME::kSectorAmbient));
        ambient->name = area.tag + 3;
        ambient->musicPlaylist = area.music;
        ambient->ambientPlaylist = area.ambience;
    }
    // One record each of fog, day-and-night and bloom: LevelImage fetches each of them by index 0.
    auto* fog = static_cast<GAME::FogSectorData*>(sectors.NewSectorData(GAME::kSectorFog));
    fog->name = "Sea fog";
    fog->fogColor = GAME::Color(0.6f, 0.65f, 0.7f, 1.0f);
    fog->depthFogDensity = 0.4f;
    fog->depthFogStart = 8;
    fog->depthFogEnd = 60;
    auto* summer =
        static_cast<GAME::DayNightCycleSectorData*>(sectors.NewSectorData(GAME::kSectorDayNightCycle));
    summer->name = "Late summer";
    summer->GetDayNightCycle().SetNightTime(23.5f);
    auto* glow = static_cast<GAME::BloomSectorData*>(sectors.NewSectorData(GAME::kSectorBloom));
    glow->name = "Market glow";
}

void Paint(GAME::SectorLayers& layers, unsigned layer, const GAME::SectorData* record, int fromX, int toX)
{
    // Chooses the layer and record before any cell is edited, because Edit is given only a cell
    // and a flag. The record is dereferenced unchecked, so the caller must pass one that exists.
    layers.PrimeForEdit(int(layer), record->id);
    for (int x = fromX; x < toX; ++x)
    {
        for (int z = 0; z < kAmbianceGround; ++z)
        {
            layers.Edit(x, z, true);
        }
    }
}

// The level image of one region with its sectors painted.
std::string LevelImage(int region, const std::string& scratchPath, const GAME::SectorDataManager& sectors)
{
    // Used as both centre and half extent: 32 and 32 span 0 to 64, so the region's own coordinates
    // start at its corner and match the painted columns.
    const float half = float(kAmbianceGround) * 0.5f;
    GAME::Region space(GAME::ABBox(GAME::Vec3(half, 0.0f, half), GAME::Vec3(half, 16.0f, half)));
    // The level is reached through the local region, so its image has to be made before this
    // function returns.
    GAME::Level* level = space.GetLevelPtr();
    GAME::SectorLayers& layers = level->GetSectorLayers();
    layers.Initialize(kAmbianceGround, kAmbianceGround);
    for (unsigned i = 0; i < std::size(kAreas); ++i)
    {
        const DemoArea& area = kAreas[i];
        if (area.region == region)
        {
            Paint(layers, GAME::kSectorName, sectors.GetSectorData(GAME::kSectorName, i), area.fromX,
                  area.toX);
            Paint(layers, GAME::kSectorAmbient, sectors.GetSectorData(GAME::kSectorAmbient, i), area.fromX,
                  area.toX);
        }
    }
    if (region == 0)
    {
        // The fog's cells are columns 0 to 31, short of the docks' edge at 40: the walk stands on
        // them at x 4, 12, 20 and 28 and is past them at 36.
        Paint(layers, GAME::kSectorFog, sectors.GetSectorData(GAME::kSectorFog, 0u), 0, 32);
        Paint(layers, GAME::kSectorBloom, sectors.GetSectorData(GAME::kSectorBloom, 0u), 40, kAmbianceGround);
    }
    else
    {
        Paint(layers, GAME::kSectorDayNightCycle, sectors.GetSectorData(GAME::kSectorDayNightCycle, 0u), 0,
              kAmbianceGround);
    }
    return DemoLevelImage(*level, scratchPath);
}

bool WriteAmbianceMap(const std::string& dataDir)
{
    if (!MakeDemoFolder(dataDir + "/maps"))
    {
        return false;
    }
    GAME::SectorDataManager sectors;
    MakeRecords(sectors);
    GAME::BinaryWriter sectorBytes(1024);
    sectors.Save(sectorBytes);

    GAME::MapWriter writer(8);
    bool written = true;
    for (int i = 0; i < 2; ++i)
    {
        GAME::MapWriter::Region region;
        region.name = i == 0 ? "maps/docks.lvl" : "maps/hills.lvl";
        region.center = {kAmbianceGround / 2, 0, kAmbianceGround / 2};
        region.halfExtents = {kAmbianceGround / 2, 16, kAmbianceGround / 2};
        // The offsets along x are 2000 and 2064, one ground width apart, so the hills begin where
        // the docks end.
        region.offset = {2000 + kAmbianceGround * i, 0, 0};
        region.level = LevelImage(i, dataDir + "/maps/ambiance_scratch.lvl", sectors);
        // One empty image fails the whole map: the loop still finishes, but WriteFiles is then not
        // reached.
        written = written && !region.level.empty();
        writer.AddRegion(region);
    }
    // The explicit length keeps zero bytes in the saved records, which a plain C string would be
    // cut at. The string is its own copy, so the records can be unloaded next.
    writer.AddGameChunk(
        24, std::string(reinterpret_cast<const char*>(sectorBytes.GetBuffer()), sectorBytes.GetLength()));
    sectors.Unload();
    if (!written || !writer.WriteFiles(dataDir, kAmbianceMapName))
    {
        std::fprintf(stderr, "demo: cannot write %s/%s\n", dataDir.c_str(), kAmbianceMapName);
        return false;
    }
    return true;
}

// The result may point into `text` and is good only as long as that string lives; inside a printf
// call even a temporary lasts until the call ends.
const char* OrNone(const std::string& text)
{
    return text.empty() ? "none" : text.c_str();
}

} // namespace

bool RunDemoAmbiance(GAME::Engine& engine, const std::string& dataDir)
{
    GAME::World* world = engine.GetWorld();
    GAME::AmbianceManager* ambiance = engine.GetAmbianceManager();
    if (world == nullptr || ambiance == nullptr)
    {
        std::printf("demo: no ambiance without a world\n");
        return true;
    }
    // An existing map is used as it is, so a change to the areas or records shows only once the
    // old file is gone.
    if (!DemoFileExists(dataDir + "/" + kAmbianceMapName) && !WriteAmbianceMap(dataDir))
    {
        return false;
    }
    // The tests run left to right, so the levels are asked for only after the load succeeded and
    // both regions are known to exist. The failure path unloads too, since a later test can fail
    // with the map already loaded.
    if (!world->Load(kAmbianceMapName, false, false) || world->GetNumRegions() != 2 ||
        world->GuaranteedGetRegionLevel(0) == nullptr || world->GuaranteedGetRegionLevel(1) == nullptr)
    {
        std::fprintf(stderr, "demo: %s did not load\n", kAmbianceMapName);
        world->Unload();
        return false;
    }
    std::printf("demo: ambiance map %s: %s and %s, %d name and %d fog sectors\n", kAmbianceMapName,
                world->GetRegion(0)->GetName().c_str(), world->GetRegion(1)->GetName().c_str(),
                engine.GetSectorDataManager().GetNumSectorData(GAME::kSectorName),
                engine.GetSectorDataManager().GetNumSectorData(GAME::kSectorFog));

    // From the docks in the late afternoon, east across the border into the hills at nightfall:
    // each step is 40 real seconds, 20 game minutes.
    ambiance->SetTimeEnabled(true);
    ambiance->SetTime(17.0f);
    // The event list may already hold titles from earlier parts; the difference at the end counts
    // just those added by this walk.
    const size_t titlesBefore = engine.GetCinematicTextEvents().size();
    // Both ends are included, giving 16 steps with x from 4 to 124. The market is entered at step
    // 5 (x 44) and the hills at step 8 (x 68).
    for (int step = 0; step <= 15; ++step)
    {
        const float x = 4.0f + 8.0f * float(step);
        GAME::Region* region = world->GetRegion(x < float(kAmbianceGround) ? 0 : 1);
        const float local = x < float(kAmbianceGround) ? x : x - float(kAmbianceGround);
        // Positions are relative to their region: x 68 along the walk becomes 4 in the hills. The
        // z of 32 keeps to the middle of the ground.
        ambiance->SetTarget(GAME::WorldVec3(region, GAME::Vec3(local, 0.0f, 32.0f)));
        ambiance->Update(40000);
        // Read after Update so that the line shows this step's state. Its x, y and z are printed
        // as the fog's start, end and density.
        const GAME::Vec3& fog = ambiance->GetDepthFog(GAME::AmbianceManager::kOutdoor);
        const GAME::Color& fogColor = ambiance->GetFogColor(GAME::AmbianceManager::kOutdoor);
        std::printf(
            "demo: ambiance %05.2f (%s) %s x %4.1f: area %s, music %s, ambience %s, fog %.2f %.2f %.2f from "
            "%.0f to %.0f at %.2f, night light %.2f\n",
            ambiance->GetTime(), ambiance->GetIsDay() ? "day" : "night", region->GetName().c_str(), local,
            OrNone(engine.GetAreaNameTag()), OrNone(ambiance->GetAreaMusic()),
            OrNone(ambiance->GetAreaAmbiance()), fogColor.r, fogColor.g, fogColor.b, fog.x, fog.y, fog.z,
            ambiance->GetNightLightScale(GAME::AmbianceManager::kOutdoor));
    }
    std::printf("demo: ambiance showed %zu area titles\n",
                engine.GetCinematicTextEvents().size() - titlesBefore);
    // The target goes with the world, as a game unloading its map does.
    world->Unload();
    ambiance->Reset();
    return true;
}

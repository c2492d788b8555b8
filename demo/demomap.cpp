/*
 * Writes a two-region map if none is on disk, loads it, and drives level streaming by moving a
 * point of interest across it. Level images are made by filling a temporary region with entities
 * and storing it as bytes, which the map writer then packs. The streaming part compares each
 * region's loaded state with the previous frame's and prints only the changes, so it has to start
 * with no level loaded. The record database is opened first, because both writing and loading the
 * levels create entities from its records.
 */
#include "demomap.h"

#include "demodatabase.h"
#include "demofiles.h"

#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "engine/math/frustum.h"
#include "lib/mapwriter.h"
#include "objects/entity.h"
#include "objects/objectmanager.h"
#include "world/level.h"
#include "world/levelloadingthread.h"
#include "world/region.h"
#include "world/world.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace
{

const DemoRecord kMapRecords[] = {
    {"records/props/stone.dbr", "Class,Entity,\n"},
    {"records/props/stump.dbr", "Class,Entity,\n"},
};

// A level image with `count` entities on a circle, as the level writer stores it.
std::string LevelImage(const std::string& scratchPath, int count)
{
    // Centred on the origin, so it spans -32 to 32 in x and z and the circle of radius 12 fits
    // inside.
    GAME::Region space(GAME::ABBox(GAME::Vec3(), GAME::Vec3(32.0f, 16.0f, 32.0f)));
    GAME::Level* level = space.GetLevelPtr();
    for (int i = 0; i < count; ++i)
    {
        GAME::Entity* entity =
            GAME::ObjectManager::Get()->CreateObjectFromFile<GAME::Entity>(kMapRecords[i % 2].name);
        if (entity == nullptr)
        {
            continue;
        }
        // Half a radian per entity: twelve reach 5.5, short of a full turn of about 6.28, so no
        // two share a place. Entity 3 sits at 1.5 radians, about (0.85, 0, 11.97).
        const float angle = float(i) * 0.5f;
        level->AddEntity(entity,
                         GAME::Coords(GAME::Vec3(1, 0, 0), GAME::Vec3(0, 1, 0), GAME::Vec3(0, 0, 1),
                                      GAME::Vec3(std::cos(angle) * 12.0f, 0.0f, std::sin(angle) * 12.0f)));
    }
    std::string bytes = DemoLevelImage(*level, scratchPath);
    // The image is already held as bytes, so the entities can go before their region leaves scope.
    level->DestroyAllEntities(-1);
    return bytes;
}

bool WriteDemoMap(const std::string& dataDir)
{
    if (!MakeDemoFolder(dataDir + "/maps"))
    {
        return false;
    }
    const std::string scratch = dataDir + "/maps/scratch.lvl";
    GAME::MapWriter writer(8);
    GAME::MapWriter::Region meadow;
    meadow.name = "maps/meadow.lvl";
    meadow.halfExtents = {32, 16, 32};
    meadow.zone = "records/zones/meadow.dbr";
    meadow.level = LevelImage(scratch, 12);
    writer.AddRegion(meadow);
    // Starts as a copy of the meadow, so it keeps the same extents and zone; only the name,
    // offset, level and storage differ. An offset of 64 is twice the half extent of 32, so the two
    // regions touch at x = 32.
    GAME::MapWriter::Region glade = meadow;
    glade.name = "maps/glade.lvl";
    glade.offset = {64, 0, 0};
    glade.level = LevelImage(scratch, 5);
    glade.levelInside = false;
    writer.AddRegion(glade);
    writer.AddSpawnPoint(0, GAME::Vec3(2.0f, 0.0f, 2.0f));
    writer.AddQuestFile("quests/demo.qst");
    // An empty image stops the write, so a map lacking a level is not left on disk to be picked up
    // by the next run.
    if (meadow.level.empty() || glade.level.empty() || !writer.WriteFiles(dataDir, kDemoMapName))
    {
        std::fprintf(stderr, "demo: cannot write %s/%s\n", dataDir.c_str(), kDemoMapName);
        return false;
    }
    return true;
}

// Walks an interest sphere and a view looking ahead along x across the map, one engine frame
// per step, and prints each region's level as it comes and goes; then lets the regions behind
// go as a game leaving the map does.
void StreamDemoMap(GAME::Engine& engine, GAME::World& world)
{
    // Starts as all unloaded, which holds because the caller unloads region 0 before streaming
    // begins.
    std::vector<bool> loaded(size_t(world.GetNumRegions()), false);
    auto report = [&](int frame)
    {
        for (int i = 0; i < world.GetNumRegions(); ++i)
        {
            const bool now = world.GetRegion(i)->IsLevelLoaded();
            if (now != loaded[size_t(i)])
            {
                std::printf("demo: frame %d: region %s %s\n", frame, world.GetRegion(i)->GetName().c_str(),
                            now ? "loaded" : "unloaded");
                loaded[size_t(i)] = now;
            }
        }
    };
    GAME::Region* home = world.GetRegion(0);
    const int steps = 40;
    // The centre moves 10 units a frame, from -150 at frame 0 through 0 at frame 15 to 250 at
    // frame 40. The last three frames hold it there.
    for (int frame = 0; frame < steps + 4; ++frame)
    {
        // From 150 units before the first region to 150 past the last, in the first one's frame.
        const float x = -150.0f + 400.0f * float(std::min(frame, steps)) / float(steps);
        // The sphere is given in world coordinates, so the region's offset is added. The view
        // below is tied to the home region and uses x without it.
        const GAME::IntVec3& origin = home->GetOffsetFromWorld();
        const mem::vector<GAME::Sphere> interest = {
            GAME::Sphere(GAME::Vec3(float(origin.x) + x, float(origin.y), float(origin.z)), 40.0f)};
        // Sees 60 units ahead of the sphere's centre.
        GAME::Frustum ahead;
        // The two planes bound x alone, from 10 units behind the centre to 60 ahead; at x = 0 the
        // view covers -10 to 60.
        ahead.AddPlane(GAME::Plane(GAME::Vec3(1.0f, 0.0f, 0.0f), -(x - 10.0f)));
        ahead.AddPlane(GAME::Plane(GAME::Vec3(-1.0f, 0.0f, 0.0f), x + 60.0f));
        const mem::vector<GAME::WorldFrustum> views = {GAME::WorldFrustum(home, ahead)};
        engine.Update(nullptr, nullptr, false, nullptr);
        // A level whose background load ends in this frame's wait gets its post-load pass in the
        // next frame at the earliest.
        world.PostLoadPass();
        world.Update(interest, views);
        world.UpdateRegionUsage(nullptr);
        // The demo waits for each background load so that its lines come out the same every run.
        GAME::LevelLoadingThread::Get()->WaitForIdle();
        report(frame);
    }
    world.UnloadExtraRegions(false);
    // World::Update is left out, so no interest or view asks for a region while these 36 frames
    // let the levels go.
    for (int frame = steps + 4; frame < steps + 40; ++frame)
    {
        engine.Update(nullptr, nullptr, false, nullptr);
        world.PostLoadPass();
        world.UpdateRegionUsage(nullptr);
        report(frame);
    }
    world.LogRegionStates();
}

} // namespace

bool RunDemoMap(const std::string& dataDir)
{
    DemoSceneDatabase database;
    if (!database.Open(dataDir + "/maps/map.arz", kMapRecords))
    {
        return false;
    }
    // A map already on disk is reused as it is, so a change to the layout in WriteDemoMap shows
    // only once the old file is deleted.
    if (!DemoFileExists(dataDir + "/" + kDemoMapName) && !WriteDemoMap(dataDir))
    {
        return false;
    }
    GAME::World world;
    if (!world.Load(kDemoMapName, true, false))
    {
        std::fprintf(stderr, "demo: %s did not load\n", kDemoMapName);
        return false;
    }
    GAME::Level* level = world.GuaranteedGetRegionLevel(0);
    const GAME::ABBox& bounds = world.GetWorldBounds();
    // The count of -1 marks a level that could not be loaded, as opposed to a level with no
    // entities.
    std::printf("demo: map %s: %d regions, %u spawn points, %u quest files, bounds x %.0f to %.0f; region %s "
                "loaded with %d entities\n",
                kDemoMapName, world.GetNumRegions(), world.GetNumPlayerSpawnPoints(),
                world.GetNumQuestFiles(), bounds.GetMin().x, bounds.GetMax().x,
                world.GetRegion(0)->GetName().c_str(), level != nullptr ? level->GetNumEntities() : -1);
    // Streaming starts from nothing loaded.
    world.UnloadLevel(0, false);
    StreamDemoMap(*GAME::gEngine, world);
    world.Unload();
    GAME::ObjectManager::Get()->DestroyPendingObjects(GAME::ObjectManager::kDestroyAll);
    // The level was unloaded above, so the pointer serves only as a record that loading worked and
    // must not be dereferenced.
    return level != nullptr;
}

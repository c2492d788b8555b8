/*
 * Sets up two empty regions side by side, reveals fog of war along a straight walk through both,
 * then redraws the first region's map image. The explored shares are read while both regions are
 * loaded; after that the fog is handed to the world's store and the first region is unloaded, so
 * the printed size tells what the store kept. That region needs a new level before its image can
 * be rebuilt.
 */
#include "demomapdata.h"

#include "demofog.h"

#include "engine/engine.h"
#include "engine/math/abbox.h"
#include "engine/math/intvec3.h"
#include "engine/worldvec3.h"
#include "fx/fogofwar.h"
#include "fx/fowmanager.h"
#include "io/filesystem.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <cstdio>
#include <string>

namespace
{

// Half a region's side. Each region is 128 by 128 units, and the second one starts at x = 128.
constexpr float kHalf = 64.0f;
const char* const kRegionNames[] = {"maps/mapdata_meadow.lvl", "maps/mapdata_forest.lvl"};

// An empty space of the region's size as its loaded level, its box laid from the origin.
void GiveEmptyLevel(GAME::Region* region)
{
    // The space is made and post-loaded before the region receives the level, so the region does
    // not hold a half-built one.
    auto* level = new GAME::Level(region);
    level->NewSpace(GAME::Vec2(kHalf, kHalf));
    level->PostLoad(false);
    region->SetLevel(level);
    region->SetBoundingBox(GAME::ABBox(GAME::Vec3(kHalf, 8, kHalf), GAME::Vec3(kHalf, 8, kHalf)));
}

} // namespace

bool RunDemoMapData(GAME::Engine& engine)
{
    GAME::World world;
    for (int i = 0; i < 2; ++i)
    {
        const GAME::ABBox box(GAME::Vec3(kHalf, 8, kHalf), GAME::Vec3(kHalf, 8, kHalf));
        GiveEmptyLevel(world.GetRegion(world.AddRegion(
            kRegionNames[i], GAME::IntVec3(int(kHalf * 2) * i, 0, 0), box, GAME::RegionId())));
    }

    // The player walks east along the middle of both regions, a step of four units a frame.
    GAME::Region* meadow = world.GetRegion(0);
    int steps = 0;
    // Sixty steps, from x = 8 to 244. The position stays in the meadow's frame throughout, so from
    // x = 128, at the 31st step, it lies over the forest.
    for (float x = 8.0f; x < kHalf * 4.0f - 8.0f; x += 4.0f, ++steps)
    {
        world.AddFOWVisibility(GAME::WorldVec3(meadow, GAME::Vec3(x, 0, kHalf)), 0);
    }
    for (int i = 0; i < 2; ++i)
    {
        GAME::Region* region = world.GetRegion(i);
        // The point is in the region's own frame; for the forest, x = 8 is 136 in the meadow's.
        std::printf("demo: fog of war of %s after %d steps: %d%% explored, its west edge %s\n",
                    region->GetName().c_str(), steps, ExploredPercent(*region->GetFogOfWar(false)),
                    world.IsInFog(GAME::WorldVec3(region, GAME::Vec3(8, 0, kHalf))) ? "in fog" : "seen");
    }
    world.UnloadFOWForMapClose();
    meadow->UnloadLevel(false, false);
    std::printf("demo: fog kept in the world's store once the meadow unloaded: %u bytes\n",
                world.GetFOWManager().GetTotalSize());

    // The meadow is loaded again for the tool, which draws it with its neighbour.
    GiveEmptyLevel(meadow);
    const bool rebuilt = meadow->RebuildMapData();
    const std::string image = GAME::Region::GetMapImageFileName(meadow->GetName());
    std::string path;
    GAME::FileSystem* files = engine.GetFileSystem();
    if (files != nullptr)
    {
        files->GetWritePath(image.c_str(), path);
    }
    // Falls back to the bare image name when there is no file system or it gave no write path.
    std::printf("demo: map image of %s %s %s; icon %ux%u, %d bytes\n", meadow->GetName().c_str(),
                rebuilt ? "written to" : "not written to", path.empty() ? image.c_str() : path.c_str(),
                meadow->GetIconWidth(), meadow->GetIconHeight(), meadow->GetIconDataSize());
    world.Unload();
    return rebuilt;
}

/*
 * Takes fog grids from exploration through storage to comparison. Each region's grid is filled
 * along a walk and written to one store under the region's name; that store is saved, read into a
 * second one, and the grids retrieved from both under the same names are compared cell by cell.
 * The save has to finish before the read starts, so the save manager is waited on between them.
 */
#include "demofog.h"

#include "engine/engine.h"
#include "engine/math/vec3.h"
#include "fx/fogofwar.h"
#include "fx/fowmanager.h"
#include "io/savemanager.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <system_error>

namespace
{

struct DemoRegion
{
    const char* name;
    int width;
    int depth;
};

constexpr DemoRegion kRegions[] = {{"maps/fog_valley.lvl", 320, 192}, {"maps/fog_ridge.lvl", 128, 256}};

bool SameCells(const GAME::FogOfWar& a, const GAME::FogOfWar& b)
{
    // Grids without data do not match, not even each other; the null tests also keep std::equal
    // off null pointers.
    if (!(a == b) || a.GetData() == nullptr || b.GetData() == nullptr)
    {
        return false;
    }
    const size_t cells = size_t(a.GetXSize()) * size_t(a.GetYSize());
    return std::equal(a.GetData(), a.GetData() + cells, b.GetData());
}

} // namespace

int ExploredPercent(const GAME::FogOfWar& fog)
{
    const int cells = fog.GetXSize() * fog.GetYSize();
    int clear = 0;
    for (int i = 0; i < cells; ++i)
    {
        // Lower values are clearer: a cell at the threshold itself already counts as explored.
        clear += fog.GetData()[i] <= GAME::FogOfWar::kFogThreshold ? 1 : 0;
    }
    // Integer division rounds down: 2 clear cells of 3 give 200 / 3 = 66. A grid without cells
    // gives 0 instead of dividing by zero.
    return cells > 0 ? clear * 100 / cells : 0;
}

bool RunDemoFog(GAME::Engine& engine)
{
    // Each region is walked diagonally from its south-west corner, its grid's texture updated as
    // the game does before drawing the map, then kept in the store under the region's name.
    GAME::FOWManager store;
    for (const DemoRegion& region : kRegions)
    {
        GAME::FogOfWar fog;
        const bool textured = fog.Initialize(region.width, region.depth);
        int steps = 0;
        // The steps are counted as they run, because rounding in the repeated addition of 0.02
        // decides whether the one at t = 1 is still taken.
        for (float t = 0.0f; t <= 1.0f; t += 0.02f, ++steps)
        {
            // Depth advances at half rate: in the 320 x 192 region the walk heads for (320, 96),
            // not the far corner.
            fog.AddVisibility(GAME::Vec3(t * float(region.width), 0, t * float(region.depth) * 0.5f), 0);
        }
        fog.UpdateTexture();
        std::printf("demo: fog of %s: %dx%d cells, %d%% explored in %d steps, texture %s\n", region.name,
                    fog.GetXSize(), fog.GetYSize(), ExploredPercent(fog), steps,
                    textured ? "updated" : "unavailable");
        fog.Write(region.name, store);
    }

    std::error_code error;
    std::filesystem::create_directories(engine.GetSavePath(), error);
    const std::string file = engine.GetSavePath() + "/fog.fow";
    store.Write(file, false);
    // The file is written on another thread; without this wait the read below could find it absent
    // or incomplete.
    engine.GetSaveManager().WaitForCompletion();

    GAME::FOWManager loaded;
    const bool read = loaded.Read(file, false);
    int matched = 0;
    for (const DemoRegion& region : kRegions)
    {
        GAME::FogOfWar saved;
        GAME::FogOfWar back;
        if (store.Retrieve(region.name, saved) && loaded.Retrieve(region.name, back) &&
            SameCells(saved, back))
        {
            ++matched;
        }
    }
    const auto bytes = std::filesystem::file_size(file, error);
    std::printf("demo: fog store of %u bytes saved to %s (%llu bytes compressed) and read back: %d of %zu "
                "grids match\n",
                store.GetTotalSize(), file.c_str(), error ? 0ull : static_cast<unsigned long long>(bytes),
                matched, std::size(kRegions));
    return read && matched == int(std::size(kRegions));
}

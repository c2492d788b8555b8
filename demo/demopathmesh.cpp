#include "demopathmesh.h"

#include "engine/math/abbox.h"
#include "engine/math/intvec3.h"
#include "nav/navtilebuilder.h"
#include "terrain/terrain.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <cstdio>

bool RunDemoPathMesh()
{
    constexpr unsigned kField = 32;
    constexpr unsigned kWallX = 16;
    GAME::World world;
    const float half = float(kField) * 0.5f;
    const int index = world.AddRegion(
        "pathfield", GAME::IntVec3(0, 0, 0),
        GAME::ABBox(GAME::Vec3(half, 10.0f, half), GAME::Vec3(half, 10.0f, half)), GAME::RegionId());
    GAME::Region* region = world.GetRegion(index);
    auto* level = new GAME::Level(region);
    region->SetLevel(level);
    level->NewTerrain(kField, kField);
    for (unsigned z = 0; z < kField; ++z)
    {
        if (z != 10 && z != 11)
        {
            level->GetEditableTerrain()->SetPassable(kWallX, z, 2);
        }
    }
    region->UpdateBoundingBox();
    level->CreatePathMesh();

    const unsigned size = level->GetNavigationDataSize();
    const uint8_t* blob = level->GetNavigationData();
    unsigned counts[3] = {};
    if (blob != nullptr)
    {
        const unsigned cells = (size - GAME::NavTileBuilder::kHeaderSize) / (1 + sizeof(float));
        for (unsigned i = 0; i < cells; ++i)
        {
            const uint8_t kind = blob[GAME::NavTileBuilder::kHeaderSize + i];
            counts[kind < 3 ? kind : 0]++;
        }
        std::printf("demo: the path mesh of a %u x %u field cut by a wall with a two-cell gap is %u bytes: "
                    "%u walkable cells of %.1f units, %u without ground\n",
                    kField, kField, size, counts[GAME::NavTileBuilder::kCellWalkable],
                    double(GAME::NavTileBuilder::kCellSize), counts[GAME::NavTileBuilder::kCellEmpty]);
    }
    world.Unload();
    return blob != nullptr;
}

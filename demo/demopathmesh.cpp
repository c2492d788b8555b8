/*
 * Makes a world of one region, walls its terrain, has the level build its navigation blob and
 * walks the blob to count tiles and layers. The wall has to be in place before CreatePathMesh for
 * the blob to reflect it. The blob is borrowed from the level, so it is read before Unload, and
 * afterwards its pointer is only compared with null.
 */
#include "demopathmesh.h"

#include "engine/math/abbox.h"
#include "engine/math/intvec3.h"
#include "nav/navtilebuilder.h"
#include "terrain/terrain.h"
#include "world/level.h"
#include "world/region.h"
#include "world/world.h"

#include <cstdio>
#include <cstring>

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
    if (blob != nullptr)
    {
        // Walks the tile records, each a size and that many bytes of sized layer records.
        const auto read = [blob, size](size_t at)
        {
            // A read that would pass the end gives 0, so the loops still move on by 4 and finish
            // on a blob cut short.
            uint32_t value = 0;
            if (at + sizeof value <= size)
            {
                std::memcpy(&value, blob + at, sizeof value);
            }
            return value;
        };
        unsigned tiles = 0;
        unsigned layers = 0;
        for (size_t at = GAME::NavTileBuilder::kHeaderSize; at + 4 <= size; ++tiles)
        {
            const size_t end = at + 4 + read(at);
            // Each step skips a size word and its bytes. A tile of size 100 could hold layers of
            // 40 and 52 bytes: 4 + 40 + 4 + 52 = 100, counted as two.
            for (size_t layer = at + 4; layer + 4 <= end; layer += 4 + read(layer))
            {
                ++layers;
            }
            at = end;
        }
        std::printf(
            "demo: the pathing data of a %u x %u field cut by a wall with a two-cell gap is %u bytes: "
            "%u tile%s holding %u layer%s\n",
            kField, kField, size, tiles, tiles == 1 ? "" : "s", layers, layers == 1 ? "" : "s");
    }
    world.Unload();
    return blob != nullptr;
}

/*
 * Makes a small walled-off world, turns its walkable ground and two obstacles into triangle soups,
 * and compiles those into one block of pathing data that is then taken apart again for counting.
 * The terrain has to be shaped and the region's bounding box refreshed before anything is
 * collected. Each source adds its soup to a shared list, and a single failure cancels the compile
 * step. The soups and the data block are released here before the world is unloaded.
 */
#include "demonav.h"

#include "engine/math/abbox.h"
#include "engine/math/coords.h"
#include "engine/math/intvec3.h"
#include "engine/math/obbox.h"
#include "engine/worldcoords.h"
#include "lib/navground.h"
#include "nav/navmeshbuilder.h"
#include "nav/navtilebuilder.h"
#include "objects/entity.h"
#include "terrain/terrain.h"
#include "world/level.h"
#include "world/portal.h"
#include "world/region.h"
#include "world/world.h"

#include <cstdio>
#include <vector>

namespace
{

// A crate standing in the yard: one hit box, no physics mesh.
class Crate : public GAME::Entity
{
public:
    int GetNumHitBoxes() const override { return 1; }
    // The index is ignored because there is one box. It spans x 9 to 11, y 0 to 2 and z 29 to 31.
    GAME::OBBox GetHitBox(int) override
    {
        GAME::OBBox box;
        box.center = GAME::Vec3(10.0f, 1.0f, 30.0f);
        box.halfExtents = GAME::Vec3(1.0f, 1.0f, 1.0f);
        return box;
    }
};

// Gives 0 for a soup that is not there, so the report needs no size checks.
unsigned Triangles(const std::vector<GAME::NavMesh*>& meshes, size_t index)
{
    return index < meshes.size() ? meshes[index]->faceKindCount : 0;
}

} // namespace

bool RunDemoNav()
{
    constexpr unsigned kWidth = 48;
    constexpr unsigned kDepth = 40;
    GAME::World world;
    // Used as both centre and half extents, which puts the region's lower corner at the origin: x
    // runs from 0 to 48 and z from 0 to 40, matching the terrain's own grid.
    const GAME::Vec3 half(float(kWidth) * 0.5f, 10.0f, float(kDepth) * 0.5f);
    GAME::Region* region = world.GetRegion(
        world.AddRegion("navyard", GAME::IntVec3(0, 0, 0), GAME::ABBox(half, half), GAME::RegionId()));
    auto* level = new GAME::Level(region);
    region->SetLevel(level);
    level->NewTerrain(kWidth, kDepth);
    GAME::Terrain* terrain = level->GetEditableTerrain();
    // Heights sit on grid points, one more than the cells in each direction, so these loops
    // include the far edge. The passability loops further down address cells and stop short of it.
    for (unsigned z = 0; z <= kDepth; ++z)
    {
        for (unsigned x = 0; x <= kWidth; ++x)
        {
            // The ground climbs along x from 0 to 0.96. At x = 44 it is 0.88, the figure the
            // portal's height builds on.
            terrain->SetHeight(x, z, 0.02f * float(x));
        }
    }
    for (unsigned z = 12; z < 18; ++z)
    {
        for (unsigned x = 30; x < 38; ++x)
        {
            terrain->SetPassable(x, z, 2);
        }
    }
    region->UpdateBoundingBox();

    // One soup a source; a source that gives nothing adds no mesh.
    GAME::NavMeshBuilder builder;
    // The report reads this list by position: ground, crate, landing. That holds because it is
    // printed only if all three were made.
    std::vector<GAME::NavMesh*> meshes;
    bool complete = true;
    GAME::NavMesh* mesh = nullptr;
    // The lambda holds mesh by reference, and the Create call in its argument runs first, so mesh
    // already points to the new soup here. After a failure nothing is pushed, which keeps an old
    // pointer from entering the list twice.
    const auto collect = [&meshes, &complete, &mesh](bool made)
    {
        complete = complete && made;
        if (made)
        {
            meshes.push_back(mesh);
        }
    };
    collect(builder.Create(*level, mesh));
    {
        // The crate is gone at the end of this block while its soup is still used by the compile
        // step.
        Crate crate;
        crate.SetCoords(GAME::WorldCoords(region));
        collect(builder.Create(crate, false, mesh));
    }
    {
        // A landing 3 above the ground near the far corner: a layer of its own over the slope.
        GAME::Portal portal;
        portal.SetRegion(region);
        portal.SetCoords(GAME::Coords(GAME::Vec3(1, 0, 0), GAME::Vec3(0, 1, 0), GAME::Vec3(0, 0, 1),
                                      GAME::Vec3(44.0f, 0.88f + 3.0f, 4.0f)));
        collect(builder.Create(portal, mesh));
    }

    GAME::NavTileBuilder tiles;
    const GAME::ABBox& box = region->GetBoundingBox();
    void* data = nullptr;
    unsigned size = 0;
    const int result =
        complete ? tiles.BuildPathingData(box.center - box.halfExtents, box.center + box.halfExtents, meshes,
                                          {}, {}, {}, data, size)
                 : GAME::NavTileBuilder::kNothingBuilt;
    const bool built = result == GAME::NavTileBuilder::kSuccess && data != nullptr;
    if (built)
    {
        std::printf(
            "demo: the navigation soups of a %u x %u yard: %u ground triangles around an impassable pond, "
            "%u of a crate's lowered hit box, %u of a raised portal landing\n",
            kWidth, kDepth, Triangles(meshes, 0), Triangles(meshes, 1), Triangles(meshes, 2));
        const auto* blob = static_cast<const uint8_t*>(data);
        // The block splits into tile records, and each record splits again into its layers.
        const std::vector<std::vector<uint8_t>> records = GAME::SplitNavTiles(blob, size);
        size_t layers = 0;
        for (const std::vector<uint8_t>& record : records)
        {
            layers += GAME::SplitNavLayers(record.data(), record.size()).size();
        }
        std::printf("demo: the yard's pathing data is %u bytes: %zu tiles holding %zu layers\n", size,
                    records.size(), layers);
    }
    for (GAME::NavMesh* made : meshes)
    {
        delete made;
    }
    // The block arrives as an untyped pointer and needs its byte type back for delete[]. Null is
    // fine here, as when nothing was built.
    delete[] static_cast<uint8_t*>(data);
    world.Unload();
    return built;
}

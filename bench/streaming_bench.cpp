// The world's streaming step on a map of 10,000 regions (100 x 100, 64 units a side) with four
// interest spheres and two views: through the region grid, beside the same decisions taken over
// the whole region table without a grid.
#include "engine/math/abbox.h"
#include "engine/math/frustum.h"
#include "engine/math/intvec3.h"
#include "world/region.h"
#include "world/world.h"

#include "beside.h"
#include <benchmark/benchmark.h>

#include <memory>

using namespace GAME;

namespace
{

constexpr int kSide = 100;
constexpr float kCell = 64.0f;

struct StreamedMap
{
    explicit StreamedMap(bool grid)
    {
        for (int z = 0; z < kSide; ++z)
        {
            for (int x = 0; x < kSide; ++x)
            {
                world.AddRegion("r", IntVec3(int(kCell) * x, 0, int(kCell) * z),
                                ABBox(Vec3(kCell / 2, 0, kCell / 2), Vec3(kCell / 2, 16, kCell / 2)),
                                RegionId());
            }
        }
        if (grid)
        {
            world.CreateWorldGrid();
        }
        // The player, two companions and a quest marker; the main camera and a map view.
        const float mid = kSide * kCell / 2;
        spheres = {Sphere(Vec3(mid, 0, mid), 200), Sphere(Vec3(mid + 300, 0, mid), 120),
                   Sphere(Vec3(mid, 0, mid - 400), 120), Sphere(Vec3(1000, 0, 5000), 150)};
        Region* origin = world.GetRegion(0);
        views = {WorldFrustum(origin, Box(mid - 150, mid + 150)),
                 WorldFrustum(origin, Box(mid - 600, mid + 600))};
    }
    ~StreamedMap() { world.Unload(); }
    StreamedMap(const StreamedMap&) = delete;
    StreamedMap& operator=(const StreamedMap&) = delete;

    // A view volume over the x-z square [lo, hi], in the first region's frame.
    static Frustum Box(float lo, float hi)
    {
        Frustum f;
        f.AddPlane(Plane(Vec3(1, 0, 0), -lo));
        f.AddPlane(Plane(Vec3(-1, 0, 0), hi));
        f.AddPlane(Plane(Vec3(0, 0, 1), -lo));
        f.AddPlane(Plane(Vec3(0, 0, -1), hi));
        f.AddPlane(Plane(Vec3(0, 1, 0), 100));
        f.AddPlane(Plane(Vec3(0, -1, 0), 100));
        return f;
    }

    World world;
    mem::vector<Sphere> spheres;
    mem::vector<WorldFrustum> views;
};

void WorldUpdateWithGrid(benchmark::State& state)
{
    StreamedMap map(true);
    for (auto _ : state)
    {
        map.world.Update(map.spheres, map.views);
    }
    Beside(state, "WorldUpdateWholeTable");
}
BENCHMARK(WorldUpdateWithGrid);

void WorldUpdateWholeTable(benchmark::State& state)
{
    StreamedMap map(false);
    for (auto _ : state)
    {
        map.world.Update(map.spheres, map.views);
    }
}
BENCHMARK(WorldUpdateWholeTable);

} // namespace

// Streaming and region queries over a 10,000-region map (100 x 100 touching 64-unit regions).
// The streaming step with four interest spheres and two views, through the region grid beside
// the same decisions taken over the whole region table without a grid. Which regions a view
// reaches, answered by the world (offsets carried, both box tests, the corner count) with and
// without the grid, beside the bare box-against-frustum loop over boxes already placed in the
// view's frame.
#include "engine/math/abbox.h"
#include "engine/math/frustum.h"
#include "engine/math/intvec3.h"
#include "world/region.h"
#include "world/world.h"

#include "beside.h"
#include <benchmark/benchmark.h>

#include <vector>

using namespace GAME;

namespace
{

constexpr int kSide = 100; // regions along x and along z
constexpr float kRegionSize = 64.0f;

// A view volume over the x-z square [lo, hi], in the first region's frame.
Frustum Square(float lo, float hi)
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

struct StreamingMap
{
    explicit StreamingMap(bool grid)
    {
        const ABBox box(Vec3(), Vec3(kRegionSize / 2, kRegionSize / 2, kRegionSize / 2));
        for (int z = 0; z < kSide; ++z)
        {
            for (int x = 0; x < kSide; ++x)
            {
                world.AddRegion("r", IntVec3(int(kRegionSize) * x, 0, int(kRegionSize) * z), box, RegionId());
            }
        }
        if (grid)
        {
            world.CreateWorldGrid();
        }
        origin = world.GetRegion(kSide * (kSide / 2) + kSide / 2);
        // A view 300 units deep, 200 wide, looking along +z from the origin region's centre.
        view.AddPlane(Plane(Vec3(0, 0, 1), 1.0f));
        view.AddPlane(Plane(Vec3(0, 0, -1), 300.0f));
        view.AddPlane(Plane(Normalize(Vec3(1, 0, 0.3f)), 0.0f));
        view.AddPlane(Plane(Normalize(Vec3(-1, 0, 0.3f)), 0.0f));
        view.AddPlane(Plane(Vec3(0, 1, 0), 50.0f));
        view.AddPlane(Plane(Vec3(0, -1, 0), 50.0f));
        // The player, two companions and a quest marker; the main camera and a map view.
        const float mid = kSide * kRegionSize / 2;
        spheres = {Sphere(Vec3(mid, 0, mid), 200), Sphere(Vec3(mid + 300, 0, mid), 120),
                   Sphere(Vec3(mid, 0, mid - 400), 120), Sphere(Vec3(1000, 0, 5000), 150)};
        Region* first = world.GetRegion(0);
        views = {WorldFrustum(first, Square(mid - 150, mid + 150)),
                 WorldFrustum(first, Square(mid - 600, mid + 600))};
    }
    ~StreamingMap() { world.Unload(); }
    StreamingMap(const StreamingMap&) = delete;
    StreamingMap& operator=(const StreamingMap&) = delete;

    World world;
    Region* origin = nullptr;
    Frustum view;
    mem::vector<Sphere> spheres;
    mem::vector<WorldFrustum> views;
};

StreamingMap& Map(bool grid)
{
    static StreamingMap withGrid(true);
    static StreamingMap withoutGrid(false);
    return grid ? withGrid : withoutGrid;
}

void WorldUpdateWithGrid(benchmark::State& state)
{
    Beside(state, "WorldUpdateWholeTable");
    StreamingMap& map = Map(true);
    for (auto _ : state)
    {
        map.world.Update(map.spheres, map.views);
    }
}
BENCHMARK(WorldUpdateWithGrid);

void WorldUpdateWholeTable(benchmark::State& state)
{
    StreamingMap& map = Map(false);
    for (auto _ : state)
    {
        map.world.Update(map.spheres, map.views);
    }
}
BENCHMARK(WorldUpdateWholeTable);

void BoxesAgainstFrustum(benchmark::State& state)
{
    StreamingMap& map = Map(false);
    std::vector<ABBox> boxes;
    const IntVec3& home = map.origin->GetOffsetFromWorld();
    for (const Region* region : map.world.GetRegions())
    {
        boxes.emplace_back(region->GetBoundingBox().center +
                               OffsetDifference(region->GetOffsetFromWorld(), home),
                           region->GetBoundingBox().halfExtents);
    }
    std::vector<const ABBox*> out;
    for (auto _ : state)
    {
        out.clear();
        for (const ABBox& box : boxes)
        {
            if (box.IntersectsFrustum(map.view))
            {
                out.push_back(&box);
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["regions"] = double(out.size());
}
BENCHMARK(BoxesAgainstFrustum);

void GetRegionsInFrustum(benchmark::State& state, bool grid)
{
    Beside(state, "BoxesAgainstFrustum");
    StreamingMap& map = Map(grid);
    mem::vector<Region*> out;
    for (auto _ : state)
    {
        out.clear();
        map.world.GetRegionsInFrustum(out, map.origin, map.view, false);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["regions"] = double(out.size());
}
BENCHMARK_CAPTURE(GetRegionsInFrustum, WithGrid, true);
BENCHMARK_CAPTURE(GetRegionsInFrustum, WithoutGrid, false);

} // namespace

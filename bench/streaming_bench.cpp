// Region queries over a 10,000-region map: which regions a view reaches, answered by the world
// (offsets carried, both box tests, the corner count) beside the bare box-against-frustum loop
// over boxes already placed in the view's frame.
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

// A 100 x 100 map of touching 64-unit regions, without a region grid.
struct StreamingMap
{
    StreamingMap()
    {
        const ABBox box(Vec3(), Vec3(kRegionSize / 2, kRegionSize / 2, kRegionSize / 2));
        for (int z = 0; z < kSide; ++z)
        {
            for (int x = 0; x < kSide; ++x)
            {
                world.AddRegion("r", IntVec3(int(kRegionSize) * x, 0, int(kRegionSize) * z), box, RegionId());
            }
        }
        origin = world.GetRegion(kSide * (kSide / 2) + kSide / 2);
        // A view 300 units deep, 200 wide, looking along +z from the origin region's centre.
        view.AddPlane(Plane(Vec3(0, 0, 1), 1.0f));
        view.AddPlane(Plane(Vec3(0, 0, -1), 300.0f));
        view.AddPlane(Plane(Normalize(Vec3(1, 0, 0.3f)), 0.0f));
        view.AddPlane(Plane(Normalize(Vec3(-1, 0, 0.3f)), 0.0f));
        view.AddPlane(Plane(Vec3(0, 1, 0), 50.0f));
        view.AddPlane(Plane(Vec3(0, -1, 0), 50.0f));
    }

    World world;
    Region* origin = nullptr;
    Frustum view;
};

StreamingMap& Map()
{
    static StreamingMap map;
    return map;
}

void BoxesAgainstFrustum(benchmark::State& state)
{
    StreamingMap& map = Map();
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

void GetRegionsInFrustumWithoutGrid(benchmark::State& state)
{
    Beside(state, "BoxesAgainstFrustum");
    StreamingMap& map = Map();
    mem::vector<Region*> out;
    for (auto _ : state)
    {
        out.clear();
        map.world.GetRegionsInFrustum(out, map.origin, map.view, false);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["regions"] = double(out.size());
}
BENCHMARK(GetRegionsInFrustumWithoutGrid);

} // namespace

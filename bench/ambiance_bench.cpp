// The ambiance manager's frame with its target on the border of two regions, every blended layer
// painted with a few sectors on both sides, beside a plain 256-counter histogram over the same
// windows of the same cells.
#include "audio/ambiancemanager.h"
#include "engine/engine.h"
#include "engine/math/intvec3.h"
#include "engine/math/vec2.h"
#include "fx/daynightcyclesectordata.h"
#include "render/graphicsengine.h"
#include "world/level.h"
#include "world/region.h"
#include "world/sectordatamanager.h"
#include "world/sectorlayers.h"
#include "world/world.h"

#include "beside.h"
#include "headlessengine.h"
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>

namespace
{

using namespace GAME;

// Builds two adjoining regions whose sector layers carry the same striped pattern, then times
// AmbianceManager::Update against hand-written window counts over those cells. Both benchmarks
// construct their own AmbianceBench before the timed loop starts. The target set by the fixture
// and the x and z in the histogram name the same point, 127.5 and 64 in the west region, and have
// to change together. kWindows drives both the painting and the histogram, so it also has to match
// what the manager samples.
constexpr int kCells = 128;
// The layers the blending samples and their window half sizes.
constexpr struct
{
    unsigned layer;
    float radius;
} kWindows[] = {
    {kSectorDayNightCycle, 20.0f}, {kSectorFog, 20.0f}, {kSectorBloom, 5.0f}, {kSectorAdjustment, 5.0f}};

// Two regions side by side along x, 128 x 128 cells each, every blended layer striped with
// three records of its kind across both.
struct AmbianceBench
{
    AmbianceBench()
    {
        World* world = engine.GetWorld();
        for (int i = 0; i < 2; ++i)
        {
            Region* region = world->GetRegion(
                world->AddRegion(i == 0 ? "west" : "east", IntVec3(kCells * i, 0, 0), ABBox(), RegionId()));
            auto* level = new Level(region);
            level->NewSpace(Vec2(kCells * 0.5f, kCells * 0.5f));
            level->PostLoad(false);
            region->SetLevel(level);
            region->SetBoundingBox(
                ABBox(Vec3(kCells * 0.5f, 0, kCells * 0.5f), Vec3(kCells * 0.5f, 50, kCells * 0.5f)));
            level->GetSectorLayers().Initialize(kCells, kCells);
            regions[i] = region;
        }
        for (const auto& window : kWindows)
        {
            for (int stripe = 0; stripe < 3; ++stripe)
            {
                // One record serves both regions, so a stripe refers to the same data on either
                // side of the border.
                const SectorData* record = engine.GetSectorDataManager().NewSectorData(window.layer);
                for (Region* region : regions)
                {
                    SectorLayers& layers = region->GetLevelPtr()->GetSectorLayers();
                    // Edit takes only a cell and a flag, so the layer and record must be chosen
                    // here first, again for each region.
                    layers.PrimeForEdit(int(window.layer), record->id);
                    for (int z = 0; z < kCells; ++z)
                    {
                        for (int x = 0; x < kCells; ++x)
                        {
                            // The sum modulo 4 runs from 0 to 3 but stripe stops at 2, so blocks
                            // with 3 stay unpainted. Cell (20, 12) gives 2 + 2 = 4, hence stripe
                            // 0; cell (21, 0) gives 3 and gets no record.
                            if ((x / 7 + z / 5) % 4 == stripe)
                            {
                                layers.Edit(x, z, true);
                            }
                        }
                    }
                }
            }
        }
        ambiance = engine.GetAmbianceManager();
        ambiance->SetTarget(WorldVec3(regions[0], Vec3(kCells - 0.5f, 0, kCells * 0.5f)));
    }
    // Declared before the reference below, which binds to its engine; the constructor body then
    // uses that reference.
    HeadlessEngine started{"ambiance_bench"};
    Engine& engine = started.engine;
    Region* regions[2] = {nullptr, nullptr};
    AmbianceManager* ambiance = nullptr;
};

void AmbianceUpdateOnARegionBorder(benchmark::State& state)
{
    Beside(state, "ByteHistogramOfTheSameWindows");
    AmbianceBench bench;
    for (auto _ : state)
    {
        bench.ambiance->Update(16);
    }
    benchmark::DoNotOptimize(bench.ambiance->GetFogColor(AmbianceManager::kOutdoor));
}

void ByteHistogramOfTheSameWindows(benchmark::State& state)
{
    AmbianceBench bench;
    const float x = kCells - 0.5f;
    const float z = kCells * 0.5f;
    for (auto _ : state)
    {
        uint32_t sum = 0;
        for (const auto& window : kWindows)
        {
            for (int i = 0; i < 2; ++i)
            {
                const uint8_t* cells =
                    bench.regions[i]->GetLevelPtr()->GetSectorLayers().GetLayerCells(int(window.layer));
                // The same point in each region's own cells: 127.5 in the west, -0.5 in the east.
                const float local = x - float(kCells * i);
                // Clamping splits the window at the border. For radius 20 the west covers columns
                // 107 to 127 and the east 0 to 20.
                const int x0 = std::max(0, int(local - window.radius));
                const int x1 = std::min(kCells - 1, int(local + window.radius + 0.5f));
                // Rows are not clamped: radius 20 gives 44 to 84, well inside the 128. A larger
                // radius or a z near an edge would need it.
                const int z0 = int(z - window.radius);
                const int z1 = int(z + window.radius + 0.5f);
                uint32_t counts[256] = {};
                for (int row = z0; row <= z1; ++row)
                {
                    for (int column = x0; column <= x1; ++column)
                    {
                        ++counts[cells[row * kCells + column]];
                    }
                }
                benchmark::DoNotOptimize(counts);
                sum += counts[1];
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}

BENCHMARK(AmbianceUpdateOnARegionBorder);
BENCHMARK(ByteHistogramOfTheSameWindows);

} // namespace

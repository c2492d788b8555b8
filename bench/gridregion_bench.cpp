// Grid regions on a started engine with the tools' tile set: the visible cells of a 64 x 4 x 64
// grid for a view frustum beside the cell tree's box query for that frustum's bounds, and one
// wall-transparency step through a maze beside a plain sweep over the same lattice.
#include "beside.h"
#include "engine/engine.h"
#include "engine/math/frustum.h"
#include "engine/math/intvec3.h"
#include "engine/worldvec3.h"
#include "io/filesystem.h"
#include "lib/databasewriter.h"
#include "lib/gridsetwriter.h"
#include "mesh/graphicsmeshinstance.h"
#include "objects/objectmanager.h"
#include "render/graphicsengine.h"
#include "world/gridregion.h"
#include "world/region.h"
#include "world/regionid.h"
#include "world/world.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

using namespace GAME;

namespace
{

// A started engine whose files hold the tile set, and a grid region in a world of its own.
class GridBench
{
public:
    GridBench(int width, int height, int depth)
    {
        mFolder = std::filesystem::temp_directory_path() / ("gridregion-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(mFolder);
        WriteGridTileSetMeshes((mFolder / "data").string(), mTiles);
        DatabaseWriter records;
        records.AddTextRecord("records/default/defaultgridsystem.dbr", GridTileSetRecord(mTiles));
        records.WriteFile((mFolder / "database" / "database.arz").string());
        mFiles.AddSource(FileSystem::kPartitionMain, (mFolder / "data").string(), nullptr, false, false,
                         false);
        mEngine = new Engine;
        gEngine = mEngine;
        mEngine->SetLogPath((mFolder / "game").string());
        mEngine->SetBaseUserPath(mFolder.string());
        GraphicsEngineSettings settings;
        settings.deviceName = "headless";
        settings.width = 640;
        settings.height = 480;
        mEngine->Initialize(nullptr, settings, false, &mFiles, std::string(), false, true, "nosound", false,
                            false);
        const float cell = mTiles.cellSize;
        mWorld.AddRegion("grid", IntVec3(),
                         ABBox(Vec3(float(width), float(height), float(depth)) * (cell * 0.5f),
                               Vec3(float(width), float(height), float(depth)) * (cell * 0.5f)),
                         RegionId());
        region = mWorld.GetRegion(0);
        grid = std::make_unique<GridRegion>(region);
        grid->Resize(width, height, depth);
    }

    ~GridBench()
    {
        grid.reset();
        ObjectManager::Get()->DestroyPendingObjects(ObjectManager::kDestroyAll);
        mWorld.Unload();
        mEngine->Shutdown();
        delete mEngine;
        gEngine = nullptr;
        std::filesystem::remove_all(mFolder);
    }

    GridBench(const GridBench&) = delete;
    GridBench& operator=(const GridBench&) = delete;

    Region* region = nullptr;
    std::unique_ptr<GridRegion> grid;

private:
    std::filesystem::path mFolder;
    GridTileSet mTiles;
    FileSystem mFiles;
    Engine* mEngine = nullptr;
    World mWorld;
};

constexpr int kSide = 64;
constexpr int kFloors = 4;

// Every cell of the grid a floor, and a post-and-wall line every fourth cell along x.
void FillRooms(GridRegion& grid)
{
    for (int y = 0; y < grid.GetHeightInCells(); ++y)
    {
        for (int x = 0; x < grid.GetWidthInCells(); ++x)
        {
            for (int z = 0; z < grid.GetDepthInCells(); ++z)
            {
                grid.SetCellFloor(x, y, z, 1);
            }
        }
        for (int k = 0; k <= 2 * grid.GetDepthInCells(); k += 8)
        {
            for (int i = 0; i <= 2 * grid.GetWidthInCells(); ++i)
            {
                grid.SetLatticeValue(i, y, k, 1);
            }
        }
    }
}

// The view: an axis-aligned box of planes over a quarter of the grid's floor plan, all floors.
ABBox ViewBox(const GridRegion& grid)
{
    const Vec3 size(grid.GetWidth(), grid.GetHeight(), grid.GetDepth());
    return ABBox(Vec3(size.x * 0.3f, size.y * 0.5f, size.z * 0.4f),
                 Vec3(size.x * 0.25f, size.y, size.z * 0.25f));
}

Frustum BoxFrustum(const ABBox& box)
{
    Frustum frustum;
    const Vec3 lo = box.GetMin();
    const Vec3 hi = box.GetMax();
    frustum.AddPlane(Plane(Vec3(1, 0, 0), -lo.x));
    frustum.AddPlane(Plane(Vec3(-1, 0, 0), hi.x));
    frustum.AddPlane(Plane(Vec3(0, 1, 0), -lo.y));
    frustum.AddPlane(Plane(Vec3(0, -1, 0), hi.y));
    frustum.AddPlane(Plane(Vec3(0, 0, 1), -lo.z));
    frustum.AddPlane(Plane(Vec3(0, 0, -1), hi.z));
    return frustum;
}

void BM_GridMeshesInFrustum(benchmark::State& state)
{
    GridBench bench(kSide, kFloors, kSide);
    FillRooms(*bench.grid);
    bench.grid->SetHighestVisibleFloor(kFloors - 1);
    const Frustum frustum = BoxFrustum(ViewBox(*bench.grid));
    mem::vector<GraphicsMeshInstance*> out;
    for (auto _ : state)
    {
        out.clear();
        bench.grid->GetMeshesInFrustum(out, &frustum, 1);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["cells"] = double(out.size());
    Beside(state, "BM_CellTreeBoxQuery");
}
BENCHMARK(BM_GridMeshesInFrustum)->Unit(benchmark::kMicrosecond);

void BM_CellTreeBoxQuery(benchmark::State& state)
{
    GridBench bench(kSide, kFloors, kSide);
    FillRooms(*bench.grid);
    const ABBox box = ViewBox(*bench.grid);
    mem::vector<const GraphicsMeshInstance*> out;
    for (auto _ : state)
    {
        bench.grid->GetCellMeshesInBox(box, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["cells"] = double(out.size());
}
BENCHMARK(BM_CellTreeBoxQuery)->Unit(benchmark::kMicrosecond);

// A maze of one floor: wall lines along x every second cell (the first along the target row's
// north side), joined at alternate ends into one serpentine; the viewer stands at the far side.
void BuildMaze(GridRegion& grid)
{
    const int w = grid.GetWidthInCells();
    const int d = grid.GetDepthInCells();
    for (int k = 2; k <= 2 * d; k += 4)
    {
        for (int i = 0; i <= 2 * w; ++i)
        {
            grid.SetLatticeValue(i, 0, k, 1);
        }
        // The joint to the next line, at the east end for even lines and the west for odd.
        const int i = (k / 4) % 2 == 0 ? 2 * w : 0;
        for (int step = 1; step < 4 && k + step <= 2 * d; ++step)
        {
            grid.SetLatticeValue(i, 0, k + step, 1);
        }
    }
}

void BM_GridTransparencyStep(benchmark::State& state)
{
    GridBench bench(kSide, 1, kSide);
    BuildMaze(*bench.grid);
    const float cell = bench.grid->GetCellSize().x;
    const WorldVec3 viewer(bench.region, Vec3(kSide * 0.5f + 0.5f, 0.0f, kSide - 0.5f) * cell);
    const WorldVec3 target(bench.region, Vec3(kSide * 0.5f + 0.5f, 0.0f, 0.5f) * cell);
    for (auto _ : state)
    {
        bench.grid->UpdateTransparency(viewer, target, 16.0f);
    }
    int faded = 0;
    for (int k = 0; k <= 2 * kSide; ++k)
    {
        for (int i = 0; i <= 2 * kSide; ++i)
        {
            faded += bench.grid->GetWallOpacity(i, 0, k) < 1.0f ? 1 : 0;
        }
    }
    state.counters["faded"] = faded;
    Beside(state, "BM_LatticeSweep");
}
BENCHMARK(BM_GridTransparencyStep)->Unit(benchmark::kMicrosecond);

// The peer: the recovery and corner passes of a step done as two plain sweeps over a lattice of
// the same size, with no walls followed.
void BM_LatticeSweep(benchmark::State& state)
{
    const int side = 2 * kSide + 1;
    std::vector<float> opacity(size_t(side) * size_t(side), 0.5f);
    for (auto _ : state)
    {
        for (int i = 0; i < side; ++i)
        {
            for (int k = 0; k < side; ++k)
            {
                if (((i | k) & 1) != 0)
                {
                    float& value = opacity[size_t(i) * size_t(side) + size_t(k)];
                    value = std::min(value + 0.04f, 1.0f);
                }
            }
        }
        for (int i = 0; i < side; i += 2)
        {
            for (int k = 0; k < side; k += 2)
            {
                float value = 1.0f;
                if (i > 0)
                {
                    value = std::min(value, opacity[size_t(i - 1) * size_t(side) + size_t(k)]);
                }
                if (k + 1 < side)
                {
                    value = std::min(value, opacity[size_t(i) * size_t(side) + size_t(k + 1)]);
                }
                opacity[size_t(i) * size_t(side) + size_t(k)] = value;
            }
        }
        benchmark::DoNotOptimize(opacity.data());
    }
}
BENCHMARK(BM_LatticeSweep)->Unit(benchmark::kMicrosecond);

} // namespace
